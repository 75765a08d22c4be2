#pragma once
// The client-side in-memory dataset (ClientDataSet), its fields and the data
// source that data-aware controls bind to. Behaviour follows what the module
// relies on: browse/edit/insert states, before/after events in a fixed order,
// posting when the cursor moves, field change/get-text/set-text handlers,
// calculated fields, simple filters, a change log with original values, the
// change count, the delta, merge and cancel of the log. Events are plain
// std::function members so that a handler's exception reaches the caller of the
// operation (Abort from BeforeInsert refuses the insert silently, an Error from
// BeforePost stops the post and leaves the record in edit state).

#include "errors.h"
#include "protocol/codec.h"
#include "protocol/deltawriter.h"
#include "protocol/packet.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace kit {

enum class DataSetState { Inactive, Browse, Edit, Insert };

class ClientDataSet;
class DataSource;
class PacketLoader;

class Field {
public:
    Field(ClientDataSet *ds, int index, proto::FieldDesc desc, bool calculated);

    ClientDataSet *dataSet() const { return m_ds; }
    int index() const { return m_index; }
    const QString &fieldName() const { return m_desc.name; }
    proto::FieldType dataType() const { return m_desc.type; }
    int size() const { return m_desc.size; }
    bool calculated() const { return m_calculated; }
    const proto::FieldDesc &desc() const { return m_desc; }

    QString displayLabel() const { return m_label.isEmpty() ? m_desc.name : m_label; }
    void setDisplayLabel(const QString &l) { m_label = l; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    // Delphi-style edit mask ("9999;0; "); data-aware edits apply it.
    QString editMask() const { return m_editMask; }
    // Controls showing the field take the new mask at once.
    void setEditMask(const QString &m);

    // Value of the current record (null QVariant for null). setValue requires
    // edit/insert state (or a calculated field inside OnCalcFields); otherwise it
    // throws Error "Registro não está em modo de edição.". Strings longer than
    // size are cut to size. Raises OnChange after the value changed.
    QVariant value() const;
    void setValue(const QVariant &v);
    bool isNull() const;
    void clear(); // set null

    QString asString() const;   // null -> ""
    void setAsString(const QString &s);
    qint64 asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QDateTime asDateTime() const; // invalid when null
    void setAsDateTime(const QDateTime &dt);

    // Original value of the current record: the value before any unmerged change.
    QVariant oldValue() const;

    // Text for display (OnGetText with displayText=true, else asString) and for
    // editing (OnGetText with displayText=false); setText goes through OnSetText.
    QString displayText() const;
    QString text() const;
    void setText(const QString &s);

    std::function<void(Field &)> onChange;
    std::function<QString(const Field &, bool displayText)> onGetText;
    std::function<void(Field &, const QString &)> onSetText;

private:
    ClientDataSet *m_ds;
    int m_index;
    proto::FieldDesc m_desc;
    bool m_calculated;
    QString m_label;
    QString m_editMask;
    bool m_visible = true;
    bool m_readOnly = false;
};

class ClientDataSet : public QObject {
    Q_OBJECT
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // ---- structure (only while inactive) ----
    // Persistent fields in order; loadPacket maps packet fields by name and
    // keeps the persistent ones (missing packet fields stay null). Without
    // persistent fields, loadPacket takes the packet's fields.
    Field *addField(const proto::FieldDesc &desc);
    Field *addCalculatedField(const proto::FieldDesc &desc);
    void clearFields();
    int fieldCount() const;
    Field *field(int index) const;
    Field *findField(const QString &name) const;   // exact name, else ignoring case; nullptr when absent
    Field *fieldByName(const QString &name) const; // throws Error "Campo NAME não encontrado."
    QList<proto::FieldDesc> fieldDescs() const;    // stored fields only

