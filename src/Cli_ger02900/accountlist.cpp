/*
 * Runs a notebook page that lists records with ledger accounts in one grid, laid out by an
 * AccountListDef. build() creates the grid and sets m_grid and m_ds, which wire() then hooks, so
 * build() must come first. The selected column steers the rest: selectedAccount() finds its code
 * and name fields, the search fills both, and leaving the column or posting checks the code and
 * refreshes the name.
 */
#include "accountlist.h"

#include "Cli_ger02900.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace ger02900 {

AccountListPage::AccountListPage(TfrmParamContabil &editor, QString caption, const AccountListDef &d)
    : EditorPage(editor, std::move(caption)), def(d)
{
}

void AccountListPage::build(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tabs = new kit::TPageControl(page);
    m_tabs->setObjectName(def.tabControl);
    m_tabs->setAccessibleName(caption());
    outer->addWidget(m_tabs);
    QWidget *sheet = m_tabs->addSheet(def.tab, def.tabCaption);
    auto *inner = new QVBoxLayout(sheet);
    inner->setContentsMargins(2, 2, 2, 2);

    m_grid = new kit::TNewDBGrid(sheet);
    m_grid->setObjectName(def.grid);
    m_grid->setAccessibleName(caption());
    // Info-tip background, as the other parameter lists.
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    m_grid->setPalette(pal);
    m_grid->setShowGrid(true);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setSectionsMovable(false);
    inner->addWidget(m_grid);

    m_ds = ed.cds(def.dataset);
    m_grid->setDataSource(ed.dts(def.dataset));
    for (const AccountListColumn &c : def.columns) {
        kit::GridColumn &col = m_grid->addColumn(c.field, c.title, c.width);
        col.readOnly = c.readOnly;
        col.button = c.button;
        col.pickList = c.pickList;
    }
    m_grid->applyColumns();
}

void AccountListPage::wire()
{
    m_grid->onColExit = [this] { colExit(); };
    m_grid->onEditButtonClick = [this] { accountSearch(); };
    m_grid->onDblClick = [this] { accountSearch(); };
    m_grid->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { keyDown(key, mods); };
    m_ds->beforePost = [this](kit::ClientDataSet &) { beforePost(); };
    ed.dts(def.dataset)->onStateChange = [this](kit::DataSource &) { stateChange(); };
    // Only a list that names a registration field gets this hook, so def.personType is read only
    // for those lists.
    if (!def.registration.isEmpty())
        m_ds->fieldByName(def.registration)->onGetText = [this](const kit::Field &f, bool) {
            return registrationText(f);
        };
}

// Returns nullptr when no column is selected or the selected one is not an account code, the name
// column included. The pointer refers into def.accounts and must not outlive it.
const AccountPair *AccountListPage::selectedAccount() const
{
    const kit::Field *f = m_grid->selectedField();
    if (!f)
        return nullptr;
    for (const AccountPair &p : def.accounts)
        if (p.code == f->fieldName())
            return &p;
    return nullptr;
}

void AccountListPage::Vd_GridConta(kit::TNewDBGrid *grid, const QString &codeField, const QString &nameField)
{
    kit::ClientDataSet *ds = grid->dataSource()->dataSet();
    try {
        const kit::Field *selected = grid->selectedField();
        // While the code column is selected, the text is taken from the grid, since what is being
        // typed may not have reached the field yet; otherwise the field's own text is used.
        QString code = selected && selected->fieldName() == codeField ? grid->GridText()
                                                                      : ds->fieldByName(codeField)->text();
        // An empty code is accepted, and the name is cleared so that it cannot describe a previous
        // account.
        if (kit::EmptyString(code)) {
            ds->fieldByName(nameField)->setAsString(QString());
            return;
        }
        if (!ed.lookups->contaExistePesq(code))
            kit::MensErro(ed.msgPadrao->Msg(QStringLiteral("Conta_cad")));
        ds->fieldByName(nameField)->setAsString(ed.lookups->qryPesqCont->fieldByName(QStringLiteral("NMCONTCTBL"))->asString());
    } catch (...) {
        // On any failure the user is put back on the code column, and the rethrow stops the caller
        // as well: beforePost() then never reaches IsNull.
        grid->setFocus(Qt::OtherFocusReason);
        grid->setSelectedIndex(kit::IndiceCol(grid, codeField));
        throw;
    }
}

void AccountListPage::colExit()
{
    // Moving across the columns while only browsing triggers no account lookup.
    if (!m_ds->editing())
        return;
    if (const AccountPair *p = selectedAccount())
        Vd_GridConta(m_grid, p->code, p->name);
}

void AccountListPage::beforePost()
{
    // A post can come while the cursor is still in the code column, before colExit() has checked
    // it.
    if (const AccountPair *p = selectedAccount())
        Vd_GridConta(m_grid, p->code, p->name);
    if (def.nullsToEmpty)
        ed.IsNull(m_ds);
}

void AccountListPage::accountSearch()
{
    const AccountPair *p = selectedAccount();
    // Double-clicks arrive here from every column, so those outside the account codes are ignored,
    // as is an empty list, which has no row to fill.
    if (!p || m_ds->isEmpty())
        return;
    // Only browsing needs the switch to edit; a row already being edited or inserted keeps its
    // state.
    if (m_ds->state() == kit::DataSetState::Browse)
        m_ds->edit();
    if (!ed.lookups->pesquisarConta(*ed.msgPadrao))
        return;
    kit::TADOIBQuery *q = ed.lookups->qryContCtbl;
    // The code first: on the branch list its change empties the name.
    m_ds->fieldByName(p->code)->setAsString(q->fieldByName(QStringLiteral("CDCONTCTBL"))->asString());
    m_ds->fieldByName(p->name)->setAsString(q->fieldByName(QStringLiteral("NMCONTCTBL"))->asString());
}

void AccountListPage::keyDown(int &key, Qt::KeyboardModifiers mods)
{
    // key is passed by reference, so zeroing it swallows Ctrl+Delete before the grid can act on
    // it. Delete alone passes through unchanged.
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier))
        key = 0;
}

void AccountListPage::stateChange()
{
    QStringList buttons;
    // Passes one code field for each account pair, so a list with two pairs hands over two names
    // and no name fields.
    for (const AccountPair &p : def.accounts)
        buttons << p.code;
    ed.stateChangeGeneric(m_ds, m_grid, buttons);
}

QString AccountListPage::registrationText(const kit::Field &f) const
{
    // The person type is read from the same dataset as the number, because the mask depends on it
    // and can differ from row to row.
    const QString type = f.dataSet()->fieldByName(def.personType)->asString();
    return kit::applyMask(f.asString(), kit::PictPess(type));
}

} // namespace ger02900
