#pragma once
// The dialogs service: every message box, confirmation, search list and the
// wait animation go through one interface. The Qt implementation shows real
// dialogs; ScriptedDialogs (tests) records every text shown and answers from a
// queue, so tests can assert on exact texts.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>

namespace kit {

class DataSource;
class ClientDataSet;

enum class MsgType { Warning, Error, Information, Confirmation, Custom };
// Buttons and modal results share these values.
enum MsgButton : int { mbNone = 0, mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows text; returns the button chosen (one of buttons).
    virtual int message(const QString &text, MsgType type, int buttons, int helpContext = 0) = 0;
    // Modal list over ds's dataset. title is "caption|text when the list is empty".
    // True when a row was chosen; the dataset is then positioned on it.
    virtual bool pesquisar(DataSource *ds, const QString &title) = 0;
    // Multi-selection over ds's dataset; chosen holds the values marked at the
    // start and receives the key field's chosen values (left alone on cancel).
    virtual bool pesquisaLista(DataSource *ds, const QString &keyField, const QString &title,
                               QStringList *chosen) = 0;
    // Record search: the user types a text for a column; the dataset is positioned.
    virtual bool procura(ClientDataSet *ds) = 0;
    // Where to save a file: the path chosen, empty when cancelled. filter as
    // Qt's file dialogs take it ("Arquivos CSV (*.csv)").
    virtual QString saveFileName(const QString &caption, const QString &suggestedName, const QString &filter) = 0;
    // Wait animation over the main form (kinds 0 start-up, 1 saves, 6 replication).
    virtual void showWait(int kind, const QString &text) = 0;
    virtual void hideWait() = 0;
    // The wait indicator of a call to the application server, which the user
    // may abandon: as showWait, plus a "Cancelar" button (and Esc) that runs
    // cancel. While it is up the program's other windows take no input. Ends
    // with hideCancellableWait(); cancel is never run after that.
    virtual void showCancellableWait(const QString &text, std::function<void()> cancel) = 0;
    virtual void hideCancellableWait() = 0;

    // Parts of a search title "caption|text when the list is empty".
    static QString titleCaption(const QString &title);
    static QString titleEmptyText(const QString &title);

protected:
    // A search over a closed or empty dataset shows the title's empty text
    // (when there is one) as a message and chooses nothing: returns true then.
    bool refuseEmpty(DataSource *ds, const QString &title);
};

// The service in use (a QtDialogs until replaced). Not owned when set by a test.
Dialogs &dialogs();
void setDialogs(Dialogs *d); // nullptr restores the Qt implementation

class QtDialogs : public Dialogs {
public:
    int message(const QString &text, MsgType type, int buttons, int helpContext) override;
    bool pesquisar(DataSource *ds, const QString &title) override;
    bool pesquisaLista(DataSource *ds, const QString &keyField, const QString &title,
                       QStringList *chosen) override;
    bool procura(ClientDataSet *ds) override;
    QString saveFileName(const QString &caption, const QString &suggestedName, const QString &filter) override;
    void showWait(int kind, const QString &text) override;
    void hideWait() override;
    void showCancellableWait(const QString &text, std::function<void()> cancel) override;
    void hideCancellableWait() override;

    QWidget *waitWidget() const { return m_wait; } // the overlay while it is up

private:
    struct WaitEntry {
        QString text;
        std::function<void()> cancel; // set: a call's wait, with "Cancelar"
    };
    void pushWait(int kind, WaitEntry entry);
    void popWait();
    void showTopWait();
    void cancelTopWait();

    QPointer<QWidget> m_wait;
    QPointer<QObject> m_waitBlocker; // keeps input from other windows while a call's wait is up
    QList<WaitEntry> m_waits; // one per nested wait; the last is shown
};

// Test double. Every call is recorded as an Event; answers come from queues
// (a message without a queued answer returns the first of its buttons in the
// order Yes, OK, No, Cancel; a search without a queued answer chooses nothing).
// Like the Qt one, a search over a closed or empty list shows the title's empty
// text as a message (recorded, answered from the queue) and chooses nothing.
class ScriptedDialogs : public Dialogs {
public:
    struct Event {
        QString kind;  // "message", "pesquisar", "pesquisaLista", "procura", "saveFile", "wait", "endwait"
        QString text;  // message text, search title, wait text
        MsgType type = MsgType::Information;
        int buttons = 0;
        int waitKind = 0; // kind of a "wait" event
    };

    ScriptedDialogs(); // installs itself as the service
    ~ScriptedDialogs() override; // restores the previous service

    // Queue answers.
    void answer(int button);                   // next message() returns button
    void choose(int row);                      // next pesquisar()/procura() picks view row (-1: nothing)
    void chooseValue(const QString &field, const QVariant &value); // next pesquisar() picks the row with that value
    void chooseList(const QStringList &codes); // next pesquisaLista()
    void chooseFile(const QString &path);      // next saveFileName() (none queued: cancelled)

    const QList<Event> &events() const { return m_events; }
    QStringList messages() const;   // texts of message() calls, in order
    QString lastMessage() const;
    int waitDepth() const { return m_waitDepth; }
    void clear();

    int message(const QString &text, MsgType type, int buttons, int helpContext) override;
    bool pesquisar(DataSource *ds, const QString &title) override;
    bool pesquisaLista(DataSource *ds, const QString &keyField, const QString &title,
                       QStringList *chosen) override;
    bool procura(ClientDataSet *ds) override;
    QString saveFileName(const QString &caption, const QString &suggestedName, const QString &filter) override;
    void showWait(int kind, const QString &text) override;
    void hideWait() override;
    // A call shows its wait indicator only when it lasts, so these are
    // counted apart and never recorded among events().
    void showCancellableWait(const QString &text, std::function<void()> cancel) override;
    void hideCancellableWait() override;
    int callWaits() const { return m_callWaits; }    // shown so far
    int callWaitDepth() const { return m_callWaitDepth; }
    void abandonNextCallWait() { m_abandonNext = true; } // the next one is cancelled as it shows

private:
    struct Choice { int row = -1; QString field; QVariant value; };
    QList<Event> m_events;
    std::deque<int> m_answers;
    std::deque<Choice> m_choices;
    std::deque<QStringList> m_lists;
    std::deque<QString> m_files;
    int m_waitDepth = 0;
    int m_callWaits = 0;
    int m_callWaitDepth = 0;
    bool m_abandonNext = false;
    Dialogs *m_previous = nullptr;
};

} // namespace kit
