// What a new page needs to be reached and served, checked the way the editor
// and the server check their own at start-up: a simple list page ("Tipo de
// Documento") written as a page would be — its source pair, its catalogue
// row and its registration line, with its tree node and the migration of its
// table — and each of them left out in turn. The server serves it from its
// catalogue row alone; every omission (tree node, a read the server cannot
// serve, the stored table or a column) is reported with the page named; the
// editor's and the server's own registrations report nothing (or neither
// would start).

#include "Cli_ger02900/Cli_ger02900.h"
#include "Cli_ger02900/listpage.h"
#include "Cli_ger02900/pages.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include "server/database.h"
#include "server/reader.h"
#include "server/registry.h"
#include "server/resolver.h"
#include "server/schema.h"

#include "protocol/catalogue.h"
#include "protocol/movements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace cat = proto::catalogue;
using namespace ger02900;

namespace {

const QString kCaption = QStringLiteral("Tipo de Documento");

// The page's source pair, as small as a list page gets: its definition row.
const ListPageDef kPageTipoDocumento{
    .caption = "Tipo de Documento", .dataset = "cdsTipoDocumento", .captionField = "DSTIPODOC",
    .grid = "dbgTipoDocumento",
    .columns = {{.field = "CDTIPODOC", .width = 60, .readOnly = true},
                {.field = "DSTIPODOC", .width = 200, .readOnly = true},
                {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100},
                {.field = "NMCONTCTBL", .width = 200, .readOnly = true}},
    .alterColumn = "CDCONTCTBL", .navigatorNeedsRows = true, .searchable = true,
};

// Its catalogue row.
cat::DatasetSpec tipoDocumento()
{
    return {.name = "cdsTipoDocumento", .table = "TIPODOCUMENTO", .page = "Tipo de Documento",
            .getMethod = "GetTipoDocumento", .setMethod = "SetTipoDocumento",
            .rows = {.pageInserts = false}, .saving = {.cacheTable = "TIPODOCUMENTO"},
            .fields = {{"CDTIPODOC", proto::FieldType::String, 4, "Código", cat::Key},
                       {"DSTIPODOC", proto::FieldType::String, 40, "Descrição", cat::Info},
                       {"CDCONTCTBL", proto::FieldType::String, 20, "Conta Contábil", cat::Param | cat::AccountMask},
                       {"NMCONTCTBL", proto::FieldType::String, 40, "Descrição da Conta", cat::Lookup}}};
}

// Its registration line and its tree node.
QList<PageDef> pagesWith(bool registered)
{
    QList<PageDef> pages = notebookPages();
    if (registered)
        pages << PageDef{"Tipo de Documento", "pagTipoDocumento", listPage(kPageTipoDocumento)};
    return pages;
}
QList<proto::TreeRoot> treeWith(bool node)
{
    QList<proto::TreeRoot> tree = proto::movementTree();
    if (node)
        tree[0].children << proto::TreeChild{QStringLiteral("Tipo de documento")}; // case as the tree writes it
    return tree;
}

// Its table, as its migration creates it.
const QString kTable = QStringLiteral("CREATE TABLE TIPODOCUMENTO (CDTIPODOC VARCHAR(4) NOT NULL PRIMARY KEY,"
                                      " DSTIPODOC VARCHAR(40) NOT NULL, CDCONTCTBL VARCHAR(20))");

} // namespace

class TestPageRegistration : public QObject {
    Q_OBJECT

private slots:
    void ownRegistrationsAreComplete()
    {
        QCOMPARE(registrationProblems(notebookPages(), proto::movementTree(), cat::all()), QStringList());
        QCOMPARE(srv::catalogueProblems(srv::Registry::standard(), cat::all()), QStringList());
    }

