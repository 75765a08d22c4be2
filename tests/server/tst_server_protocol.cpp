// Wire protocol v1 and v2 against a real ctbserver: login, results in parts,
// bad frames, bad calls, and that one client's trouble never reaches another.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/messages.h"

#include <QSqlQuery>
#include <QtTest>
#include <memory>

class TestServerProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;

    // A logged-in client.
    std::unique_ptr<RawClient> client(const QString &module = QStringLiteral("Ger02900.rdmParamContabil"))
    {
        // Returns null when either the connection or the login fails, so callers check the pointer
        // with QVERIFY before using it. With no argument it logs in to the module that answers
        // GetParamCtbl, which verifyServes() depends on.
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(m_fx->host(), m_fx->port()))
            return nullptr;
        if (!RawClient::ok(c->hello(m_fx->login(), m_fx->password(), module)))
            return nullptr;
        return c;
    }

    static QCborMap helloWith(int version, const QCborArray &features)
    {
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("hello"));
        m.insert(QStringLiteral("v"), version);
        m.insert(QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil"));
        m.insert(QStringLiteral("user"), QStringLiteral("admin"));
        m.insert(QStringLiteral("password"), s_password);
        if (!features.isEmpty())
            m.insert(QStringLiteral("features"), features);
        return m;
    }
    static inline QString s_password;

    // Still served: a read call answers.
    void verifyServes(RawClient &c)
    {
        // Works only for a client logged in to the default module, since the other one refuses
        // this method as unknown. A failed QVERIFY2 returns from this helper alone: the test is
        // marked as failed, but the caller carries on with its next line.
        const QCborMap r = c.call(QStringLiteral("GetParamCtbl"));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
    }

