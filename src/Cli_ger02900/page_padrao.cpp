#include "page_padrao.h"

#include "Cli_ger02900.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/shell.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// Not the same numbering as the key argument used below: the company is TabEmpresa, 1, here but
// key 0, and the branch is TabFilial, 2, but key 1.
enum Tab { TabGlobal, TabEmpresa, TabFilial };

// Profit-and-loss searches of the global and company tabs check the focus
// (and the company) before they open.
enum class SearchCheck { None, Focus, FocusAndCompany };

// One account line: caption, edit, name display and search button. The last two members have
// defaults, so rows without a discount or a check can leave them out.
struct AccountDef {
    Tab tab;
    const char *label;
    const char *edit;
    const char *field;
    const char *name;
    const char *button;
    bool tree; // tree search with full levels, else a plain list
    // Null on the global rows, which depend on no key code. On the other rows wire attaches it to
    // the edit's key press.
    void (TPagePadrao::*keyPress)(QChar &);
    bool discount = false; // inside "Desconto do Item"
    SearchCheck check = SearchCheck::None;
};

// Rows must stay grouped by tab in the order global, company, branch. The controls are appended to
// their lists tab by tab in that order, and build's tab chain detects a new tab by comparing
// neighbours; a row out of place would pair handlers with the wrong edit.
const AccountDef kAccounts[] = {
    {TabGlobal, "Fornecedor", "dbeCdContForn", "CDCONTFORN", "edtNmContForn", "btpContForn", true, nullptr},
    {TabGlobal, "Cliente", "dbeCdContClie", "CDCONTCLIE", "edtNmContClie", "btpContCliente", true, nullptr},
    {TabGlobal, "Vendas Diferidas", "dbeVendasDif", "CDCONTDIFE", "edtNmVendasDif", "btnVendasDif", false, nullptr},
    {TabGlobal, "Lucros e Perdas", "dbeLucroPerd", "CDCTBLPERDPA", "edtNmLucroPerd", "btnLucosPerd", false, nullptr,
     false, SearchCheck::Focus},
    {TabGlobal, "Entrada", "dbeDescItemEn", "CDCONTDITEN", "edtNmDescItEn", "btpPesqDescEn", false, nullptr, true},
    {TabGlobal, "Saída", "dbeDescItemSa", "CDCONTDITSA", "edtNmDescItSa", "btpPesqDescSa", false, nullptr, true},
    {TabEmpresa, "Fornecedor", "dbeFornecedor", "CDCONFORNEM", "edtFornecedor", "btpFornecedor", true,
     &TPagePadrao::dbeEstMPKeyPress},
    {TabEmpresa, "Cliente", "dbeCliente", "CDCONCLIEEM", "edtCliente", "btpCliente", true, &TPagePadrao::dbeEstMPKeyPress},
    {TabEmpresa, "Vendas Diferidas", "dbeVendasEmp", "CDCONTDIFEEM", "edtNmVendasEmp", "btnVendasEmp", true,
     &TPagePadrao::dbeVendasEmpKeyPress},
    {TabEmpresa, "Lucros e Perdas", "dbeLucPerdEmp", "CDCTBLPERDEM", "edtLucPerdEmp", "btnLucPerdEmp", false,
     &TPagePadrao::dbeLucPerdEmpKeyPress, false, SearchCheck::FocusAndCompany},
    {TabFilial, "Fornecedor", "dbeFornec", "CDCONFORNFI", "edtFornec", "btpFornec", true, &TPagePadrao::dbeFornecKeyPress},
    {TabFilial, "Cliente", "dbeClie", "CDCONCLIEFI", "edtClie", "btpClie", true, &TPagePadrao::dbeClieKeyPress},
    {TabFilial, "Vendas Diferidas", "dbeVendasFili", "CDCONTDIFEFI", "edtNmVendasFili", "btnVendasFili", true,
     &TPagePadrao::dbeVendasFiliKeyPress},
    {TabFilial, "Lucros e Perdas", "dbeLucPerdFilial", "CDCTBLPERDFI", "edtLucPerdFilial", "btnLucPerdFilial", false,
     &TPagePadrao::dbeLucPerdFilialKeyPress},
};
constexpr int kAccountCount = int(std::size(kAccounts));

// The company (0) and branch (1) key codes: what differs between the two tabs.
struct KeyDef {
    const char *caption;
    const char *panel, *label, *code, *button, *name, *group;
    const char *mask;
    int width;
    const char *emptyKey, *unknownKey; // "must be given", "not registered"
    const char *emptyList;
    const char *codeField, *nameField;
};

