#pragma once
// Page "Produto": the accounts of each product of the last level (tab
// tshProduto of pgcProduto, grid dbgProduto over cdsProduto, stored on
// PRODUTO) and per branch (tab tshProdFili, grid dbgProdFili over cdsProdFili,
// stored on PRODFILI, for the branch typed in medCdProdFilial). Rows come from
// the server and are never created here; only the seven accounts (and, per
// product, the standard history) are edited. The per-branch tab offers the
// automatic registration dialog and shows the branch's rows again afterwards.

#include "page.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QWidget;

namespace kit {
class ClientDataSet;
class DataSource;
class TBtnPesquisa;
class TMaskEdit;
class TNewDBGrid;
class TPageControl;
}

namespace ger02900 {

class TPageProduto : public EditorPage {
public:
    explicit TPageProduto(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void stateChanged(kit::ClientDataSet &ds) override;
    // "Produtos por Filial" reads its rows again only for a checked branch.
    Commands commands() const override;
    bool showRecord(const QStringList &key, const QString &branch) override;
    // The automatic registration dialog for the branch on screen, then the
    // branch's rows again.
    void cadastramentoAutomatico() override;

    // ---- handlers ----
    void pgcProdutoChange();
    void dbgProdutoColExit();
    void dbgProdFiliColExit();
    void dbgProdutoEditButtonClick();
    void dbgProdFiliEditButtonClick();
    void dbgProdutoKeyDown(int &key, Qt::KeyboardModifiers mods);
    void dbgProdFiliKeyDown(int &key, Qt::KeyboardModifiers mods);
    void cdsProdutoBeforePost();
    void cdsProdFiliBeforePost();
    void dtsProdutoStateChange();
    void dtsProdFiliStateChange();
    // Branch code of the per-branch tab: a change empties the tab, leaving it
    // checks the branch (padded to four digits).
    void medCdProdFilialChange();
    void medCdProdFilialExit();
    void btpFilialBeforePesq(bool &proceed);
    void btnPesqProdFiliAfterPesq();
    // Entering the branch panel empties the grid; entering the grid loads the
    // branch's rows, every time.
    void panProdFilialEnter();
    void dbgProdFiliEnter();

    kit::TPageControl *pgcProduto = nullptr;
    QWidget *tshProduto = nullptr, *tshProdFili = nullptr;
    kit::TNewDBGrid *dbgProduto = nullptr, *dbgProdFili = nullptr;
    QWidget *panProdFilial = nullptr;
    QLabel *lblProdFili = nullptr;
    kit::TMaskEdit *medCdProdFilial = nullptr;
    kit::TBtnPesquisa *btnPesqProdFili = nullptr;
    QLineEdit *edtNmProdFilial = nullptr;

private:
    // One of the two grids with its dataset and its seven account fields.
    struct Grid {
        kit::TNewDBGrid *grid = nullptr;
        kit::ClientDataSet *ds = nullptr;
        QStringList accounts;
        bool history = false; // the product grid also holds CDHISTPADR
    };
    Grid produto() const;
    Grid prodFili() const;

    void buildProduto();
    void buildProdFili();
    kit::TNewDBGrid *buildGrid(QWidget *sheet, const QString &name, const QString &dataset,
                               const QStringList &accounts, bool history);
    void trackPanelEntry();

    void colExit(const Grid &g);
    void beforePost(const Grid &g);
    void editButtonClick(const Grid &g);
    void stateChange(const Grid &g);
    // Account of the selected column: blank is accepted, else it must exist at
    // the last level of the account picture ("Conta_cad"); on failure the grid
    // takes the focus and the error goes on.
    void checkAccount(const Grid &g, const QString &field, const QString &shown);
    void checkHistory(const Grid &g);
    void loadProdFili();
    void validateBranch();
    bool isAccount(const Grid &g, const QString &field) const { return g.accounts.contains(field); }

    bool m_branchChecked = false; // the branch code on screen was checked
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageProduto(EditorContext &editor, const QString &caption);

} // namespace ger02900
