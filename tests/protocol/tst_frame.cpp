// Framing: length prefix, incremental reading, limits, compressed frames.

#include "protocol/frame.h"

#include <QBuffer>
#include <QCborMap>
#include <QTest>
#include "support/zstdframes.h"

using namespace proto;

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void prefixIsBigEndianLength();
    void readerFedByteByByte();
    void readerTakesSeveralFramesFromOneFeed();
    void limits_data();
    void limits();
    void failedReaderStaysFailed();
    void limitChangedBetweenFrames_data();
    void limitChangedBetweenFrames();
    void emptyPayloadIsNotSent();
    void readsFromDevice_data();
    void readsFromDevice();
    void compressedFrames_data();
    void compressedFrames();
};

void TestFrame::prefixIsBigEndianLength()
{
    const QByteArray payload(300, 'x');
    QCOMPARE(frameBytes(payload), QByteArray::fromHex("0000012c") + payload);
    QCborMap m;
    m.insert(QStringLiteral("ok"), true);
    QCOMPARE(frame(m), QByteArray::fromHex("00000005a1626f6bf5"));
}

void TestFrame::readerFedByteByByte()
{
    const QList<QByteArray> payloads{QByteArray("\xf6", 1), QByteArray(70000, 'a'), QByteArray(5, 'b')};
    QByteArray stream;
    for (const QByteArray &p : payloads)
        stream += frameBytes(p);

    FrameReader reader;
    QList<QByteArray> got;
    QByteArray payload;
    for (char c : stream) {
        reader.feed(QByteArray(1, c));
        while (reader.next(&payload))
            got << payload;
    }
    QCOMPARE(got, payloads);
    QCOMPARE(reader.buffered(), 0);
    QVERIFY(!reader.failed());
}

void TestFrame::readerTakesSeveralFramesFromOneFeed()
{
    FrameReader reader;
    const QByteArray a = frameBytes("one"), b = frameBytes("two");
    reader.feed(a + b + b.left(3));
    QByteArray payload;
    QVERIFY(reader.next(&payload));
    QCOMPARE(payload, QByteArray("one"));
    QVERIFY(reader.next(&payload));
    QCOMPARE(payload, QByteArray("two"));
    QVERIFY(!reader.next(&payload)); // header incomplete
    reader.feed(b.mid(3));
    QVERIFY(reader.next(&payload));
    QCOMPARE(payload, QByteArray("two"));
}

void TestFrame::limits_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("error");
    // Maximum of 16 bytes below.
    QTest::newRow("exactly the maximum") << QByteArray::fromHex("00000010") << false << QString();
    QTest::newRow("one beyond the maximum") << QByteArray::fromHex("00000011") << true
                                            << QStringLiteral("Mensagem excede o tamanho máximo permitido.");
    QTest::newRow("largest declared length") << QByteArray::fromHex("ffffffff") << true
                                             << QStringLiteral("Mensagem excede o tamanho máximo permitido.");
    QTest::newRow("zero length") << QByteArray::fromHex("00000000") << true << QStringLiteral("Mensagem vazia recebida.");
}

void TestFrame::limits()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, fails);
    QFETCH(QString, error);
    FrameReader reader(16);
    reader.feed(header);
    QByteArray payload;
    // The verdict comes from the header alone, before any payload arrives.
    QVERIFY(!reader.next(&payload));
    QCOMPARE(reader.failed(), fails);
    QCOMPARE(reader.error(), error);
    if (!fails) {
        reader.feed(QByteArray(16, 'z'));
        QVERIFY(reader.next(&payload));
        QCOMPARE(payload, QByteArray(16, 'z'));
    }
}

void TestFrame::failedReaderStaysFailed()
{
    FrameReader reader(8);
    reader.feed(QByteArray::fromHex("00000009") + QByteArray(9, 'x') + frameBytes("ok"));
    QByteArray payload;
    QVERIFY(!reader.next(&payload));
    QVERIFY(reader.failed());
    reader.feed(frameBytes("ok"));
    QVERIFY(!reader.next(&payload));
    QCOMPARE(reader.buffered(), 0); // nothing kept from a connection being closed
}

void TestFrame::limitChangedBetweenFrames_data()
{
    QTest::addColumn<bool>("raised");
    QTest::newRow("raised after the first frame") << true;
    QTest::newRow("kept") << false;
}

// The server reads a hello under a small limit and raises it once logged in:
// a frame already buffered behind the hello is judged by the limit in force
// when it is taken, and a partial one is known to be in progress.
void TestFrame::limitChangedBetweenFrames()
{
    QFETCH(bool, raised);
    FrameReader reader(16);
    QVERIFY(!reader.inFrame());
    reader.feed(frameBytes("hi") + frameHeader(100) + QByteArray(60, 'y'));
    QByteArray payload;
    QVERIFY(reader.next(&payload));
    QCOMPARE(payload, QByteArray("hi"));
    if (raised)
        reader.setMaxFrame(200);
    QVERIFY(!reader.next(&payload));
    QCOMPARE(reader.failed(), !raised);
    QCOMPARE(reader.inFrame(), raised);
    if (!raised)
        return;
    reader.feed(QByteArray(40, 'y'));
    QVERIFY(reader.next(&payload));
    QCOMPARE(payload, QByteArray(100, 'y'));
    QVERIFY(!reader.inFrame());
}

