#pragma once
// One notebook page of the parameter editor and the rules it declares for the
// frame's commands. The frame (tree, Alterar, Confirmar, Cancelar, Verificar,
// Procurar, command state, persistence) knows no page: it asks the page shown,
// and the tab that page shows, what each command does there. A page declares
// its rules as data (PageRules) next to its controls and handlers, and
// overrides a hook only where a command needs code of its own.
//
// Every name a rule uses (dataset, field, tab, control) is checked once, when
// the editor is built (checkRules); a mistyped name stops the start.

#include "editorcontext.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QTreeWidgetItem;
class QWidget;

namespace kit {
class ClientDataSet;
class TNewDBGrid;
class TPageControl;
}

namespace ger02900 {

// An argument of a read method.
struct Arg {
    enum Kind {
        ProductLevels, // number of levels of the product picture, as text
        EditText,      // the text of an edit, as it stands
        CurrentField,  // a field of the current row of a dataset ("" when it has no rows)
        FirstLetter,   // the first letter of a combo box's text
    };
    Kind kind;
    QString name = {};  // control or dataset
    QString field = {}; // CurrentField
};

// A read of a dataset through its read method (the catalogue's).
struct Load {
    QString dataset;
    QList<Arg> args = {};
};

// The record caption: the field shown, through the data source of a dataset.
struct Caption {
    QString dataset; // empty: the caption's field is cleared
    QString field = {};
};

// Page entry (the tree selects the page).
struct EntryRule {
    QString showTab = {};          // tab shown first
    std::optional<Load> load = {}; // only when the dataset is not open
    std::optional<Caption> caption = {}; // nullopt: the caption keeps its binding
    std::optional<QString> navigator = {}; // dataset of the navigator; "" detaches; nullopt keeps it
    bool navigatorNeedsRows = false;       // navigator enabled only when its dataset has rows
    // The page is shown under several tree nodes that its entry tells apart
    // by the node's marker (kStateIndexRole); the worklist's key starts with it.
    bool byNodeMarker = false;
};

// What Alterar focuses and edits.
struct AlterRule {
    QString dataset;      // put into edit state
    QString focus = {};   // control focused first
    QString column = {};  // field of the column selected in the focused grid
};

// Confirmar and Cancelar run the shown page's steps in two stages around the
// steps that run on every page (the global record, the tax counterparts).
enum class Stage { BeforeShared, AfterShared };

struct PostStep {
    QString dataset;
    bool always = false; // post without a state test
    Stage stage = Stage::BeforeShared;
};

struct CancelStep {
    QString dataset;
    Stage stage = Stage::BeforeShared;
    QString orElse = {}; // when set: dataset is cancelled if editing, otherwise orElse
};

// One read of the reload (Verificar), in order.
struct ReloadRow {
    Load load;
    QString needsFocus = {}; // runs only while this control has the focus
    // Arguments computed by the page (they may check the screen and fail);
    // used in place of load.args when set.
    std::function<QVariantList()> arguments = {};
};

// When a command is enabled on a tab (in a given situation).
struct When {
    enum Kind { Never, Always, WithRows };
    Kind kind = Never;
    QString dataset = {}; // WithRows
};
inline When never() { return {}; }
inline When always() { return {When::Always}; }
inline When withRows(const QString &dataset) { return {When::WithRows, dataset}; }

// The replication command of a tab.
enum class CadAuto {
    Never,
    Always,        // whenever the tab is shown
    WhileIdle,     // while none of the page's datasets is edited
};

// The state of the frame's commands on the shown page and tab, as the page
// answers it from its datasets' states and its own rules. The frame applies
// it in one place (TfrmParamContabil::updateCommands) after every state
// change, load, tab change, page entry and command, and holds over it the
// invariant every page shares: while any parameter dataset is edited or
// holds changes not yet saved, Confirmar and Cancelar are offered, the tree
// is locked, and Verificar, Procurar, Alterar, Incluir and Excluir are not.
struct Commands {
    bool incluir = false;
    bool alterar = false;
    bool excluir = false;
    bool procurar = false;
    bool verificar = false;
    bool confirmar = false;
    bool cancelar = false;
    bool cadAuto = false;
    bool navigator = false; // the record navigation
    bool lockTree = false;  // the page keeps the tree locked for a state of its own
    bool operator==(const Commands &) const = default;
};

// The rules of one tab of the page (or of the page without tab control).
struct TabRules {
    QString tab = {}; // empty: every tab no other TabRules names
    std::optional<AlterRule> alter = {};
    QList<PostStep> confirm = {};
    QList<CancelStep> cancel = {};
    QList<ReloadRow> reload = {};
    QString search = {}; // dataset Procurar searches
    When searchWhen = {}; // when Procurar is offered (never while anything is edited)
    QString alterNeedsRows = {}; // Alterar is offered only while this dataset has rows
    CadAuto cadAuto = CadAuto::Never;
};

// Records a page keeps for every page: Confirmar and Cancelar reach them
// whichever page is shown, the global record first, then the counterparts.
enum class SharedRecords { None, GlobalRecord, Counterparts };

struct PageRules {
    EntryRule entry = {};
    SharedRecords keeps = SharedRecords::None;
    QString tabControl = {}; // the page's tab control, when it has one
    QList<TabRules> tabs = {};
    // The datasets the page owns: their data-source state changes reach the
    // page's stateChanged; Confirmar posts any of them still edited after the
    // shown tab's steps.
    QStringList datasets = {};
};

class EditorPage : public QObject {
public:
    EditorPage(EditorContext &editor, QString caption);
    ~EditorPage() override;