const KeyDef kKeys[] = {
    {"Empresa", "panEmpresa", "lblEmpresa", "medCDEmpresa", "btpEmpresa", "edtEmpresa", "grbEmpresa", "99;0; ", 2,
     "Emp_Inv", "Emp_Inf", "Não há empresa cadastrada.", "CDEMPRESA", "NMEMPRESA"},
    {"Filial", "panFilial", "lblFilial", "medCdFilial", "btpFilial", "edtNmFilial", "grbFilial", "9999;0; ", 4,
     "Filial_Inv", "Filial_Inf", "Não há filial cadastrada.", "CDFILIAL", "NMFILIAL"},
};

// The fields of the six global rows of kAccounts, listed again for the checks before a post. A new
// global account has to be added in both places.
const char *const kGlobalAccounts[] = {"CDCONTFORN", "CDCONTCLIE", "CDCONTDIFE", "CDCTBLPERDPA", "CDCONTDITEN", "CDCONTDITSA"};
// Thirteen dates are checked, though the Integração page has editors for ten: DTINTCTBACA,
// DTINTCTBFAI and DTINTCTBPDV are checked without an editor there.
const char *const kGlobalDates[] = {"DTINTCTBACA", "DTINTCTBBCO", "DTINTCTBPAG", "DTINTCTBREC", "DTINTCTBDFE",
                                    "DTINTCTBDFS", "DTINTCTBEXP", "DTINTCTBEST", "DTINTCTBFAC", "DTINTCTBFAI",
                                    "DTINTCTBFAS", "DTINTCTBFIS", "DTINTCTBPDV"};

QString u(const char *s) { return QString::fromUtf8(s); }

bool isEditing(const kit::DataSource *src)
{
    // A record being inserted counts as edited, so accounts typed into a new record are looked up
    // as well.
    return src->state() == kit::DataSetState::Edit || src->state() == kit::DataSetState::Insert;
}

QLineEdit *nameEdit(QWidget *parent, const QString &objectName, const QString &accessible)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setAccessibleName(accessible);
    // Disabled because it displays a looked-up name: the user cannot type in it, and the focus
    // passes it by.
    e->setEnabled(false);
    return e;
}

} // namespace

// The controls and data of one key tab under common names, so that the key handlers need no
// branches of their own. It owns nothing and is built afresh on each call of keyed.
struct TPagePadrao::Keyed {
    const KeyDef &def;
    kit::TMaskEdit *code;
    QLineEdit *name;
    kit::TBtnPesquisa *button;
    QLabel *label;
    QWidget *panel;
    QGroupBox *group;
    kit::ClientDataSet *cds;
    kit::DataSource *dts;
};

TPagePadrao::TPagePadrao(EditorContext &editor)
    : EditorPage(editor, QStringLiteral("Padrão")), cdsParamCtbl(editor.cds(QStringLiteral("cdsParamCtbl"))),
      cdsParamEmpresa(editor.cds(QStringLiteral("cdsParamEmpresa"))), cdsParamFilial(editor.cds(QStringLiteral("cdsParamFilial"))),
      dtsParamEmpresa(editor.dts(QStringLiteral("cdsParamEmpresa"))), dtsParamFilial(editor.dts(QStringLiteral("cdsParamFilial")))
{
}

TPagePadrao::Keyed TPagePadrao::keyed(int key) const
{
    // Any key other than 0 gives the branch. Before build has run, the widget pointers in the
    // result are still null.
    if (key == 0)
        return {kKeys[0], medCDEmpresa, edtEmpresa, btpEmpresa, lblEmpresa, panEmpresa, grbEmpresa,
                cdsParamEmpresa, dtsParamEmpresa};
    return {kKeys[1], medCdFilial, edtNmFilial, btpFilial, lblFilial, panFilial, grbFilial, cdsParamFilial,
            dtsParamFilial};
}

kit::DataSource *TPagePadrao::sourceOf(int row) const
{
    // Global rows fall out of the switch to the shared source, the same one the date editors of
    // the Integração page are bound to.
    switch (kAccounts[row].tab) {
    case TabEmpresa:
        return dtsParamEmpresa;
    case TabFilial:
        return dtsParamFilial;
    case TabGlobal:
        break;
    }
    return ed.padraoSource();
}

