// The worklist ("Pendências de Parametrização") and the change history
// ("Histórico de Alterações") at the benchmark database's size, offscreen,
// against a served database (scripts/bench.sh makes it: the bench seed with
// one product account, one supplier's and one customer's account emptied, so
// that some 140,000 records are pending). Every figure is a ratio measured
// side by side in this run:
//   - the worklist's filter typed one key at a time and cleared, over every
//     pending row against the same window over 1 in 100 of them, and against
//     the list of before (a tree of widgets rebuilt on every key, kept here as
//     it was);
//   - the memory the window holds with the rows (bytes allocated) in a fresh process,
//     against the list of before in a process of its own;
//   - the history of a record with many changes opened, against the same of
//     a record with a hundredth of them, and against the read alone.
//   bench_worklist --port P --password-file F --database FILE [--changes N]
//   bench_worklist --memory ours|before --port P --password-file F --database FILE

#include "netshell/testshell.h"
#include "benchutil.h"
#include "offscreen.h"

#include "Cli_ger02903/Cli_ger02903.h"
#include "Cli_ger02904/Cli_ger02904.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dialogs.h"
#include "kit/masks.h"
#include "kit/netconnection.h"
#include "kit/newdbgrid.h"
#include "kit/searchmodel.h"
#include "protocol/catalogue.h"
#include "protocol/modules.h"
#include "protocol/pendencias.h"
#include "server/pendencias.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

namespace pd = proto::pendencias;

const QString kTyped = QStringLiteral("benchmark 0012");

// The worklist with its rows given by the bench.
class Worklist : public TfrmPendencias {
public:
    using TfrmPendencias::showRows;
};

// The list of before, as it was: every key cleared the tree and built a
// widget item per row kept, matching each cell through its search key.
class Before : public QWidget {
public:
    QLineEdit *filter = new QLineEdit(this);
    QTreeWidget *tree = new QTreeWidget(this);
    QLabel *total = new QLabel(this);
    proto::DataPacket rows;

    Before()
    {
        auto *l = new QVBoxLayout(this);
        l->addWidget(filter);
        l->addWidget(tree, 1);
        l->addWidget(total);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setUniformRowHeights(true);
        tree->setAlternatingRowColors(true);
        tree->setHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Situação"), QStringLiteral("Campos")});
        QObject::connect(filter, &QLineEdit::textChanged, this, [this] { fill(); });
    }

    QStringList shownCells(int row) const
    {
        const proto::Row &r = rows.rows.at(row);
        QStringList cells;
        for (int c : pd::shownColumns()) {
            QString text = r.value(c).toString();
            if (c == pd::Code) {
                bool number = false;
                const int type = r.value(pd::Picture).toString().toInt(&number);
                text = kit::applyMask(text, number ? kit::DBPict(type) : kit::PictPess(r.value(pd::Picture).toString()));
            }
            cells << text;
        }
        return cells;
    }
    bool matches(const QString &area, const QStringList &cells, const QString &text) const
    {
        if (kit::matchText(area, text, false) != kit::TextMatch::None)
            return true;
        const QList<int> shown = pd::shownColumns();
        for (int i = 0; i < cells.size(); ++i)
            if (kit::matchText(cells.at(i), text, shown.at(i) == pd::Code) != kit::TextMatch::None)
                return true;
        return false;
    }
    void fill()
    {
        static const int kTreeColumns[] = {pd::Code, pd::Name, pd::Reason, pd::Missing};
        const QString text = filter->text().trimmed();
        tree->clear();
        QTreeWidgetItem *group = nullptr;
        QString groupTitle;
        int inGroup = 0, shown = 0;
        const auto closeGroup = [&] {
            if (group)
                group->setText(0, QStringLiteral("%1 (%2)").arg(groupTitle).arg(inGroup));
        };
        const QList<int> shownColumns = pd::shownColumns();
        for (int i = 0; i < rows.rows.size(); ++i) {
            const QStringList cells = shownCells(i);
            const QString area = pd::areaTitle(rows.rows.at(i));
            if (!text.isEmpty() && !matches(area, cells, text))
                continue;
            if (!group || area != groupTitle) {
                closeGroup();
                group = new QTreeWidgetItem(tree);
                group->setFirstColumnSpanned(true);
                group->setExpanded(true);
                groupTitle = area;
                inGroup = 0;
            }
            auto *item = new QTreeWidgetItem(group);
            for (int c = 0; c < 4; ++c)
                item->setText(c, cells.at(int(shownColumns.indexOf(kTreeColumns[c]))));
            ++inGroup;
            ++shown;
        }
        closeGroup();
        total->setText(QStringLiteral("%1 de %2 pendência(s)").arg(shown).arg(rows.rows.size()));
    }
};

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    QCoreApplication::processEvents(); // the layout and paint the work caused
    return double(t.nsecsElapsed()) / 1e6;
}

