#pragma once
// The dataset catalogue: every client dataset of the module (the 32 parameter
// datasets of the editor and those of the dialogs) declared once, as one row:
// its fields in packet order (sizes, labels, masks, pictures), its read and
// write methods and the kinds of the read method's arguments, the rows the page
// and the server may create or remove, its cache table and failed-save policy,
// and the editor page that shows it. The client builds its persistent fields,
// edit masks, row rules and reads from it; the server registers its methods,
// lays out its packets and checks deltas against it; a test holds the stored
// schema to its columns and sizes.

#include "modules.h"
#include "packet.h"

#include <QList>
#include <QString>

namespace proto::catalogue {

enum FieldFlag : unsigned {
    Key = 1u << 0,         // part of the row's identity; never changed by a delta
    Param = 1u << 1,       // a parameter column the user edits and the server stores
    Info = 1u << 2,        // catalogue data shown beside the parameters (names, codes); read-only
    Calculated = 1u << 3,  // client-only calculated field; not in packets
    Hidden = 1u << 4,      // not shown in grids (carried unchanged)
    AccountMask = 1u << 5, // edits through the ledger-account code mask DBPict(2)
    ProductMask = 1u << 6, // edits through the product code mask DBPict(0)
    Lookup = 1u << 7,      // name or description the client fills from the lookup of a parameter's
                           // code (account name, history description); it follows its code, so a
                           // delta may change it, but it is not stored with the parameters
};

// What a stored value must be beyond its type and size: the rules the
// editor's checks apply as a value is typed, which the server applies again
// to every value a save brings (a blank value is always "none").
enum class ValueCheck {
    None,
    Account, // a ledger account of the last level of the account picture
    History, // a standard history of HISTPADR
    Letters, // one of `letters`
    Digits,  // exactly the field's size in digits (branch and company codes)
};
struct ValueRule {
    ValueCheck check = ValueCheck::None;
    QString letters = {};
};

struct FieldSpec {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;   // characters for strings
    QString label;  // display label / grid title where the page gives one
    unsigned flags = 0;
    // The column title where the page's grid names the field otherwise than
    // its label ("Forn./Cliente (Conta)"); empty: the grid shows the label.
    QString gridTitle = {};
    // The edit mask the field is typed through ("9999;0; "), where the page
    // gives one; empty: none, or the shell's code picture (pictureType()).
    QString editMask = {};
    // Declared by field name in one table (catalogue.cpp, kValueRules) and
    // for every AccountMask field.
    ValueRule value = {};
    bool has(FieldFlag f) const { return (flags & f) != 0; }
    // The shell's code picture the field is shown and edited through
    // (DBPict type: 2 ledger accounts, 0 product tree codes); -1 for none.
    int pictureType() const;
};

// Rows that a saved delta may create in the stored table.
enum class InsertRule {
    Never,          // inserted rows are refused
    Always,         // inserted rows are stored
    WhenTableEmpty, // a single-row table: the first row is stored, later ones refused
};

// Which rows the editor's page and the server may create or remove.
struct RowRules {
    bool pageInserts = true;  // false: the dataset's before-insert refuses silently
    bool pageDeletes = true;  // false: the dataset's before-delete refuses silently
    InsertRule stored = InsertRule::Never;
    bool storedDeletes = false; // deleted rows of a delta are removed (else refused)
};

// How the editor saves the dataset through its write method.
struct SavePolicy {
    QString cacheTable;          // shell cache table refreshed after a save; empty: none
    bool onPost = true;          // saved after every post (false: by its page's Confirmar)
    bool onDelete = false;       // also saved after a deletion
    bool waitText = true;        // the wait animation says "Atualizando dados..."
    bool discardOnFailure = false;      // a failed save cancels every pending change
    bool mergeOnlyWhileLogging = false; // the change log is merged only while changes are logged
};

struct DatasetSpec {
    QString name;     // client dataset name, e.g. "cdsFornecedor"
    QString table;    // main stored table, e.g. "FORNECEDOR"
    // Caption of the editor's notebook page that shows and edits the dataset
    // (its tree node has that text); empty for the dialogs' datasets. The
    // editor's parameter datasets are exactly those with a page.
    QString page = {};
    QString getMethod = {};         // read method, e.g. "GetFornecedor"
    QList<ArgKind> getArgs = {};    // the kinds of the read method's arguments
    QString setMethod = {};         // write method, e.g. "SetFornecedor" (empty when none); takes one delta
    QString module = kModuleParamContabil; // remote data module serving getMethod/setMethod
    RowRules rows = {};
    SavePolicy saving = {};
    QList<FieldSpec> fields = {}; // in packet order (calculated fields last)
    const FieldSpec *field(const QString &name) const; // exact name or nullptr
    QList<FieldDesc> packetFields() const;             // without calculated fields
};

// All datasets, in a stable order.
const QList<DatasetSpec> &all();
// The dataset of that exact name, or nullptr.
const DatasetSpec *find(const QString &datasetName);
// The 32 parameter datasets whose editing locks the editor's tree (those with
// a page), in catalogue order, which is the order the tree lock lists them and
// the editor saves what is pending.
const QStringList &parameterDatasets();
// The datasets a page shows, in catalogue order (empty for an unknown caption).
QList<const DatasetSpec *> datasetsOfPage(const QString &caption);

// The counterpart types of the tax accounts (IDTPIJURIMPO): the type letter,
// the caption of its tab on the tax page and its dataset.
struct CounterpartType {
    QString letter;
    QString caption;
    QString dataset;
};
const QList<CounterpartType> &counterpartTypes();

} // namespace proto::catalogue