// ---------------------------------------------------------------- building

void TPagePadrao::build(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    pgcContPadrao = new kit::TPageControl(page);
    pgcContPadrao->setObjectName(QStringLiteral("pgcContPadrao"));
    pgcContPadrao->setAccessibleName(QStringLiteral("Padrão"));
    layout->addWidget(pgcContPadrao);

    tshPadraoGer = pgcContPadrao->addSheet(QStringLiteral("tshPadraoGer"), QStringLiteral("Padrão"));
    tshPadrEmpr = pgcContPadrao->addSheet(QStringLiteral("tshPadrEmpr"), QStringLiteral("Padrão por Empresa"));
    tshFilial = pgcContPadrao->addSheet(QStringLiteral("tshFilial"), QStringLiteral("Padrão por Filial"));

    // Global tab: the accounts, the last two inside "Desconto do Item".
    auto *globalLayout = new QVBoxLayout(tshPadraoGer);
    grbPadrao = new QGroupBox(QStringLiteral("Conta Contábil"), tshPadraoGer);
    grbPadrao->setObjectName(QStringLiteral("grbPadrao"));
    QFont bold = grbPadrao->font();
    bold.setBold(true);
    grbPadrao->setFont(bold);
    globalLayout->addWidget(grbPadrao);
    globalLayout->addStretch();
    // Not kept in a variable: buildAccounts fetches it through box->layout() and casts it to
    // QVBoxLayout, so a different layout type here would break that cast. The same holds for the
    // company and branch boxes.
    new QVBoxLayout(grbPadrao);
    // Created here but placed by buildAccounts, after the plain accounts' grid, so it ends up
    // below them.
    GroupBox4 = new QGroupBox(QStringLiteral("Desconto do Item"), grbPadrao);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));

    for (int key = 0; key < 2; ++key) {
        QWidget *tab = key == 0 ? tshPadrEmpr : tshFilial;
        auto *tabLayout = new QVBoxLayout(tab);
        tabLayout->addWidget(buildKeyPanel(tab, key));
        auto *grb = new QGroupBox(QStringLiteral(" Conta Contábil "), tab);
        grb->setObjectName(u(kKeys[key].group));
        new QVBoxLayout(grb);
        (key == 0 ? grbEmpresa : grbFilial) = grb;
        tabLayout->addWidget(grb);
        tabLayout->addStretch();
    }

    // The calls append 6, 4 and 4 entries. Table row 6, the company's Fornecedor, thus becomes
    // m_edits[6], and the branch's first account becomes m_edits[10].
    buildAccounts(grbPadrao, TabGlobal);
    buildAccounts(grbEmpresa, TabEmpresa);
    buildAccounts(grbFilial, TabFilial);

    // Tab order: each tab's key code before its accounts, so that the focus
    // coming into a tab lands on the code.
    QWidget *previous = nullptr;
    for (int i = 0; i < kAccountCount; ++i) {
        // True on the first row of each tab. The global tab has no code edit, so the inner test
        // passes it over.
        if (i == 0 || kAccounts[i].tab != kAccounts[i - 1].tab) {
            if (kAccounts[i].tab != TabGlobal) {
                QWidget *code = kAccounts[i].tab == TabEmpresa ? medCDEmpresa : medCdFilial;
                // Here previous is already set, because the global rows come first in the table.
                // The chain runs from dbeDescItemSa to medCDEmpresa and on to dbeFornecedor.
                QWidget::setTabOrder(previous, code);
                previous = code;
            }
        }
        // Null just for the very first edit, which has nothing before it to be chained to.
        if (previous)
            QWidget::setTabOrder(previous, m_edits[i]);
        previous = m_edits[i];
    }
}

