#pragma once
// The preview of a run of a bulk tool ("Simular"): the packet the Simula...
// methods answer, one row per stored row the run would write or leave as it
// is, in the order the run writes them, and the texts of what would happen.
// The preview's methods take the write's arguments and one more by-reference
// text that receives the preview's fingerprint; the Confirma... methods take
// the write's arguments and that fingerprint, and write only while the rows
// are still as the preview read them.

#include "packet.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace proto::simulacao {

using Column = TextColumn;
const QList<Column> &columns();
QList<FieldDesc> packetFields();
QStringList titles();

enum Index {
    Branch,  // CDFILIAL: the branch the row belongs to
    Code,    // DSCODIGO: the record's code, bare (shown through Picture)
    Name,    // NMREGISTRO: the record's name
    Outcome, // DSSITUACAO: one of the texts below
    Changes, // DSALTERACOES: "Title: before → after" per changed value, "; " between them
    Picture, // IDMASCARA: "0" the product picture, empty: as stored
};

inline constexpr const char *kNovo = "novo";
inline constexpr const char *kAlterado = "alterado";
inline constexpr const char *kSemAlteracao = "sem alteração";
inline constexpr const char *kRemovido = "removido";
// The refusal of a confirmed write whose rows changed since the preview.
inline constexpr const char *kMudouDesdeSimulacao = "Os registros mudaram desde a simulação: nada foi gravado."
                                                    " Simule novamente para ver o que a execução fará agora.";

// An empty value in Changes.
inline constexpr const char *kVazio = "(vazio)";

// Per branch, in the order of the rows: "Filial 0001: 2 novo(s), 1 alterado(s),
// 3 sem alteração, 0 removido(s)".
QStringList countsPerBranch(const DataPacket &rows);

} // namespace proto::simulacao
