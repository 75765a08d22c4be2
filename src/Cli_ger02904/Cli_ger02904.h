#pragma once
// TfrmHistAlteracoes: the change history "Histórico de Alterações" of one
// record of the parameter editor, a modal kit dialog over a read-only grid.
// It reads GetHistorico (newest first: when, operator, operation, the field by
// its grid title, the old and the new value as the editor shows them) and puts
// codes through the shell's pictures, as the editor's fields do.
//
// Like the replication dialogs it has no connection of its own: whoever opens
// it hands it an open connection to "Ger02900.rdmParamContabil".

#include "kit/forms.h"

#include "protocol/packet.h"

class QLabel;

namespace kit {
class ClientDataSet;
class DataSource;
class TNetConnection;
class TNewDBGrid;
}

// The record whose history is shown.
struct HistoricoRegistro {
    QString dataset;       // dataset of the editor, e.g. "cdsFornecedor"
    proto::DataPacket key; // one row holding the dataset's key fields, as a delta carries them
    QString caption;       // the record as a person names it, e.g. "Fornecedor: Aço Forte Ltda"
};

class TfrmHistAlteracoes : public kit::TfrmRotiGeral {
    Q_OBJECT
public:
    // connection must stay open while the dialog lives.
    TfrmHistAlteracoes(kit::TNetConnection &connection, HistoricoRegistro record, QWidget *parent = nullptr);
    ~TfrmHistAlteracoes() override;

    // ---- components ----
    QLabel *lblRegistro = nullptr;  // the record
    QLabel *lblVazio = nullptr;     // shown when the record has no history
    kit::TNewDBGrid *dbgHistorico = nullptr;
    kit::ClientDataSet *cdsHistorico = nullptr;
    kit::DataSource *dtsHistorico = nullptr;
    kit::TButtonFlat *sbtFechar = nullptr;

    // Text shown when there is no record to show the history of.
    static QString semRegistroText();

    // ---- handlers ----
    // Reads the history under the wait animation; a failure shows the server's
    // text and the dialog does not open.
    void FormCreate() override;
    void sbtFecharClick();

private:
    kit::TNetConnection &m_connection;
    HistoricoRegistro m_record;
};