QWidget *TPagePadrao::buildKeyPanel(QWidget *tab, int key)
{
    const KeyDef &k = kKeys[key];
    auto *pan = new QWidget(tab);
    pan->setObjectName(u(k.panel));
    auto *row = new QHBoxLayout(pan);
    auto *lbl = new QLabel(u(k.caption), pan);
    lbl->setObjectName(u(k.label));
    auto *code = new kit::TMaskEdit(pan);
    code->setObjectName(u(k.code));
    code->setEditMask(u(k.mask));
    code->setMaximumWidth(60);
    kit::paintInfoTip(code);
    lbl->setBuddy(code);
    code->setAccessibleName(u(k.caption));
    auto *btn = new kit::TBtnPesquisa(pan);
    btn->setObjectName(u(k.button));
    btn->setToolTip(QStringLiteral("Pesquisar"));
    btn->setAccessibleName(QStringLiteral("Pesquisar ") + u(k.caption));
    btn->Title = u(k.caption);
    btn->EmptyError = u(k.emptyList);
    btn->FieldCodigo = u(k.codeField);
    btn->FieldNome = u(k.nameField);
    // The button searches the lookup source shared by the editor, not the parameter records, which
    // hold one company's or branch's accounts.
    btn->setDataSource(key == 0 ? ed.sharedLookups().dtsEmpresa : ed.sharedLookups().dtsFilial);
    btn->setAssociate(code);
    QLineEdit *name = nameEdit(pan, u(k.name), QStringLiteral("Nome da ") + u(k.caption).toLower());
    row->addWidget(lbl);
    row->addWidget(code);
    row->addWidget(btn);
    row->addWidget(name, 1);

    // Stores the controls in the members that keyed reads, so keyed gives a complete result for
    // this key only from here on.
    if (key == 0) {
        panEmpresa = pan, lblEmpresa = lbl, medCDEmpresa = code, btpEmpresa = btn, edtEmpresa = name;
    } else {
        panFilial = pan, lblFilial = lbl, medCdFilial = code, btpFilial = btn, edtNmFilial = name;
    }
    return pan;
}

void TPagePadrao::buildAccounts(QGroupBox *box, int tab)
{
    // The second grid exists for the global box alone. A discount row on another tab would find a
    // null grid, so that flag belongs to TabGlobal rows.
    QGridLayout *grids[2] = {new QGridLayout, nullptr};
    static_cast<QVBoxLayout *>(box->layout())->addLayout(grids[0]);
    if (box == grbPadrao) {
        grids[1] = new QGridLayout(GroupBox4);
        static_cast<QVBoxLayout *>(box->layout())->addWidget(GroupBox4);
    }
    for (int i = 0; i < kAccountCount; ++i) {
        const AccountDef &a = kAccounts[i];
        if (a.tab != tab)
            continue;
        QGridLayout *grid = grids[a.discount ? 1 : 0];
        QWidget *parent = a.discount ? static_cast<QWidget *>(GroupBox4) : box;
        // QGridLayout reports one row even when empty, so the first account goes to row 1, the
        // next to row 2, and row 0 stays empty without taking space.
        const int r = grid->rowCount();
        const QString label = u(a.label);
        auto *lbl = new QLabel(label, parent);
        lbl->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(a.edit).mid(3));
        auto *edit = new kit::TDBEdit(parent);
        edit->setObjectName(u(a.edit));
        // Picks the source by the row's tab, so the same loop binds global, company and branch
        // edits.
        edit->setDataSource(sourceOf(i));
        edit->setDataField(u(a.field));
        edit->setMaximumWidth(140);
        lbl->setBuddy(edit);
        edit->setAccessibleName(label);
        auto *btn = new kit::TBtnPesquisa(parent);
        btn->setObjectName(u(a.button));
        btn->setToolTip(QStringLiteral("Pesquisar"));
        btn->setAccessibleName(QStringLiteral("Pesquisar conta: ") + label);
        btn->Title = QStringLiteral("Conta Contábil");
        btn->EmptyError = QStringLiteral("Não há conta contábil cadastrada.");
        btn->setDataSource(ed.sharedLookups().dtsContCtbl);
        btn->FieldNivel = QStringLiteral("CDNVCONTCTBL");
        btn->FieldCodigo = QStringLiteral("CDCONTCTBL");
        btn->FieldNome = QStringLiteral("NMCONTCTBL");
        btn->setAssociate(edit);
        if (a.tree) {
            btn->pesqType = kit::PesqType::ptArvore;
            btn->PesqNivCompleto = true;
        }
        QLineEdit *name = nameEdit(parent, u(a.name), QStringLiteral("Nome da conta: ") + label);
        grid->addWidget(lbl, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(btn, r, 2);
        grid->addWidget(name, r, 3);
        grid->setColumnStretch(3, 1);
        // The three lists grow together, one entry each per account. This keeps a single index
        // good for the edit, its name and its button.
        m_edits << edit;
        m_names << name;
        m_buttons << btn;
    }
}

// ---------------------------------------------------------------- wiring

