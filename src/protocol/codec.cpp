#include "codec.h"

#include "cborstream.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <limits>

namespace proto {

using detail::CborReader;
using detail::Expect;
using detail::fail;

namespace {

const QString kPacketPrefix = QStringLiteral("Pacote de dados inválido: ");
const QString kDeltaPrefix = QStringLiteral("Delta inválido: ");

// Reservations made from declared counts stay modest; the lists grow from there
// if the input really holds that much.
constexpr qint64 kMaxReserve = 1 << 16;

// What a decoded cell of each field type holds; "float" and "datetime" also take
// wire integers, stored as doubles.
struct CellRule {
    FieldType type;
    int stored;
    bool integerAsDouble;
};
constexpr std::array<CellRule, 5> kCellRules{{
    {FieldType::String, QMetaType::QString, false},
    {FieldType::Integer, QMetaType::LongLong, false},
    {FieldType::Float, QMetaType::Double, true},
    {FieldType::Boolean, QMetaType::Bool, false},
    {FieldType::DateTime, QMetaType::Double, true},
}};
constexpr bool rulesInEnumOrder()
{
    for (size_t i = 0; i < kCellRules.size(); ++i)
        if (int(kCellRules[i].type) != int(i))
            return false;
    return true;
}
static_assert(rulesInEnumOrder(), "kCellRules is indexed by FieldType");

// Decoded cells are either invalid (null) or hold one of the scalar types.
bool acceptCell(FieldType type, QVariant &cell)
{
    if (!cell.isValid())
        return true;
    const CellRule &rule = kCellRules[size_t(type)];
    const int id = cell.typeId();
    if (id == rule.stored)
        return true;
    if (rule.integerAsDouble && id == QMetaType::LongLong) {
        cell = QVariant(double(cell.toLongLong()));
        return true;
    }
    return false;
}

QString shown(const QString &s)
{
    constexpr int kShown = 40;
    return s.size() > kShown ? s.left(kShown) + QChar(0x2026) : s;
}

// ---- reading ---------------------------------------------------------------

QList<FieldDesc> readFields(CborReader &r, const QString &pfx)
{
    if (r.peekMajor() != CborReader::Array)
        fail(pfx + QStringLiteral("\"fields\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    QList<FieldDesc> fields;
    fields.reserve(std::min(n, kMaxReserve));
    QSet<QString> names;
    for (qint64 i = 1; i <= n; ++i) {
        if (r.peekMajor() != CborReader::Map)
            fail(pfx + QStringLiteral("o campo %1 deve ser um mapa.").arg(i));
        const qint64 keys = r.enterMap();
        QSet<QString> seen;
        FieldDesc f;
        bool hasName = false;
        bool hasType = false;
        for (qint64 k = 0; k < keys; ++k) {
            const QString key = r.readKey(seen);
            if (key == QLatin1String("name")) {
                if (r.peekMajor() != CborReader::Text)
                    fail(pfx + QStringLiteral("o nome do campo %1 deve ser texto.").arg(i));
                f.name = r.readText();
                hasName = true;
            } else if (key == QLatin1String("type")) {
                if (r.peekMajor() != CborReader::Text)
                    fail(pfx + QStringLiteral("o tipo do campo %1 deve ser texto.").arg(i));
                const QString type = r.readText();
                if (!fieldTypeFromName(type, &f.type))
                    fail(pfx + QStringLiteral("tipo \"%1\" desconhecido no campo %2.").arg(shown(type)).arg(i));
                hasType = true;
            } else if (key == QLatin1String("size")) {
                if (r.peekMajor() != CborReader::Unsigned)
                    fail(pfx + QStringLiteral("o tamanho do campo %1 deve ser um inteiro não negativo.").arg(i));
                const qint64 size = r.readScalar().toLongLong();
                if (size > std::numeric_limits<int>::max())
                    fail(pfx + QStringLiteral("o tamanho do campo %1 é grande demais.").arg(i));
                f.size = int(size);
            } else {
                r.skipValue(); // later versions may describe fields further
            }
        }
        r.leave();
        if (!hasName || f.name.isEmpty())
            fail(pfx + QStringLiteral("o campo %1 não tem nome.").arg(i));
        if (!hasType)
            fail(pfx + QStringLiteral("o campo \"%1\" não tem tipo.").arg(shown(f.name)));
        if (names.contains(f.name))
            fail(pfx + QStringLiteral("o campo \"%1\" aparece mais de uma vez.").arg(shown(f.name)));
        names.insert(f.name);
        fields.append(std::move(f));
    }
    r.leave();
    return fields;
}

void readValues(CborReader &r, Row &row, const QString &pfx, qint64 rowNo)
{
    const qint64 n = r.enterArray();
    row.reserve(std::min(n, kMaxReserve));
    for (qint64 i = 0; i < n; ++i) {
        if (r.nextIsContainer())
            fail(pfx + QStringLiteral("a linha %1 tem um vetor ou mapa no lugar de um valor.").arg(rowNo));
        row.append(r.readScalar());
    }
    r.leave();
}

struct Table {
    enum Kind { Unknown, Arrays, Maps };
    Kind kind = Unknown;
    bool hasFields = false;
    bool hasRows = false;
    QList<FieldDesc> fields;
    QList<Row> rows;
    QList<DeltaRow> deltaRows;
};

DeltaRow readDeltaRow(CborReader &r, const QString &pfx, qint64 rowNo)
{
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    DeltaRow d;
    bool hasStatus = false;
    bool hasOld = false;
    bool hasNew = false;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        const bool isOld = key == QLatin1String("old");
        if (key == QLatin1String("status")) {
            if (r.peekMajor() != CborReader::Text)
                fail(pfx + QStringLiteral("a situação da linha %1 deve ser texto.").arg(rowNo));
            const QString status = r.readText();
            if (!rowStatusFromName(status, &d.status))
                fail(pfx + QStringLiteral("situação \"%1\" desconhecida na linha %2.").arg(shown(status)).arg(rowNo));
            hasStatus = true;
        } else if (isOld || key == QLatin1String("new")) {
            if (r.peekMajor() != CborReader::Array)
                fail(pfx + QStringLiteral("\"%1\" da linha %2 deve ser um vetor.").arg(key).arg(rowNo));
            readValues(r, isOld ? d.oldValues : d.newValues, pfx, rowNo);
            (isOld ? hasOld : hasNew) = true;
        } else {
            r.skipValue();
        }
    }
    r.leave();
    if (!hasStatus)
        fail(pfx + QStringLiteral("a linha %1 não tem \"status\".").arg(rowNo));
    const bool needOld = d.status != RowStatus::Inserted;
    const bool needNew = d.status != RowStatus::Deleted;
    const QString status = rowStatusName(d.status);
    if (hasOld != needOld)
        fail(pfx + (needOld ? QStringLiteral("a linha %1 (%2) não traz \"old\".")
                            : QStringLiteral("a linha %1 (%2) não pode trazer \"old\".")).arg(rowNo).arg(status));
    if (hasNew != needNew)
        fail(pfx + (needNew ? QStringLiteral("a linha %1 (%2) não traz \"new\".")
                            : QStringLiteral("a linha %1 (%2) não pode trazer \"new\".")).arg(rowNo).arg(status));
    return d;
}

void readRows(CborReader &r, Table &t, Expect expect, QString &pfx)
{
    if (r.peekMajor() != CborReader::Array)
        fail(pfx + QStringLiteral("\"rows\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    for (qint64 i = 1; i <= n; ++i) {
        const int major = r.peekMajor();
        const Table::Kind kind = major == CborReader::Array ? Table::Arrays
                                 : major == CborReader::Map ? Table::Maps
                                                            : Table::Unknown;
        if (kind == Table::Unknown)
            fail(pfx + QStringLiteral("a linha %1 deve ser um vetor ou um mapa.").arg(i));
        if (expect == Expect::Packet && kind == Table::Maps)
            fail(pfx + QStringLiteral("as linhas devem ser vetores de valores."));
        if (expect == Expect::Delta && kind == Table::Arrays)
            fail(pfx + QStringLiteral("as linhas devem ser mapas com \"status\"."));
        if (t.kind == Table::Unknown) {
            t.kind = kind;
            pfx = kind == Table::Maps ? kDeltaPrefix : kPacketPrefix;
            if (kind == Table::Arrays)
                t.rows.reserve(std::min(n, kMaxReserve));
            else
                t.deltaRows.reserve(std::min(n, kMaxReserve));
        } else if (t.kind != kind) {
            fail(pfx + QStringLiteral("a linha %1 tem forma diferente das anteriores.").arg(i));
        }
        if (kind == Table::Arrays) {
            Row row;
            readValues(r, row, pfx, i);
            t.rows.append(std::move(row));
        } else {
            t.deltaRows.append(readDeltaRow(r, pfx, i));
        }
    }
    r.leave();
}

void checkRow(const QList<FieldDesc> &fields, Row &row, const QString &pfx, qint64 rowNo, const QString &part)
{
    if (row.size() != fields.size())
        fail(pfx + QStringLiteral("a linha %1%2 tem %3 valores; esperados %4.")
                       .arg(rowNo).arg(part).arg(row.size()).arg(fields.size()));
    for (qsizetype c = 0; c < row.size(); ++c)
        if (!acceptCell(fields[c].type, row[c]))
            fail(pfx + QStringLiteral("valor de tipo inválido na linha %1%2, campo \"%3\" (esperado %4).")
                           .arg(rowNo).arg(part, shown(fields[c].name), fieldTypeName(fields[c].type)));
}

// ---- writing ---------------------------------------------------------------

[[noreturn]] void encodeFail(const QString &message)
{
    throw EncodeError(message.toStdString());
}

void writeKey(QCborStreamWriter &w, const char *key)
{
    w.append(QLatin1StringView(key));
}

void writeFields(QCborStreamWriter &w, const QList<FieldDesc> &fields)
{
    writeKey(w, "fields");
    w.startArray(quint64(fields.size()));
    for (const FieldDesc &f : fields) {
        w.startMap(3);
        writeKey(w, "name");
        w.append(f.name);
        writeKey(w, "type");
        w.append(fieldTypeName(f.type));
        writeKey(w, "size");
        w.append(qint64(f.size));
        w.endMap();
    }
    w.endArray();
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Writes one cell in its field's wire form; false when the value cannot take it.
bool writeCell(QCborStreamWriter &w, FieldType type, const QVariant &v)
{
    if (v.isNull()) {
        w.appendNull();
        return true;
    }
    bool ok = true;
    switch (type) {
    case FieldType::String:
        if (v.typeId() == QMetaType::QString)
            w.append(*static_cast<const QString *>(v.constData()));
        else if ((ok = v.canConvert<QString>()))
            w.append(v.toString());
        return ok;
    case FieldType::Integer: {
        const qint64 x = v.toLongLong(&ok);
        if (ok)
            w.append(x);
        return ok;
    }
    case FieldType::Float: {
        const double x = v.toDouble(&ok);
        if (ok)
            w.append(x);
        return ok;
    }
    case FieldType::DateTime: {
        double x;
        if (v.typeId() == QMetaType::QDateTime)
            x = toDays(v.toDateTime());
        else if (v.typeId() == QMetaType::QDate)
            x = toDays(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
        else
            x = v.toDouble(&ok);
        if (ok)
            w.append(x);
        return ok;
    }
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::Bool)
            w.append(v.toBool());
        else if ((ok = isIntegral(v.typeId())))
            w.append(v.toLongLong() != 0);
        return ok;
    }
    return false;
}

void writeValues(QCborStreamWriter &w, const QList<FieldDesc> &fields, const Row &row, qsizetype rowNo)
{
    if (row.size() != fields.size())
        encodeFail(QStringLiteral("A linha %1 tem %2 valores; esperados %3.").arg(rowNo).arg(row.size()).arg(fields.size()));
    w.startArray(quint64(row.size()));
    for (qsizetype c = 0; c < row.size(); ++c)
        if (!writeCell(w, fields[c].type, row[c]))
            encodeFail(QStringLiteral("Valor de tipo %1 não cabe no campo \"%2\" (%3) da linha %4.")
                           .arg(QString::fromLatin1(row[c].typeName()), fields[c].name, fieldTypeName(fields[c].type))
                           .arg(rowNo));
    w.endArray();
}

} // namespace

namespace detail {

QVariant readTable(CborReader &r, Expect expect)
{
    QString pfx = expect == Expect::Delta ? kDeltaPrefix : kPacketPrefix;
    if (r.peekMajor() != CborReader::Map)
        fail(pfx + QStringLiteral("esperado um mapa com \"fields\" e \"rows\"."));
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    Table t;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        if (key == QLatin1String("fields")) {
            t.fields = readFields(r, pfx);
            t.hasFields = true;
        } else if (key == QLatin1String("rows")) {
            readRows(r, t, expect, pfx);
            t.hasRows = true;
        } else {
            r.skipValue();
        }
    }
    r.leave();
    if (!t.hasFields)
        fail(pfx + QStringLiteral("falta a lista de campos (\"fields\")."));
    if (!t.hasRows)
        fail(pfx + QStringLiteral("falta a lista de linhas (\"rows\")."));

    // Keys may come in any order, so cells are checked once the fields are known.
    const bool isDelta = t.kind == Table::Maps || (t.kind == Table::Unknown && expect == Expect::Delta);
    if (!isDelta) {
        for (qsizetype i = 0; i < t.rows.size(); ++i)
            checkRow(t.fields, t.rows[i], pfx, i + 1, QString());
        return QVariant::fromValue(DataPacket{std::move(t.fields), std::move(t.rows)});
    }
    for (qsizetype i = 0; i < t.deltaRows.size(); ++i) {
        DeltaRow &d = t.deltaRows[i];
        if (d.status != RowStatus::Inserted)
            checkRow(t.fields, d.oldValues, pfx, i + 1, QStringLiteral(" (\"old\")"));
        if (d.status != RowStatus::Deleted)
            checkRow(t.fields, d.newValues, pfx, i + 1, QStringLiteral(" (\"new\")"));
    }
    return QVariant::fromValue(Delta{std::move(t.fields), std::move(t.deltaRows)});
}

QVariant readArg(CborReader &r)
{
    switch (r.peekMajor()) {
    case CborReader::Text:
        return r.readText();
    case CborReader::Map:
        return readTable(r, Expect::Either);
    case CborReader::Simple: {
        QVariant v = r.readScalar();
        if (v.isNull() || v.typeId() == QMetaType::Bool)
            return v;
        break;
    }
    default:
        break;
    }
    fail(QStringLiteral("Argumento de tipo não aceito: são aceitos texto, booleano, nulo, pacote de dados ou delta."));
}

void writePacket(QCborStreamWriter &w, const DataPacket &p)
{
    w.startMap(2);
    writeFields(w, p.fields);
    writeKey(w, "rows");
    w.startArray(quint64(p.rows.size()));
    for (qsizetype i = 0; i < p.rows.size(); ++i)
        writeValues(w, p.fields, p.rows[i], i + 1);
    w.endArray();
    w.endMap();
}

void writeDelta(QCborStreamWriter &w, const Delta &d)
{
    w.startMap(2);
    writeFields(w, d.fields);
    writeKey(w, "rows");
    w.startArray(quint64(d.rows.size()));
    for (qsizetype i = 0; i < d.rows.size(); ++i) {
        const DeltaRow &row = d.rows[i];
        const bool hasOld = row.status != RowStatus::Inserted;
        const bool hasNew = row.status != RowStatus::Deleted;
        w.startMap(1 + int(hasOld) + int(hasNew));
        writeKey(w, "status");
        w.append(rowStatusName(row.status));
        if (hasOld) {
            writeKey(w, "old");
            writeValues(w, d.fields, row.oldValues, i + 1);
        }
        if (hasNew) {
            writeKey(w, "new");
            writeValues(w, d.fields, row.newValues, i + 1);
        }
        w.endMap();
    }
    w.endArray();
    w.endMap();
}

void writeArg(QCborStreamWriter &w, const QVariant &v)
{
    const QMetaType type = v.metaType();
    if (v.isNull())
        w.appendNull();
    else if (type == QMetaType::fromType<QString>())
        w.append(*static_cast<const QString *>(v.constData()));
    else if (type == QMetaType::fromType<bool>())
        w.append(v.toBool());
    else if (type == QMetaType::fromType<DataPacket>())
        writePacket(w, *static_cast<const DataPacket *>(v.constData()));
    else if (type == QMetaType::fromType<Delta>())
        writeDelta(w, *static_cast<const Delta *>(v.constData()));
    else
        encodeFail(QStringLiteral("Argumento do tipo %1 não é transmitido pelo protocolo.").arg(QString::fromLatin1(type.name())));
}

} // namespace detail

namespace {

template <typename Write>
QByteArray encodeWith(Write write)
{
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    write(w);
    return bytes;
}

// Our own encoder's output, so Qt may build the tree from it directly.
QCborValue treeOf(const QByteArray &bytes)
{
    return QCborValue::fromCbor(bytes);
}

template <typename T>
T decodeTable(const QByteArray &bytes, int maxDepth, Expect expect)
{
    CborReader r(bytes, maxDepth);
    const QVariant v = detail::readTable(r, expect);
    r.expectEnd();
    return v.value<T>();
}

} // namespace

QCborValue decodeCbor(const QByteArray &bytes, int maxDepth)
{
    if (bytes.isEmpty())
        fail(QStringLiteral("Mensagem vazia."));
    CborReader r(bytes, maxDepth);
    QCborValue v = r.readValue();
    r.expectEnd();
    return v;
}

QByteArray encodePacket(const DataPacket &p)
{
    return encodeWith([&](QCborStreamWriter &w) { detail::writePacket(w, p); });
}

QByteArray encodeDelta(const Delta &d)
{
    return encodeWith([&](QCborStreamWriter &w) { detail::writeDelta(w, d); });
}

QByteArray encodeArg(const QVariant &v)
{
    return encodeWith([&](QCborStreamWriter &w) { detail::writeArg(w, v); });
}

DataPacket decodePacket(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<DataPacket>(bytes, maxDepth, Expect::Packet);
}

Delta decodeDelta(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<Delta>(bytes, maxDepth, Expect::Delta);
}

// The tree forms go through the byte forms, so there is one set of rules.
QCborValue packetToCbor(const DataPacket &p) { return treeOf(encodePacket(p)); }
QCborValue deltaToCbor(const Delta &d) { return treeOf(encodeDelta(d)); }
DataPacket packetFromCbor(const QCborValue &v) { return decodePacket(v.toCbor()); }
Delta deltaFromCbor(const QCborValue &v) { return decodeDelta(v.toCbor()); }

QCborValue argToCbor(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QString>())
        return QCborValue(v.toString());
    return treeOf(encodeArg(v));
}

QVariant argFromCbor(const QCborValue &v)
{
    if (v.isString())
        return v.toString();
    const QByteArray bytes = v.toCbor();
    CborReader r(bytes, kMaxDepth);
    return detail::readArg(r);
}

} // namespace proto