    // ---- open / load ----
    // Replaces contents, opens, empty log, cursor on first row; the data
    // sources hear a state change, a reload of an open dataset included.
    void loadPacket(const proto::DataPacket &p);
    proto::DataPacket packet() const;            // current rows (all, ignoring filter), stored fields only
    // The content tag (proto::ContentTag) of the rows as they were loaded,
    // which TNetConnection::LoadDataSet keeps and sends with the next load
    // of the dataset, so that an unchanged result costs no rows. Empty once
    // the loaded rows no longer stand as loaded: another load, empty, close,
    // other fields, a merged change log, a change made with the log off.
    // Logged changes leave it: they lie on top of the loaded rows.
    QString contentTag() const;
    void setContentTag(const QString &tag);
    // What a load of the rows as they were loaded would do, without them:
    // any edit and every logged change dropped, those rows back, the cursor on
    // the first row, the same events as loadPacket's. The reload of a result
    // whose rows the server found unchanged.
    void reopenAsLoaded();
    void createDataSet();                        // open empty with the persistent fields
    void emptyDataSet();
    void close();
    bool active() const;
    DataSetState state() const;
    bool editing() const { return state() == DataSetState::Edit || state() == DataSetState::Insert; }
    // True once a field of the record being edited or inserted changed (values
    // set by OnNewRecord do not count). Moving the cursor posts a modified
    // record and cancels an unmodified one.
    bool modified() const;

    // ---- navigation (over the filtered view) ----
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const; // 0-based, -1 when empty
    void setRecNo(int row);
    bool bof() const;
    bool eof() const;
    void first();
    void last();
    void next();
    void prior();
    // Finds the first record whose fields (names separated by ';') equal the
    // values (case-sensitive unless caseInsensitive) and moves there.
    bool locate(const QString &fieldNames, const QVariantList &values, bool caseInsensitive = false,
                bool partialKey = false);

    // ---- editing ----
    void edit();   // on an empty dataset: insert
    void insert(); // before the current record
    void append(); // at the end
    void post();
    void cancel();
    void deleteRecord();
    // Moving the cursor while editing posts first (a failing post stops the move).

    // ---- change log ----
    int changeCount() const; // rows with unmerged changes
    proto::Delta delta() const;
    // The same delta in its wire form, written straight from the change log
    // (no QVariant per cell): the bytes encodeDelta(delta()) gives. As a call
    // argument it goes into the request as it stands; a save sends this.
    proto::EncodedDelta encodedDelta() const;
    // Takes the changes as stored (after a save); Notices::changesStored hears of them.
    void mergeChangeLog();
    void cancelUpdates(); // back to the last merged state
    bool logChanges() const;
    void setLogChanges(bool on); // off: changes are applied without a log entry

    // ---- filter ----
    // Supported: FIELD = 'text', FIELD <> 'text', FIELD = number, comparisons
    // < <= > >=, IS NULL / IS NOT NULL, combined with AND / OR / NOT and
    // parentheses; field names ignore case. An invalid text throws Error.
    void setFilter(const QString &text);
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;

    // ---- order ----
    // Orders the view by one field, ascending or descending; null cells come
    // first (last when descending), texts compare as Brazilian Portuguese, equal
    // values keep their order. The change log and the current record are kept:
    // an edit in progress is posted first (a refused post throws and changes
    // nothing), the cursor stays on the same record. The order holds across
    // reloads and filters; a row edited or inserted afterwards stays where it is
    // until the order is set again. An empty name gives back the load order.
    void setSortField(const QString &fieldName, bool descending = false);
    QString sortField() const;  // "" when the view is in load order
    bool sortDescending() const;

    // ---- display ----
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // Value access for views: record r of the filtered view, field f.
    QVariant valueAt(int row, int field) const;
    // Display text of field f on record r of the filtered view, as f would show
    // it were r the current record: its OnGetText runs with every field of the
    // dataset reading record r (the cursor does not move). A failing handler
    // gives an empty text, so views can call this while painting.
    QString displayTextAt(int row, const Field *f) const;
    // The stored UTF-8 text of field f on record r of the filtered view, read
    // straight from the row's compact form (no other cell is decoded), for scans
    // over many rows such as a search list's filter; empty for null. False
    // where the stored form is not what the record holds now: a calculated or
    // non-text field, or the record being edited.
    bool storedTextAt(int row, const Field *f, QByteArrayView *utf8) const;

