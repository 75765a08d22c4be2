#pragma once
// TBtnPesquisa: the search button beside a code edit. A click runs
// onBeforePesq (which opens the lookup query and may refuse), shows the search
// list over DataSource through the dialogs service (title "Title|EmptyError"),
// and on a choice writes FieldCodigo of the chosen row into the Associate edit
// (a TDBEdit also writes its field, putting the dataset into edit state when
// browsing), then runs onAfterPesq. ptArvore shows the same list with the codes
// indented by FieldNivel; with PesqNivCompleto a code of an upper level is not
// accepted. The button takes no focus, so the edit keeps it while searching.

#include "dbcontrols.h"

class QLineEdit;

namespace kit {

enum class PesqType { ptLista, ptArvore };

class TBtnPesquisa : public QToolButton, public ControlEvents {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *ds) { m_source = ds; }
    QLineEdit *associate() const { return m_associate; }
    void setAssociate(QLineEdit *edit) { m_associate = edit; }

    QString Title, EmptyError;
    QString FieldCodigo, FieldNome, FieldNivel;
    PesqType pesqType = PesqType::ptLista;
    bool PesqNivCompleto = false;

    std::function<void(TBtnPesquisa &, bool &proceed)> onBeforePesq;
    std::function<void(TBtnPesquisa &)> onAfterPesq;

    // What a click does (may throw; the click itself runs it through the guard).
    // True when a row was chosen and written.
    bool execute();
    // Code and name of the last choice.
    const QString &chosenCode() const { return m_code; }
    const QString &chosenName() const { return m_name; }

private:
    QPointer<DataSource> m_source;
    QPointer<QLineEdit> m_associate;
    QString m_code, m_name;
};

} // namespace kit
