#pragma once
// Page "Estoque": the single stock record (cdsParamEstoque through
// dtsParamEstoque, tab tshEstoque of pgcEstoque). Group "Código do Lote": the
// batch reference of four kinds of stock movement, free text. Group
// "Histórico Padrão": six history rows (the four movements, then the overhead
// allocation "Rateio GGF" and transfer "Transf.GGF"), each a code edit, a
// search button and a disabled description. A code is padded to four digits
// and looked up when its edit is left while editing; the four movement
// histories are checked again before the post, the two overhead histories
// only when their edits are left.

#include "page.h"

#include <QList>

class QGroupBox;
class QLineEdit;

namespace kit {
class ClientDataSet;
class DataSource;
class TBtnPesquisa;
class TDBEdit;
class TPageControl;
}

namespace ger02900 {

class TPageEstoque : public EditorPage {
public:
    explicit TPageEstoque(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;

    kit::ClientDataSet *const cdsParamEstoque;
    kit::DataSource *const dtsParamEstoque;

    kit::TPageControl *pgcEstoque = nullptr;
    QWidget *tshEstoque = nullptr;
    QGroupBox *gpbEstoque = nullptr, *gpbHistPadr = nullptr;

    // ---- history rows (row = index in the history table, in screen order) ----
    // While editing, a changed code empties the row's description.
    void histChange(int row);
    // While editing, a code that is not blank is padded to four digits,
    // written back and looked up: its code and description go into the row's
    // fields; a code that names no history fails with "Hist_NaoCad", focus on
    // the code edit.
    void histExit(int row);
    // The search lists every history; a choice goes into the row's fields.
    void histBeforePesq(int row, bool &proceed);
    void histAfterPesq(int row);

    // The four movement histories, whether or not their edits were left.
    void cdsParamEstoqueBeforePost();

    kit::TDBEdit *historyEdit(int row) const { return m_codes.value(row); }
    kit::TDBEdit *descriptionEdit(int row) const { return m_names.value(row); }
    kit::TBtnPesquisa *searchButton(int row) const { return m_buttons.value(row); }

private:
    void buildLotes();
    void buildHistories();

    QList<kit::TDBEdit *> m_lotes;
    QList<kit::TDBEdit *> m_codes;
    QList<kit::TDBEdit *> m_names;
    QList<kit::TBtnPesquisa *> m_buttons;
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageEstoque(EditorContext &editor, const QString &caption);

} // namespace ger02900
