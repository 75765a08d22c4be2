// What a call's decoded arguments take against its frame, per shape, on the
// path the server takes for it (decodeCallArgs for the method's kinds): a Set
// method's delta and a packet argument read as cells, the rest as values. The heap is measured by wrapping the
// allocator in this program (live bytes and their peak while one call's
// arguments are decoded). Not a test: prints one line per shape (see
// docs/reliability.md, "Bounds on a call's arguments").

#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/messages.h"
#include "protocol/packetcells.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
std::atomic<bool> g_on{false};
std::atomic<long long> g_live{0}, g_peak{0};

void counted(void *p)
{
    if (!p || !g_on.load(std::memory_order_relaxed))
        return;
    const long long now = g_live.fetch_add(qint64(malloc_usable_size(p))) + qint64(malloc_usable_size(p));
    if (now > g_peak.load())
        g_peak.store(now);
}
void uncounted(void *p)
{
    if (p && g_on.load(std::memory_order_relaxed))
        g_live.fetch_sub(qint64(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    counted(p);
    return p;
}
void *calloc(size_t a, size_t b)
{
    void *p = __libc_calloc(a, b);
    counted(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    // Counted as a new block beside the old one: what a moving realloc takes at its peak.
    void *p = __libc_malloc(n);
    if (!p)
        return nullptr;
    counted(p);
    if (old) {
        std::memcpy(p, old, std::min(n, malloc_usable_size(old)));
        uncounted(old);
        __libc_free(old);
    }
    return p;
}
void free(void *p)
{
    uncounted(p);
    __libc_free(p);
}
int posix_memalign(void **out, size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    if (!p)
        return 12;
    counted(p);
    *out = p;
    return 0;
}
void *aligned_alloc(size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    counted(p);
    return p;
}
}

using namespace proto;

namespace {

// The product delta as the editor sends it: twelve texts, half of the
// accounts empty, every row modified with its old values.
const char *const kProduct[] = {"CDARVPROD", "NMPRODUTO", "CDPRODUTO", "CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR",
                                "CDCTBLCPROPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR", "CDCTBLPRACPR", "CDHISTPADR", "DSHISTPADR"};

Delta productDelta(int rows, RowStatus status, bool allAccounts)
{
    Delta d;
    for (const char *name : kProduct)
        d.fields.append({QString::fromLatin1(name), FieldType::String, 20});
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
        const QVariant acc = QStringLiteral("1.1.01.001");
        const QVariant none;
        Row old{code.left(2) + u'.' + code.mid(2), QStringLiteral("Produto de número %1").arg(i), code, acc,
                allAccounts ? acc : none, allAccounts ? acc : none, allAccounts ? acc : none, allAccounts ? acc : none,
                allAccounts ? acc : none, allAccounts ? acc : none, QStringLiteral("0001"), QStringLiteral("Histórico padrão")};
        Row now = old;
        now[4] = QStringLiteral("3.1.01.002");
        if (status == RowStatus::Modified)
            d.rows.append({status, old, now});
        else if (status == RowStatus::Inserted)
            d.rows.append({status, {}, now});
        else
            d.rows.append({status, old, {}});
    }
    return d;
}

// A delta of rows cells wide whose every cell is the CBOR item cell.
QByteArray rawDelta(int width, qint64 rows, const QByteArray &cell, RowStatus status)
{
    Delta d;
    for (int i = 0; i < width; ++i)
        d.fields.append({QStringLiteral("C%1").arg(i), FieldType::String, 20});
    QByteArray row;
    const auto array = [&](qint64 n) {
        QByteArray h;
        if (n < 24) h += char(0x80 | n);
        else if (n < 256) { h += char(0x98); h += char(n); }
        else if (n < 65536) { h += char(0x99); h += char(n >> 8); h += char(n); }
        else { h += char(0x9a); for (int s = 24; s >= 0; s -= 8) h += char(n >> s); }
        return h;
    };
    const auto text = [](const char *s) { return QCborValue(QString::fromLatin1(s)).toCbor(); };
    QByteArray cells = array(width);
    for (int i = 0; i < width; ++i)
        cells += cell;
    const char *st = status == RowStatus::Modified ? "modified" : status == RowStatus::Inserted ? "inserted" : "deleted";
    row += char(status == RowStatus::Modified ? 0xa3 : 0xa2);
    row += text("status") + text(st);
    if (status != RowStatus::Inserted)
        row += text("old") + cells;
    if (status != RowStatus::Deleted)
        row += text("new") + cells;
    QByteArray fields = array(width);
    for (int i = 0; i < width; ++i)
        fields += char(0xa3) + text("name") + text(qPrintable(QStringLiteral("C%1").arg(i))) + text("type") + text("string")
                  + text("size") + char(20);
    QByteArray out = char(0xa2) + text("fields") + fields + text("rows") + array(rows);
    out.reserve(out.size() + row.size() * rows);
    for (qint64 i = 0; i < rows; ++i)
        out += row;
    return out;
}

QByteArray callOf(const QString &method, const QByteArray &argItems, int count)
{
    // {"op":"call","id":1,"method":...,"args":[...]}
    const auto text = [](const QString &s) { return QCborValue(s).toCbor(); };
    QByteArray out = char(0xa4) + text(QStringLiteral("op")) + text(QStringLiteral("call")) + text(QStringLiteral("id")) + char(1)
                     + text(QStringLiteral("method")) + text(method) + text(QStringLiteral("args")) + char(0x80 | count) + argItems;
    return out;
}

using Kinds = QList<ArgKind>;
constexpr ArgKind Tx = ArgKind::Text, Ref = ArgKind::TextRef, Pk = ArgKind::Packet, Dl = ArgKind::Delta;

// One shape: its frame, the heap its arguments took at their peak, that
// against the frame, what the decoder counted, and how far the count went
// beyond 3 times the arguments' bytes (what the allowance's floor must hold).
void measure(const char *shape, const QByteArray &payload, const Kinds &kinds)
{
    const MessageHead head = decodeMessageHead(payload);
    g_live = 0;
    g_peak = 0;
    QString error;
    qint64 spent = 0;
    g_on = true;
    try {
        QVariantList args = decodeCallArgs(head.args, kMaxDepth, kinds, &spent);
    } catch (const DecodeError &e) {
        g_on = false;
        error = e.message;
    }
    g_on = false;
    const double mb = 1e6;
    std::printf("%-50s quadro %9.3f MB  pico %9.3f MB  %5.2f x  contado %5.2f x  além de 3x %8.1f KB  %s\n", shape,
                payload.size() / mb, g_peak / mb, double(g_peak) / payload.size(), double(spent) / payload.size(),
                (spent - 3.0 * head.args.size()) / 1024, error.isEmpty() ? "lido" : "recusado");
}

QByteArray deltaItem(const Delta &d) { return encodeDelta(d); }
QByteArray text(const QString &s) { return QCborValue(s).toCbor(); }

// A packet of rows rows of the one CBOR row item row under fields of the given width.
QByteArray rawPacket(int width, qint64 rows, const QByteArray &row)
{
    DataPacket p;
    for (int i = 0; i < width; ++i)
        p.fields.append({QStringLiteral("C%1").arg(i), FieldType::String, 20});
    QByteArray out = encodePacket(p); // ends with the empty rows array (0x80)
    out.chop(1);
    const auto head = [](qint64 n) {
        QByteArray h(1, char(0x9a));
        for (int s = 24; s >= 0; s -= 8)
            h += char(n >> s);
        return h;
    };
    out += head(rows);
    out.reserve(out.size() + row.size() * rows);
    for (qint64 i = 0; i < rows; ++i)
        out += row;
    return out;
}

// The origin's product accounts as the bulk tool sends them (SetProdFiliOriDest's packet).
DataPacket originPacket(int rows)
{
    DataPacket p;
    for (const char *name : {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDFILIAL", "CDCTBLENTRPF", "CDCTBLSAIDPF",
                             "CDCTBLPRODPF", "CDCTBLCPROPF", "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"})
        p.fields.append({QString::fromLatin1(name), FieldType::String, 20});
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
        const QVariant acc = QStringLiteral("1.1.01.00%1").arg(i % 7);
        p.rows.append({code, code.left(2) + u'.' + code.mid(2), QStringLiteral("Produto de número %1").arg(i),
                       QStringLiteral("0001"), acc, acc, acc, QVariant(), QVariant(), acc, acc});
    }
    return p;
}

} // namespace