void TestFrame::emptyPayloadIsNotSent()
{
    QVERIFY_THROWS_EXCEPTION(EncodeError, frameBytes(QByteArray()));
}


void TestFrame::readsFromDevice_data()
{
    QTest::addColumn<bool>("reserveAhead");
    QTest::newRow("growing") << false;
    QTest::newRow("whole frame reserved") << true;
}

// Bytes read straight from a device, a chunk at a time as a socket delivers
// them, give the same payloads; a length beyond the limit still fails.
void TestFrame::readsFromDevice()
{
    QFETCH(bool, reserveAhead);
    const QList<QByteArray> payloads{QByteArray(100000, 'a'), QByteArray("\xf6", 1), QByteArray(3000, 'c')};
    QByteArray stream;
    for (const QByteArray &p : payloads)
        stream += frameBytes(p);
    FrameReader reader(200000, reserveAhead);
    QList<QByteArray> got;
    QByteArray payload;
    for (qsizetype at = 0; at < stream.size(); at += 4093) {
        QByteArray chunk = stream.mid(at, 4093);
        QBuffer device(&chunk);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readFrom(device), chunk.size());
        while (reader.next(&payload))
            got << payload;
    }
    QCOMPARE(got, payloads);
    QCOMPARE(reader.buffered(), 0);

    QByteArray tooLong = QByteArray::fromHex("7fffffff") + QByteArray(16, 'z');
    QBuffer device(&tooLong);
    QVERIFY(device.open(QIODevice::ReadOnly));
    reader.readFrom(device);
    QVERIFY(!reader.next(&payload));
    QVERIFY(reader.failed());
}


// Compressed frames (a client that took "zstd"): the payload comes out as it
// went in; the declared content size is judged by the maximum before any of
// it is inflated, and a frame that declares less than it holds, declares
// nothing, or has bytes after its zstd frame is refused. A reader that did
// not take "zstd" reads the length as a length (too long).
void TestFrame::compressedFrames_data()
{
    QTest::addColumn<bool>("inflate");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("payload"); // null: refused
    QTest::addColumn<QString>("error");
    QByteArray text;
    for (int i = 0; text.size() < 40000; ++i)
        text += "linha " + QByteArray::number(i % 97) + " conta 1.1.01.001; ";
    FrameCompressor compressor(3);
    const QByteArray whole = compressor.frame(QByteArrayView(text).first(100), QByteArrayView(text).sliced(100));
    QVERIFY(whole.size() < text.size() / 4);
    QTest::newRow("payload of two parts") << true << whole << text << QString();
    QTest::newRow("reader without zstd") << false << whole << QByteArray() << "Mensagem excede o tamanho máximo permitido.";
    // 8 MiB of zeros in a few hundred bytes, against a maximum of 64 KiB.
    const QByteArray zeros = zstdframes::zstdOf(QByteArray(8 * 1024 * 1024, '\0'));
    QVERIFY(zeros.size() < 2000);
    QTest::newRow("bomb") << true << zstdframes::compressedFrame(zeros) << QByteArray() << "Mensagem excede o tamanho máximo permitido.";
    QTest::newRow("declares less than it holds")
        << true << zstdframes::compressedFrame(zstdframes::declaring(zeros, 1000)) << QByteArray() << "Mensagem compactada inválida.";
    QTest::newRow("no declared size") << true << zstdframes::compressedFrame(zstdframes::zstdOf(text, false)) << QByteArray()
                                      << "Mensagem compactada inválida.";
    QTest::newRow("bytes after the zstd frame")
        << true << zstdframes::compressedFrame(zstdframes::zstdOf(text) + "xyz") << QByteArray() << "Mensagem compactada inválida.";
}

void TestFrame::compressedFrames()
{
    QFETCH(bool, inflate);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    FrameReader reader(64 * 1024);
    reader.setInflate(inflate);
    // A plain frame after it, to see the reader go on (or stay failed).
    reader.feed(wire + frameBytes("\xf5"));
    QByteArray got;
    QCOMPARE(reader.next(&got), !payload.isNull());
    QCOMPARE(reader.failed(), payload.isNull());
    QCOMPARE(reader.error(), error);
    if (payload.isNull())
        return;
    QCOMPARE(got, payload);
    QVERIFY(reader.next(&got));
    QCOMPARE(got, QByteArray("\xf5"));
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