    // ---- events (handlers may throw; the operation stops) ----
    using Handler = std::function<void(ClientDataSet &)>;
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, afterInsert, onNewRecord;
    Handler beforeEdit, afterEdit;
    Handler beforePost, afterPost;
    Handler beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete;
    Handler beforeScroll, afterScroll;
    Handler onCalcFields;

Q_SIGNALS:
    // Views follow these; none is emitted while controls are disabled, and one
    // layoutReset follows enableControls.
    void stateChanged();             // state() changed
    void layoutReset();              // rows replaced (load, filter, empty, close)
    void rowChanged(int row);        // values of view row changed
    void rowInserted(int row);       // a row was added to the view
    void rowRemoved(int row);        // a row left the view
    void currentChanged(int row);    // cursor moved
    void fieldChanged(kit::Field *f); // a field of the current record changed

private:
    void attachSource(DataSource *src);
    void detachSource(DataSource *src);
    struct Impl;
    std::unique_ptr<Impl> d;
    friend class Field;
    friend class DataSource;
    friend class PacketLoader;
};

// Takes a packet while it is decoded (proto::decodeReply with this as the
// sink) straight into the dataset's compact rows, without a DataPacket in
// between. The dataset stays as it was until commit(), which loads the rows
// as loadPacket would: fields mapped by name, cells converted and cut to size,
// the same events, filter and errors, an empty log and the cursor on the first row.
class PacketLoader : public proto::PacketSink {
public:
    explicit PacketLoader(ClientDataSet &ds);
    ~PacketLoader() override;
    PacketLoader(const PacketLoader &) = delete;
    PacketLoader &operator=(const PacketLoader &) = delete;

    void begin(const QList<proto::FieldDesc> &fields, qint64 rowCount) override;
    void null(int col) override;
    void text(int col, QByteArrayView utf8) override;
    void integer(int col, qint64 v) override;
    void real(int col, double v) override;
    void boolean(int col, bool v) override;
    void endRow() override;

    bool begun() const; // a packet arrived (begin() was called)
    void commit();      // throws Error as loadPacket would; the loader is spent afterwards

private:
    struct State;
    ClientDataSet &m_ds;
    std::unique_ptr<State> s;
    friend class ClientDataSet;
};

// Links data-aware controls to a dataset. A disabled data source reports the
// Inactive state to its controls and they show nothing.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;
    ClientDataSet *dataSet() const { return m_ds; }
    void setDataSet(ClientDataSet *ds);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    DataSetState state() const; // Inactive when disabled or without dataset

    // OnStateChange: runs synchronously inside the dataset operation that changed
    // the state (or when the data source is enabled/disabled/rebound).
    std::function<void(DataSource &)> onStateChange;

    // A control that holds typed text not yet written to its field registers a
    // writer here; post() runs the writers of every enabled data source of the
    // dataset before BeforePost, so a refused text stops the post. The entry
    // goes away with the control.
    void addRecordWriter(QObject *control, std::function<void()> write);
    void removeRecordWriter(QObject *control);
    void writeRecord(); // runs the writers (post() calls this)

Q_SIGNALS:
    void stateChanged();
    void dataSetChanged(); // rebound or enabled/disabled: controls refresh everything
    void layoutReset();
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void fieldChanged(kit::Field *f);

private:
    void reconnect();
    QPointer<ClientDataSet> m_ds;
    bool m_enabled = true;
    QList<QMetaObject::Connection> m_links;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_writers;
};

inline void Field::setEditMask(const QString &m)
{
    if (m == m_editMask)
        return;
    m_editMask = m;
    if (m_ds)
        Q_EMIT m_ds->fieldChanged(this);
}

} // namespace kit