    const QString &caption() const { return m_caption; }

    // Creates the page's controls on the notebook page widget (objectNames and
    // accessible names as the page is known by).
    virtual void build(QWidget *page) = 0;
    // The page's rules; asked once every page is built.
    virtual PageRules rules() const = 0;
    // Connects the page's dataset handlers; runs once every page is built.
    virtual void wire() {}

    // ---- hooks of the frame's commands (the defaults do nothing) ----

    // After the entry's load, before the caption and navigator are bound.
    virtual void entered(QTreeWidgetItem *node) { Q_UNUSED(node); }
    // Alterar: true when the page did it itself; the default leaves it to the rule.
    virtual bool alterar() { return false; }
    // Confirmar on the shown page, before its rule's posts of that stage.
    virtual void confirm(Stage stage) { Q_UNUSED(stage); }
    // Cancelar on the shown page, after its rule's cancels of the first stage.
    virtual void cancel() {}
    // Confirmar and Cancelar on every page, whichever is shown, for the page
    // that keeps shared records (PageRules::keeps); the frame runs them after
    // the shown page's first stage.
    virtual void confirmShared() {}
    virtual void cancelShared() {}
    // Any page is about to be entered from the tree (every page hears it).
    virtual void pageEntering(const QString &caption) { Q_UNUSED(caption); }
    // Incluir and Excluir, asked of every page: true when the page did it
    // (the base form's action runs otherwise); after any deletion every page
    // hears deleted().
    virtual bool insertRow() { return false; }
    virtual bool deleteRow() { return false; }
    virtual void deleted() {}
    // On the shown page: the hidden view commands first complete a pending
    // key code; F12; the replication command.
    virtual void completeKeyEntry() {}
    virtual void keyF12() {}
    virtual void cadastramentoAutomatico() {}
    // Start-up, once the datasets and masks are in place.
    virtual void started() {}
    // A data-source state change of one of the page's datasets (the frame
    // updates the commands afterwards).
    virtual void stateChanged(kit::ClientDataSet &ds) { Q_UNUSED(ds); }
    // The commands on the shown tab. The default follows the tab's rules and
    // the states of the page's datasets (standardCommands); a page with rules
    // of its own adjusts that answer.
    virtual Commands commands() const { return standardCommands(); }
    // The record the worklist names is made current (key values in the
    // catalogue's key order; extra values are the page's to read). The
    // default locates it in the page's first dataset; false when not found.
    // branch, when given, names the branch whose own row it is: a page with
    // rows per branch shows them for that branch, as if typed, and makes the
    // row current there (the default has none and ignores it).
    virtual bool showRecord(const QStringList &key, const QString &branch);
    // The text, as the user sees it now, of a named edit of the page (the
    // branch code of the product page), for the dialogs that open beside the
    // editor. A name the page has no edit of throws (programmerError).
    QString editText(const QString &name) const;
    // The record navigation popup, before the focused grid moves.
    virtual void navigate(NavigateMove move) { Q_UNUSED(move); }

