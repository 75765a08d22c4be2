/*
 * Lets the user pick a row from a search list and copies its code into an edit. A click goes
 * through execute, which asks the before handler, shows the list, checks the level of the choice,
 * stores code and name, fills the edit and calls the after handler. A refusal or cancelled list
 * returns false with nothing written.
 */
#include "btnpesquisa.h"

#include "consiste.h"
#include "errors.h"

#include <optional>

namespace kit {

TBtnPesquisa::TBtnPesquisa(QWidget *parent) : QToolButton(parent)
{
    registerControl(this);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setText(QStringLiteral("…"));
    setToolTip(QStringLiteral("Pesquisar"));
    setAccessibleName(QStringLiteral("Pesquisar"));
    connect(this, &QToolButton::clicked, this, [this] { guard([this] { execute(); }); });
}

namespace {

// The list of a tree search: codes indented by their level while it is shown.
class TreeIndent {
public:
    // Installs a display handler on the code field and removes it on destruction, also when the
    // list throws. The dataset must keep its Field objects while this lives. A field that already
    // has a handler is left alone.
    TreeIndent(ClientDataSet *ds, const QString &codeField, const QString &levelField)
        : m_code(ds->findField(codeField)), m_level(ds->findField(levelField))
    {
        if (!m_code || !m_level || m_code->onGetText)
            return;
        Field *level = m_level;
        m_code->onGetText = [level](const Field &f, bool display) {
            if (!display)
                return f.asString();
            // Two blanks per level below the first: level 3 gives (3 - 1) * 2 = 4, and levels 1
            // and 0 give none.
            return QString(int(qMax<qint64>(0, level->asInteger() - 1)) * 2, QLatin1Char(' ')) + f.asString();
        };
        m_installed = true;
    }
    ~TreeIndent()
    {
        if (m_installed)
            m_code->onGetText = nullptr;
    }

private:
    Field *m_code, *m_level;
    bool m_installed = false;
};

} // namespace

bool TBtnPesquisa::execute()
{
    bool proceed = true;
    if (onBeforePesq)
        onBeforePesq(*this, proceed);
    if (!proceed)
        return false;
    ClientDataSet *list = m_source ? m_source->dataSet() : nullptr;
    if (!list || !list->active())
        throw Error(QStringLiteral("A lista de pesquisa não está disponível."));
    bool chosen;
    {
        std::optional<TreeIndent> indent;
        if (pesqType == PesqType::ptArvore && !FieldNivel.isEmpty())
            indent.emplace(list, FieldCodigo, FieldNivel);
        chosen = Pesquisar(m_source, Title + QLatin1Char('|') + EmptyError, false, true);
    }
    if (!chosen)
        return false;
    if (PesqNivCompleto && !FieldNivel.isEmpty()) {
        // Only codes of the last level are accepted: the deepest level listed.
        const Field *lv = list->fieldByName(FieldNivel);
        qint64 deepest = 0;
        // Reads the level through valueAt so the cursor stays on the chosen row. With levels 1 to
        // 3 listed, a row of level 2 is refused, and MensErro throws before anything is written.
        for (int r = 0; r < list->recordCount(); ++r)
            deepest = qMax(deepest, list->valueAt(r, lv->index()).toLongLong());
        if (lv->asInteger() < deepest)
            MensErro(QStringLiteral("Escolha um código do último nível."));
    }
    m_code = list->fieldByName(FieldCodigo)->asString();
    m_name = FieldNome.isEmpty() ? QString() : list->fieldByName(FieldNome)->asString();
    if (auto *dbe = qobject_cast<TDBEdit *>(m_associate.data()))
        dbe->setValueText(m_code);
    else if (m_associate)
        m_associate->setText(m_code);
    if (onAfterPesq)
        onAfterPesq(*this);
    return true;
}

} // namespace kit