struct Keystrokes {
    QList<double> ms; // one per key typed, then one for clearing the text
    double first() const { return ms.value(0); }
    double narrowing() const
    {
        QList<double> v = ms.mid(1, ms.size() - 2);
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(v.size() / 2);
    }
    double worst() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end() - 1); }
    double cleared() const { return ms.value(ms.size() - 1); }
};

// kTyped into the filter one key at a time, then the text cleared at once
// (the edit's clear button does the same).
Keystrokes type(QLineEdit *filter)
{
    Keystrokes k;
    filter->setFocus();
    QCoreApplication::processEvents();
    for (const QChar c : kTyped)
        k.ms << elapsedMs([&] { QTest::keyClicks(filter, QString(c)); });
    k.ms << elapsedMs([&] { filter->clear(); });
    return k;
}

QString ratio(double a, double b) { return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-"); }

// Memory held by the program's allocations (glibc's count of bytes in use,
// small blocks and mapped ones): what the list keeps, whatever the allocator
// reuses of memory freed before.
qint64 heapKb()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64((m.uordblks + m.hblkhd) / 1024);
}

struct Session {
    TestShell shell;
    kit::ScriptedDialogs dialogs;
    QWidget main;
    Session(const QCommandLineParser &p)
    {
        QFile f(p.value(QStringLiteral("password-file")));
        if (!f.open(QIODevice::ReadOnly))
            die(QStringLiteral("arquivo de senha ilegível: %1").arg(f.fileName()));
        shell.port = p.value(QStringLiteral("port")).toInt();
        shell.login = QStringLiteral("admin");
        shell.password = QString::fromUtf8(f.readLine()).trimmed();
        shell.main = &main;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lookups"));
        db.setDatabaseName(p.value(QStringLiteral("database")));
        if (!db.open())
            die(db.lastError().text());
        shell.lookupConnection = db.connectionName();
        kit::setDialogs(&dialogs);
    }
    ~Session() { kit::setDialogs(nullptr); }
};

// The rows of the served database's worklist, read as the window reads them.
proto::DataPacket pendingRows()
{
    kit::TNetConnection net;
    net.ServerName = proto::kModuleParamContabil;
    net.SetHost(kit::WebURL());
    net.SetPort(kit::WebPort());
    net.setConnected(true);
    QVariantList args{QString()};
    return kit::CheckResultServ(net.call(QStringLiteral("GetPendencias"), args)).value<proto::DataPacket>();
}

// The memory a list holds for the served worklist, in a fresh process: from
// before it is shown to its rows shown (the packet it keeps included, the
// read's own buffers freed).
int memory(const QCommandLineParser &p, const QString &which)
{
    Session s(p);
    const auto held = [](const std::function<void()> &work) {
        QCoreApplication::processEvents();
        const qint64 before = heapKb();
        work();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::printf("%lld\n", heapKb() - before);
    };
    if (which == QLatin1String("ours")) {
        Worklist w; // the first show reads the rows, as the menu's opening does
        w.resize(900, 560);
        held([&] { w.show(); });
    } else {
        Before w;
        w.resize(900, 560);
        w.show();
        held([&] {
            w.rows = pendingRows();
            w.fill();
        });
    }
    return 0;
}

qint64 memoryOf(const QStringList &args, const QString &which)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--memory"), which} + args);
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        die(QStringLiteral("a medida de memória (%1) falhou: %2").arg(which, QString::fromLocal8Bit(child.readAllStandardError())));
    return child.readAllStandardOutput().trimmed().toLongLong();
}

