#pragma once
// What the pages of the parameter editor see of it: its datasets, messages and
// lookups, the record caption and navigator, and the frame's commands they
// run. The editor implements it; pages hold a reference and never the whole
// form. Pages do not set the commands' state: they answer it when asked
// (EditorPage::commands) and say when a state of their own that it depends
// on has changed (commandsChanged).

#include <QString>
#include <QVariantList>

class QWidget;

namespace data { class SharedLookups; }

namespace kit {
class TNetConnection;
class ClientDataSet;
class DataSource;
class TMessages;
}

namespace ger02900 {

// Moves of the record navigation popup.
enum class NavigateMove { First, Prior, Next, Last };

class EditorContext {
public:
    virtual ~EditorContext() = default;

    // Every parameter dataset and its data source by dataset name. cds and
    // dts give nullptr for an empty name (none named) and throw for a name
    // the editor does not have: a mistake in the code, named in the error
    // (programmerError), in every build; findCds gives nullptr for it (the
    // checks of the rules ask with it).
    virtual kit::ClientDataSet *cds(const QString &name) const = 0;
    virtual kit::ClientDataSet *findCds(const QString &name) const = 0;
    virtual kit::DataSource *dts(const QString &datasetName) const = 0;

    virtual kit::TMessages &messages() const = 0; // the editor's msgPadrao
    virtual data::SharedLookups &sharedLookups() const = 0;

    // Number of levels of the product code picture, as text.
    virtual QString productLevels() const = 0;
    // Caption of the notebook page shown, and the tab a tab control shows.
    virtual QString activePageCaption() const = 0;
    virtual QString activeTab(const QString &tabControl) const = 0;

    // The editor's connection to the application server (open for the
    // editor's whole life; the payable-type replication dialog borrows it).
    virtual kit::TNetConnection &connection() const = 0;

    // Calls ds's read method (the catalogue's) with args and loads its packet
    // into ds (result checked); answers the arguments as the server left them
    // (by-reference ones changed). args are as many as the catalogue says.
    virtual QVariantList loadDataset(kit::ClientDataSet *ds, QVariantList args = {}) = 0;

    // ---- command state ----
    // A state of the page's own that its commands depend on changed (a key
    // code validated or cleared, a filter filled): the frame asks again.
    virtual void commandsChanged() = 0;
    // Shows the notebook page of page (a check of a page failing while
    // another page is shown brings its field into view).
    virtual void showPage(const QString &caption) = 0;
    // Record caption (empty field: cleared) and navigator (nullptr: detached).
    virtual void bindCaption(kit::DataSource *source, const QString &field) = 0;
    virtual void bindNavigator(kit::DataSource *source) = 0;

    // ---- the frame's commands, as their buttons run them ----
    virtual void runVerificar() = 0;
    virtual void runConfirmar() = 0;
    virtual void runBaseAlterar() = 0; // the base form's Alterar (the dataset of dtsPadrao)
    virtual kit::DataSource *padraoSource() const = 0; // the base form's dtsPadrao

    // The persistence cycle of a dataset (pages whose saves wait for Confirmar).
    virtual void persist(kit::ClientDataSet *x) = 0;

    // ---- shared validators ----
    virtual void IsNull(kit::ClientDataSet *ds) = 0;
    // The standard history CDHISTPADR of ds's current row, while editing:
    // padded to four digits, looked up, its description into DSHISTPADR.
    virtual void Vd_HistPadr(kit::ClientDataSet *ds) = 0;
    // The ledger account CDCONTCTBL of cdsTipoReti's current row, while
    // editing: looked up at the last level of the account picture, its name
    // into NMCONTCTBL.
    virtual void Vd_ContCtbl() = 0;
};

} // namespace ger02900