    void editorReportsWhatThePageLacks_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("row");
        QTest::addColumn<bool>("readMethod");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("complete") << true << true << true << true << QStringList();
        QTest::newRow("no tree node")
            << true << false << true << true
            << QStringList{"Tipo de Documento: nenhum nó da árvore de movimentos mostra a página"};
        QTest::newRow("no catalogue row")
            << true << true << false << true
            << QStringList{"Tipo de Documento: nenhum conjunto de dados do catálogo é da página"};
        QTest::newRow("no read method")
            << true << true << true << false
            << QStringList{"Tipo de Documento: cdsTipoDocumento não tem método de leitura no catálogo"};
        QTest::newRow("not registered")
            << false << true << true << true
            << QStringList{"Tipo de Documento: página de cdsTipoDocumento no catálogo, mas não registrada no editor"};
        QTest::newRow("neither tree node nor row")
            << true << false << false << true
            << QStringList{"Tipo de Documento: nenhum nó da árvore de movimentos mostra a página",
                           "Tipo de Documento: nenhum conjunto de dados do catálogo é da página"};
    }
    void editorReportsWhatThePageLacks()
    {
        QFETCH(bool, registered);
        QFETCH(bool, node);
        QFETCH(bool, row);
        QFETCH(bool, readMethod);
        QFETCH(QStringList, problems);
        QList<cat::DatasetSpec> datasets = cat::all();
        if (row) {
            datasets << tipoDocumento();
            if (!readMethod)
                datasets.last().getMethod.clear();
        }
        QCOMPARE(registrationProblems(pagesWith(registered), treeWith(node), datasets), problems);
    }

    // The page's methods are served from its catalogue row: a server built
    // with it reads the page's table and reports nothing.
    void serverServesThePageFromItsCatalogueRow()
    {
        QList<cat::DatasetSpec> datasets = cat::all();
        datasets << tipoDocumento();
        srv::Registry r = srv::Registry::standard(); // the server's methods, with the page's dataset methods
        srv::registerParamContabil(r, datasets);
        QCOMPARE(srv::catalogueProblems(r, datasets), QStringList());

        QTemporaryDir dir;
        srv::DbUrl url;
        url.path = dir.filePath(QStringLiteral("reads.db"));
        {
            QSqlDatabase db = srv::openConnection(url, {}, QStringLiteral("reads"));
            srv::schema::migrate(db);
            srv::exec(db, kTable);
            srv::exec(db, QStringLiteral("INSERT INTO TIPODOCUMENTO VALUES ('NF', 'Nota fiscal', '1101')"));
            QCOMPARE(srv::schema::tableProblems(db, datasets), QStringList());
            const std::optional<srv::resolver::Binding> b = srv::bindingOf(datasets.last());
            QVERIFY(b);
            const proto::DataPacket p = srv::resolver::read(db, *b);
            QCOMPARE(p.fields, datasets.last().packetFields());
            QCOMPARE(p.rows.size(), 1);
            QCOMPARE(p.rows.at(0).at(0).toString(), QStringLiteral("NF"));
        }
        srv::closeConnection(QStringLiteral("reads"));
    }

    // A read the catalogue row alone cannot serve (its arguments say which
    // rows it wants, or another module hosts it) needs the server's own row;
    // without it the server stops at start-up naming the page. The standard
    // server, built without the page, reports it the same way.
    void serverReportsMethodsItDoesNotServe_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("standard");
        QTest::newRow("a read with arguments") << true << proto::kModuleParamContabil << false;
        QTest::newRow("another module") << false << proto::kModuleContaAutomatica << false;
        QTest::newRow("a server built without the row") << false << proto::kModuleParamContabil << true;
    }
    void serverReportsMethodsItDoesNotServe()
    {
        QFETCH(bool, filtered);
        QFETCH(QString, module);
        QFETCH(bool, standard);
        QList<cat::DatasetSpec> datasets = cat::all();
        datasets << tipoDocumento();
        if (filtered)
            datasets.last().getArgs = {proto::ArgKind::Text};
        datasets.last().module = module;
        srv::Registry built = srv::Registry::standard();
        srv::registerParamContabil(built, datasets);
        const srv::Registry &r = standard ? srv::Registry::standard() : built;
        QCOMPARE(srv::catalogueProblems(r, datasets),
                 (QStringList{QStringLiteral("Tipo de Documento (cdsTipoDocumento): método GetTipoDocumento de "
                                             "%1 não atendido pelo servidor").arg(module),
                              QStringLiteral("Tipo de Documento (cdsTipoDocumento): método SetTipoDocumento de "
                                             "%1 não atendido pelo servidor").arg(module)}));
    }

    // Without its migration (or with one that differs from the catalogue row)
    // the server refuses to start, naming page, table and column.
    void serverReportsTheStoredTable_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("no table") << QString()
                                  << QStringList{"Tipo de Documento (cdsTipoDocumento): tabela TIPODOCUMENTO "
                                                 "inexistente no banco de dados"};
        QTest::newRow("no column")
            << "CREATE TABLE TIPODOCUMENTO (CDTIPODOC VARCHAR(4) NOT NULL PRIMARY KEY, DSTIPODOC VARCHAR(40) NOT NULL)"
            << QStringList{"Tipo de Documento (cdsTipoDocumento): coluna CDCONTCTBL da tabela TIPODOCUMENTO "
                           "inexistente no banco de dados"};
        QTest::newRow("a shorter column")
            << "CREATE TABLE TIPODOCUMENTO (CDTIPODOC VARCHAR(4) NOT NULL PRIMARY KEY, DSTIPODOC VARCHAR(30) NOT NULL,"
               " CDCONTCTBL VARCHAR(20))"
            << QStringList{"Tipo de Documento (cdsTipoDocumento): coluna DSTIPODOC da tabela TIPODOCUMENTO é "
                           "texto(30) no banco de dados, o catálogo diz texto(40)"};
        QTest::newRow("a number for a text")
            << "CREATE TABLE TIPODOCUMENTO (CDTIPODOC DOUBLE PRECISION NOT NULL PRIMARY KEY,"
               " DSTIPODOC VARCHAR(40) NOT NULL, CDCONTCTBL VARCHAR(20))"
            << QStringList{"Tipo de Documento (cdsTipoDocumento): coluna CDTIPODOC da tabela TIPODOCUMENTO é "
                           "número no banco de dados, o catálogo diz texto(4)"};
        QTest::newRow("as its migration makes it") << kTable << QStringList();
    }
    void serverReportsTheStoredTable()
    {
        QFETCH(QString, create);
        QFETCH(QStringList, problems);
        QList<cat::DatasetSpec> datasets = cat::all();
        datasets << tipoDocumento();
        QTemporaryDir dir;
        srv::DbUrl url;
        url.path = dir.filePath(QStringLiteral("schema.db"));
        {
            QSqlDatabase db = srv::openConnection(url, {}, QStringLiteral("schema"));
            srv::schema::migrate(db);
            if (!create.isEmpty())
                srv::exec(db, create);
            QCOMPARE(srv::schema::tableProblems(db, datasets), problems);
        }
        srv::closeConnection(QStringLiteral("schema"));
    }

    // A grid column or a data-aware edit naming a field its dataset lacks
    // stops the editor at start, naming the control and the field; a
    // control bound to no dataset yet, or to no field, is not a mistake.
    void editorReportsControlsOfNoField()
    {
        QWidget root;
        kit::ClientDataSet ds;
        ds.setObjectName(QStringLiteral("cdsTipoDocumento"));
        ds.addField({QStringLiteral("CDTIPODOC"), proto::FieldType::String, 4});
        ds.addField({QStringLiteral("CDCONTCTBL"), proto::FieldType::String, 20});
        kit::DataSource src;
        src.setDataSet(&ds);
        auto *grid = new kit::TNewDBGrid(&root);
        grid->setObjectName(QStringLiteral("dbgTipoDocumento"));
        grid->setDataSource(&src);
        grid->addColumn(QStringLiteral("CDTIPODOC"));
        grid->addColumn(QStringLiteral("CDCONTCTB")); // mistyped
        auto *edit = new kit::TDBEdit(&root);
        edit->setObjectName(QStringLiteral("dbeConta"));
        edit->setDataSource(&src);
        edit->setDataField(QStringLiteral("CDCONTA")); // mistyped
        auto *unbound = new kit::TDBEdit(&root);
        unbound->setDataField(QStringLiteral("QUALQUER"));
        auto *noField = new kit::TDBEdit(&root);
        noField->setDataSource(&src);
        QCOMPARE(boundFieldProblems(&root, {}),
                 (QStringList{"editor, dbgTipoDocumento: campo CDCONTCTB de cdsTipoDocumento inexistente",
                              "editor, dbeConta: campo CDCONTA de cdsTipoDocumento inexistente"}));
    }

    // A read method served with other arguments than the catalogue's would
    // refuse every read of the page.
    void serverReportsMethodsServedOtherwise()
    {
        srv::Registry r = srv::Registry::standard();
        const srv::MethodSpec *get = r.find(srv::kModuleParam, QStringLiteral("GetProduto"));
        QVERIFY(get);
        srv::MethodSpec changed = *get;
        changed.args.clear();
        r.add(changed);
        QCOMPARE(srv::catalogueProblems(r, cat::all()),
                 QStringList{"Produto (cdsProduto): método GetProduto atendido com argumentos diferentes dos do catálogo"});
    }
};

QTEST_MAIN(TestPageRegistration)
#include "tst_page_registration.moc"
