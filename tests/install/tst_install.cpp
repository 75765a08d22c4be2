// `cmake --install` into a temporary prefix: every file in its place, RUNPATHs
// relative to the programs ($ORIGIN) so the tree runs after being moved, the
// installed ctbserver makes a database and serves a real login, the installed
// shell answers --version and --help without a display and its module loads.

#include "server/rawclient.h"
#include "support/serverfixture.h"

#include <QLibrary>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("did not finish: ") + p.errorString();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// The RUNPATH (or RPATH) entries of an ELF file, as readelf shows them.
QStringList runPaths(const QString &file)
{
    const Run r = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    static const QRegularExpression re(QStringLiteral("\\((?:RUNPATH|RPATH)\\)\\s+Library r(?:un)?path: \\[([^\\]]*)\\]"));
    QStringList out;
    for (auto it = re.globalMatch(r.out); it.hasNext();)
        out += it.next().captured(1).split(QLatin1Char(':'));
    return out;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_prefix; // where it was installed
    QString m_tree;   // where it was moved to

    QString file(const QString &path) const { return QDir(m_tree).filePath(path); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_prefix = m_dir.filePath(QStringLiteral("prefixo"));
        const Run r = run(qEnvironmentVariable("CTB_CMAKE", QStringLiteral("cmake")),
                          {QStringLiteral("--install"), qEnvironmentVariable("CTB_BUILD_DIR"), QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(r.code == 0, qPrintable(r.out));
    }

    // The unit and the desktop entry name the programs of the prefix installed to.
    void unitAndDesktopEntry()
    {
        QFile unit(QDir(m_prefix).filePath(QStringLiteral("lib/systemd/system/ctbserver.service")));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QString u = QString::fromUtf8(unit.readAll());
        QVERIFY2(u.contains(QStringLiteral("\nExecStart=%1/bin/ctbserver --database ").arg(m_prefix)), qPrintable(u));
        for (const char *line : {"User=ctbserver", "NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes",
                                 "StateDirectory=ctbserver", "ProtectHome=yes", "CapabilityBoundingSet=\n"})
            QVERIFY2(u.contains(QStringLiteral("\n") + QString::fromLatin1(line)), line);
        QVERIFY(!u.contains(QStringLiteral("@CTB_")));
        QFile desktop(QDir(m_prefix).filePath(QStringLiteral("share/applications/ctbshell.desktop")));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString d = QString::fromUtf8(desktop.readAll());
        QVERIFY2(d.contains(QStringLiteral("\nExec=%1/bin/ctbshell\n").arg(m_prefix)), qPrintable(d));
        QVERIFY(d.contains(QStringLiteral("\nIcon=ctbshell\n")));
        if (!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty()) {
            const Run v = run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), QStringLiteral("--man=no"), unit.fileName()});
            // Only what concerns the unit itself: the machine running the test may lack the user.
            const QStringList complaints = v.out.split(QLatin1Char('\n')).filter(QStringLiteral("ctbserver.service:"));
            QVERIFY2(complaints.isEmpty(), qPrintable(v.out));
        }
    }

    // Moved elsewhere, the tree holds every file and finds its libraries
    // relative to itself, never in the build tree.
    void treeRunsFromAnywhere()
    {
        m_tree = m_dir.filePath(QStringLiteral("movido"));
        QVERIFY(QDir().rename(m_prefix, m_tree));
        for (const char *f : {"bin/ctbserver", "bin/ctbshell", "lib/ctb/libctbkit.so", "lib/ctb/libPkg_ger02900.so",
                              "lib/sysusers.d/ctbserver.conf", "share/icons/hicolor/scalable/apps/ctbshell.svg",
                              "share/doc/ctb/server.md", "share/doc/ctb/README.md"})
            QVERIFY2(QFile::exists(file(QString::fromLatin1(f))), f);
        const QString build = qEnvironmentVariable("CTB_BUILD_DIR");
        for (const char *f : {"bin/ctbserver", "bin/ctbshell", "lib/ctb/libctbkit.so", "lib/ctb/libPkg_ger02900.so"})
            for (const QString &p : runPaths(file(QString::fromLatin1(f))))
                QVERIFY2(p.startsWith(QStringLiteral("$ORIGIN")), qPrintable(QStringLiteral("%1: %2").arg(f, p)));
        QCOMPARE(runPaths(file(QStringLiteral("bin/ctbshell"))), QStringList{QStringLiteral("$ORIGIN/../lib/ctb")});
        QCOMPARE(runPaths(file(QStringLiteral("lib/ctb/libPkg_ger02900.so"))), QStringList{QStringLiteral("$ORIGIN")});
        for (const char *f : {"bin/ctbshell", "lib/ctb/libPkg_ger02900.so"}) {
            const Run ldd = run(QStringLiteral("ldd"), {file(QString::fromLatin1(f))});
            QVERIFY2(!ldd.out.contains(QStringLiteral("not found")) && !ldd.out.contains(build), qPrintable(ldd.out));
            static const QRegularExpression kit(QStringLiteral("libctbkit\\.so => (\\S+)"));
            QCOMPARE(QFileInfo(kit.match(ldd.out).captured(1)).canonicalFilePath(),
                     QFileInfo(file(QStringLiteral("lib/ctb/libctbkit.so"))).canonicalFilePath());
        }
        // The module as the shell loads it, with its entry points.
        QLibrary module(file(QStringLiteral("lib/ctb/libPkg_ger02900.so")));
        QVERIFY2(module.load(), qPrintable(module.errorString()));
        for (const char *entry : {"CriaDadosCTB", "IniProc", "CriaContaAutomatica"})
            QVERIFY2(module.resolve(entry), entry);
    }

    // The installed server makes a database and a real login succeeds on it.
    void installedServerServes()
    {
        QVERIFY(!m_tree.isEmpty());
        qputenv("CTB_BIN_DIR", QFile::encodeName(file(QStringLiteral("bin"))));
        QCOMPARE(ServerFixture::binary(), file(QStringLiteral("bin/ctbserver")));
        const Run version = run(ServerFixture::binary(), {QStringLiteral("--version")});
        QVERIFY2(version.code == 0 && version.out.startsWith(QStringLiteral("ctbserver: versão ")), qPrintable(version.out));
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        RawClient c;
        QVERIFY(c.connectTo(fx.host(), fx.port()));
        const QCborMap reply = c.hello(fx.login(), fx.password());
        QVERIFY2(RawClient::ok(reply), qPrintable(RawClient::error(reply)));
    }

    // The installed shell answers in the terminal without a display.
    void installedShellWithoutDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::newRow("version") << "--version" << "ctbshell: versão ";
        QTest::newRow("help") << "--help" << "Uso: ctbshell";
    }
    void installedShellWithoutDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        QVERIFY(!m_tree.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH"})
            env.remove(QLatin1String(v));
        const Run r = run(file(QStringLiteral("bin/ctbshell")), {option}, env);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(text), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
