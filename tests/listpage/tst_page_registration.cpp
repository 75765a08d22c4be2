// What a new page needs to be reached and served, checked the way the editor
// and the server check their own at start-up: a simple list page ("Tipo de
// Documento") written as a page would be, with its catalogue row, its tree
// node and its registration line, and each of them left out in turn. Every
// omission is reported with the page named; the editor's and the server's own
// registrations report nothing (or neither would start).

#include "Cli_ger02900/listpage.h"
#include "Cli_ger02900/pages.h"

#include "server/registry.h"

#include "protocol/catalogue.h"
#include "protocol/movements.h"

#include <QtTest>

namespace cat = proto::catalogue;
using namespace ger02900;

namespace {

const QString kCaption = QStringLiteral("Tipo de Documento");

// The page's source pair, as small as a list page gets.
const ListPageDef kTipoDocumento{
    .caption = "Tipo de Documento", .dataset = "cdsTipoDocumento", .captionField = "DSTIPODOC",
    .grid = "dbgTipoDocumento",
    .columns = {{.field = "CDTIPODOC", .width = 60, .readOnly = true},
                {.field = "DSTIPODOC", .width = 200, .readOnly = true},
                {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100}},
    .alterColumn = "CDCONTCTBL",
};
EditorPage *makePageTipoDocumento(EditorContext &editor, const QString &) { return new ListPage(editor, kTipoDocumento); }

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
        pages << PageDef{"Tipo de Documento", "pagTipoDocumento", makePageTipoDocumento};
    return pages;
}
QList<proto::TreeRoot> treeWith(bool node)
{
    QList<proto::TreeRoot> tree = proto::movementTree();
    if (node)
        tree[0].children << proto::TreeChild{QStringLiteral("Tipo de documento")}; // case as the tree writes it
    return tree;
}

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

    // The page's methods are served by a row of the server's dataset table;
    // without it the server stops at start-up naming the page.
    void serverReportsMethodsItDoesNotServe()
    {
        QList<cat::DatasetSpec> datasets = cat::all();
        datasets << tipoDocumento();
        QCOMPARE(srv::catalogueProblems(srv::Registry::standard(), datasets),
                 (QStringList{"Tipo de Documento (cdsTipoDocumento): método GetTipoDocumento de "
                              "Ger02900.rdmParamContabil não atendido pelo servidor",
                              "Tipo de Documento (cdsTipoDocumento): método SetTipoDocumento de "
                              "Ger02900.rdmParamContabil não atendido pelo servidor"}));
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

QTEST_GUILESS_MAIN(TestPageRegistration)
#include "tst_page_registration.moc"
