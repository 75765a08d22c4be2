#pragma once
// The parameter worklist ("Pendências de Parametrização"): the packet the read
// method GetPendencias answers, one row per record and fault: postings lack a
// parameter, or it holds an account or standard history the chart no longer
// has, and the CSV text both the server's report and the client's export
// write of it (csv.h: UTF-8 with its mark, ';' between cells, formulas guarded).

#include "packet.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace proto::pendencias {

// Fields of the packet, in packet order: every one a string.
using Column = TextColumn;
const QList<Column> &columns();
QList<FieldDesc> packetFields();

// Field indexes in the packet.
enum Index {
    Movement, // DSMOVIMENTO: the tree's movement type
    Page,     // DSPAGINA: the page's node text under that movement type
    Branch,   // CDFILIAL: the branch of a per-branch row, empty otherwise
    Code,     // DSCODIGO: the record's key, bare: shown through Picture
    Name,     // NMREGISTRO: the record's name
    Reason,   // DSSITUACAO: what is wrong with the fields: one of the texts below
    Missing,  // DSCAMPOS: grid titles of the fields with that fault, ", " between them
    Key,      // CDCHAVE: the key the editor locates the record by, "|" between key values
    Picture,  // IDMASCARA: how Code is shown, as on its page: a code picture type ("0" the
              // product picture) or a person type ("J", "F": the registration's picture);
              // empty: as stored
};

// The faults a row reports, in the order the worklist lists them for one
// record: a field without a value, an account that CONTCTBL no longer holds,
// an account that is not of the last level of the account picture, a standard
// history that HISTPADR no longer holds.
inline constexpr const char *kSemValor = "sem valor";
inline constexpr const char *kContaInexistente = "conta inexistente";
inline constexpr const char *kContaNaoUltimoNivel = "conta não é do último nível";
inline constexpr const char *kHistoricoInexistente = "histórico inexistente";

// "Movimento / Página", with " / Filial CODE" for a per-branch row.
QString areaTitle(const Row &row);

// Indexes of the shown columns, in order.
QList<int> shownColumns();
QStringList shownTitles();

// The picture Code is shown through when the shell's pictures are the
// defaults (the server's report): see Picture.
QString defaultPictureOf(const Row &row);

// One CSV line (no line end), as csv.h writes it.
QString csvLine(const QStringList &cells);
// The whole CSV text, byte-order mark first (csv.h): the report and the
// window's export write it in UTF-8, so both files are the same bytes.
QString csv(const QStringList &titles, const QList<QStringList> &rows);

} // namespace proto::pendencias