private slots:
    void initTestCase()
    {
        ServerFixture::Options o;
        o.serverArgs = {QStringLiteral("--max-frame"), QStringLiteral("65536")};
        m_fx = std::make_unique<ServerFixture>(o);
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        s_password = m_fx->password();
    }

    void cleanupTestCase()
    {
        // Checked at the end so that it covers what the server logged during all the tests,
        // refused and accepted logins included. It must come before the reset, which destroys the
        // fixture holding that log.
        if (m_fx)
            QVERIFY2(!m_fx->serverStderr().contains(m_fx->password()), "the log holds the password");
        m_fx.reset();
    }

    // A v1 hello gets the reply it always got; a v2 hello is told the version.
    void helloAccepted_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QCborMap>("reply");
        QTest::newRow("v1") << 1 << QCborMap({{QStringLiteral("ok"), true}});
        QTest::newRow("v2") << 2 << QCborMap({{QStringLiteral("ok"), true}, {QStringLiteral("v"), 2}});
    }
    void helloAccepted()
    {
        QFETCH(int, version);
        QFETCH(QCborMap, reply);
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        const QCborMap r = c.hello(m_fx->login(), m_fx->password(), QStringLiteral("Ger02900.rdmParamContabil"), version);
        QCOMPARE(r, reply);
        verifyServes(c);
    }

    // The features a v2 hello asks for are taken as the server offers them,
    // unknown ones ignored, and only then named in the reply; a v1 hello
    // asking for them gets the reply it always got. Byte for byte.
    void helloFeatures_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QCborArray>("asked");
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QCborMap>("reply");
        const QCborMap v2{{QStringLiteral("ok"), true}, {QStringLiteral("v"), 2}};
        const auto with = [&v2](const QCborArray &taken) {
            QCborMap m = v2;
            m.insert(QStringLiteral("features"), taken);
            return m;
        };
        const QCborArray both{QStringLiteral("zstd"), QStringLiteral("tag")};
        QTest::newRow("v2, both") << 2 << QCborArray{QStringLiteral("tag"), QStringLiteral("lz9"), QStringLiteral("zstd")}
                                  << QStringList{} << with(both);
        QTest::newRow("v2, tag alone") << 2 << QCborArray{QStringLiteral("tag")} << QStringList{}
                                       << with({QStringLiteral("tag")});
        QTest::newRow("v2, compression off") << 2 << both << QStringList{"--compress-level", "0"}
                                             << with({QStringLiteral("tag")});
        QTest::newRow("v2, none known") << 2 << QCborArray{QStringLiteral("lz9")} << QStringList{} << v2;
        QTest::newRow("v1 asking") << 1 << both << QStringList{} << QCborMap{{QStringLiteral("ok"), true}};
    }
    void helloFeatures()
    {
        QFETCH(int, version);
        QFETCH(QCborArray, asked);
        QFETCH(QStringList, serverArgs);
        QFETCH(QCborMap, reply);
        quint16 port = m_fx->port();
        if (!serverArgs.isEmpty()) {
            m_fx->setServerArgs(serverArgs);
            port = m_fx->startAnother();
            m_fx->setServerArgs({QStringLiteral("--max-frame"), QStringLiteral("65536")});
            QVERIFY2(port, qPrintable(m_fx->errorString()));
        }
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), port));
        c.send(helloWith(version, asked));
        QCOMPARE(c.receivePayload(), QCborValue(reply).toCbor());
        verifyServes(c);
    }

    // A v1 client, and a v2 client that asks for no feature, get the same
    // bytes from a server that compresses everything it may as from one that
    // never compresses: hello, a read whole, a read in parts, a failed call.
    void olderClientsSeeTheSameBytes_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("v1") << 1;
        QTest::newRow("v2") << 2;
    }
    void olderClientsSeeTheSameBytes()
    {
        QFETCH(int, version);
        const QStringList chunks{QStringLiteral("--reply-chunk-bytes"), QStringLiteral("200")};
        QByteArray wire[2];
        const QStringList serverArgs[2] = {chunks + QStringList{"--compress-level", "0"},
                                           chunks + QStringList{"--compress-level", "19", "--compress-min-bytes", "1"}};
        for (int i = 0; i < 2; ++i) {
            m_fx->setServerArgs(serverArgs[i]);
            const quint16 port = m_fx->startAnother();
            QVERIFY2(port, qPrintable(m_fx->errorString()));
            RawClient c;
            QVERIFY(c.connectTo(m_fx->host(), port));
            c.send(helloWith(version, {}));
            QVERIFY(!c.receivePayload().isNull());
            wire[i] += c.lastWire();
            for (const auto &[method, args] : {std::pair{QStringLiteral("GetProduto"), QCborArray{QStringLiteral("3")}},
                                               std::pair{QStringLiteral("GetFornecedor"), QCborArray{}},
                                               std::pair{QStringLiteral("GetNada"), QCborArray{}}}) {
                c.sendCall(method, args);
                proto::ReplyReader reader;
                for (bool whole = false; !whole;) {
                    const QByteArray payload = c.receivePayload();
                    QVERIFY(!payload.isNull());
                    QVERIFY(!c.lastCompressed());
                    wire[i] += c.lastWire();
                    whole = reader.feed(payload);
                }
                QVERIFY(reader.take().tag.isEmpty());
            }
        }
        m_fx->setServerArgs({QStringLiteral("--max-frame"), QStringLiteral("65536")});
        QVERIFY(wire[0].size() > 2000);
        QCOMPARE(wire[1], wire[0]);
    }

    // With "zstd" and "tag": large frames come compressed and inflate to the
    // reply of a client without them plus the result's "tag", the same
    // whether the result comes whole or in parts. A call that brings that tag
    // is answered "unchanged" without rows, until a row is changed in the
    // database behind the server's back: then the rows come with a new tag.
    // Parts beyond the server's hold go out before the tag is known: such a
    // read comes as a read without a tag, unless the server knows the
    // database has had nothing written since it last read those rows.
    // A compressed frame sent to the server is only a length far too long.
    void compressedAndTagged_data()
    {
        QTest::addColumn<bool>("inParts");
        QTest::addColumn<QString>("holdBytes");
        QTest::newRow("whole") << false << "33554432";
        QTest::newRow("in parts") << true << "33554432";
        QTest::newRow("in parts, beyond the hold") << true << "100";
    }
    void compressedAndTagged()
    {
        QFETCH(bool, inParts);
        QFETCH(QString, holdBytes);
        const bool heldWhole = holdBytes.toLongLong() > 1000;
        // Every frame compressed that may be: not the reply to the hello.
        m_fx->setServerArgs({QStringLiteral("--compress-min-bytes"), QStringLiteral("1"), QStringLiteral("--reply-chunk-bytes"),
                             inParts ? QStringLiteral("300") : QStringLiteral("16777216"), QStringLiteral("--tag-hold-bytes"),
                             holdBytes});
        const quint16 port = m_fx->startAnother();
        m_fx->setServerArgs({QStringLiteral("--max-frame"), QStringLiteral("65536")});
        QVERIFY2(port, qPrintable(m_fx->errorString()));
        RawClient plain, c;
        QVERIFY(plain.connectTo(m_fx->host(), port) && c.connectTo(m_fx->host(), port));
        plain.send(helloWith(2, {}));
        QVERIFY(RawClient::ok(plain.receive().toMap()));
        c.send(helloWith(2, {QStringLiteral("zstd"), QStringLiteral("tag")}));
        QVERIFY(RawClient::ok(c.receive().toMap()));
        QVERIFY(!c.lastCompressed());

        // One read: its frames (payloads), whether any came compressed, and the reply.
        const auto read = [](RawClient &client, const QString &tag, QList<QCborMap> *frames, bool *compressed) {
            client.sendCall(QStringLiteral("GetFornecedor"), {}, tag);
            proto::ReplyReader reader;
            for (bool whole = false; !whole;) {
                const QByteArray payload = client.receivePayload();
                if (payload.isNull())
                    return proto::Reply();
                *compressed = *compressed || client.lastCompressed();
                *frames << QCborValue::fromCbor(payload).toMap();
                whole = reader.feed(payload);
            }
            return reader.take();
        };
        QList<QCborMap> plainFrames, frames;
        bool plainCompressed = false, compressed = false;
        const proto::Reply expected = read(plain, {}, &plainFrames, &plainCompressed);
        const proto::Reply first = read(c, {}, &frames, &compressed);
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY(!plainCompressed && compressed);
        QCOMPARE(first.chunks > 0, inParts);
        QCOMPARE(first.result.value<proto::DataPacket>(), expected.result.value<proto::DataPacket>());
        QCOMPARE(first.tag.size(), 64);
        QCOMPARE(frames.size(), plainFrames.size());
        QCborMap last = frames.last();
        QCOMPARE(last.take(QStringLiteral("tag")).toString(), first.tag);
        QCOMPARE(last, plainFrames.last()); // else the same frames
        for (qsizetype i = 0; i + 1 < frames.size(); ++i)
            QCOMPARE(frames[i], plainFrames[i]);

        const QList<QCborMap> firstFrames = std::exchange(frames, {});
        const QCborMap unchangedReply{{QStringLiteral("id"), QCborValue()},
                                      {QStringLiteral("ok"), true},
                                      {QStringLiteral("unchanged"), first.tag},
                                      {QStringLiteral("args"), QCborArray{}}};
        const auto withoutId = [](QList<QCborMap> list) {
            for (QCborMap &f : list)
                f.insert(QStringLiteral("id"), QCborValue());
            return list;
        };
        // Nothing written since: "unchanged" (on SQLite without reading the
        // rows again; on PostgreSQL read, and held whole when they fit).
        const proto::Reply again = read(c, first.tag, &frames, &compressed);
        QVERIFY(again.ok);
        QCOMPARE(again.tag, first.tag);
        QCOMPARE(again.unchanged, heldWhole || !m_fx->isPostgres());
        QCOMPARE(withoutId(frames), again.unchanged ? QList<QCborMap>{unchangedReply} : withoutId(firstFrames));
        // Writes that leave them as they were (a row changed, then changed
        // back): the rows are read again, the same, and held whole they are
        // "unchanged"; beyond the hold they come as the first read brought them.
        {
            QSqlDatabase db = m_fx->openDatabase(QStringLiteral("backandforth"));
            QSqlQuery q(db);
            const QString row = QStringLiteral(" WHERE NRINSJURFORN = (SELECT MIN(NRINSJURFORN) FROM FORNECEDOR)");
            QVERIFY(q.exec(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR") + row) && q.next());
            const QVariant was = q.value(0);
            QVERIFY(q.exec(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '999999999'") + row));
            QVERIFY(q.prepare(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = ?") + row));
            q.addBindValue(was);
            QVERIFY(q.exec());
            QCOMPARE(q.numRowsAffected(), 1);
        }
        frames.clear();
        const proto::Reply reread = read(c, first.tag, &frames, &compressed);
        QVERIFY(reread.ok);
        QCOMPARE(reread.tag, first.tag);
        QCOMPARE(reread.unchanged, heldWhole);
        QCOMPARE(withoutId(frames), heldWhole ? QList<QCborMap>{unchangedReply} : withoutId(firstFrames));

        {
            QSqlDatabase db = m_fx->openDatabase(QStringLiteral("changer"));
            QSqlQuery q(db);
            // Another value each time (the rows run on one database).
            QVERIFY(q.exec(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = CASE WHEN CDCONTCTBL = '211010009' THEN "
                                          "'211010008' ELSE '211010009' END WHERE NRINSJURFORN = "
                                          "(SELECT MIN(NRINSJURFORN) FROM FORNECEDOR)")));
            QCOMPARE(q.numRowsAffected(), 1);
        }
        frames.clear();
        const proto::Reply changed = read(c, first.tag, &frames, &compressed);
        QVERIFY(changed.ok && !changed.unchanged);
        QVERIFY(changed.tag != first.tag && changed.tag.size() == 64);
        QVERIFY(changed.result.value<proto::DataPacket>() != first.result.value<proto::DataPacket>());
        // The tag of the rows as they are now, as a fresh read gives it.
        frames.clear();
        QCOMPARE(read(c, {}, &frames, &compressed).tag, changed.tag);

        c.sendRaw(QByteArray::fromHex("80000010") + QByteArray(16, 'z'));
        QCOMPARE(RawClient::error(c.receive().toMap()), QStringLiteral("Mensagem excede o tamanho máximo permitido."));
        QVERIFY(c.waitClosed());
    }

    // With chunks of one byte, a v2 client gets every row of a read as a part
    // of its own, between the head and the end; a v1 client gets the one
    // frame it always got, byte for byte the reply of the rows the parts
    // brought. The next call on the v2 connection is answered as usual.
    void resultInParts_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("args");
        QTest::newRow("dataset read") << "GetProduto" << QCborArray{QStringLiteral("3")};
        QTest::newRow("worklist") << "GetPendencias" << QCborArray{QString()};
    }
    void resultInParts()
    {
        QFETCH(QString, method);
        QFETCH(QCborArray, args);
        const QStringList usual = {QStringLiteral("--max-frame"), QStringLiteral("65536")};
        m_fx->setServerArgs(usual + QStringList{QStringLiteral("--reply-chunk-bytes"), QStringLiteral("1")});
        const quint16 port = m_fx->startAnother();
        m_fx->setServerArgs(usual);
        QVERIFY2(port, qPrintable(m_fx->errorString()));
        const QString module = QStringLiteral("Ger02900.rdmParamContabil");

        RawClient v2;
        QVERIFY(v2.connectTo(m_fx->host(), port));
        QVERIFY(RawClient::ok(v2.hello(m_fx->login(), m_fx->password(), module, 2)));
        const qint64 id = v2.sendCall(method, args);
        proto::ReplyReader reader;
        QList<QCborMap> frames;
        for (bool whole = false; !whole;) {
            const QByteArray payload = v2.receivePayload();
            QVERIFY(!payload.isNull());
            frames << QCborValue::fromCbor(payload).toMap();
            whole = reader.feed(payload);
        }
        const proto::Reply streamed = reader.take();
        QVERIFY2(streamed.ok, qPrintable(streamed.error));
        const proto::DataPacket rows = streamed.result.value<proto::DataPacket>();
        QVERIFY(!rows.rows.isEmpty());
        QCOMPARE(streamed.chunks, rows.rows.size());
        QCOMPARE(frames.size(), rows.rows.size() + 2);
        for (const QCborMap &f : std::as_const(frames))
            QCOMPARE(f.value(QStringLiteral("id")).toInteger(), id);
        QCOMPARE(frames.first().value(QStringLiteral("stream")).toMap().value(QStringLiteral("fields")).toArray().size(),
                 rows.fields.size());
        QCOMPARE(frames.last().value(QStringLiteral("end")).toInteger(), rows.rows.size());
        QCOMPARE(frames.last().value(QStringLiteral("args")).toArray(), args);
        verifyServes(v2);

        RawClient v1;
        QVERIFY(v1.connectTo(m_fx->host(), port));
        QCOMPARE(v1.hello(m_fx->login(), m_fx->password(), module, 1), QCborMap({{QStringLiteral("ok"), true}}));
        const qint64 id1 = v1.sendCall(method, args);
        QCOMPARE(v1.receivePayload(),
                 proto::encodeReplyEchoingArgs(QCborValue(id1), QVariant::fromValue(rows), QCborValue(args).toCbor()));
        verifyServes(v1);
    }

    void helloRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QCborValue>("version");
        QTest::addColumn<QString>("error");
        const QString mod = QStringLiteral("Ger02900.rdmParamContabil");
        const QString bad = QStringLiteral("Operador ou senha inválidos.");
        const QCborValue v1(1);
        const QString version = QStringLiteral("Versão de protocolo não suportada: o servidor atende as versões 1 e 2.");
        QTest::newRow("wrong password") << "admin" << false << mod << v1 << bad;
        QTest::newRow("unknown operator") << "ninguem" << true << mod << v1 << bad;
        QTest::newRow("login in other case") << "ADMIN" << true << mod << v1 << bad;
        QTest::newRow("unknown module") << "admin" << true << "Ger02900.rdmOutro" << v1 << "Módulo desconhecido: Ger02900.rdmOutro";
        // A module name sent by the client comes back cut.
        QTest::newRow("unknown module, long name") << "admin" << true << QString(5000, QLatin1Char('m')) << v1
                                                   << QStringLiteral("Módulo desconhecido: ") + QString(200, QLatin1Char('m')) + QChar(0x2026);
        QTest::newRow("other version") << "admin" << true << mod << QCborValue(3) << version;
        QTest::newRow("version 0") << "admin" << true << mod << QCborValue(0) << version;
        // A float is no version, even one that truncates to 1.
        QTest::newRow("version 1.9") << "admin" << true << mod << QCborValue(1.9) << version;
        QTest::newRow("version 1.0 as a float") << "admin" << true << mod << QCborValue(1.0) << version;
        QTest::newRow("version as text") << "admin" << true << mod << QCborValue(QStringLiteral("1")) << version;
    }

    void helloRefused()
    {
        QFETCH(QString, user);
        QFETCH(bool, rightPassword);
        QFETCH(QString, module);
        QFETCH(QCborValue, version);
        QFETCH(QString, error);
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        const QString password = rightPassword ? m_fx->password() : m_fx->password() + QStringLiteral("x");
        const QCborMap r = c.hello(user, password, module, version);
        QCOMPARE(RawClient::ok(r), false);
        QCOMPARE(RawClient::error(r), error);
        // The refusal also ends the connection: a client cannot try a second login on the same
        // one.
        QVERIFY(c.waitClosed());
    }

    // A refused login is logged on one line, with the client's address, the
    // login as the client sent it escaped and cut: a login holding a newline
    // cannot write a line of its own into the log.
    void refusedLoginLoggedOnOneLine_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("logged");
        QTest::newRow("newline forging a line")
            << "x\nctbserver: acesso concedido ao operador \"admin\"" << "x\\nctbserver: acesso concedido ao operador \\\"admin\\\"";
        QTest::newRow("quotes and backslash") << "a\"b\\c" << "a\\\"b\\\\c";
        QTest::newRow("line separator and a control") << QStringLiteral("a\u2028b\u0007c") << "a\\u2028b\\u0007c";
        QTest::newRow("C1 controls (CSI, NEL)") << QStringLiteral("a\u009b2Jb\u0085c") << "a\\u009b2Jb\\u0085c";
        QTest::newRow("long, cut") << QString(300, QLatin1Char('z')) << QString(64, QLatin1Char('z')) + QChar(0x2026);
    }
    void refusedLoginLoggedOnOneLine()
    {
        QFETCH(QString, login);
        QFETCH(QString, logged);
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        const QCborMap r = c.hello(login, QStringLiteral("senha-errada"));
        QCOMPARE(RawClient::ok(r), false);
        const QString line = QStringLiteral("ctb.login: acesso recusado para o operador \"%1\" de 127.0.0.1:").arg(logged);
        QTRY_VERIFY(m_fx->serverStderr().contains(line));
        // Every line opens with the time stamp of the log's pattern: none was
        // started by the login.
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S+ ctbserver "));
        for (const QString &l : m_fx->serverStderr().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));
    }

    void callBeforeHello()
    {
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        const QCborMap r = c.call(QStringLiteral("GetParamCtbl"));
        QCOMPARE(RawClient::ok(r), false);
        QCOMPARE(RawClient::error(r), QStringLiteral("É preciso identificar-se (hello) antes de qualquer chamada."));
        QVERIFY(c.waitClosed());
    }

    // A frame the server must refuse: an error reply, the connection closed,
    // and a client logged in beforehand still served.
    void badFrame_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("errorStart");
        QByteArray deep;
        for (int i = 0; i < 40; ++i)
            deep += char(0x81); // array of one item, 40 deep
        // The integer 0 fills the innermost array, which makes the 41 bytes complete, well-formed
        // CBOR.
        deep += char(0x00);
        QByteArray oversized(4, '\0');
        // Only the four length bytes are sent, 00 01 00 01 for 65537, with no payload after them.
        // The server has to refuse on the announced length alone; if it waited for the body, no
        // reply would come.
        qToBigEndian(quint32(65537), oversized.data());
        // Builds a frame as the wire carries it: a four-byte big-endian length that counts the
        // payload only, then the payload. The 41 bytes of the deep array get the prefix 00 00 00
        // 29.
        const auto framed = [](const QByteArray &payload) {
            QByteArray len(4, '\0');
            qToBigEndian(quint32(payload.size()), len.data());
            return len + payload;
        };
        // The empty text tells badFrame() to skip the check on how the error starts and to ask
        // only that there is one.
        QTest::newRow("oversized") << oversized << QString();
        QTest::newRow("too deep") << framed(deep) << "Mensagem inválida";
        // The length is given because the last byte is zero, where a plain C string would end. A
        // CBOR item cannot begin with 0xff, the code that ends an open-ended one.
        QTest::newRow("not cbor") << framed(QByteArray("\xff\xfe\x00", 3)) << "Mensagem inválida";
        QTest::newRow("not a map") << framed(QCborValue(QStringLiteral("olá")).toCbor()) << "Mensagem inválida";
    }

    void badFrame()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, errorStart);
        // Logged in before the bad bytes go out, to show that an existing session survives them;
        // the client opened at the end shows that new logins still work.
        auto other = client();
        QVERIFY(other);
        auto c = client();
        QVERIFY(c);
        c->sendRaw(bytes);
        const QCborMap r = c->receive().toMap();
        QCOMPARE(RawClient::ok(r), false);
        QVERIFY(!RawClient::error(r).isEmpty());
        if (!errorStart.isEmpty())
            QVERIFY2(RawClient::error(r).startsWith(errorStart), qPrintable(RawClient::error(r)));
        QVERIFY(c->waitClosed());
        verifyServes(*other);
        auto fresh = client();
        QVERIFY(fresh);
        verifyServes(*fresh);
    }

    // A client stuck in the middle of a frame holds up nobody.
    void halfFrameBlocksNobody()
    {
        RawClient stuck;
        QVERIFY(stuck.connectTo(m_fx->host(), m_fx->port()));
        // Two of the four length bytes, so the server cannot yet know the frame's size. The
        // connection stays open until the test returns, which keeps it pending while the other
        // client logs in and calls.
        stuck.sendRaw(QByteArray("\x00\x00", 2));
        auto c = client();
        QVERIFY(c);
        verifyServes(*c);
    }

    void badCallKeepsConnection_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown method") << "GetNada" << QCborArray() << "Método desconhecido: GetNada";
        QTest::newRow("method of the other module") << "getFilialDestino" << QCborArray({QStringLiteral("0001")})
                                                   << "Método desconhecido: getFilialDestino";
        QTest::newRow("too many arguments") << "GetParamCtbl" << QCborArray({QStringLiteral("x")})
                                            << "Argumentos inválidos para GetParamCtbl: esperados 0, recebidos 1.";
        QTest::newRow("missing delta") << "SetParamCtbl" << QCborArray()
                                       << "Argumentos inválidos para SetParamCtbl: esperados 1, recebidos 0.";
        // One argument is the right count, so this row gets past the count check and fails on the
        // type. The message numbers arguments from 1.
        QTest::newRow("text for a delta") << "SetParamCtbl" << QCborArray({QStringLiteral("x")})
                                          << "Argumentos inválidos para SetParamCtbl: o argumento 1 deve ser um delta de alterações.";
    }

    void badCallKeepsConnection()
    {
        QFETCH(QString, method);
        QFETCH(QCborArray, args);
        QFETCH(QString, error);
        auto c = client();
        QVERIFY(c);
        const QCborMap r = c->call(method, args);
        QCOMPARE(RawClient::ok(r), false);
        QCOMPARE(RawClient::error(r), error);
        // Each row has a new connection, so this is its first call and id 1 is expected back. A
        // missing id would read as 0 and fail.
        QCOMPARE(r.value(QStringLiteral("id")).toInteger(), 1);
        verifyServes(*c);
    }

    // A failure reply is {"id":ID,"ok":false,"error":TEXT} and nothing else; a
    // call's id comes back as it came (integer or text), and replies to
    // anything but a call carry none.
    void errorReplyShape_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QCborMap>("message");
        QTest::addColumn<QCborMap>("reply");
        // A well-formed call to a method that does not exist: it fails whatever the id, so the
        // rows can vary the id alone.
        const auto call = [](const QCborValue &id) {
            return QCborMap({{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("id"), id},
                             {QStringLiteral("method"), QStringLiteral("GetNada")}, {QStringLiteral("args"), QCborArray()}});
        };
        // In this key order.
        const auto failure = [](const QString &error, const QCborValue &id = QCborValue(QCborSimpleType::Undefined)) {
            // Undefined stands for "no id key". Null would not do as the marker, being itself a
            // value that one of the rows sends as an id.
            QCborMap m;
            if (!id.isUndefined())
                m.insert(QStringLiteral("id"), id);
            m.insert(QStringLiteral("ok"), false);
            m.insert(QStringLiteral("error"), error);
            return m;
        };
        const QString unknown = QStringLiteral("Método desconhecido: GetNada");
        const QString noId = QStringLiteral("Chamada inválida: \"id\" deve ser um inteiro ou texto.");
        QTest::newRow("call, integer id") << true << call(7) << failure(unknown, 7);
        QTest::newRow("call without id") << true
                                         << QCborMap({{QStringLiteral("op"), QStringLiteral("call")},
                                                      {QStringLiteral("method"), QStringLiteral("GetParamCtbl")},
                                                      {QStringLiteral("args"), QCborArray()}})
                                         << failure(noId);
        QTest::newRow("call, null id") << true << call(QCborValue(nullptr)) << failure(noId);
        QTest::newRow("call, float id") << true << call(1.5) << failure(noId);
        // Text the client sent is quoted back cut to 200 characters.
        const QString longName(5000, QLatin1Char('x'));
        const QString cut = QString(200, QLatin1Char('x')) + QChar(0x2026);
        QCborMap longCall = call(8);
        // Replaces the method name that call() put in, since inserting an existing key overwrites
        // its value.
        longCall.insert(QStringLiteral("method"), longName);
        QTest::newRow("call, long method name") << true << longCall << failure(QStringLiteral("Método desconhecido: ") + cut, 8);
        QTest::newRow("unknown operation, long name") << true << QCborMap({{QStringLiteral("op"), longName}})
                                                      << failure(QStringLiteral("Operação desconhecida: ") + cut);
        QTest::newRow("call, text id") << true << call(QStringLiteral("pedido-1")) << failure(unknown, QStringLiteral("pedido-1"));
        // The message carries id 7 but the expected reply has none: before login the server
        // answers about the connection, not about the call.
        QTest::newRow("call before hello") << false << call(7)
                                           << failure(QStringLiteral("É preciso identificar-se (hello) antes de qualquer chamada."));
        QTest::newRow("hello refused") << false
                                       << QCborMap({{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1},
                                                    {QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil")},
                                                    {QStringLiteral("user"), QStringLiteral("admin")},
                                                    {QStringLiteral("password"), QStringLiteral("errada")}})
                                       << failure(QStringLiteral("Operador ou senha inválidos."));
        QTest::newRow("unknown operation") << true << QCborMap({{QStringLiteral("op"), QStringLiteral("ping")}})
                                           << failure(QStringLiteral("Operação desconhecida: ping"));
        // Leaves out module, user and password, yet the expected error is about the connection
        // being already identified, not about the missing fields.
        QTest::newRow("second hello") << true
                                      << QCborMap({{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}})
                                      << failure(QStringLiteral("A conexão já está identificada."));
    }

    void errorReplyShape()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QCborMap, message);
        QFETCH(QCborMap, reply);
        std::unique_ptr<RawClient> c;
        if (loggedIn) {
            c = client();
            QVERIFY(c);
        } else {
            // Connected but with no hello sent, for the rows that test what happens before login.
            c = std::make_unique<RawClient>();
            QVERIFY(c->connectTo(m_fx->host(), m_fx->port()));
        }
        // Sends the map as the row built it instead of using call(), so that a missing or odd id
        // reaches the server unchanged.
        c->send(message);
        QCOMPARE(c->receive().toMap(), reply);
    }

    void undecodableArgumentKeepsConnection()
    {
        auto c = client();
        QVERIFY(c);
        // A map is valid CBOR and the count of one is right, but its content is not a delta. The
        // session must outlive that failure as well.
        const QCborMap r = c->call(QStringLiteral("SetParamCtbl"), QCborArray({QCborMap({{QStringLiteral("x"), 1}})}));
        QCOMPARE(RawClient::ok(r), false);
        // Only the start is compared, which leaves the server free to word the detail after it.
        QVERIFY2(RawClient::error(r).startsWith(QStringLiteral("Argumentos inválidos para SetParamCtbl")),
                 qPrintable(RawClient::error(r)));
        verifyServes(*c);
    }

    // Calls sent back to back, their replies read only after the last one:
    // each reply ends with its own call's arguments byte for byte (the
    // server writes them from that request's bytes, which the requests after
    // it must not replace while they are being sent).
    void echoedArgumentsWhileClientReadsLate()
    {
        auto c = client();
        QVERIFY(c);
        constexpr int kCalls = 12;
        QList<qint64> ids;
        QList<QByteArray> sent;
        for (int i = 0; i < kCalls; ++i) {
            // No company has such a code: each answers no rows.
            const QCborArray args{QString(50000, QChar(u'a' + i))};
            ids << c->sendCall(QStringLiteral("GetParamEmpresa"), args);
            sent << QCborValue(args).toCbor();
        }
        for (int i = 0; i < kCalls; ++i) {
            const QByteArray payload = c->receivePayload();
            const QCborMap r = QCborValue::fromCbor(payload).toMap();
            QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
            QCOMPARE(r.value(QStringLiteral("id")).toInteger(), ids.at(i));
            QVERIFY(payload.endsWith(sent.at(i)));
        }
        verifyServes(*c);
    }

    void secondModuleAcceptsLogin()
    {
        auto c = client(QStringLiteral("Ger02901.rdmContaAutomatica"));
        QVERIFY(c);
        const QCborMap r = c->call(QStringLiteral("GetParamCtbl"));
        // The method that serves the default module is unknown here, which shows that calls are
        // looked up in the module named at login.
        QCOMPARE(RawClient::error(r), QStringLiteral("Método desconhecido: GetParamCtbl"));
    }
};

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_server_protocol.moc"