    // The widget the page was built on (the frame sets it before build) and
    // a control of the page by object name (nullptr when none).
    void setWidget(QWidget *w) { m_widget = w; }
    QWidget *widget() const { return m_widget; }
    QWidget *findControl(const QString &name) const;
    // The same for a control the code relies on: a name the page has no
    // control of that type throws, naming it (programmerError).
    template <typename T = QWidget> T *requiredControl(const QString &name) const
    {
        T *c = qobject_cast<T *>(findControl(name));
        if (!c)
            missingControl(name);
        return c;
    }

    // The tab control of the page, the tab it shows and the rules of that tab
    // (nullptr when none applies).
    kit::TPageControl *tabControl() const;
    QString shownTab() const;
    const TabRules *tabRules() const;
    // The rules, as asked once at start (rules() builds them anew).
    const PageRules &declared() const { return m_rules; }
    void declare() { m_rules = rules(); }

    // Any of the page's datasets is being edited.
    bool editingAny() const;

protected:
    // The commands the shown tab's rules give: Alterar, Verificar, Procurar
    // and the replication command while none of the page's datasets is
    // edited (Alterar only with the rows it needs, Procurar when the rule
    // says), Confirmar and Cancelar while one is, the navigator while none
    // is (the frame adds the rows the entry rule asks for).
    Commands standardCommands() const;
    // The ellipsis buttons of a grid's columns on fields, on or off.
    static void showColumnButtons(kit::TNewDBGrid *grid, const QStringList &fields, bool on);

    // Before a post, whatever holds the focus: each account among fields of
    // the grid's current row that changed since it was read is checked as
    // data::SharedLookups::requireAccount does, the grid taking the focus on
    // that column (a code refused when its column was left is never stored
    // because the cursor went elsewhere).
    void requireChangedAccounts(kit::TNewDBGrid *grid, const QStringList &fields) const;

    EditorContext &ed;

private:
    [[noreturn]] void missingControl(const QString &name) const;

    QString m_caption;
    PageRules m_rules;
    QWidget *m_widget = nullptr;
};

// An open dataset with at least one row; false for none.
bool hasRows(const kit::ClientDataSet *ds);

// The kit control holding the focus (the grid or edit itself, not its inner
// editor), or the focused widget; nullptr when none.
QWidget *focusedControl();

// The title the field catalogue gives a grid column of the field shown
// through src, where it differs from the field's label; empty otherwise.
QString gridTitle(const kit::DataSource *src, const QString &field);

// Moves an open dataset's cursor as the record navigation popup says.
void moveCursor(kit::ClientDataSet &ds, NavigateMove move);

// A tab control named name on page, with one sheet per (objectName, caption).
kit::TPageControl *buildTabs(QWidget *page, const QString &name, const QString &accessibleName,
                             const QList<std::pair<QString, QString>> &sheets);

// The names every rule of the page uses that do not exist in the editor;
// empty when all are known.
QStringList checkRules(const EditorPage &page, const EditorContext &editor,
                       const std::function<QWidget *(const QString &)> &control);

// A mistake in the code found while the editor runs (a name no dataset,
// control or tab has): thrown as an error naming it, which the guard shows,
// in every build (Q_ASSERT is compiled out of release builds). Names in
// rules are caught earlier, when the editor is built (checkRules).
[[noreturn]] void programmerError(const QString &text);

// Creates the page of a notebook caption for the editor; each page's source
// declares its own (a list page that is a definition row: listPage(def)), and
// pages.cpp registers it.
using PageFactory = std::function<EditorPage *(EditorContext &editor, const QString &caption)>;

} // namespace ger02900
