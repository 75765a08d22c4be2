#include "page_financeiro.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace ger02900 {

FinanceListPage::FinanceListPage(EditorContext &editor, const ListPageDef &d, QStringList keylessColumns)
    : ListPage(editor, d), m_keyless(std::move(keylessColumns))
{
}

void FinanceListPage::build(QWidget *page)
{
    ListPage::build(page);
    // These are the texts flagSimNao compares with under its default keys. A pick list word that
    // matched neither message would leave the flag's field unchanged.
    const QStringList words{ed.messages().Msg(QStringLiteral("SIM")), ed.messages().Msg(QStringLiteral("NAO"))};
    for (int i = 0; i < grid()->columnCount(); ++i)
        if (!grid()->column(i).pickList.isEmpty())
            grid()->column(i).pickList = words;
}

void FinanceListPage::wire()
{
    ListPage::wire();
    kit::TNewDBGrid *g = grid();
    g->onColExit = [this] { gridColExit(); };
    g->onEditButtonClick = [this] { gridEditButtonClick(); };
    g->onDblClick = [this] { gridEditButtonClick(); };
    g->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { keyDown(key, mods); };
    g->searchOnF9 = searchesOnF9();
    g->onKeyPress = [this](QChar &ch) {
        if (m_keyless.contains(selectedColumn()))
            ch = QChar();
        else
            gridKeyPress(ch);
    };
    dataSet()->beforePost = [this](kit::ClientDataSet &) { datasetBeforePost(); };
}

void FinanceListPage::keyDown(int &key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier)) {
        key = 0;
        return;
    }
    gridKeyDown(key, mods);
}

// The ellipsis buttons follow whether the list has rows.
void FinanceListPage::stateChanged(kit::ClientDataSet &ds)
{
    showColumnButtons(grid(), buttonColumns(), ds.active() && !ds.isEmpty());
}

kit::Field *FinanceListPage::field(const QString &name) const { return dataSet()->fieldByName(name); }

QString FinanceListPage::value(const QString &name) const { return field(name)->asString(); }

QString FinanceListPage::selectedColumn() const
{
    const kit::Field *f = grid()->selectedField();
    return f ? f->fieldName() : QString();
}

void FinanceListPage::failAt(const QString &column, const QString &key)
{
    grid()->setFocus(Qt::OtherFocusReason);
    // A column missing from the grid leaves the selection where it was; the error is still raised.
    if (int col = kit::IndiceCol(grid(), column); col >= 0)
        grid()->setSelectedIndex(col);
    kit::MensErro(ed.messages().Msg(key));
}

void FinanceListPage::checkAccount(const QString &column, bool fullForm)
{
    ed.sharedLookups().requireAccount(value(column), {grid(), column},
                                      fullForm ? data::CodeForm::Typed : data::CodeForm::Stored);
}

bool FinanceListPage::historyExists(const QString &code) { return ed.sharedLookups().historicoExiste(code); }

void FinanceListPage::editWhenBrowsing()
{
    if (dataSet()->state() == kit::DataSetState::Browse)
        dataSet()->edit();
}

void FinanceListPage::searchAccount(const QString &column)
{
    data::SharedLookups &lk = ed.sharedLookups();
    if (!lk.openAccountList())
        return;
    editWhenBrowsing();
    if (const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages()))
        field(column)->setAsString(chosen->code);
}

void FinanceListPage::searchHistory(const QString &column)
{
    data::SharedLookups &lk = ed.sharedLookups();
    if (!lk.openHistoryList())
        return;
    editWhenBrowsing();
    if (const std::optional<data::History> chosen = lk.pesquisarHistorico(ed.messages()))
        field(column)->setAsString(chosen->code);
}

void FinanceListPage::flagSimNao(const QString &name, const QString &simKey, const QString &naoKey)
{
    kit::Field *f = field(name);
    // Only the display changes: an empty flag reads as the naoKey message while the stored value
    // stays empty. The keys are captured by value because the handlers outlive this call.
    f->onGetText = [this, simKey, naoKey](const kit::Field &x, bool) {
        return ed.messages().Msg(x.asString() == QLatin1String("S") ? simKey : naoKey);
    };
    // Text matching neither message is ignored, so the field keeps its former letter.
    f->onSetText = [this, simKey, naoKey](kit::Field &x, const QString &text) {
        if (text == ed.messages().Msg(simKey))
            x.setAsString(QStringLiteral("S"));
        else if (text == ed.messages().Msg(naoKey))
            x.setAsString(QStringLiteral("N"));
    };
}

} // namespace ger02900