void TPagePadrao::wire()
{
    for (int i = 0; i < kAccountCount; ++i) {
        kit::TDBEdit *edit = m_edits[i];
        // The row number is captured, not the control, because the handlers also need the row's
        // name display, button and table entry.
        edit->onChange = [this, i] { contaChange(i); };
        edit->onExit = [this, i] { contaExit(i); };
        // Tested so that a global row gets no handler at all and never calls through a null member
        // pointer.
        if (const auto handler = kAccounts[i].keyPress)
            edit->onKeyPress = [this, handler](QChar &ch) { (this->*handler)(ch); };
        m_buttons[i]->onBeforePesq = [this, i](kit::TBtnPesquisa &, bool &proceed) { contaBeforePesq(i, proceed); };
        m_buttons[i]->onAfterPesq = [this, i](kit::TBtnPesquisa &) { contaAfterPesq(i); };
    }
    for (int key = 0; key < 2; ++key) {
        const Keyed k = keyed(key);
        k.code->onEnter = [this, key] { keyEnter(key); };
        k.code->onChange = [this, key] { keyChange(key); };
        k.code->onKeyPress = [this, key](QChar &) { keyPress(key); };
        k.code->onExit = [this, key] { keyExit(key); };
        k.button->onBeforePesq = [this, key](kit::TBtnPesquisa &, bool &proceed) { keyBeforePesq(key, proceed); };
        // Captures the bundle by value: it holds pointers and a reference into the static table,
        // so it remains usable after the loop variable is gone.
        k.button->onAfterPesq = [k](kit::TBtnPesquisa &b) { k.name->setText(b.chosenName()); };
    }
    pgcContPadrao->onChange = [this] { pgcContPadraoChange(); };

    // These handlers hang on the datasets and not on the tabs, so they also run when another page
    // inserts or posts the global row.
    cdsParamCtbl->onNewRecord = [this](kit::ClientDataSet &) { cdsParamCtblNewRecord(); };
    cdsParamEmpresa->onNewRecord = [this](kit::ClientDataSet &) { cdsParamEmpresaNewRecord(); };
    cdsParamFilial->onNewRecord = [this](kit::ClientDataSet &) { cdsParamFilialNewRecord(); };
    cdsParamCtbl->beforePost = [this](kit::ClientDataSet &) { cdsParamCtblBeforePost(); };
    cdsParamEmpresa->beforePost = [this](kit::ClientDataSet &) { cdsParamEmpresaBeforePost(); };
    cdsParamFilial->beforePost = [this](kit::ClientDataSet &) { cdsParamFilialBeforePost(); };
    trackGroupEntry();
}

// The account boxes of the company and branch tabs run their enter handler
// when the focus comes into them from outside (within the editor; a search
// list or a message box in between does not count as leaving).
void TPagePadrao::trackGroupEntry()
{
    for (int key = 0; key < 2; ++key)
        kit::trackContainer(keyed(key).group, this, {.onEnter = [this, key](const kit::FocusMove &move) {
                                // A focus pushed on by a tab being hidden is no entry by the user.
                                if (!move.from || move.from->isVisible())
                                    groupEnter(key);
                            }});
}

// ---------------------------------------------------------------- account edits

void TPagePadrao::contaChange(int row)
{
    // Cleared at once, so that the old name does not stand beside a new code. While a record is
    // being browsed the name is looked up right here; during editing it stays empty until
    // contaExit has checked the code.
    m_names[row]->clear();
    kit::Field *f = m_edits[row]->field();
    if (!f || sourceOf(row)->state() != kit::DataSetState::Browse)
        return;
    m_names[row]->setText(ed.sharedLookups().nomeConta(f->asString()));
}

void TPagePadrao::contaExit(int row)
{
    kit::TDBEdit *edit = m_edits[row];
    if (!isEditing(sourceOf(row)) || !edit->field() || kit::EmptyString(edit->field()->asString()))
        return;
    if (const std::optional<data::Account> found = ed.sharedLookups().requireAccount(edit->field()->asString(), {edit}))
        m_names[row]->setText(found->name);
}

