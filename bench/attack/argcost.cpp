// What a call's decoded arguments take against its frame, per shape, on the
// path the server takes for it: a Set method's delta read as cells, any other
// method's arguments read as values. The heap is measured by wrapping the
// allocator in this program (live bytes and their peak while one call's
// arguments are decoded). Not a test: prints one line per shape (see
// docs/reliability.md, "Bounds on a call's arguments").

#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/messages.h"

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

void measure(const char *shape, const QByteArray &payload, bool setMethod)
{
    const MessageHead head = decodeMessageHead(payload);
    g_live = 0;
    g_peak = 0;
    QString error;
    qint64 spent = 0;
    g_on = true;
    try {
        QVariantList args = setMethod ? decodeArgsWithDeltaCells(head.args, kMaxDepth, {0}, &spent) : decodeArgs(head.args, kMaxDepth, &spent);
    } catch (const DecodeError &e) {
        g_on = false;
        error = e.message;
    }
    g_on = false;
    const double mb = 1e6;
    std::printf("%-46s quadro %8.2f MB  pico %8.2f MB  %5.2f x  contado %5.2f x  %s\n", shape, payload.size() / mb,
                g_peak / mb, double(g_peak) / payload.size(), double(spent) / payload.size(),
                error.isEmpty() ? "lido" : "recusado");
}

QByteArray deltaItem(const Delta &d) { return encodeDelta(d); }

} // namespace

int main()
{
    const QString set = QStringLiteral("SetProduto");
    measure("SetProduto 1 linha alterada", callOf(set, deltaItem(productDelta(1, RowStatus::Modified, false)), 1), true);
    measure("SetProduto 1 linha incluída", callOf(set, deltaItem(productDelta(1, RowStatus::Inserted, false)), 1), true);
    measure("SetProduto 1 linha excluída", callOf(set, deltaItem(productDelta(1, RowStatus::Deleted, false)), 1), true);
    measure("SetProduto 10.000 alteradas", callOf(set, deltaItem(productDelta(10'000, RowStatus::Modified, false)), 1), true);
    measure("SetProduto 10.000 alteradas, contas cheias", callOf(set, deltaItem(productDelta(10'000, RowStatus::Modified, true)), 1), true);
    measure("SetProduto 200.000 alteradas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Modified, false)), 1), true);
    measure("SetProduto 200.000 incluídas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Inserted, false)), 1), true);
    measure("SetProduto 200.000 excluídas", callOf(set, deltaItem(productDelta(200'000, RowStatus::Deleted, false)), 1), true);
    const QByteArray null(1, char(0xf6)), empty(1, char(0x60));
    measure("Set: 12 nulos por lado, 500.000 alteradas", callOf(set, rawDelta(12, 500'000, null, RowStatus::Modified), 1), true);
    measure("Set: 200 nulos por lado, 50.000 alteradas", callOf(set, rawDelta(200, 50'000, null, RowStatus::Modified), 1), true);
    measure("Set: 200 textos vazios, 50.000 incluídas", callOf(set, rawDelta(200, 50'000, empty, RowStatus::Inserted), 1), true);
    measure("Set: 1 nulo, 2.000.000 excluídas", callOf(set, rawDelta(1, 2'000'000, null, RowStatus::Deleted), 1), true);
    measure("Set: 1 nulo, 2.000.000 alteradas", callOf(set, rawDelta(1, 2'000'000, null, RowStatus::Modified), 1), true);
    // Other methods: texts, and packets (GetHistorico, the replication's origins).
    const auto text = [](const QString &s) { return QCborValue(s).toCbor(); };
    measure("GetProduto um texto", callOf(QStringLiteral("GetProduto"), text(QStringLiteral("1.1.01")), 1), false);
    {
        DataPacket p;
        for (const char *name : kProduct)
            p.fields.append({QString::fromLatin1(name), FieldType::String, 20});
        const Delta d = productDelta(20'000, RowStatus::Inserted, false);
        for (const DeltaRow &r : d.rows)
            p.rows.append(r.newValues);
        measure("GetHistorico pacote 20.000 linhas", callOf(QStringLiteral("GetHistorico"), text(QStringLiteral("cdsProduto")) + encodePacket(p), 2), false);
    }
    for (const int rows : {10'000, 200'000}) {
        // The origin's product accounts as the bulk tool sends them (SetProdFiliOriDest's packet).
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
        const QByteArray shape = QStringLiteral("SetProdFiliOriDest pacote %1 linhas").arg(rows).toUtf8();
        measure(shape.constData(), callOf(QStringLiteral("SetProdFiliOriDest"), text(QStringLiteral("0002")) + text(QString()) + encodePacket(p), 3), false);
    }
    {
        // A packet of rows of one null, and deep arrays within the depth limit, where a text is expected.
        QByteArray rows = QByteArray::fromHex("a2") + text(QStringLiteral("fields")) + QByteArray::fromHex("81a3") + text(QStringLiteral("name"))
                          + text(QStringLiteral("A")) + text(QStringLiteral("type")) + text(QStringLiteral("string")) + text(QStringLiteral("size"))
                          + char(1) + text(QStringLiteral("rows")) + QByteArray::fromHex("9a001e8480");
        for (int i = 0; i < 2'000'000; ++i)
            rows += QByteArray::fromHex("81f6");
        measure("GetHistorico 2.000.000 linhas de um nulo", callOf(QStringLiteral("GetHistorico"), text(QStringLiteral("x")) + rows, 2), false);
        QByteArray deep;
        for (int i = 0; i < 200'000; ++i)
            deep += QByteArray(kMaxDepth - 3, char(0x81)) + char(0xf6);
        measure("GetPendencias vetores fundos", callOf(QStringLiteral("GetPendencias"), QByteArray::fromHex("9a00030d40") + deep, 1), false);
    }
    return 0;
}
