// The worklist "Pendências de Parametrização" as an accountant uses it before
// the month's postings: opened from the shell's menu against a real server on
// the demo database, the groups and their counts, a branch, the filter, Ctrl+C,
// the CSV export, and a double click that shows the record in the editor (or
// says why it cannot while the editor is editing).

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "Cli_ger02903/Cli_ger02903.h"
#include "Cli_ger02903/pendenciasmodel.h"
#include "Cli_ger02903/usoconta.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/consiste.h"
#include "kit/errors.h"
#include "kit/newdbgrid.h"
#include "kit/notices.h"
#include "kit/savefile.h"
#include "kit/searchmodel.h"
#include "protocol/pendencias.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <unistd.h>

namespace {

const QString kEditing = QStringLiteral("O editor está em edição: confirme ou cancele a alteração antes de ir para outro registro.");

} // namespace

class TestPendencias : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmPendencias *w = nullptr;

    // The groups' titles as the list shows them.
    QStringList groups(TfrmPendencias *in = nullptr) const
    {
        const QAbstractItemModel *m = (in ? in : w)->trvPendencias->model();
        QStringList out;
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }

    // What a row of the list shows in column c.
    static QString text(const QModelIndex &row, int c) { return row.siblingAtColumn(c).data().toString(); }

    // The record row whose group starts with area and whose code column shows code.
    QPersistentModelIndex item(const QString &area, const QString &code, TfrmPendencias *in = nullptr) const
    {
        const QAbstractItemModel *m = (in ? in : w)->trvPendencias->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            const QModelIndex g = m->index(i, 0);
            if (!g.data().toString().startsWith(area + QStringLiteral(" (")))
                continue;
            for (int j = 0; j < m->rowCount(g); ++j)
                if (m->index(j, 0, g).data().toString() == code)
                    return m->index(j, 0, g);
        }
        return {};
    }

    // The list (of the worklist or of "Onde é usada") showing a row.
    static QTreeView *viewOf(const QModelIndex &it)
    {
        for (QWidget *top : QApplication::allWidgets())
            if (auto *v = qobject_cast<QTreeView *>(top); v && v->model() == it.model())
                return v;
        return nullptr;
    }

    void doubleClick(const QModelIndex &it)
    {
        QTreeView *tree = viewOf(it);
        QVERIFY(tree);
        tree->scrollTo(it);
        const QRect r = tree->visualRect(it);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }

    void filter(const QString &text)
    {
        w->edtFiltro->clear();
        QTest::keyClicks(w->edtFiltro, text);
    }

    QString stored(const QString &sql) { return fx->stored(sql).toString(); }

    // The supplier without an account, as its code shows (through the CPF picture).
    QString supplierCode()
    {
        QString code = stored(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"));
        return code.insert(9, u'-').insert(6, u'.').insert(3, u'.');
    }

    // What `ctbserver --report pendencias` writes on its standard output.
    QByteArray report() const
    {
        QProcess p;
        p.start(ServerFixture::binary(), {QStringLiteral("--database"), fx->server.databaseUrl(), QStringLiteral("--report"),
                                          QStringLiteral("pendencias")});
        if (!p.waitForFinished(60000))
            return {};
        return p.readAllStandardOutput();
    }

    QByteArray exported()
    {
        const QString path = fx->server.tempPath(QStringLiteral("todas.csv"));
        QFile::remove(path);
        fx->dialogs->chooseFile(path);
        w->btnExportar->click();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        fx->dialogs = std::make_unique<kit::ScriptedDialogs>();
        // The shell's menu holds the entry; the module linked here is called
        // as the menu calls the loaded library's entry point.
        QMenu *ctb = fx->sh->mainWindow()->findChild<QMenu *>(QStringLiteral("mnuContabilidade"));
        QVERIFY(ctb);
        QAction *item = fx->sh->mainWindow()->findChild<QAction *>(QStringLiteral("mnuPendencias"));
        QVERIFY(item && ctb->actions().contains(item));
        QCOMPARE(item->text(), QStringLiteral("P&endências de Parametrização"));
        kit::guard([] { ger02900::AbrePendencias(); });
        QApplication::processEvents();
        w = fx->sh->mainWindow()->findChild<TfrmPendencias *>(QStringLiteral("frmPendencias"));
        QVERIFY(w);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(w->windowTitle(), QStringLiteral("Pendências de Parametrização"));
        QVERIFY(w->parentWidget() && w->parentWidget()->isVisible());
        // The wait indicator covered the load and is gone.
        QCOMPARE(fx->dialogs->events().first().text, QStringLiteral("Carregando pendências..."));
        QCOMPARE(fx->dialogs->waitDepth(), 0);
    }

    void cleanupTestCase()
    {
        fx.reset();
    }

    void init() { fx->dialogs->clear(); }

    // Areas in the tree's words, each with its count; product codes through
    // the product picture; the total below.
    void groupsWithCounts()
    {
        QCOMPARE(groups(), (QStringList{"Documentos Fiscais de Entrada / Tipo de Operação (1)",
                                        "Documentos Fiscais de Saída / Tipo de operação (2)",
                                        "Documentos Fiscais de Entrada / Produto (6)",
                                        "Documentos Fiscais de Entrada / Fornecedor (2)",
                                        "Documentos Fiscais de Saída / Cliente (1)",
                                        "Documentos Fiscais de Saída / Imposto (9)",
                                        "Lançamento Contas a Pagar / Tipo de Conta a Pagar (1)"}));
        QPersistentModelIndex roupeiro = item(QStringLiteral("Documentos Fiscais de Entrada / Produto"), QStringLiteral("02.002.00002"));
        QVERIFY(roupeiro.isValid());
        QCOMPARE(text(roupeiro, 1), QStringLiteral("Roupeiro de Aço 8 Portas"));
        QCOMPARE(text(roupeiro, 2), QStringLiteral("sem valor"));
        QCOMPARE(text(roupeiro, 3), QStringLiteral("Entrada, Saída, Custo da Produção, Contra Prova, Ajuste, Implantação, CMV"));
        QCOMPARE(w->trvPendencias->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Situação"));
        QCOMPARE(w->trvPendencias->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Campos"));
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));

        // A branch adds its own product accounts, in a group of its own.
        QCOMPARE(w->cboFilial->currentText(), QStringLiteral("Somente parâmetros gerais"));
        w->cboFilial->setFocus();
        QTest::keyClick(w->cboFilial, Qt::Key_Down);
        QCOMPARE(w->cboFilial->currentText(), QStringLiteral("0001 - Matriz São Paulo"));
        QVERIFY(groups().contains(QStringLiteral("Documentos Fiscais de Entrada / Produto / Filial 0001 (2)")));
        QCOMPARE(w->lblTotal->text(), QStringLiteral("24 pendência(s)"));
        QTest::keyClick(w->cboFilial, Qt::Key_Up);
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));

        // A parameter filled meanwhile is gone after Verificar.
        QVERIFY(fx->stored(QStringLiteral("UPDATE TIPOCTPAGAR SET CDCONTCTBL = '211010001' WHERE CDTPCTPAGAR = '000003'")).isNull());
        w->sbtVerificar->click();
        QCOMPARE(w->lblTotal->text(), QStringLiteral("21 pendência(s)"));
        QVERIFY(!groups().join(QLatin1Char('\n')).contains(QStringLiteral("Tipo de Conta a Pagar")));
        QVERIFY(fx->stored(QStringLiteral("UPDATE TIPOCTPAGAR SET CDCONTCTBL = NULL WHERE CDTPCTPAGAR = '000003'")).isNull());
        w->sbtVerificar->click();
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));
    }

    // The filter keeps the rows holding its text in any column or in their
    // area, ignoring case; the groups count what is left.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("total");
        QTest::newRow("tax abbreviation") << "iss" << QStringList{"Documentos Fiscais de Saída / Imposto (2)"}
                                          << "2 de 22 pendência(s)";
        QTest::newRow("a field title") << "Contra Prova" << QStringList{"Documentos Fiscais de Entrada / Produto (6)"}
                                       << "6 de 22 pendência(s)";
        QTest::newRow("a code through its picture") << "03.001"
                                                    << QStringList{"Documentos Fiscais de Entrada / Produto (2)"}
                                                    << "2 de 22 pendência(s)";
        QTest::newRow("the area") << "fornecedor" << QStringList{"Documentos Fiscais de Entrada / Fornecedor (2)"}
                                  << "2 de 22 pendência(s)";
        QTest::newRow("nothing") << "xyz" << QStringList{} << "0 de 22 pendência(s)";
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(QString, total);
        filter(text);
        QCOMPARE(groups(), expected);
        QCOMPARE(w->lblTotal->text(), total);
        w->edtFiltro->clear();
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));
    }

    // The groups and rows a filter keeps by the rule the list has always
    // matched by: a row is kept when its area's title or one of its shown
    // cells holds the text (kit::matchText, a code also without separators),
    // the groups being the runs of kept rows of one area.
    QStringList expectedGroups(const QString &typed) const
    {
        namespace pd = proto::pendencias;
        const QString text = typed.trimmed();
        const QList<int> shown = pd::shownColumns();
        QStringList out;
        QString area;
        int inArea = 0;
        const auto close = [&] {
            if (inArea)
                out << QStringLiteral("%1 (%2)").arg(area).arg(inArea);
        };
        for (int r = 0; r < w->rows().rows.size(); ++r) {
            const QString title = pd::areaTitle(w->rows().rows.at(r));
            bool kept = text.isEmpty() || kit::matchText(title, text, false) != kit::TextMatch::None;
            for (int c = 0; c < shown.size() && !kept; ++c)
                kept = kit::matchText(w->model()->shownCells(r).at(c), text, shown.at(c) == pd::Code) != kit::TextMatch::None;
            if (!kept)
                continue;
            if (title != area) {
                close();
                area = title;
                inArea = 0;
            }
            ++inArea;
        }
        close();
        return out;
    }

    // Where filtering in place could part from that rule: accents and case
    // either way, a code with and without its separators, spaces around the
    // text, a text that only grows after one that matched through separators
    // alone, a key backspaced, nothing found, a lone combining accent.
    void filterCases_data()
    {
        QTest::addColumn<QString>("typed");   // typed a key at a time
        QTest::addColumn<int>("backspaces");  // then these many keys taken back
        QTest::addColumn<int>("kept");
        QTest::newRow("lower case") << "iss" << 0 << 2;
        QTest::newRow("upper case") << "ISS" << 0 << 2;
        QTest::newRow("without the accent") << "roupeiro de aco" << 0 << 1;
        QTest::newRow("accent typed, upper case") << "AÇO 8" << 0 << 1;
        QTest::newRow("accent on a letter the text has without") << "roupéiro" << 0 << 1;
        QTest::newRow("code with its separators") << "03.001" << 0 << 2;
        QTest::newRow("code without them") << "03001" << 0 << 2;
        QTest::newRow("spaces around") << "  iss  " << 0 << 2;
        QTest::newRow("separators, then a digit") << ".0" << 0 << -1;
        QTest::newRow("a field title in any case") << "contra PROVA" << 0 << 6;
        QTest::newRow("backspaced to fewer letters") << "issx" << 1 << 2;
        QTest::newRow("backspaced to nothing") << "iss" << 3 << 22;
        QTest::newRow("nothing found") << "zzz" << 0 << 0;
        QTest::newRow("a lone combining accent") << QString(QChar(0x0301)) << 0 << 0;
    }
    void filterCases()
    {
        QFETCH(QString, typed);
        QFETCH(int, backspaces);
        QFETCH(int, kept);
        QAbstractItemModelTester tester(w->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        w->edtFiltro->clear();
        w->edtFiltro->setFocus();
        for (const QChar c : typed) // a key at a time; accents as the keyboard composes them
            w->edtFiltro->insert(QString(c));
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(w->edtFiltro, Qt::Key_Backspace);
        const QString now = w->edtFiltro->text();
        QCOMPARE(groups(), expectedGroups(now));
        if (kept >= 0)
            QCOMPARE(w->model()->shownCount(), kept);
        QCOMPARE(w->lblTotal->text(), w->model()->shownCount() == 22 ? QStringLiteral("22 pendência(s)")
                                                                     : QStringLiteral("%1 de 22 pendência(s)").arg(w->model()->shownCount()));
        QCOMPARE(w->shownRows().size(), w->model()->shownCount());
        // Cleared: every group again, as it was before any filter.
        w->edtFiltro->clear();
        QCOMPARE(groups(), expectedGroups(QString()));
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));
    }

    // Given a record current, two rows selected and a group folded, when a
    // filter keeps them, then they stay so; when it hides the record, nothing
    // is current, and once cleared the record is current again, in view, the
    // group still folded.
    void filterKeepsWhereThePersonWas()
    {
        QTreeView *tree = w->trvPendencias;
        const QPersistentModelIndex roupeiro = item(QStringLiteral("Documentos Fiscais de Entrada / Produto"), QStringLiteral("02.002.00002"));
        const QPersistentModelIndex filme = item(QStringLiteral("Documentos Fiscais de Entrada / Produto"), QStringLiteral("03.001.00002"));
        QVERIFY(roupeiro.isValid() && filme.isValid());
        const auto cleanup = qScopeGuard([&] {
            w->edtFiltro->clear();
            for (int i = 0; i < tree->model()->rowCount(); ++i)
                tree->expand(tree->model()->index(i, 0));
            tree->clearSelection();
        });
        const QString folded = QStringLiteral("Documentos Fiscais de Saída / Imposto");
        const auto groupNamed = [&](const QString &area) {
            for (int i = 0; i < tree->model()->rowCount(); ++i)
                if (tree->model()->index(i, 0).data().toString().startsWith(area + QStringLiteral(" (")))
                    return tree->model()->index(i, 0);
            return QModelIndex();
        };
        tree->collapse(groupNamed(folded));
        tree->setFocus();
        tree->setCurrentIndex(roupeiro);
        tree->selectionModel()->select(filme, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const auto currentCode = [&] { return text(tree->currentIndex(), 0); };
        const auto selectedCodes = [&] {
            QStringList codes;
            for (const QModelIndex &i : tree->selectionModel()->selectedRows())
                codes << text(i, 0);
            codes.sort();
            return codes;
        };
        QCOMPARE(selectedCodes(), (QStringList{"02.002.00002", "03.001.00002"}));

        filter(QStringLiteral("0"));
        QCOMPARE(currentCode(), QStringLiteral("02.002.00002"));
        QCOMPARE(selectedCodes(), (QStringList{"02.002.00002", "03.001.00002"}));
        QVERIFY(groupNamed(folded).isValid() && !tree->isExpanded(groupNamed(folded)));
        QVERIFY(tree->isExpanded(groupNamed(QStringLiteral("Documentos Fiscais de Entrada / Produto"))));

        filter(QStringLiteral("filme"));
        QVERIFY(!tree->currentIndex().isValid());
        QCOMPARE(selectedCodes(), QStringList{"03.001.00002"});
        QVERIFY(!groupNamed(folded).isValid());

        w->edtFiltro->clear();
        QCOMPARE(currentCode(), QStringLiteral("02.002.00002"));
        QVERIFY(tree->viewport()->rect().intersects(tree->visualRect(tree->currentIndex())));
        QVERIFY(!tree->isExpanded(groupNamed(folded)));
        // Ctrl+C copies what is selected and shown.
        QCOMPARE(w->selectedRowsText().count(QLatin1Char('\n')), 2);
    }

    // Verificar reads the rows anew: the record that was current (its area
    // and key) is current again, in the area it was in, not in another area
    // listed before it.
    void verificarKeepsTheCurrentRecord()
    {
        const QString area = QStringLiteral("Documentos Fiscais de Entrada / Fornecedor");
        QPersistentModelIndex it = item(area, supplierCode());
        QVERIFY(it.isValid());
        w->trvPendencias->setCurrentIndex(it);
        w->sbtVerificar->click();
        const QModelIndex now = w->trvPendencias->currentIndex();
        QVERIFY(now.isValid());
        QVERIFY(now.parent().data().toString().startsWith(area + QStringLiteral(" (")));
        QCOMPARE(now.data().toString(), supplierCode());
    }

    // The list is built while the wait indicator is up, not after it is
    // gone: over a long list that is most of the wait.
    void listBuiltUnderTheWaitIndicator()
    {
        QList<int> depths;
        const QMetaObject::Connection c = connect(w->model(), &QAbstractItemModel::modelReset, this,
                                                  [&] { depths << fx->dialogs->waitDepth(); });
        const auto disconnectReset = qScopeGuard([&] { disconnect(c); });
        w->sbtVerificar->click();
        QCOMPARE(depths.size(), 1);
        QVERIFY(depths.first() > 0);
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QCOMPARE(fx->dialogs->events().first().text, QStringLiteral("Carregando pendências..."));
    }

    // Ctrl+C: the selected rows under the titles, tab-separated. The export
    // writes the rows shown as CSV (UTF-8 with its mark, ';', titles first).
    void copyAndExport()
    {
        filter(QStringLiteral("iss"));
        QPersistentModelIndex pf = item(QStringLiteral("Documentos Fiscais de Saída / Imposto"), QStringLiteral("05"));
        QVERIFY(pf.isValid());
        w->trvPendencias->setCurrentIndex(pf);
        w->trvPendencias->setFocus();
        QTest::keyClick(w->trvPendencias, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Movimento\tPágina\tFilial\tCódigo\tNome\tSituação\tCampos\n"
                                "Documentos Fiscais de Saída\tImposto\t\t05\tISS - Pessoa Física\tsem valor\t"
                                "A Recuperar, Sobre Vendas, A Recolher, Despesa Tributária\n"));

        const QString path = fx->server.tempPath(QStringLiteral("pendencias.csv"));
        fx->dialogs->chooseFile(path);
        w->btnExportar->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 QStringLiteral("\uFEFFMovimento;Página;Filial;Código;Nome;Situação;Campos\r\n"
                                "Documentos Fiscais de Saída;Imposto;;05;ISS - Pessoa Física;sem valor;"
                                "A Recuperar, Sobre Vendas, A Recolher, Despesa Tributária\r\n"
                                "Documentos Fiscais de Saída;Imposto;;05;ISS - Pessoa Jurídica;sem valor;"
                                "A Recuperar, Sobre Vendas, A Recolher, Despesa Tributária\r\n").toUtf8());
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("2 pendência(s) exportada(s) para %1.").arg(path)});

        // Cancelling the file choice writes nothing and says nothing.
        fx->dialogs->clear();
        QVERIFY(f.remove());
        w->btnExportar->click();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        w->edtFiltro->clear();
    }

    // An export the system cannot write says so in Portuguese, naming the
    // file and why, writes nothing and keeps the list as it was. (QSaveFile's
    // own text was English, and "Unknown error" for a full disk.)
    void exportRefused_data()
    {
        QTest::addColumn<QString>("where"); // the case to set up
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "nenhuma/pendencias.csv" << "a pasta %1 não existe. Escolha uma pasta existente.";
        QTest::newRow("a folder of that name") << "pasta.csv" << "já existe uma pasta com esse nome. Escolha outro nome.";
        QTest::newRow("disk full") << "cheio/pendencias.csv"
                                   << "o disco está cheio. Libere espaço ou escolha outro disco.";
        QTest::newRow("read-only disk") << "leitura/pendencias.csv"
                                        << "o disco da pasta %1 é somente para leitura. Escolha outra pasta.";
    }
    void exportRefused()
    {
        QFETCH(QString, where);
        QFETCH(QString, reason);
        const QString path = fx->server.tempPath(where);
        const QString folder = QFileInfo(path).absolutePath();
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        if (where == QLatin1String("pasta.csv")) {
            QVERIFY(QDir().mkpath(path));
        } else if (where.startsWith(QLatin1String("cheio/")) || where.startsWith(QLatin1String("leitura/"))) {
            // A disk of its own: a tiny memory file system (only where this
            // account may mount one).
            QVERIFY(QDir().mkpath(folder));
            const QString options = where.startsWith(QLatin1String("cheio/")) ? QStringLiteral("size=16k") : QStringLiteral("ro");
            if (::geteuid() != 0
                || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                               options, QStringLiteral("tmpfs"), folder}) != 0)
                QSKIP("no file system of its own can be mounted here");
            mounted = true;
            if (where.startsWith(QLatin1String("cheio/"))) {
                QFile earlier(path); // an earlier export, which must survive
                QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("anterior\n") == 9);
                earlier.close();
                QFile filler(QDir(folder).filePath(QStringLiteral("enche")));
                QVERIFY(filler.open(QIODevice::WriteOnly));
                while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
                }
            }
        }
        fx->dialogs->chooseFile(path);
        const int before = w->trvPendencias->model()->rowCount();
        w->btnExportar->click();
        if (reason.contains(QLatin1String("%1")))
            reason = reason.arg(folder);
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, reason)});
        QCOMPARE(w->trvPendencias->model()->rowCount(), before);
        if (where.startsWith(QLatin1String("cheio/"))) {
            // The earlier export is whole (it was replaced by an empty file,
            // and the export said it had succeeded), and nothing else is left.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("anterior\n"));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{QStringLiteral("enche"), QFileInfo(path).fileName()}));
        } else {
            QVERIFY(!QFileInfo(path).isFile());
        }
    }

    // The reasons for errors the system gives, as the export tells them.
    void writeFaultsTold_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no permission") << EACCES
                                       << "o usuário do sistema não tem permissão para gravar na pasta %1. Escolha outra pasta.";
        QTest::newRow("quota") << EDQUOT << "a cota de disco do usuário acabou. Libere espaço ou escolha outro disco.";
        QTest::newRow("disk failing") << EIO << "o disco falhou ao gravar. Tente novamente ou escolha outro disco.";
        QTest::newRow("other") << EXDEV << QStringLiteral("erro %1 do sistema ao gravar. Tente novamente ou escolha outra pasta.").arg(EXDEV);
    }
    void writeFaultsTold()
    {
        QFETCH(int, err);
        QFETCH(QString, reason);
        const QString path = fx->server.tempPath(QStringLiteral("motivo.csv"));
        QCOMPARE(kit::fileWriteFault(path, err), reason.contains(QLatin1String("%1")) ? reason.arg(QFileInfo(path).absolutePath()) : reason);
    }

    // The branch chosen in the list's box by its code ("" for the global
    // tables only), with the arrow keys as a person moves through it.
    void chooseBranch(const QString &code)
    {
        const int i = w->cboFilial->findData(code);
        QVERIFY(i >= 0);
        w->cboFilial->setFocus();
        while (w->cboFilial->currentIndex() != i)
            QTest::keyClick(w->cboFilial, w->cboFilial->currentIndex() < i ? Qt::Key_Down : Qt::Key_Up);
        QApplication::processEvents();
    }

    // The editor's page shows the branch's own rows: the code in its edit, the row current.
    static void checkBranchShown(TfrmParamContabil *ed, const QString &edit, const QString &code)
    {
        auto *e = ed->findChild<QLineEdit *>(edit);
        QVERIFY(e);
        QCOMPARE(e->text(), code);
    }

    // A double click opens the editor on the record's page with the record
    // current; a branch's own row opens on the branch's tab, the branch typed in.
    void jumpIntoEditor_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tab"); // tab control:tab shown, when the page has one to check
        QTest::addColumn<QString>("branch"); // branch edit:code, for a branch's own row
        // A stored row whose account is taken out of the chart for the case (and put back), so it is listed.
        QTest::addColumn<QString>("unknownAccount"); // table:account field:condition
        QTest::newRow("supplier") << "Documentos Fiscais de Entrada / Fornecedor" << ""
                                  << "Fornecedor" << "cdsFornecedor" << "NMRAZSOCFORN" << "Maria Aparecida Souza" << "" << "" << "";
        QTest::newRow("outbound operation type") << "Documentos Fiscais de Saída / Tipo de operação" << "03"
                                                 << "Tipo de Operação" << "cdsTipoOper" << "NMTIPOOPER"
                                                 << "Devolução de Compra" << "" << "" << "";
        QTest::newRow("inbound operation type") << "Documentos Fiscais de Entrada / Tipo de Operação" << "04"
                                                << "Tipo de Operação" << "cdsTipoOper" << "NMTIPOOPER"
                                                << "Transferência Recebida" << "" << "" << "";
        QTest::newRow("product") << "Documentos Fiscais de Entrada / Produto" << "03.001.00002" << "Produto"
                                 << "cdsProduto" << "NMPRODUTO" << "Filme Stretch 50cm" << "" << "" << "";
        QTest::newRow("customer") << "Documentos Fiscais de Saída / Cliente" << "99.000.111/0001-65" << "Cliente"
                                  << "cdsCliente" << "NMRAZSOCCLIE" << "Construtora Alicerce S.A." << "" << "" << "";
        QTest::newRow("payable type") << "Lançamento Contas a Pagar / Tipo de Conta a Pagar" << "000003"
                                      << "Tipo de Conta a Pagar" << "cdsTpConPag" << "DSTPCTPAGAR" << "Folha de Pagamento" << "" << "" << "";
        QTest::newRow("tax of a counterpart type") << "Documentos Fiscais de Saída / Imposto" << "02" << "Imposto"
                                                   << "cdsImposto" << "SGIMPOSTO" << "IPI" << "pgcContaContabil:tshPessFisica" << "" << "";
        QTest::newRow("product of a branch") << "Documentos Fiscais de Entrada / Produto / Filial 0001" << "01.001.00001"
                                             << "Produto" << "cdsProdFili" << "NMPRODUTO" << "Chapa de Aço Carbono 2mm"
                                             << "pgcProduto:tshProdFili" << "medCdProdFilial:0001" << "";
        QTest::newRow("second product of a branch") << "Documentos Fiscais de Entrada / Produto / Filial 0001" << "02.001.00001"
                                                    << "Produto" << "cdsProdFili" << "NMPRODUTO"
                                                    << "Estante de Aço 5 Prateleiras" << "pgcProduto:tshProdFili"
                                                    << "medCdProdFilial:0001" << "";
        QTest::newRow("payable type of a branch") << "Lançamento Contas a Pagar / Tipo de Conta a Pagar / Filial 0001"
                                                  << "000005" << "Tipo de Conta a Pagar" << "cdsTpConPagFil" << "CDCONTCTBL"
                                                  << "211010009" << "pgcTpContPagar:tshTpConPagFil"
                                                  << "medCdFilialTpConPagFil:0001"
                                                  << "TIPOCTPAGARFIL:CDCONTCTBL:CDFILIAL = '0001' AND CDTPCTPAGAR = '000005'";
        QTest::newRow("tax of a branch") << "Documentos Fiscais de Saída / Imposto / Filial 0001" << "01" << "Imposto"
                                         << "cdsImpFil" << "CDCONTPASSIVO" << "211010009" << "pgcContaContabil:tshImpostoFil"
                                         << "medImpCdFil:0001"
                                         << "IMPFILIAL:CDCONTPASSIVO:CDFILIAL = '0001' AND CDIMPOSTO = '01'";
    }

    void jumpIntoEditor()
    {
        QFETCH(QString, area);
        QFETCH(QString, code);
        QFETCH(QString, page);
        QFETCH(QString, dataset);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, tab);
        QFETCH(QString, branch);
        QFETCH(QString, unknownAccount);
        const QString table = unknownAccount.section(QLatin1Char(':'), 0, 0),
                      column = unknownAccount.section(QLatin1Char(':'), 1, 1),
                      where = unknownAccount.section(QLatin1Char(':'), 2);
        QString kept;
        if (!table.isEmpty()) {
            kept = stored(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(column, table, where));
            fx->stored(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, column, where), {value});
        }
        if (!branch.isEmpty())
            chooseBranch(branch.section(QLatin1Char(':'), 1));
        const auto restore = qScopeGuard([&] {
            if (!table.isEmpty())
                fx->stored(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, column, where), {kept});
            if (!branch.isEmpty())
                chooseBranch(QString());
        });
        if (code.isEmpty()) { // the supplier's number is made with the demo; shown through the CPF picture
            code = stored(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"));
            code.insert(9, u'-').insert(6, u'.').insert(3, u'.');
        }
        QPersistentModelIndex it = item(area, code);
        QVERIFY(it.isValid());
        doubleClick(it);
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activePageCaption(), page);
        kit::ClientDataSet *ds = ed->cds(dataset);
        QCOMPARE(ds->fieldByName(field)->asString(), value);
        if (dataset == QLatin1String("cdsTipoOper"))
            QCOMPARE(ds->fieldByName(QStringLiteral("IDENTRSAIDOP"))->asString(), area.contains(QStringLiteral("Entrada")) ? "E" : "S");
        if (!tab.isEmpty())
            QCOMPARE(ed->activeTab(tab.section(QLatin1Char(':'), 0, 0)), tab.section(QLatin1Char(':'), 1));
        if (!branch.isEmpty()) {
            checkBranchShown(ed, branch.section(QLatin1Char(':'), 0, 0), branch.section(QLatin1Char(':'), 1));
            QCOMPARE(ds->fieldByName(QStringLiteral("CDFILIAL"))->asString(), branch.section(QLatin1Char(':'), 1));
        }
        // The editor's window is the one in front.
        QCOMPARE(fx->sh->mdiArea()->activeSubWindow(), ed->parentWidget());
    }

    // Keyboard only: Enter on a record opens it as the double click does;
    // on a group it opens nothing.
    void enterOpensTheRecord()
    {
        QPersistentModelIndex it = item(QStringLiteral("Documentos Fiscais de Saída / Cliente"), QStringLiteral("99.000.111/0001-65"));
        QVERIFY(it.isValid());
        fx->sh->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        w->trvPendencias->setFocus();
        w->trvPendencias->setCurrentIndex(it.parent());
        QTest::keyClick(w->trvPendencias, Qt::Key_Return);
        QCOMPARE(fx->sh->mdiArea()->activeSubWindow(), w->parentWidget());
        w->trvPendencias->setCurrentIndex(it);
        QTest::keyClick(w->trvPendencias, Qt::Key_Return);
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Cliente"));
        QCOMPARE(ed->cds(QStringLiteral("cdsCliente"))->fieldByName(QStringLiteral("NMRAZSOCCLIE"))->asString(),
                 QStringLiteral("Construtora Alicerce S.A."));
        QCOMPARE(fx->sh->mdiArea()->activeSubWindow(), ed->parentWidget());
    }

    // The editor's tree had the focus when the person went to the worklist:
    // the record opened from there is the one Alterar edits (leaving the
    // tree read the page again and the edit began on its first row).
    void alterAfterJumpEditsTheRecordShown()
    {
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        auto *tree = ed->findChild<QTreeWidget *>(QStringLiteral("treetipoMovi"));
        QVERIFY(tree);
        fx->sh->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(ed->parentWidget()));
        tree->setFocus();
        fx->sh->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        w->trvPendencias->setFocus();
        QPersistentModelIndex it = item(QStringLiteral("Documentos Fiscais de Entrada / Fornecedor"), supplierCode());
        QVERIFY(it.isValid());
        doubleClick(it);
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        QCOMPARE(ds->fieldByName(QStringLiteral("NMRAZSOCFORN"))->asString(), QStringLiteral("Maria Aparecida Souza"));
        fx->calls.clear();
        ed->sbtAlterar->click();
        const auto cancel = qScopeGuard([&] {
            fx->dialogs->answer(kit::mbYes);
            ed->sbtCancelar->click();
        });
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(QStringLiteral("NMRAZSOCFORN"))->asString(), QStringLiteral("Maria Aparecida Souza"));
        QCOMPARE(fx->calls, QStringList()); // the rows shown are the ones edited
        QVERIFY(!tree->hasFocus());
    }

    // A record removed since the list was read: the editor shows the page and says so.
    void jumpToRemovedRecord()
    {
        QPersistentModelIndex it = item(QStringLiteral("Lançamento Contas a Pagar / Tipo de Conta a Pagar"), QStringLiteral("000003"));
        QVERIFY(it.isValid());
        fx->stored(QStringLiteral("DELETE FROM TIPOCTPAGAR WHERE CDTPCTPAGAR = '000003'"));
        doubleClick(it);
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{"Registro não encontrado na página Tipo de Conta a Pagar: ele pode ter sido excluído."});
        QCOMPARE(ger02900::editorInstance()->activePageCaption(), QStringLiteral("Tipo de Conta a Pagar"));
        fx->stored(QStringLiteral("INSERT INTO TIPOCTPAGAR (CDTPCTPAGAR, DSTPCTPAGAR, IDCTBLCTPAG, IDCTBTPCNTBPAG, CDHISTPADR,"
                                  " IDCTBTIPOOPERBX) VALUES ('000003', 'Folha de Pagamento', 'N', 'S', '0003', 'N')"));
    }

    // The window's export of the whole list and the command line's report
    // are the same file, byte for byte, mark included; a name a spreadsheet
    // would run as a formula goes out behind an apostrophe in both.
    void exportIsTheReport()
    {
        const QString formula = QStringLiteral("=HYPERLINK(\"http://x\";\"y\")");
        QVERIFY(fx->stored(QStringLiteral("UPDATE FORNECEDOR SET NMRAZSOCFORN = ? WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"),
                           {formula}).isNull());
        const QString code = [&] {
            QString c = stored(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN LIKE '=HYPERLINK%'"));
            return c.insert(9, u'-').insert(6, u'.').insert(3, u'.');
        }();
        w->sbtVerificar->click();
        const QByteArray file = exported(), printed = report();
        QVERIFY(file.startsWith("\xEF\xBB\xBF" "Movimento;Página;Filial;Código;Nome;Situação;Campos\r\n"));
        QVERIFY2(file.contains(QStringLiteral("\r\nDocumentos Fiscais de Entrada;Fornecedor;;%1;"
                                              "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";sem valor;Conta Contábil\r\n")
                                   .arg(code).toUtf8()),
                 file.constData());
        QCOMPARE(printed, file);
        QVERIFY(fx->stored(QStringLiteral("UPDATE FORNECEDOR SET NMRAZSOCFORN = 'Maria Aparecida Souza' WHERE NMRAZSOCFORN = ?"),
                           {formula}).isNull());
        w->sbtVerificar->click();
    }

    // Given the worklist and the editor open side by side, when the record a
    // double click showed is fixed and confirmed in the editor, then the list
    // reloads by itself: the record is gone and the counts follow, with no
    // Verificar.
    void refreshesAfterASaveInTheEditor()
    {
        const QString area = QStringLiteral("Documentos Fiscais de Entrada / Fornecedor");
        const QString code = supplierCode();
        const qsizetype before = w->rows().rows.size();
        QVERIFY(groups().contains(area + QStringLiteral(" (2)")));
        QPersistentModelIndex it = item(area, code);
        QVERIFY(it.isValid());
        doubleClick(it);
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgFornecedor"));
        QVERIFY(grid);
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, kit::IndiceCol(grid, QStringLiteral("CDCONTCTBL")), QStringLiteral("211010001")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'")),
                 QStringLiteral("211010001"));
        QApplication::processEvents(); // the reload follows the save, once it is over

        QCOMPARE(w->rows().rows.size(), before - 1);
        QVERIFY(!item(area, code).isValid());
        QVERIFY(groups().contains(area + QStringLiteral(" (1)")));
        QCOMPARE(w->lblTotal->text(), QStringLiteral("%1 pendência(s)").arg(before - 1));
        QCOMPARE(fx->dialogs->waitDepth(), 0);

        QVERIFY(fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = NULL WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'")).isNull());
        w->sbtVerificar->click();
        QCOMPARE(w->rows().rows.size(), before);
    }

    // The stock parameters are one record without a key: the double click
    // shows their page, with no search for a key it does not have.
    void jumpToSingleRecord()
    {
        fx->stored(QStringLiteral("UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '0999'"));
        w->sbtVerificar->click();
        QPersistentModelIndex it = item(QStringLiteral("Retirada de Estoque / Estoque"), QString());
        QVERIFY(it.isValid());
        QCOMPARE(text(it, 2), QStringLiteral("histórico inexistente"));
        doubleClick(it);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ger02900::editorInstance()->activePageCaption(), QStringLiteral("Estoque"));
        fx->stored(QStringLiteral("UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '0006'"));
        w->sbtVerificar->click();
    }

    // While the editor edits a record it stays where it is and says why.
    void jumpWhileEditing()
    {
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        ed->sbtAlterar->click();
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        QVERIFY(ds->editing());
        const QString before = ds->fieldByName(QStringLiteral("NRINSJURFORN"))->asString();
        QPersistentModelIndex it = item(QStringLiteral("Documentos Fiscais de Entrada / Produto"), QStringLiteral("03.001.00002"));
        QVERIFY(it.isValid());
        doubleClick(it);
        QCOMPARE(fx->dialogs->messages(), QStringList{kEditing});
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Fornecedor"));
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(QStringLiteral("NRINSJURFORN"))->asString(), before);
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(!ds->editing());
    }

    // Stored references the chart no longer has: each row says what is wrong,
    // and the double click opens the record as for a missing value.
    void chartFaultsListed()
    {
        const QString metalurgica = stored(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Metalúrgica Vale do Aço Ltda'"));
        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '211' WHERE NRINSJURFORN = '%1'").arg(metalurgica));
        fx->stored(QStringLiteral("UPDATE TIPOCTPAGAR SET CDHISTPADR = '0999' WHERE CDTPCTPAGAR = '000001'"));
        w->sbtVerificar->click();
        QPersistentModelIndex supplier = item(QStringLiteral("Documentos Fiscais de Entrada / Fornecedor"), QStringLiteral("22.333.444/0001-81"));
        QVERIFY(supplier.isValid());
        QCOMPARE(text(supplier, 2), QStringLiteral("conta não é do último nível"));
        QCOMPARE(text(supplier, 3), QStringLiteral("Conta Contábil"));
        QPersistentModelIndex payable = item(QStringLiteral("Lançamento Contas a Pagar / Tipo de Conta a Pagar"), QStringLiteral("000001"));
        QVERIFY(payable.isValid());
        QCOMPARE(QStringList({text(payable, 1), text(payable, 2), text(payable, 3)}),
                 (QStringList{"Duplicata de Fornecedor", "histórico inexistente", "Histórico Integração"}));
        QCOMPARE(w->lblTotal->text(), QStringLiteral("24 pendência(s)"));

        doubleClick(supplier);
        TfrmParamContabil *ed = ger02900::editorInstance();
        QVERIFY(ed);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Fornecedor"));
        QCOMPARE(ed->cds(QStringLiteral("cdsFornecedor"))->fieldByName(QStringLiteral("NMRAZSOCFORN"))->asString(),
                 QStringLiteral("Metalúrgica Vale do Aço Ltda"));

        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '211010001' WHERE NRINSJURFORN = '%1'").arg(metalurgica));
        fx->stored(QStringLiteral("UPDATE TIPOCTPAGAR SET CDHISTPADR = '0003' WHERE CDTPCTPAGAR = '000001'"));
        w->sbtVerificar->click();
        QCOMPARE(w->lblTotal->text(), QStringLiteral("22 pendência(s)"));
    }

    // "Onde é usada": an account typed with its picture's separators lists
    // every parameter holding it; one the chart does not have is said so; a
    // double click opens the record.
    void whereAnAccountIsUsed()
    {
        w->btnUsoConta->click();
        TfrmUsoConta *u = w->usoConta();
        QVERIFY(u);
        QCOMPARE(u->windowTitle(), QStringLiteral("Onde é usada"));
        QCOMPARE(u->lblTotal->text(), QStringLiteral("Informe uma conta contábil."));
        QVERIFY(u->edtConta->hasFocus());
        QTest::keyClicks(u->edtConta, QStringLiteral("2.1.1.02.0001"));
        QTest::keyClick(u->edtConta, Qt::Key_Return);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(u->edtNmConta->text(), QStringLiteral("ICMS a Recolher"));
        // Every branch's own parameters too, each branch in a group of its own.
        QCOMPARE(groups(u), (QStringList{"Documentos Fiscais de Saída / Imposto (7)",
                                         "Documentos Fiscais de Saída / Imposto / Filial 0001 (1)",
                                         "Lançamento Contas a Pagar / Tipo de Conta a Pagar (1)",
                                         "Lançamento Contas a Pagar / Tipo de Conta a Pagar / Filial 0001 (1)"}));
        QCOMPARE(u->lblTotal->text(), QStringLiteral("10 parâmetro(s) usam a conta."));
        QStringList rates;
        const QModelIndex taxGroup = u->trvPendencias->model()->index(0, 0);
        for (int i = 0; i < u->trvPendencias->model()->rowCount(taxGroup); ++i)
            if (text(taxGroup.model()->index(i, 0, taxGroup), 1).contains(QStringLiteral("Alíquota")))
                rates << text(taxGroup.model()->index(i, 0, taxGroup), 1);
        QCOMPARE(rates, (QStringList{"ICMS / Alíquota 7%", "ICMS / Alíquota 12%", "ICMS / Alíquota 18%"}));
        QPersistentModelIndex taxes = item(QStringLiteral("Lançamento Contas a Pagar / Tipo de Conta a Pagar"), QStringLiteral("000002"), u);
        QVERIFY(taxes.isValid());
        QCOMPARE(QStringList({text(taxes, 1), text(taxes, 3)}), (QStringList{"Impostos e Taxas", "Conta Contábil"}));

        doubleClick(taxes);
        TfrmParamContabil *ed = ger02900::editorInstance();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Tipo de Conta a Pagar"));
        QCOMPARE(ed->cds(QStringLiteral("cdsTpConPag"))->fieldByName(QStringLiteral("DSTPCTPAGAR"))->asString(),
                 QStringLiteral("Impostos e Taxas"));
        // The branch's own row of that type: its tab, the branch typed in, its row current.
        QPersistentModelIndex ofBranch =
            item(QStringLiteral("Lançamento Contas a Pagar / Tipo de Conta a Pagar / Filial 0001"), QStringLiteral("000002"), u);
        QVERIFY(ofBranch.isValid());
        doubleClick(ofBranch);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activeTab(QStringLiteral("pgcTpContPagar")), QStringLiteral("tshTpConPagFil"));
        checkBranchShown(ed, QStringLiteral("medCdFilialTpConPagFil"), QStringLiteral("0001"));
        kit::ClientDataSet *rows = ed->cds(QStringLiteral("cdsTpConPagFil"));
        QCOMPARE(QStringList({rows->fieldByName(QStringLiteral("CDTPCTPAGAR"))->asString(),
                              rows->fieldByName(QStringLiteral("CDCONTCTBL"))->asString()}),
                 (QStringList{"000002", "211020001"}));
        // A tax's own row of a branch: its tab with the branch, direction and operation type entered.
        QPersistentModelIndex taxOfBranch = item(QStringLiteral("Documentos Fiscais de Saída / Imposto / Filial 0001"), QStringLiteral("01"), u);
        QVERIFY(taxOfBranch.isValid());
        doubleClick(taxOfBranch);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Imposto"));
        QCOMPARE(ed->activeTab(QStringLiteral("pgcContaContabil")), QStringLiteral("tshImpostoFil"));
        checkBranchShown(ed, QStringLiteral("medImpCdFil"), QStringLiteral("0001"));
        checkBranchShown(ed, QStringLiteral("medTipoOper"), QStringLiteral("02"));
        kit::ClientDataSet *taxRows = ed->cds(QStringLiteral("cdsImpFil"));
        QCOMPARE(QStringList({taxRows->fieldByName(QStringLiteral("CDIMPOSTO"))->asString(),
                              taxRows->fieldByName(QStringLiteral("IDENTRSAIDOP"))->asString(),
                              taxRows->fieldByName(QStringLiteral("CDCONTPASSIVO"))->asString()}),
                 (QStringList{"01", "S", "211020001"}));

        // The type removed meanwhile: said as for any other row.
        fx->stored(QStringLiteral("DELETE FROM TIPOCTPAGARFIL WHERE CDTPCTPAGAR = '000002'"));
        fx->stored(QStringLiteral("DELETE FROM TIPOCTPAGAR WHERE CDTPCTPAGAR = '000002'"));
        doubleClick(ofBranch);
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{"Registro não encontrado na página Tipo de Conta a Pagar: ele pode ter sido excluído."});
        fx->dialogs->clear();
        fx->stored(QStringLiteral("INSERT INTO TIPOCTPAGAR (CDTPCTPAGAR, DSTPCTPAGAR, CDCONTCTBL, IDCTBLCTPAG, IDCTBTPCNTBPAG,"
                                  " CDHISTPADR, IDCTBTIPOOPERBX) VALUES ('000002', 'Impostos e Taxas', '211020001', 'S', 'N',"
                                  " '0003', 'N')"));
        fx->stored(QStringLiteral("INSERT INTO TIPOCTPAGARFIL (CDFILIAL, CDTPCTPAGAR, CDCONTCTBL) VALUES ('0001', '000002', '211020001')"));

        u->edtConta->clear();
        QTest::keyClicks(u->edtConta, QStringLiteral("999"));
        u->sbtVerificar->click();
        QCOMPARE(u->edtNmConta->text(), QStringLiteral("Conta não cadastrada no plano de contas."));
        QCOMPARE(u->lblTotal->text(), QStringLiteral("Nenhum parâmetro usa a conta."));
        u->edtConta->clear();
        u->sbtVerificar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{"Informe uma conta contábil."});
        // A second click brings the same window forward.
        w->btnUsoConta->click();
        QCOMPARE(w->usoConta(), u);
    }

    // "Onde é usada" open beside the editor, which says when it has stored
    // parameters (kit::Notices): a save before any account was listed leaves
    // the window alone (it said "Informe uma conta contábil." and took the
    // focus from the editor); once an account is listed, a save lists that
    // account again, whatever has been typed over it since.
    void usageWindowAfterASave()
    {
        if (TfrmUsoConta *old = w->usoConta()) // a fresh window, nothing listed
            delete (old->parentWidget() ? old->parentWidget() : static_cast<QWidget *>(old));
        w->btnUsoConta->click();
        TfrmUsoConta *u = w->usoConta();
        QVERIFY(u);
        const auto stored = [] { emit kit::Notices::instance().changesStored(QStringLiteral("cdsFornecedor"), 1); };
        const auto unset = qScopeGuard([this] {
            fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = NULL WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"));
        });
        w->edtFiltro->setFocus();
        stored();
        QApplication::processEvents(); // the reloads follow the save, once it is over
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(u->lblTotal->text(), QStringLiteral("Informe uma conta contábil."));
        QCOMPARE(QApplication::focusWidget(), w->edtFiltro);

        u->edtConta->setFocus();
        QTest::keyClicks(u->edtConta, QStringLiteral("2.1.1.01.0002"));
        QTest::keyClick(u->edtConta, Qt::Key_Return);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        const QString area = QStringLiteral("Documentos Fiscais de Entrada / Fornecedor");
        QVERIFY(!item(area, supplierCode(), u).isValid());
        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '211010002' WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"));
        u->edtConta->clear();
        QTest::keyClicks(u->edtConta, QStringLiteral("9"));
        stored();
        QApplication::processEvents();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(item(area, supplierCode(), u).isValid());
        QCOMPARE(u->edtNmConta->text(), QStringLiteral("Fornecedores Estrangeiros"));
    }

    // The server gone when the person picks another branch: the error is
    // said, and the box goes back to the branch whose rows are still shown
    // (it named a branch the list was not of). Once the server is back, the
    // branch loads.
    void branchChangeWithServerGone()
    {
        chooseBranch(QString());
        const QStringList shown = groups();
        const QString total = w->lblTotal->text();
        fx->server.stop();
        auto restart = qScopeGuard([this] { fx->server.restart(); });
        w->cboFilial->setFocus();
        QTest::keyClick(w->cboFilial, Qt::Key_Down); // to the first branch
        QApplication::processEvents();
        QCOMPARE(fx->dialogs->messages().size(), 1);
        QVERIFY2(fx->dialogs->messages().first().startsWith(QStringLiteral("A conexão com o servidor de aplicação foi perdida.")),
                 qPrintable(fx->dialogs->messages().first()));
        QCOMPARE(w->cboFilial->currentData().toString(), QString());
        QCOMPARE(groups(), shown);
        QCOMPARE(w->lblTotal->text(), total);
        QCOMPARE(fx->dialogs->waitDepth(), 0);

        restart.dismiss();
        QVERIFY(fx->server.restart());
        fx->dialogs->clear();
        chooseBranch(QStringLiteral("0001"));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(w->cboFilial->currentData().toString(), QStringLiteral("0001"));
        QVERIFY(groups() != shown);
        chooseBranch(QString());
    }
};

QTEST_MAIN(TestPendencias)
#include "tst_pendencias.moc"