void TPagePadrao::contaBeforePesq(int row, bool &proceed)
{
    const SearchCheck check = kAccounts[row].check;
    // The company's profit-and-loss search needs a company code; without one it is refused and the
    // focus goes to the code.
    if (check == SearchCheck::FocusAndCompany && kit::EmptyString(medCDEmpresa->text())) {
        proceed = false;
        medCDEmpresa->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QLatin1String(kKeys[0].emptyKey)));
    }
    if (check != SearchCheck::None) {
        // For the rows that check the focus, the search goes on only if a database edit has it;
        // with the focus anywhere else it is quietly refused.
        auto *focused = qobject_cast<kit::TDBEdit *>(QApplication::focusWidget());
        if (!focused) {
            proceed = false;
            return;
        }
        // Another account edit still holding the focus is finished first, so its code is checked
        // before the list opens. The button's own edit is left out: a half-typed code there should
        // not stop the search that will replace it.
        if (focused != m_edits[row])
            focused->doExit();
    }
    // Last: the exit of the edit left looks its code up in the same query,
    // which would list that one account instead of all of them.
    ed.sharedLookups().openAccountList();
}

// The name has to be set by hand, since contaChange looks none up while the record is in editing.
void TPagePadrao::contaAfterPesq(int row) { m_names[row]->setText(m_buttons[row]->chosenName()); }

void TPagePadrao::keyNeedsCode(QChar &ch, int key)
{
    const Keyed k = keyed(key);
    if (!kit::EmptyString(k.code->text()))
        return;
    ch = QChar();
    if (auto *focused = qobject_cast<QLineEdit *>(QApplication::focusWidget())) // the key may come from any control
        focused->clear();
    k.code->setFocus(Qt::OtherFocusReason);
    kit::MensErro(ed.messages().Msg(QLatin1String(k.def.emptyKey)));
}

// ---------------------------------------------------------------- key codes

void TPagePadrao::keyEnter(int key)
{
    const Keyed k = keyed(key);
    if (k.cds->editing())
        k.cds->post();
    setKeyReady(key, false);
}

void TPagePadrao::setKeyReady(int key, bool ready)
{
    m_keyReady[key] = ready;
    ed.commandsChanged();
}

void TPagePadrao::keyChange(int key)
{
    const Keyed k = keyed(key);
    k.name->clear();
    k.dts->setEnabled(false);
    setKeyReady(key, false);
}

// Runs at the key press, before keyChange, so the source is already off when the text changes.
void TPagePadrao::keyPress(int key) { keyed(key).dts->setEnabled(false); }

void TPagePadrao::keyExit(int key)
{
    const Keyed k = keyed(key);
    if (kit::EmptyString(k.code->text())) {
        k.dts->setEnabled(false);
        return;
    }
    validateKey(key);
    k.dts->setEnabled(true);
    setKeyReady(key, true);
}

void TPagePadrao::validateKey(int key)
{
    const Keyed k = keyed(key);
    const QString code = kit::Ajusta(k.code->text(), k.def.width);
    // Written back only if different, because a change of the text runs keyChange, which clears
    // the name and disables the source.
    if (k.code->text() != code)
        k.code->setText(code);
    QString name;
    // The lookup reports whether the code exists and fills in the name in the same call.
    const bool found = key == 0 ? ed.sharedLookups().empresaExiste(code, &name) : ed.sharedLookups().filialExiste(code, &name);
    if (!found) {
        k.code->setFocus(Qt::OtherFocusReason);
        k.name->clear();
        kit::MensErro(ed.messages().Msg(QLatin1String(k.def.unknownKey)));
    }
    // Set last, since adjusting the code above may have cleared it.
    k.name->setText(name);
}

void TPagePadrao::keyBeforePesq(int key, bool &)
{
    // Choosing another code would abandon the record in editing, so a full Confirmar is run first,
    // where keyEnter merely posts.
    if (keyed(key).cds->editing())
        ed.runConfirmar();
    if (key == 0)
        ed.sharedLookups().openCompanyList();
    else
        ed.sharedLookups().openBranchList();
}

// Runs when the focus enters an account box from outside. It insists on a code, checks it and
// loads its record.
void TPagePadrao::groupEnter(int key)
{
    const Keyed k = keyed(key);
    kit::TADOIBQuery *q = key == 0 ? ed.sharedLookups().qryEmpresa : ed.sharedLookups().qryFilial;
    try {
        if (kit::EmptyString(k.code->text())) {
            k.code->setFocus(Qt::OtherFocusReason);
            kit::MensErro(ed.messages().Msg(QLatin1String(k.def.emptyKey)));
        }
        // Comes before the reload, because the reload takes its argument from the text of the code
        // edit, which this call may adjust to its full width.
        validateKey(key);
        ed.runVerificar();
    } catch (...) {
        // The lookup query is closed on failure and on success alike, so a refused code does not
        // leave it open.
        q->Close();
        throw;
    }
    q->Close();
}

