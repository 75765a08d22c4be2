// Loads a packet of 100,000 rows x 12 fields into a client dataset and prints
// the time of decoding and loading (from a DataPacket, and straight from a
// reply's bytes as the client loads Get results), the time of ordering the
// loaded rows by a column as a grid title click does, and the memory the loaded
// dataset holds (loaded either way), each as a ratio to its reference (decode
// or load time, CBOR packet size).
//   bench_dataset [rows]

#include "kit/dataset.h"
#include "protocol/codec.h"
#include "protocol/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

// Resident memory of the process, with freed blocks handed back first.
qint64 residentBytes()
{
    malloc_trim(0);
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

QByteArray makePacket(int rows)
{
    using proto::FieldType;
    proto::DataPacket p;
    p.fields = {{"CDPRODUTO", FieldType::String, 10}, {"NMPRODUTO", FieldType::String, 40},
                {"CDARVPROD", FieldType::String, 20}, {"CDFILIAL", FieldType::String, 4},
                {"CDCONTCTBL", FieldType::String, 20}, {"CDHISTPADR", FieldType::String, 4},
                {"IDATIVO", FieldType::String, 1},     {"NRNIVEL", FieldType::Integer, 0},
                {"NRSEQ", FieldType::Integer, 0},      {"VRALIQUOTA", FieldType::Float, 0},
                {"VRCUSTO", FieldType::Float, 0},      {"DTALTERACAO", FieldType::DateTime, 0}};
    p.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QString code = QString::number(i).rightJustified(10, '0');
        p.rows.append({code, QStringLiteral("Produto de teste número %1").arg(i), QStringLiteral("01.02.%1").arg(i % 997),
                       QStringLiteral("0001"), i % 5 ? QVariant(QStringLiteral("1.1.02.%1").arg(i % 400)) : QVariant(),
                       QStringLiteral("%1").arg(i % 50, 4, 10, QLatin1Char('0')), QStringLiteral("S"), qint64(4),
                       qint64(i), 17.5, i * 0.01, 45292.0 + i % 365});
    }
    return proto::encodePacket(p);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    const QByteArray bytes = makePacket(rows);
    const qint64 base = residentBytes();

    QElapsedTimer t;
    t.start();
    proto::DataPacket packet = proto::decodePacket(bytes);
    const qint64 decodeNs = t.nsecsElapsed();
    const qint64 withPacket = residentBytes();

    kit::ClientDataSet ds;
    t.restart();
    ds.loadPacket(packet);
    const qint64 loadNs = t.nsecsElapsed();
    const QByteArray reply = proto::encodeReplyOk(QCborValue(1), QVariant::fromValue(packet), {});
    packet = {};
    // The dataset alone: the reply kept for the next figure is not counted.
    const qint64 loaded = residentBytes() - base - reply.size();

    // The reply path: cells decoded straight into the dataset's rows.
    const qint64 beforeStream = residentBytes();
    kit::ClientDataSet streamed;
    t.restart();
    {
        kit::PacketLoader loader(streamed);
        proto::decodeReply(reply, proto::kMaxDepth, &loader);
        loader.commit();
    }
    const qint64 streamNs = t.nsecsElapsed();
    const qint64 streamedBytes = residentBytes() - beforeStream;

    // A click on a grid title: the view ordered by a text (collated) and by a number.
    t.restart();
    ds.setSortField(QStringLiteral("NMPRODUTO"));
    const qint64 sortTextNs = t.nsecsElapsed();
    t.restart();
    ds.setSortField(QStringLiteral("NRSEQ"), true);
    const qint64 sortNumberNs = t.nsecsElapsed();

    std::printf("rows                         %d x %lld fields\n", ds.recordCount(), qlonglong(ds.fieldCount()));
    std::printf("cbor packet                  %.1f MiB\n", bytes.size() / 1048576.0);
    std::printf("decode                       %.1f ms\n", decodeNs / 1e6);
    std::printf("load into dataset            %.1f ms (%.2f x decode)\n", loadNs / 1e6, double(loadNs) / decodeNs);
    std::printf("reply decoded into dataset   %.1f ms (%.2f x decode)\n", streamNs / 1e6, double(streamNs) / decodeNs);
    std::printf("sort by a text column        %.1f ms (%.2f x load)\n", sortTextNs / 1e6, double(sortTextNs) / loadNs);
    std::printf("sort by a number, descending %.1f ms (%.2f x load)\n", sortNumberNs / 1e6, double(sortNumberNs) / loadNs);
    std::printf("decoded packet in memory     %.2f x cbor\n", double(withPacket - base) / bytes.size());
    std::printf("loaded dataset in memory     %.2f x cbor (goal: at most 1.4)\n", double(loaded) / bytes.size());
    std::printf("the same, loaded from reply  %.2f x cbor (goal: at most 1.4)\n", double(streamedBytes) / bytes.size());
    return 0;
}
