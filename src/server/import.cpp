#include "import.h"

#include "database.h"

#include "protocol/pictures.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace srv::import {

namespace {

// How a cell becomes the stored value.
enum class Kind {
    Text,         // trimmed
    Code,         // trimmed; digits only padded with zeros on the left to its size (as the editor pads a typed code)
    Account,      // a ledger account: separators of the account picture left out, at a level of it
    ProductTree,  // a product's place in the tree, through the product picture
    Level,        // the level of the table's tree code; derived when the file has no such column
    AccountType,  // 'A' analytic (last level only) or 'S' synthetic; derived from the level when absent
    Flag,         // one of `letters`, upper case
    Registration, // CNPJ (14 digits) or CPF (11) by the person type in `typeColumn`; punctuation left out
};

struct Column {
    const char *name;
    Kind kind;
    int size;
    bool required = false;
    bool key = false;
    bool unique = false;                // no other row of the table has the value
    const char *letters = nullptr;      // Flag
    const char *refTable = nullptr;     // the value must be a key of this table
    const char *refColumn = nullptr;
    const char *typeColumn = nullptr;   // Registration
};

struct Table {
    const char *name;
    QList<Column> columns;
    // Values a new row gets in columns the file does not load (as the rest of
    // the ERP fills them).
    QList<std::pair<const char *, const char *>> insertDefaults = {};
};

constexpr const char *kPersonTypes = "JFIO";

// In loading order: a table after those it refers to.
const QList<Table> &tableDefs()
{
    static const QList<Table> defs = {
        {"EMPRESA", {
            {.name = "CDEMPRESA", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMEMPRESA", .kind = Kind::Text, .size = 40, .required = true},
            {.name = "NRCNPJEMPRESA", .kind = Kind::Registration, .size = 14},
        }},
        {"FILIAL", {
            {.name = "CDFILIAL", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "NMFILIAL", .kind = Kind::Text, .size = 30, .required = true},
            {.name = "CDEMPRESA", .kind = Kind::Code, .size = 2, .refTable = "EMPRESA", .refColumn = "CDEMPRESA"},
            {.name = "NRCNPJFILIAL", .kind = Kind::Registration, .size = 14},
        }, {{"IDCONTTRANSIT", "N"}}},
        {"CONTCTBL", {
            {.name = "CDCONTCTBL", .kind = Kind::Account, .size = 20, .required = true, .key = true},
            {.name = "CDNVCONTCTBL", .kind = Kind::Level, .size = 1, .required = true},
            {.name = "NMCONTCTBL", .kind = Kind::Text, .size = 40, .required = true},
            {.name = "IDTIPOCONT", .kind = Kind::AccountType, .size = 1, .required = true},
        }},
        {"HISTPADR", {
            {.name = "CDHISTPADR", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "DSHISTPADR", .kind = Kind::Text, .size = 60, .required = true},
        }},
        {"FORNECEDOR", {
            {.name = "NRINSJURFORN", .kind = Kind::Registration, .size = 20, .required = true, .key = true,
             .typeColumn = "IDTPIJURFORN"},
            {.name = "NMRAZSOCFORN", .kind = Kind::Text, .size = 40, .required = true},
            {.name = "IDTPIJURFORN", .kind = Kind::Flag, .size = 1, .required = true, .letters = kPersonTypes},
        }},
        {"CLIENTE", {
            {.name = "NRINSJURCLIE", .kind = Kind::Registration, .size = 20, .required = true, .key = true,
             .typeColumn = "IDTPIJURCLIE"},
            {.name = "NMRAZSOCCLIE", .kind = Kind::Text, .size = 50, .required = true},
            {.name = "IDTPIJURCLIE", .kind = Kind::Flag, .size = 1, .required = true, .letters = kPersonTypes},
        }},
        {"PRODUTO", {
            {.name = "CDPRODUTO", .kind = Kind::Code, .size = 10, .required = true, .key = true},
            {.name = "CDARVPROD", .kind = Kind::ProductTree, .size = 20, .required = true, .unique = true},
            {.name = "NMPRODUTO", .kind = Kind::Text, .size = 50, .required = true},
            {.name = "CDNVPRODUTO", .kind = Kind::Level, .size = 1, .required = true},
        }},
        {"TIPOOPERAC", {
            {.name = "IDENTRSAIDOP", .kind = Kind::Flag, .size = 1, .required = true, .key = true, .letters = "ES"},
            {.name = "CDTIPOOPER", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMTIPOOPER", .kind = Kind::Text, .size = 30, .required = true},
        }},
        {"IMPOSTO", {
            {.name = "CDIMPOSTO", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "SGIMPOSTO", .kind = Kind::Text, .size = 10, .required = true},
            {.name = "NMIMPOSTO", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"ENCARGO", {
            {.name = "CDENCARGO", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMENCARGO", .kind = Kind::Text, .size = 20, .required = true},
        }},
        {"TIPOCTPAGAR", {
            {.name = "CDTPCTPAGAR", .kind = Kind::Code, .size = 6, .required = true, .key = true},
            {.name = "DSTPCTPAGAR", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"TIPOCTRECEBER", {
            {.name = "CDTPCTRECEB", .kind = Kind::Code, .size = 6, .required = true, .key = true},
            {.name = "DSTPCTRECEB", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"CONTCORR", {
            {.name = "CDBANCO", .kind = Kind::Code, .size = 3, .required = true, .key = true},
            // Agency and account numbers as the bank writes them (check digits, no padding).
            {.name = "CDAGENCIA", .kind = Kind::Text, .size = 5, .required = true, .key = true},
            {.name = "CDCONTCORR", .kind = Kind::Text, .size = 10, .required = true, .key = true},
            {.name = "DSCONTCORR", .kind = Kind::Text, .size = 20},
        }},
        {"TIPORETI", {
            {.name = "CDTIPORETI", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMTIPORETI", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"TIPOAJPAGAR", {
            {.name = "CDAJUCTPAG", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "DSAJUCTPAG", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"TIPOAJRECEBER", {
            {.name = "CDAJUCTREC", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "DSAJUCTREC", .kind = Kind::Text, .size = 40, .required = true},
        }},
        {"TPCREDBANC", {
            {.name = "CDTPCREDBANC", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "DSTPCREDBANC", .kind = Kind::Text, .size = 30, .required = true},
        }},
        {"TPDEBIBANC", {
            {.name = "CDTPDEBIBANC", .kind = Kind::Code, .size = 4, .required = true, .key = true},
            {.name = "DSTPDEBIBANC", .kind = Kind::Text, .size = 30, .required = true},
        }},
        {"TIPOBAIXAPAG", {
            {.name = "CDTPBAIXAPAG", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMTPBAIXAPAG", .kind = Kind::Text, .size = 50, .required = true},
        }},
        {"TIPOBAIXAREC", {
            {.name = "CDTPBAIXAREC", .kind = Kind::Code, .size = 2, .required = true, .key = true},
            {.name = "NMTPBAIXAREC", .kind = Kind::Text, .size = 50, .required = true},
        }},
    };
    return defs;
}

const Table *findTable(const QString &name)
{
    for (const Table &t : tableDefs())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QString s(const char *text) { return QString::fromLatin1(text); }

// A code picture: the cumulative length of the code at each level.
struct Picture {
    QString text;
    QList<int> lengths;

    explicit Picture(const QString &picture) : text(picture)
    {
        int total = 0, group = 0;
        for (QChar c : picture + QLatin1Char(' ')) {
            if (c.isLetterOrNumber() || c == u'#') {
                ++group;
            } else if (group) {
                total += group;
                lengths << total;
                group = 0;
            }
        }
    }
    int levelOf(const QString &bare) const { return int(lengths.indexOf(int(bare.size()))) + 1; }
    int levels() const { return int(lengths.size()); }
    // A typed code without the picture's separators (and spaces).
    QString bare(const QString &typed) const
    {
        QString out;
        for (QChar c : typed)
            if (c.isLetterOrNumber())
                out += c;
        return out;
    }
    QString shown(const QString &bare) const { return proto::pictures::format(text, bare); }
    QString parentOf(const QString &bare, int level) const { return level > 1 ? bare.left(lengths[level - 2]) : QString(); }
};

// The records of a CSV text: cells split at the delimiter outside quotes,
// "" inside quotes a quote, a quoted cell may span lines. line: where each
// record starts.
struct Record {
    int line;
    QStringList cells;
};

QList<Record> parseCsv(const QString &text, QChar delimiter)
{
    QList<Record> out;
    Record current{1, {}};
    QString cell;
    bool quoted = false, any = false;
    int line = 1;
    const auto endRecord = [&] {
        current.cells << cell;
        if (any || current.cells.size() > 1 || !cell.trimmed().isEmpty())
            out << current;
        current = Record{line, {}};
        cell.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == delimiter) {
            current.cells << cell;
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            endRecord();
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !current.cells.isEmpty() || any)
        endRecord();
    return out;
}

// The delimiter of the header line: the one of ';' and ',' found there more often, ';' on a tie.
QChar detectDelimiter(const QString &text)
{
    const QString header = text.section(QLatin1Char('\n'), 0, 0);
    return header.count(QLatin1Char(',')) > header.count(QLatin1Char(';')) ? QLatin1Char(',') : QLatin1Char(';');
}

std::optional<QString> decode(const QByteArray &bytes, Options::Encoding encoding)
{
    if (encoding == Options::Encoding::Latin1)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        if (encoding == Options::Encoding::Utf8)
            return std::nullopt;
        return QString::fromLatin1(bytes);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString joinedLetters(const char *letters)
{
    QStringList out;
    for (const char *l = letters; *l; ++l)
        out << QString(QLatin1Char(*l));
    return out.size() < 2 ? out.join(QString()) : out.mid(0, out.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" ou ") + out.last();
}

// One file being loaded into one table.
class Loader {
public:
    Loader(QSqlDatabase &db, const Table &table, const Options &o)
        : m_table(table),
          m_account(o.accountPicture.isEmpty() ? proto::pictures::defaultPicture(proto::pictures::kAccount) : o.accountPicture),
          m_product(o.productPicture.isEmpty() ? proto::pictures::defaultPicture(proto::pictures::kProduct) : o.productPicture),
          m_sql(db)
    {
    }

    // Reads, checks and writes; the caller's transaction decides what stays.
    void run(const QString &path, const Options &o, FileResult &r)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            r.failure = QStringLiteral("não foi possível ler o arquivo: %1").arg(f.errorString());
            return;
        }
        const std::optional<QString> text = decode(f.readAll(), o.encoding);
        if (!text) {
            r.failure = QStringLiteral("o arquivo não está em UTF-8 (use --encoding latin1)");
            return;
        }
        const QList<Record> records = parseCsv(*text, o.delimiter.isNull() ? detectDelimiter(*text) : o.delimiter);
        if (records.isEmpty()) {
            r.failure = QStringLiteral("o arquivo está vazio (falta o cabeçalho com os nomes das colunas)");
            return;
        }
        if (!readHeader(records.first(), r))
            return;
        // Codes of the file's own tree, for the parents of the lines after them.
        QList<std::optional<QStringList>> rows;
        QHash<QString, int> keysSeen, uniqueSeen;
        for (qsizetype i = 1; i < records.size(); ++i) {
            QStringList reasons;
            std::optional<QStringList> values = normalise(records[i], reasons);
            if (values) {
                const QString key = keyOf(*values);
                if (const int first = keysSeen.value(key); first)
                    reasons << QStringLiteral("chave repetida: já consta da linha %1").arg(first);
                else
                    keysSeen.insert(key, records[i].line);
                if (m_unique >= 0) {
                    const QString u = values->at(m_unique);
                    if (const int first = uniqueSeen.value(u); first && first != records[i].line)
                        reasons << QStringLiteral("%1 %2 já consta da linha %3").arg(s(m_table.columns[m_unique].name), u).arg(first);
                    else
                        uniqueSeen.insert(u, records[i].line);
                }
                if (m_tree >= 0)
                    m_fileTree.insert(values->at(m_tree));
            }
            rows << (reasons.isEmpty() ? values : std::nullopt);
            if (!reasons.isEmpty())
                r.refused << Refusal{records[i].line, reasons.join(QStringLiteral("; "))};
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!rows[i])
                continue;
            QStringList reasons;
            checkReferences(*rows[i], reasons);
            if (!reasons.isEmpty()) {
                r.refused << Refusal{records[i + 1].line, reasons.join(QStringLiteral("; "))};
                continue;
            }
            write(*rows[i], r);
        }
        std::sort(r.refused.begin(), r.refused.end(), [](const Refusal &a, const Refusal &b) { return a.line < b.line; });
    }

private:
    bool readHeader(const Record &header, FileResult &r)
    {
        QSet<int> seen;
        for (const QString &cell : header.cells) {
            const QString name = cell.trimmed().toUpper();
            int found = -1;
            for (qsizetype c = 0; c < m_table.columns.size(); ++c)
                if (name == QLatin1String(m_table.columns[c].name))
                    found = int(c);
            if (found < 0) {
                QStringList known;
                for (const Column &c : m_table.columns)
                    known << s(c.name);
                r.failure = QStringLiteral("a coluna \"%1\" do cabeçalho não é de %2 (colunas: %3)")
                                .arg(cell.trimmed(), s(m_table.name), known.join(QStringLiteral(", ")));
                return false;
            }
            if (seen.contains(found)) {
                r.failure = QStringLiteral("a coluna %1 consta duas vezes do cabeçalho").arg(name);
                return false;
            }
            seen.insert(found);
            m_fileColumns << found;
        }
        for (qsizetype c = 0; c < m_table.columns.size(); ++c) {
            const Column &col = m_table.columns[c];
            const bool derived = col.kind == Kind::Level || col.kind == Kind::AccountType;
            if ((col.required || col.key) && !derived && !seen.contains(int(c))) {
                r.failure = QStringLiteral("falta no cabeçalho a coluna %1").arg(s(col.name));
                return false;
            }
            if (col.kind == Kind::Account || col.kind == Kind::ProductTree)
                m_tree = int(c);
            if (col.unique)
                m_unique = int(c);
            if (col.key)
                m_keys << int(c);
        }
        return true;
    }

    const Picture &pictureOf(Kind k) const { return k == Kind::Account ? m_account : m_product; }

    QString keyOf(const QStringList &values) const
    {
        QStringList k;
        for (int c : m_keys)
            k << values[c];
        return k.join(QChar(0x1F));
    }

    // The row's values in the table's column order (null QString: not in the
    // file; empty: stored as null), each checked; nothing when a cell is refused.
    std::optional<QStringList> normalise(const Record &rec, QStringList &reasons)
    {
        if (rec.cells.size() != m_fileColumns.size()) {
            reasons << QStringLiteral("a linha tem %1 campos; o cabeçalho tem %2").arg(rec.cells.size()).arg(m_fileColumns.size());
            return std::nullopt;
        }
        QStringList values(m_table.columns.size());
        for (qsizetype i = 0; i < m_fileColumns.size(); ++i)
            values[m_fileColumns[i]] = rec.cells[i].trimmed();
        // First the columns that others are derived from or checked by.
        for (qsizetype c = 0; c < m_table.columns.size(); ++c) {
            const Column &col = m_table.columns[c];
            QString &v = values[c];
            const QString given = v;
            const QString name = s(col.name);
            if (v.isNull() && col.kind != Kind::Level && col.kind != Kind::AccountType)
                continue;
            switch (col.kind) {
            case Kind::Text:
                break;
            case Kind::Code:
                if (!v.isEmpty() && v.size() < col.size && std::all_of(v.cbegin(), v.cend(), [](QChar ch) { return ch.isDigit(); }))
                    v = v.rightJustified(col.size, u'0');
                break;
            case Kind::Account:
            case Kind::ProductTree: {
                const Picture &p = pictureOf(col.kind);
                v = p.bare(v);
                if (!v.isEmpty() && p.levelOf(v) == 0) {
                    reasons << QStringLiteral("o código \"%1\" não corresponde a um nível da máscara %2").arg(given, p.text);
                    continue;
                }
                break;
            }
            case Kind::Level: {
                const QString code = m_tree >= 0 ? values[m_tree] : QString();
                if (code.isEmpty())
                    continue;
                const QString level = QString::number(pictureOf(m_table.columns[m_tree].kind).levelOf(code));
                if (!v.isEmpty() && v != level && level != QLatin1String("0"))
                    reasons << QStringLiteral("%1 \"%2\" não é o nível do código (%3)").arg(name, given, level);
                v = level;
                continue;
            }
            case Kind::AccountType: {
                const QString code = values[m_tree];
                const Picture &p = pictureOf(m_table.columns[m_tree].kind);
                const bool last = !code.isEmpty() && p.levelOf(code) == p.levels();
                v = v.toUpper();
                if (v.isEmpty())
                    v = last ? QStringLiteral("A") : QStringLiteral("S");
                else if (v != QLatin1String("A") && v != QLatin1String("S"))
                    reasons << QStringLiteral("%1 deve ser A (analítica) ou S (sintética), não \"%2\"").arg(name, given);
                else if (v == QLatin1String("A") && !last && !code.isEmpty())
                    reasons << QStringLiteral("uma conta analítica (A) fica no último nível da máscara %1").arg(p.text);
                continue;
            }
            case Kind::Flag:
                v = v.toUpper();
                if (!v.isEmpty() && (v.size() != 1 || !QString::fromLatin1(col.letters).contains(v)))
                    reasons << QStringLiteral("%1 deve ser %2, não \"%3\"").arg(name, joinedLetters(col.letters), given);
                continue;
            case Kind::Registration: {
                QString digits;
                for (QChar ch : v)
                    if (!QStringLiteral(".-/ ").contains(ch))
                        digits += ch;
                v = digits;
                bool allDigits = true;
                for (QChar ch : v)
                    allDigits = allDigits && ch.isDigit();
                if (!allDigits) {
                    reasons << QStringLiteral("%1 \"%2\" deve ter só dígitos").arg(name, given);
                    continue;
                }
                const QString type = col.typeColumn ? values[int(indexOf(col.typeColumn))].toUpper() : QStringLiteral("J");
                const int expected = type == QLatin1String("J") ? 14 : type == QLatin1String("F") ? 11 : 0;
                if (!v.isEmpty() && expected && v.size() != expected) {
                    reasons << QStringLiteral("%1 \"%2\" deve ter %3 dígitos (%4)")
                                   .arg(name, given).arg(expected)
                                   .arg(expected == 14 ? QStringLiteral("CNPJ") : QStringLiteral("CPF"));
                    continue;
                }
                break;
            }
            }
            if (v.size() > col.size)
                reasons << QStringLiteral("%1 tem %2 caracteres; o máximo é %3").arg(name).arg(v.size()).arg(col.size);
        }
        for (qsizetype c = 0; c < m_table.columns.size(); ++c) {
            const Column &col = m_table.columns[c];
            if ((col.required || col.key) && !values[c].isNull() && values[c].isEmpty())
                reasons << QStringLiteral("%1 é obrigatório").arg(s(col.name));
        }
        if (!reasons.isEmpty())
            return std::nullopt;
        return values;
    }

    qsizetype indexOf(const char *name) const
    {
        for (qsizetype c = 0; c < m_table.columns.size(); ++c)
            if (qstrcmp(m_table.columns[c].name, name) == 0)
                return c;
        return -1;
    }

    bool exists(const QString &table, const QString &column, const QString &value)
    {
        return m_sql.run(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table, column), {value}).next();
    }

    void checkReferences(const QStringList &values, QStringList &reasons)
    {
        for (qsizetype c = 0; c < m_table.columns.size(); ++c) {
            const Column &col = m_table.columns[c];
            const QString &v = values[c];
            if (v.isEmpty())
                continue;
            if (col.refTable && !exists(s(col.refTable), s(col.refColumn), v))
                reasons << QStringLiteral("%1 %2 não está cadastrado em %3").arg(s(col.name), v, s(col.refTable));
            if (int(c) == m_tree) {
                const Picture &p = pictureOf(col.kind);
                const QString parent = p.parentOf(v, p.levelOf(v));
                if (!parent.isEmpty() && !m_fileTree.contains(parent) && !exists(s(m_table.name), s(col.name), parent))
                    reasons << QStringLiteral("o nível superior %1 de %2 não está cadastrado nem consta do arquivo")
                                   .arg(p.shown(parent), p.shown(v));
            }
            if (col.unique) {
                QStringList where;
                QVariantList binds{v};
                for (int k : m_keys) {
                    where << s(m_table.columns[k].name) + QStringLiteral(" <> ?");
                    binds << values[k];
                }
                QSqlQuery &q = m_sql.run(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND (%4)")
                                             .arg(s(m_table.columns[m_keys.first()].name), s(m_table.name), s(col.name),
                                                  where.join(QStringLiteral(" OR "))),
                                         binds);
                if (q.next())
                    reasons << QStringLiteral("%1 %2 já pertence a outro registro (%3)").arg(s(col.name), v, q.value(0).toString());
            }
        }
    }

    static QVariant stored(const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); }

    void write(const QStringList &values, FileResult &r)
    {
        QStringList keyWhere, others;
        QVariantList keyValues;
        for (int k : m_keys) {
            keyWhere << s(m_table.columns[k].name) + QStringLiteral(" = ?");
            keyValues << values[k];
        }
        // Non-key columns with a value from the file, or derived from it: a
        // level always (it follows the code); an account's type only on
        // insertion unless the file gives it (the ERP may keep a synthetic
        // account at the last level).
        QList<int> loaded;
        for (qsizetype c = 0; c < m_table.columns.size(); ++c)
            if (!m_table.columns[c].key && !values[c].isNull()
                && (m_table.columns[c].kind != Kind::AccountType || m_fileColumns.contains(int(c)))) {
                loaded << int(c);
                others << s(m_table.columns[c].name);
            }
        const QString where = keyWhere.join(QStringLiteral(" AND "));
        QSqlQuery &q = m_sql.run(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                     .arg(others.isEmpty() ? QStringLiteral("1") : others.join(QStringLiteral(", ")),
                                          s(m_table.name), where),
                                 keyValues);
        if (!q.next()) {
            QStringList names, marks;
            QVariantList binds;
            for (qsizetype c = 0; c < m_table.columns.size(); ++c)
                if (!values[c].isNull()) {
                    names << s(m_table.columns[c].name);
                    marks << QStringLiteral("?");
                    binds << stored(values[c]);
                }
            for (const auto &[column, value] : m_table.insertDefaults) {
                names << s(column);
                marks << QStringLiteral("?");
                binds << s(value);
            }
            m_sql.write(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(s(m_table.name), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                        binds);
            ++r.inserted;
            return;
        }
        QStringList sets;
        QVariantList binds;
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            const QString now = q.value(int(i)).isNull() ? QString() : q.value(int(i)).toString();
            if (now == values[loaded[i]])
                continue;
            sets << others[i] + QStringLiteral(" = ?");
            binds << stored(values[loaded[i]]);
        }
        if (sets.isEmpty()) {
            ++r.unchanged;
            return;
        }
        m_sql.write(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(s(m_table.name), sets.join(QStringLiteral(", ")), where),
                    binds + keyValues);
        ++r.updated;
    }

    const Table &m_table;
    Picture m_account, m_product;
    Prepared m_sql;
    QList<int> m_fileColumns; // table column of each cell of a line
    QList<int> m_keys;
    int m_tree = -1, m_unique = -1;
    QSet<QString> m_fileTree;
};

// Thrown to roll back what a refused file or a dry run wrote.
struct Undo {};

FileResult loadInto(QSqlDatabase &db, const Table &t, const QString &path, const Options &o)
{
    FileResult r;
    r.table = s(t.name);
    r.path = path;
    Loader(db, t, o).run(path, o, r);
    return r;
}

bool keeps(const FileResult &r, const Options &o) { return !o.dryRun && r.failure.isEmpty() && r.refused.isEmpty(); }

FileResult loadFile(QSqlDatabase &db, const Table &t, const QString &path, const Options &o)
{
    FileResult r;
    try {
        inWriteTransaction(db, [&] {
            r = loadInto(db, t, path, o);
            if (!keeps(r, o))
                throw Undo{};
        });
        r.stored = true;
    } catch (const Undo &) {
    }
    return r;
}

} // namespace

QStringList tables()
{
    QStringList out;
    for (const Table &t : tableDefs())
        out << s(t.name);
    return out;
}

QString tableNamed(const QString &name)
{
    if (name.compare(QLatin1String("TIPOOPER"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("TIPOOPERAC");
    const Table *t = findTable(name);
    return t ? s(t->name) : QString();
}

FileResult importFile(QSqlDatabase &db, const QString &table, const QString &path, const Options &options)
{
    const Table *t = findTable(tableNamed(table));
    if (!t)
        throw ServerError(QStringLiteral("Tabela que não se carrega: %1").arg(table));
    return loadFile(db, *t, path, options);
}

QList<FileResult> importFolder(QSqlDatabase &db, const QString &folder, const Options &options, QStringList *unknown)
{
    QHash<QString, QString> byTable;
    const QDir dir(folder);
    for (const QString &file : dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files, QDir::Name)) {
        const QString table = tableNamed(file.section(QLatin1Char('.'), 0, -2));
        if (table.isEmpty() || byTable.contains(table))
            unknown->append(file);
        else
            byTable.insert(table, dir.filePath(file));
    }
    QList<FileResult> out;
    if (!unknown->isEmpty())
        return out;
    if (!options.dryRun) {
        for (const Table &t : tableDefs())
            if (byTable.contains(s(t.name)))
                out << loadFile(db, t, byTable.value(s(t.name)), options);
        return out;
    }
    // A dry run sees each file's rows in the files after it, as the real run
    // would; a refused file's rows are taken back at its savepoint.
    try {
        inWriteTransaction(db, [&] {
            for (const Table &t : tableDefs()) {
                if (!byTable.contains(s(t.name)))
                    continue;
                exec(db, QStringLiteral("SAVEPOINT carga"));
                out << loadInto(db, t, byTable.value(s(t.name)), options);
                if (!out.last().failure.isEmpty() || !out.last().refused.isEmpty())
                    exec(db, QStringLiteral("ROLLBACK TO SAVEPOINT carga"));
                exec(db, QStringLiteral("RELEASE SAVEPOINT carga"));
            }
            throw Undo{};
        });
    } catch (const Undo &) {
    }
    return out;
}

QStringList emptyReferenceTables(QSqlDatabase &db)
{
    QStringList out;
    for (const char *t : {"CONTCTBL", "HISTPADR", "EMPRESA", "FILIAL", "PRODUTO", "FORNECEDOR", "CLIENTE", "TIPOOPERAC", "IMPOSTO"})
        if (!exec(db, QStringLiteral("SELECT 1 FROM %1").arg(s(t)) + QStringLiteral(" LIMIT 1")).next())
            out << s(t);
    return out;
}

} // namespace srv::import