// ---------------------------------------------------------------- tabs

void TPagePadrao::pgcContPadraoChange()
{
    QWidget *tab = pgcContPadrao->activePage();
    const auto detachCaption = [this] {
        ed.bindCaption(nullptr, QString());
        ed.bindNavigator(nullptr);
    };
    const auto commandsByCode = [this](kit::TMaskEdit *code) {
        setKeyReady(code == medCDEmpresa ? 0 : 1, !(code->hasFocus() || kit::EmptyString(code->text())));
    };
    if (tab == tshFilial) {
        const bool bound = kit::ModuFili();
        if (bound)
            medCdFilial->setText(kit::FiliProc());
        if (!kit::EmptyString(medCdFilial->text()))
            medCdFilialExit();
        commandsByCode(medCdFilial);
        detachCaption();
        if (bound) {
            medCdFilial->setText(kit::FiliProc());
            for (QWidget *w : {static_cast<QWidget *>(medCdFilial), static_cast<QWidget *>(lblFilial),
                               static_cast<QWidget *>(edtNmFilial), static_cast<QWidget *>(btpFilial)})
                w->setEnabled(false);
            ed.runVerificar();
        } else {
            medCdFilial->clear();
            for (QWidget *w : {static_cast<QWidget *>(medCdFilial), static_cast<QWidget *>(lblFilial), panFilial})
                w->setEnabled(true);
            if (!cdsParamFilial->active())
                ed.loadDataset(cdsParamFilial, {QString()});
        }
    } else if (tab == tshPadrEmpr) {
        if (!cdsParamEmpresa->active())
            ed.loadDataset(cdsParamEmpresa, {medCDEmpresa->text()});
        commandsByCode(medCDEmpresa);
        detachCaption();
    }
    for (kit::ClientDataSet *ds : {cdsParamCtbl, cdsParamEmpresa, cdsParamFilial})
        if (ds->editing())
            ds->post();
    ed.runVerificar();
}

// ---------------------------------------------------------------- confirm

void TPagePadrao::confirm(Stage stage)
{
    if (stage != Stage::BeforeShared)
        return;
    const QString tab = ed.activeTab(QStringLiteral("pgcContPadrao"));
    const int key = tab == QLatin1String("tshPadrEmpr") ? 0 : tab == QLatin1String("tshFilial") ? 1 : -1;
    if (key < 0)
        return;
    const Keyed k = keyed(key);
    if (!k.cds->editing())
        return;
    if (auto *focused = qobject_cast<kit::TDBEdit *>(QApplication::focusWidget())) // optional: only an edit has an exit
        focused->doExit();
    kit::Field *code = k.cds->fieldByName(QLatin1String(k.def.codeField));
    if (key == 1 && k.cds->state() == kit::DataSetState::Insert && kit::EmptyString(code->asString()))
        code->setAsString(k.code->text());
    k.cds->post();
}

// ---------------------------------------------------------------- datasets

void TPagePadrao::cdsParamCtblNewRecord()
{
    // A fixed number and not a counter: a new global record gets 1 whatever is already stored.
    cdsParamCtbl->fieldByName(QStringLiteral("NRPARAMCTBL"))->setAsString(QStringLiteral("1"));
    cdsParamCtbl->fieldByName(QStringLiteral("IDCALCSALINT"))->setAsString(QStringLiteral("F"));
}

void TPagePadrao::cdsParamEmpresaNewRecord()
{
    // Ties the new record to the code on display, which is why the code has to be settled before
    // an insert starts.
    cdsParamEmpresa->fieldByName(QStringLiteral("CDEMPRESA"))->setAsString(medCDEmpresa->text());
}

void TPagePadrao::cdsParamFilialNewRecord()
{
    cdsParamFilial->fieldByName(QStringLiteral("CDFILIAL"))->setAsString(medCdFilial->text());
}

void TPagePadrao::checkChangedAccounts(int tab)
{
    for (int row = 0; row < kAccountCount; ++row) {
        if (kAccounts[row].tab != tab)
            continue;
        const kit::Field *f = sourceOf(row)->dataSet()->fieldByName(u(kAccounts[row].field));
        if (f->asString() != f->oldValue().toString())
            ed.sharedLookups().requireAccount(f->asString(), {m_edits[row]});
    }
}