int main()
{
    const QString set = QStringLiteral("SetProduto");
    const QString hist = QStringLiteral("GetHistorico");
    const QString oriDest = QStringLiteral("SetProdFiliOriDest");
    const Kinds histKinds{Tx, Pk}, oriKinds{Ref, Ref, Pk};
    std::printf("-- as menores chamadas\n");
    measure("GetParamCtbl sem argumentos", callOf(QStringLiteral("GetParamCtbl"), {}, 0), {});
    measure("GetProduto um texto", callOf(QStringLiteral("GetProduto"), text(QStringLiteral("1.1.01")), 1), {Tx});
    measure("AlteraSenha duas senhas", callOf(QStringLiteral("AlteraSenha"), text(QStringLiteral("senha-atual-1")) + text(QStringLiteral("senha-nova-123")), 2), {Ref, Ref});
    {
        DataPacket key;
        key.fields = {{QStringLiteral("CDEMPRESA"), FieldType::String, 2}};
        key.rows = {{QStringLiteral("01")}};
        measure("GetHistorico chave de uma linha", callOf(hist, text(QStringLiteral("cdsEmpresa")) + encodePacket(key), 2), histKinds);
    }
    measure("SetProduto 1 linha alterada", callOf(set, deltaItem(productDelta(1, RowStatus::Modified, false)), 1), {Dl});
    measure("SetProduto 1 linha incluída", callOf(set, deltaItem(productDelta(1, RowStatus::Inserted, false)), 1), {Dl});
    measure("SetProduto 1 linha excluída", callOf(set, deltaItem(productDelta(1, RowStatus::Deleted, false)), 1), {Dl});
    measure("SetProdFiliOriDest pacote de 1 linha", callOf(oriDest, text(QStringLiteral("0002")) + text(QString()) + encodePacket(originPacket(1)), 3), oriKinds);
    std::printf("-- deltas\n");
    measure("SetProduto 10.000 alteradas", callOf(set, deltaItem(productDelta(10'000, RowStatus::Modified, false)), 1), {Dl});
    measure("SetProduto 10.000 alteradas, contas cheias", callOf(set, deltaItem(productDelta(10'000, RowStatus::Modified, true)), 1), {Dl});
    measure("SetProduto 200.000 alteradas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Modified, false)), 1), {Dl});
    measure("SetProduto 200.000 incluídas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Inserted, false)), 1), {Dl});
    measure("SetProduto 200.000 excluídas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Deleted, false)), 1), {Dl});
    const QByteArray null(1, char(0xf6)), empty(1, char(0x60));
    measure("Set: 12 nulos por lado, 500.000 alteradas", callOf(set, rawDelta(12, 500'000, null, RowStatus::Modified), 1), {Dl});
    measure("Set: 200 nulos por lado, 50.000 alteradas", callOf(set, rawDelta(200, 50'000, null, RowStatus::Modified), 1), {Dl});
    measure("Set: 200 textos vazios, 50.000 incluídas", callOf(set, rawDelta(200, 50'000, empty, RowStatus::Inserted), 1), {Dl});
    measure("Set: 1 nulo, 2.000.000 excluídas", callOf(set, rawDelta(1, 2'000'000, null, RowStatus::Deleted), 1), {Dl});
    measure("Set: 1 nulo, 2.000.000 alteradas", callOf(set, rawDelta(1, 2'000'000, null, RowStatus::Modified), 1), {Dl});
    std::printf("-- pacotes como argumento\n");
    {
        DataPacket p;
        for (const char *name : kProduct)
            p.fields.append({QString::fromLatin1(name), FieldType::String, 20});
        const Delta d = productDelta(20'000, RowStatus::Inserted, false);
        for (const DeltaRow &r : d.rows)
            p.rows.append(r.newValues);
        measure("GetHistorico pacote de 20.000 linhas", callOf(hist, text(QStringLiteral("cdsProduto")) + encodePacket(p), 2), histKinds);
    }
    for (const int rows : {10'000, 200'000}) {
        const QByteArray shape = QStringLiteral("SetProdFiliOriDest pacote de %1 linhas").arg(rows).toUtf8();
        measure(shape.constData(), callOf(oriDest, text(QStringLiteral("0002")) + text(QString()) + encodePacket(originPacket(rows)), 3), oriKinds);
    }
    const QByteArray code4 = QByteArray(1, char(0x81)) + text(QStringLiteral("0001"));
    measure("pacote de 2.000.000 linhas de um código", callOf(hist, text(QStringLiteral("x")) + rawPacket(1, 2'000'000, code4), 2), histKinds);
    measure("pacote de 2.000.000 linhas de um nulo", callOf(hist, text(QStringLiteral("x")) + rawPacket(1, 2'000'000, QByteArray::fromHex("81f6")), 2), histKinds);
    measure("pacote de 2.000.000 linhas de um texto vazio", callOf(hist, text(QStringLiteral("x")) + rawPacket(1, 2'000'000, QByteArray::fromHex("8160")), 2), histKinds);
    {
        QByteArray tiny = QByteArray(1, char(0x80 | 11));
        for (int i = 0; i < 11; ++i)
            tiny += text(QStringLiteral("x"));
        measure("pacote de 500.000 linhas de 11 textos de 1 letra", callOf(oriDest, text(QString()) + text(QString()) + rawPacket(11, 500'000, tiny), 3), oriKinds);
    }
    {
        const QByteArray big = QByteArray(1, char(0x81)) + text(QString(80'000, QLatin1Char('a')));
        measure("pacote de 100 linhas de um texto de 80 KB", callOf(hist, text(QStringLiteral("x")) + rawPacket(1, 100, big), 2), histKinds);
    }
    std::printf("-- textos e aninhados\n");
    measure("GetProduto um texto de 8 MB", callOf(QStringLiteral("GetProduto"), text(QString(8'000'000, QLatin1Char('a'))), 1), {Tx});
    measure("GetProduto um texto de 4 MB não latino", callOf(QStringLiteral("GetProduto"), text(QString(4'000'000, QChar(0x20ac))), 1), {Tx});
    {
        QByteArray deep;
        for (int i = 0; i < 200'000; ++i)
            deep += QByteArray(kMaxDepth - 3, char(0x81)) + char(0xf6);
        measure("GetPendencias vetores fundos no lugar de um texto", callOf(QStringLiteral("GetPendencias"), QByteArray::fromHex("9a00030d40") + deep, 1), {Tx});
        QByteArray maps = QByteArray::fromHex("a1") + text(QStringLiteral("fields"));
        for (int i = 0; i < kMaxDepth - 4; ++i)
            maps += QByteArray::fromHex("a1") + text(QStringLiteral("k"));
        maps += null;
        measure("GetHistorico mapas aninhados no lugar do pacote", callOf(hist, text(QStringLiteral("x")) + maps, 2), histKinds);
        QByteArray rowsOfMaps = QByteArray(1, char(0x81)) + QByteArray::fromHex("a1") + text(QStringLiteral("k")) + null;
        measure("pacote de 1.000.000 linhas de um mapa", callOf(hist, text(QStringLiteral("x")) + rawPacket(1, 1'000'000, rowsOfMaps), 2), histKinds);
    }
    return 0;
}