void worklistFigures(const QCommandLineParser &p, const QStringList &childArgs)
{
    Worklist w;
    w.resize(900, 560);
    const double openMs = elapsedMs([&] {
        w.initialize();
        w.show();
    });
    const proto::DataPacket all = w.rows();
    const qsizetype n = all.rows.size();
    // The opening's parts: the read alone, and the list built of rows read.
    const double readMs = elapsedMs([] { pendingRows(); });
    const double buildMs = elapsedMs([&] { w.showRows(all); });
    const Keystrokes large = type(w.edtFiltro);

    proto::DataPacket hundredth{all.fields, {}};
    for (qsizetype i = 0; i < n; i += 100)
        hundredth.rows << all.rows.at(i);
    w.showRows(hundredth);
    QCoreApplication::processEvents();
    const Keystrokes small = type(w.edtFiltro);
    w.showRows(all);
    w.hide();

    Before b;
    b.rows = all;
    b.resize(900, 560);
    b.show();
    const double beforeOpenMs = elapsedMs([&] { b.fill(); });
    const Keystrokes old = type(b.filter);
    b.hide();

    std::printf("pendências: %lld linhas, \"%s\" digitado uma tecla por vez e apagado: primeira tecla %.1f ms,"
                " seguintes (mediana) %.1f ms, a pior %.1f ms, apagar %.1f ms\n",
                qlonglong(n), qPrintable(kTyped), large.first(), large.narrowing(), large.worst(), large.cleared());
    std::printf("pendências: a mesma janela com %lld linhas (1 em 100): %.1f / %.1f / %.1f / %.1f ms;"
                " razão %s / %s / %s / %s (linear: 100)\n",
                qlonglong(hundredth.rows.size()), small.first(), small.narrowing(), small.worst(), small.cleared(),
                qPrintable(ratio(large.first(), small.first())), qPrintable(ratio(large.narrowing(), small.narrowing())),
                qPrintable(ratio(large.worst(), small.worst())), qPrintable(ratio(large.cleared(), small.cleared())));
    std::printf("pendências: a lista de antes (árvore de itens refeita a cada tecla), %lld linhas: %.1f / %.1f / %.1f / %.1f ms;"
                " razão nossa / antes %s / %s / %s / %s (meta: a pior tecla ≤ 50 ms)\n",
                qlonglong(n), old.first(), old.narrowing(), old.worst(), old.cleared(),
                qPrintable(ratio(large.first(), old.first())), qPrintable(ratio(large.narrowing(), old.narrowing())),
                qPrintable(ratio(large.worst(), old.worst())), qPrintable(ratio(large.cleared(), old.cleared())));
    std::printf("pendências: abrir a janela %.1f ms (só a leitura %.1f ms, só montar a lista %.1f ms); montar a lista de antes"
                " %.1f ms, razão montar nossa / antes %s\n",
                openMs, readMs, buildMs, beforeOpenMs, qPrintable(ratio(buildMs, beforeOpenMs)));
    const qint64 ours = memoryOf(childArgs, QStringLiteral("ours")), before = memoryOf(childArgs, QStringLiteral("before"));
    std::printf("pendências: memória que a lista guarda com as %lld linhas (bytes alocados, processo novo, o pacote incluído): %lld KiB; a lista de antes %lld KiB;"
                " razão %s\n",
                qlonglong(n), qlonglong(ours), qlonglong(before), qPrintable(ratio(double(ours), double(before))));
    Q_UNUSED(p);
}

// --- the worklist's read on the server ---

// The worklist's queries as the server had them before: every chart check a
// correlated subquery per row and field, and the constant branch column
// first in the ORDER BY. Made from today's texts, so that only the shape
// differs.
QString beforeShape(QString sql)
{
    static const QRegularExpression missing(QStringLiteral(R"(TRIM\(([\w.]+)\) NOT IN \(SELECT CDCONTCTBL FROM CONTCTBL\))"));
    static const QRegularExpression upper(
        QStringLiteral(R"(TRIM\(([\w.]+)\) IN \(SELECT CDCONTCTBL FROM CONTCTBL WHERE CDNVCONTCTBL <> '(\d+)'\))"));
    static const QRegularExpression history(QStringLiteral(R"(TRIM\(([\w.]+)\) NOT IN \(SELECT CDHISTPADR FROM HISTPADR\))"));
    sql.replace(missing, QStringLiteral("NOT EXISTS (SELECT 1 FROM CONTCTBL C WHERE C.CDCONTCTBL = TRIM(\\1))"));
    sql.replace(upper, QStringLiteral("EXISTS (SELECT 1 FROM CONTCTBL C WHERE C.CDCONTCTBL = TRIM(\\1) AND C.CDNVCONTCTBL <> '\\2')"));
    sql.replace(history, QStringLiteral("NOT EXISTS (SELECT 1 FROM HISTPADR H WHERE H.CDHISTPADR = TRIM(\\1))"));
    sql.replace(QStringLiteral(" ORDER BY 4, 8, "), QStringLiteral(" ORDER BY 3, 4, 8, "));
    return sql;
}