void TPagePadrao::cdsParamCtblBeforePost()
{
    checkChangedAccounts(TabGlobal);
    kit::ClientDataSet *ds = cdsParamCtbl;
    kit::Seta_Campo_Null(ds);
    for (const char *f : kGlobalAccounts)
        TfrmParamContabil::VerificaNull(ds->fieldByName(QLatin1String(f)));
    for (const char *f : kGlobalDates)
        TfrmParamContabil::VerificaData(ds->fieldByName(QLatin1String(f)));
}

void TPagePadrao::cdsParamEmpresaBeforePost()
{
    checkChangedAccounts(TabEmpresa);
    ed.IsNull(cdsParamEmpresa);
}

void TPagePadrao::cdsParamFilialBeforePost()
{
    checkChangedAccounts(TabFilial);
    ed.IsNull(cdsParamFilial);
}

void TPagePadrao::keyedStateChange(int key)
{
    const Keyed k = keyed(key);
    kit::SetChildEnabled(k.panel, !k.cds->editing() && (key == 0 || !kit::ModuFili()));
}

Commands TPagePadrao::commands() const
{
    Commands c = standardCommands();
    const QWidget *tab = pgcContPadrao->activePage();
    const int key = tab == tshPadrEmpr ? 0 : tab == tshFilial ? 1 : -1;
    if (key >= 0 && !m_keyReady[key])
        c.alterar = c.verificar = c.procurar = false;
    return c;
}

// ---------------------------------------------------------------- frame rules

PageRules TPagePadrao::rules() const
{
    return {
        .entry = {.showTab = "tshPadraoGer", .caption = Caption{}, .navigator = QString()},
        .keeps = SharedRecords::GlobalRecord,
        .tabControl = "pgcContPadrao",
        .tabs = {
            // Alterar puts the cursor on the tab's first account.
            {.tab = "tshPadraoGer",
             .alter = AlterRule{.dataset = "cdsParamCtbl", .focus = "dbeCdContForn"},
             .reload = {{.load = {"cdsParamCtbl"}}}},
            {.tab = "tshPadrEmpr",
             .alter = AlterRule{.dataset = "cdsParamEmpresa", .focus = "dbeFornecedor"},
             .cancel = {{"cdsParamEmpresa"}},
             .reload = {{.load = {"cdsParamEmpresa", {{Arg::EditText, "medCDEmpresa"}}}}}},
            {.tab = "tshFilial",
             .alter = AlterRule{.dataset = "cdsParamFilial", .focus = "dbeFornec"},
             .cancel = {{"cdsParamFilial"}},
             .reload = {{.load = {"cdsParamFilial", {{Arg::EditText, "medCdFilial"}}}}}},
        },
        .datasets = {"cdsParamCtbl", "cdsParamEmpresa", "cdsParamFilial"},
    };
}

void TPagePadrao::confirmShared()
{
    if (!cdsParamCtbl->editing())
        return;
    if (auto *ev = dynamic_cast<kit::ControlEvents *>(focusedControl())) // optional: the focus may be on no kit control
        ev->doExit();
    cdsParamCtbl->post();
}

void TPagePadrao::cancelShared() { cdsParamCtbl->cancel(); }

void TPagePadrao::stateChanged(kit::ClientDataSet &ds)
{
    if (&ds == cdsParamEmpresa)
        dtsParamEmpresaStateChange();
    else if (&ds == cdsParamFilial)
        dtsParamFilialStateChange();
}

void TPagePadrao::completeKeyEntry()
{
    QWidget *f = focusedControl();
    // The cast is sound because the pointer equals one of the two code edits. Running the exit
    // checks the code and enables its source without the focus having to move.
    if (f == medCdFilial || f == medCDEmpresa)
        static_cast<kit::TMaskEdit *>(f)->doExit();
}

void TPagePadrao::keyF12()
{
    QWidget *tab = pgcContPadrao->activePage();
    // The global tab has no key code, so there the key does nothing. On the other tabs, focusing
    // the code also runs keyEnter, which posts a record still in editing.
    if (tab == tshPadrEmpr)
        medCDEmpresa->setFocus(Qt::OtherFocusReason);
    else if (tab == tshFilial)
        medCdFilial->setFocus(Qt::OtherFocusReason);
}

EditorPage *makePagePadrao(EditorContext &editor, const QString &) { return new TPagePadrao(editor); }

} // namespace ger02900