// Every query of the worklist (general tables) run on the bench database: the
// rows counted as the engine makes them (each query under a COUNT, its
// ORDER BY kept by the LIMIT), or read and folded into a digest of every
// cell in order (the same rows in the same order).
QSqlQuery run(QSqlDatabase &db, const srv::pendencias::AreaQuery &a, bool counted)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(counted ? QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT -1)").arg(a.sql) : a.sql))
        die(q.lastError().text());
    for (const QVariant &v : a.values)
        q.addBindValue(v);
    if (!q.exec())
        die(q.lastError().text());
    return q;
}

qint64 countAll(QSqlDatabase &db, const QList<srv::pendencias::AreaQuery> &queries)
{
    qint64 rows = 0;
    for (const srv::pendencias::AreaQuery &a : queries) {
        QSqlQuery q = run(db, a, true);
        rows += q.next() ? q.value(0).toLongLong() : 0;
    }
    return rows;
}

QByteArray digestOf(QSqlDatabase &db, const QList<srv::pendencias::AreaQuery> &queries)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const srv::pendencias::AreaQuery &a : queries)
        for (QSqlQuery q = run(db, a, false); q.next();)
            for (int c = 0; c < 9; ++c)
                hash.addData(q.value(c).toString().toUtf8().append('\x1f'));
    return hash.result();
}

void readFigures()
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("lookups"));
    const QList<srv::pendencias::AreaQuery> now = srv::pendencias::queries(QString());
    QList<srv::pendencias::AreaQuery> before = now;
    for (srv::pendencias::AreaQuery &q : before)
        q.sql = beforeShape(q.sql);
    if (digestOf(db, now) != digestOf(db, before))
        die(QStringLiteral("as consultas de antes e as de agora não dão as mesmas linhas"));
    QList<double> ours, theirs;
    qint64 rows = 0;
    for (int i = 0; i < 3; ++i) { // alternated, so both meet the same load
        ours << elapsedMs([&] { rows = countAll(db, now); });
        theirs << elapsedMs([&] { countAll(db, before); });
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("pendências: as consultas de GetPendencias no banco (%lld linhas, as mesmas nas duas formas, mediana de 3):"
                " %.1f ms; na forma de antes (subconsulta correlacionada por campo, ORDER BY com a filial constante) %.1f ms;"
                " razão %s\n",
                qlonglong(rows), ours.at(1), theirs.at(1), qPrintable(ratio(ours.at(1), theirs.at(1))));
}

// --- the change history ---

// A supplier's account changed once through the server (an audit row as a
// save writes it), then that row copied until the supplier has `changes`.
QVariantMap historyOf(kit::TNetConnection &net, QSqlDatabase &db, int supplierRow, int changes)
{
    const proto::DataPacket p = kit::CheckResultServ(net.call(QStringLiteral("GetFornecedor"))).value<proto::DataPacket>();
    const int key = p.indexOf(QStringLiteral("NRINSJURFORN")), account = p.indexOf(QStringLiteral("CDCONTCTBL"));
    const proto::Row old = p.rows.at(supplierRow);
    proto::Row now = old;
    now[account] = old.value(account).toString() == QLatin1String("211010001") ? QStringLiteral("211010002")
                                                                                : QStringLiteral("211010001");
    QVariantList args{QVariant::fromValue(proto::Delta{p.fields, {{proto::RowStatus::Modified, old, now}}})};
    kit::CheckResultServ(net.call(QStringLiteral("SetFornecedor"), args));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                               " INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT, DSVALNOV,"
                               " NRCHAVEBUSCA) SELECT A.DTHORA, A.CDOPERADOR, A.NMTABELA, A.IDOPERACAO, A.DSCHAVE, A.DSVALANT,"
                               " A.DSVALNOV, A.NRCHAVEBUSCA FROM n, CTBAUDITORIA A WHERE A.NRAUDITORIA = (SELECT MAX(NRAUDITORIA)"
                               " FROM CTBAUDITORIA)")
                    .arg(changes - 1)))
        die(q.lastError().text());
    return {{QStringLiteral("key"), old.value(key)}};
}

HistoricoRegistro recordOf(const QString &supplier)
{
    HistoricoRegistro r;
    r.dataset = QStringLiteral("cdsFornecedor");
    r.key.fields << proto::FieldDesc{QStringLiteral("NRINSJURFORN"), proto::FieldType::String, 14};
    r.key.rows << proto::Row{supplier};
    r.caption = QStringLiteral("Fornecedor: ") + supplier;
    return r;
}

struct Opened {
    double ms = 0;
    int rows = 0;
};

Opened openHistory(kit::TNetConnection &net, const QString &supplier)
{
    Opened o;
    o.ms = elapsedMs([&] {
        TfrmHistAlteracoes w(net, recordOf(supplier));
        w.initialize();
        w.show();
        QCoreApplication::processEvents();
        o.rows = w.cdsHistorico->recordCount();
        // To the last change and back, as a person reads a long history.
        w.dbgHistorico->setFocus();
        QTest::keyClick(w.dbgHistorico, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w.dbgHistorico, Qt::Key_Home, Qt::ControlModifier);
    });
    return o;
}

double readHistory(kit::TNetConnection &net, const QString &supplier)
{
    return elapsedMs([&] {
        kit::ClientDataSet ds;
        for (const proto::catalogue::FieldSpec &f : proto::catalogue::find(QStringLiteral("cdsHistorico"))->fields)
            ds.addField({f.name, f.type, f.size});
        QVariantList args{QStringLiteral("cdsFornecedor"), QVariant::fromValue(recordOf(supplier).key)};
        net.LoadDataSet(ds, QStringLiteral("GetHistorico"), args);
    });
}

double median3(const std::function<double()> &f)
{
    double v[] = {f(), f(), f()};
    std::sort(std::begin(v), std::end(v));
    return v[1];
}

void historyFigures(const QCommandLineParser &p)
{
    const int changes = p.isSet(QStringLiteral("changes")) ? p.value(QStringLiteral("changes")).toInt() : 20000;
    kit::TNetConnection net;
    net.ServerName = proto::kModuleParamContabil;
    net.SetHost(kit::WebURL());
    net.SetPort(kit::WebPort());
    net.setConnected(true);
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("lookups"));
    const QString many = historyOf(net, db, 10, changes).value(QStringLiteral("key")).toString();
    const QString few = historyOf(net, db, 11, changes / 100).value(QStringLiteral("key")).toString();
    Opened large, small;
    const double openLarge = median3([&] { return (large = openHistory(net, many)).ms; });
    const double openSmall = median3([&] { return (small = openHistory(net, few)).ms; });
    const double readLarge = median3([&] { return readHistory(net, many); });
    std::printf("histórico: um fornecedor com %d alterações, abrir a janela, ir ao fim e voltar (mediana de 3): %.1f ms;"
                " com %d: %.1f ms, razão %s (linear: 100); só a leitura (GetHistorico num conjunto de dados): %.1f ms,"
                " razão janela / leitura %s\n",
                large.rows, openLarge, small.rows, openSmall, qPrintable(ratio(openLarge, openSmall)), readLarge,
                qPrintable(ratio(openLarge, readLarge)));
}

} // namespace

int main(int argc, char **argv)
{
    benchOffscreen();
    QApplication app(argc, argv);
    QCommandLineParser p;
    for (const char *o : {"port", "password-file", "database", "changes", "memory"})
        p.addOption(QCommandLineOption(QString::fromLatin1(o), QString(), QStringLiteral("valor")));
    p.process(app);
    if (!p.isSet(QStringLiteral("port")) || !p.isSet(QStringLiteral("password-file")) || !p.isSet(QStringLiteral("database")))
        die(QStringLiteral("uso: bench_worklist --port P --password-file F --database ARQUIVO [--changes N]"));
    const QStringList childArgs{QStringLiteral("--port"), p.value(QStringLiteral("port")), QStringLiteral("--password-file"),
                                p.value(QStringLiteral("password-file")), QStringLiteral("--database"),
                                p.value(QStringLiteral("database"))};
    if (p.isSet(QStringLiteral("memory")))
        return memory(p, p.value(QStringLiteral("memory")));
    try {
        Session s(p);
        worklistFigures(p, childArgs);
        readFigures();
        historyFigures(p);
        if (!s.dialogs.messages().isEmpty())
            die(QStringLiteral("mensagens inesperadas: %1").arg(s.dialogs.messages().join(QStringLiteral(" | "))));
    } catch (const std::exception &e) {
        die(QString::fromUtf8(e.what()));
    } catch (...) {
        die(QStringLiteral("falha sem texto"));
    }
    return 0;
}
