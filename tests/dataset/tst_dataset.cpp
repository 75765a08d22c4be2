// Client dataset: edit cycle and event order, change log and delta, filters,
// cursor moves, data sources, calculated fields and field conversions.

#include "kit/dataset.h"
#include "protocol/deltacells.h"
#include "protocol/messages.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using kit::ClientDataSet;
using kit::DataSetState;
using kit::DataSource;
using proto::FieldType;

namespace {

// Indexed by int(DataSetState), so the order of these texts must follow the numeric values of that
// enum. The event log and the expected states in the tables compare these texts.
const QStringList kStateNames = {"Inactive", "Browse", "Edit", "Insert"};

// The cells match p.fields by position. Dates are day counts from 30/12/1899 with the time as a
// fraction, so 45337.5 is noon. Row 0002 has null RATE and WHEN, row 0004 null NAME and VAL; the
// filter, sort and change-log tables rest on exactly these nulls and values, so a changed cell
// shifts many expected results.
proto::DataPacket samplePacket()
{
    proto::DataPacket p;
    p.fields = {{"CODE", FieldType::String, 4}, {"NAME", FieldType::String, 10},
                {"DIR", FieldType::String, 1},  {"VAL", FieldType::Integer, 0},
                {"RATE", FieldType::Float, 0},  {"WHEN", FieldType::DateTime, 0}};
    p.rows = {
        {QString("0001"), QString("um"), QString("E"), qint64(1), 1.5, 45292.0},       // 01/01/2024
        {QString("0002"), QString("dois"), QString("S"), qint64(2), QVariant(), QVariant()},
        {QString("0003"), QString("tres"), QString("E"), qint64(3), -2.0, 45337.5},    // 15/02/2024 12:00
        {QString("0004"), QVariant(), QString("S"), QVariant(), 0.0, 45000.0},
    };
    return p;
}

// A dataset whose every event, field change and data-source state change is
// written to a log; the behaviour of the handlers is chosen by flags.
struct Fixture {
    // src is declared after ds, so it is destroyed first, while the dataset it is bound to still
    // exists.
    ClientDataSet ds;
    DataSource src;
    QStringList log;
    // Looked up each time an event fires, not when the handlers are installed. "empty" is the one
    // read by the constructor; the others steer the lambda in hook().
    QSet<QString> flags;

    // The setup text is a comma list, so "empty,abortInsert" gives two flags. The handlers
    // installed here capture this, so a Fixture has to stay where it was built.
    explicit Fixture(const QString &setup = {})
    {
        for (const QString &f : setup.split(',', Qt::SkipEmptyParts))
            flags.insert(f);
        // Gives an open dataset with the sample's fields and no rows: state Browse, recNo() -1.
        if (flags.contains("empty")) {
            for (const proto::FieldDesc &f : samplePacket().fields)
                ds.addField(f);
            ds.createDataSet();
        } else {
            ds.loadPacket(samplePacket());
        }
        // The rows are in place before the handlers are hooked, and src is bound before its
        // onStateChange is set. So the log starts empty and holds just what the test's own
        // operations cause.
        hook();
        src.setDataSet(&ds);
        src.onStateChange = [this](DataSource &s) { log << "state=" + kStateNames[int(s.state())]; };
        // NAME is the one field that reports changes. That is why "set:CODE=0009" leaves no line
        // in the expected logs while "set:NAME=x" leaves "change:NAME".
        ds.fieldByName("NAME")->onChange = [this](kit::Field &f) { log << "change:" + f.fieldName(); };
    }

    // Pairs each handler member with its name through a table of member pointers, so a single
    // lambda serves them all. The open events are not in the table and therefore do not show up in
    // the log.
    void hook()
    {
        const struct {
            ClientDataSet::Handler ClientDataSet::*member;
            const char *name;
        } events[] = {
            {&ClientDataSet::beforeInsert, "beforeInsert"}, {&ClientDataSet::afterInsert, "afterInsert"},
            {&ClientDataSet::onNewRecord, "onNewRecord"},   {&ClientDataSet::beforeEdit, "beforeEdit"},
            {&ClientDataSet::afterEdit, "afterEdit"},       {&ClientDataSet::beforePost, "beforePost"},
            {&ClientDataSet::afterPost, "afterPost"},       {&ClientDataSet::beforeCancel, "beforeCancel"},
            {&ClientDataSet::afterCancel, "afterCancel"},   {&ClientDataSet::beforeDelete, "beforeDelete"},
            {&ClientDataSet::afterDelete, "afterDelete"},   {&ClientDataSet::beforeScroll, "beforeScroll"},
            {&ClientDataSet::afterScroll, "afterScroll"},
        };
        for (const auto &e : events) {
            // The lambda takes its own copy of the name, because e and the events array are gone
            // once hook() returns, long before the handlers run.
            const QString name = e.name;
            ds.*e.member = [this, name](ClientDataSet &d) {
                // The name is logged before any flag acts, so a handler that throws still leaves
                // its line: with abortInsert the log reads "beforeInsert", "!Abort".
                log << name;
                if (name == "beforeInsert" && flags.contains("abortInsert"))
                    throw kit::Abort();
                if (name == "beforePost" && flags.contains("failPost"))
                    throw kit::Error("falhou");
                // This cancel runs nested inside the insert that is calling the handler, so the
                // cancel events land in the log right after "onNewRecord".
                if (name == "onNewRecord" && flags.contains("cancelInNew"))
                    d.cancel();
                if (name == "onNewRecord" && flags.contains("failNew"))
                    throw kit::Error("falhou");
                if (name == "onNewRecord" && flags.contains("keyInNew"))
                    d.fieldByName("CODE")->setValue("0009");
            };
        }
    }

    // Runs one operation of the little language the tables use; a failure is
    // logged as "!Abort" or "!Error" and the sequence goes on.
    void run(const QString &op)
    {
        // section(':', 1) keeps everything after the first colon, so later colons stay in arg.
        // "set:NAME=x" gives name "set", field "NAME", value "x"; "set:NAME=" gives an empty
        // value, which the field stores as null. The filter and sort operations use arg whole,
        // with any '=' in it.
        const QString name = op.section(':', 0, 0), arg = op.section(':', 1);
        const QString field = arg.section('=', 0, 0), value = arg.section('=', 1);
        // Built anew on each call, because the lambdas refer to this call's arg, field and value.
        // They run before the call returns, so the references stay valid. The result of locate is
        // dropped: a miss leaves no trace in the log.
        const std::map<QString, std::function<void()>> ops = {
            {"edit", [&] { ds.edit(); }},
            {"insert", [&] { ds.insert(); }},
            {"append", [&] { ds.append(); }},
            {"post", [&] { ds.post(); }},
            {"cancel", [&] { ds.cancel(); }},
            {"delete", [&] { ds.deleteRecord(); }},
            {"first", [&] { ds.first(); }},
            {"last", [&] { ds.last(); }},
            {"next", [&] { ds.next(); }},
            {"prior", [&] { ds.prior(); }},
            {"goto", [&] { ds.setRecNo(arg.toInt()); }},
            {"locate", [&] { ds.locate(field, {value}); }},
            {"set", [&] { ds.fieldByName(field)->setAsString(value); }},
            {"merge", [&] { ds.mergeChangeLog(); }},
            {"cancelUpdates", [&] { ds.cancelUpdates(); }},
            {"logOff", [&] { ds.setLogChanges(false); }},
            {"logOn", [&] { ds.setLogChanges(true); }},
            {"filter", [&] { ds.setFilter(arg); ds.setFiltered(true); }},
            {"unfilter", [&] { ds.setFiltered(false); }},
            {"sort", [&] { ds.setSortField(arg); }},
            {"sortDesc", [&] { ds.setSortField(arg, true); }},
            {"reload", [&] { ds.loadPacket(samplePacket()); }},
        };
        const auto it = ops.find(name);
        // QVERIFY2 returns from run() alone, not from the test that called it. The test is marked
        // as failed, but the list version still goes on with the next operation.
        QVERIFY2(it != ops.end(), qPrintable("unknown op " + op));
        try {
            // Exceptions other than Abort and Error are not caught here and reach the test itself.
            // The two that are caught get separate marks, so a table can tell an abort from a
            // reported error.
            it->second();
        } catch (const kit::Abort &) {
            log << "!Abort";
        } catch (const kit::Error &) {
            log << "!Error";
        }
    }

    void run(const QStringList &ops)
    {
        for (const QString &op : ops)
            run(op);
    }

    // Lists the first column row by row through valueAt, so it shows the view as filtered and
    // sorted and leaves the cursor where it is.
    QStringList codes() const
    {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.valueAt(r, 0).toString();
        return out;
    }
};

// Shows the first three cells, which are CODE, NAME and DIR in the sample. A null prints as "~"
// and an empty text as nothing, so the two stay apart. An empty row gives an empty string, which
// is how the missing side of an insert or a delete appears.
QString rowText(const proto::Row &r)
{
    QStringList cells;
    for (int i = 0; i < std::min<qsizetype>(r.size(), 3); ++i)
        cells << (r[i].isValid() ? r[i].toString() : "~");
    return cells.join(',');
}

// "inserted ->0009,x,E" / "modified 0002,dois,S->0002,x,S" / "deleted 0001,um,E->"
QStringList deltaText(const proto::Delta &d)
{
    // Indexed by int(r.status), so these words must keep the order of that enum's values.
    static const QStringList names = {"inserted", "modified", "deleted"};
    QStringList out;
    for (const proto::DeltaRow &r : d.rows)
        out << names[int(r.status)] + " " + rowText(r.oldValues) + "->" + rowText(r.newValues);
    return out;
}

} // namespace

class TstDataSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The content tag stands while the rows as loaded do: logged changes lie
    // on top of them, a merged log, a change with the log off or another
    // load replace them. While it stands, reopening on the loaded rows ends
    // exactly as loading them again: same rows, events, cursor and state.
    void contentTagAndReopen_data()
    {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<bool>("kept");
        QTest::newRow("as loaded") << QStringList{} << true;
        QTest::newRow("logged edit, insert and delete")
            << QStringList{"goto:1", "edit", "set:NAME=x", "post", "append", "set:CODE=0009", "post", "goto:0", "delete"} << true;
        QTest::newRow("an edit in progress") << QStringList{"goto:2", "edit", "set:NAME=y"} << true;
        QTest::newRow("sorted, an insert in progress") << QStringList{"sortDesc:CODE", "goto:1", "insert", "set:CODE=0007"} << true;
        QTest::newRow("merge without changes") << QStringList{"merge"} << true;
        QTest::newRow("merged changes") << QStringList{"edit", "set:NAME=x", "post", "merge"} << false;
        QTest::newRow("unlogged edit") << QStringList{"logOff", "edit", "set:NAME=x", "post", "logOn"} << false;
        QTest::newRow("unlogged delete") << QStringList{"logOff", "delete", "logOn"} << false;
        QTest::newRow("another load") << QStringList{"reload"} << false;
    }
    void contentTagAndReopen()
    {
        QFETCH(QStringList, ops);
        QFETCH(bool, kept);
        Fixture f, g;
        for (Fixture *x : {&f, &g}) {
            x->ds.setContentTag(QStringLiteral("etiqueta"));
            x->run(ops);
        }
        QCOMPARE(f.ds.contentTag(), kept ? QStringLiteral("etiqueta") : QString());
        if (!kept)
            return;
        f.log.clear();
        g.log.clear();
        f.ds.reopenAsLoaded();
        g.run("reload");
        QCOMPARE(f.log, g.log);
        QCOMPARE(f.ds.packet(), g.ds.packet());
        QCOMPARE(f.ds.packet(), samplePacket());
        QCOMPARE(f.ds.recNo(), g.ds.recNo());
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QCOMPARE(f.ds.changeCount(), 0);
        QCOMPARE(f.ds.fieldByName("NAME")->asString(), g.ds.fieldByName("NAME")->asString());
    }
    void events_data();
    void events();
    void changeLog_data();
    void changeLog();
    void filters_data();
    void filters();
    void invalidFilter_data();
    void invalidFilter();
    void filterKeepsHiddenChanges();
    void navigation();
    void locate();
    void dataSourceHandlers();
    void disabledDataSource();
    void calculatedFields();
    void fieldValues();
    void fieldConversions_data();
    void fieldConversions();
    void textHandlers();
    void disableControlsNesting();
    void packetRoundTrip();
    void streamedLoad_data();
    void streamedLoad();
    void streamedLoadRefusals_data();
    void streamedLoadRefusals();
    void loadedRowsStayExact_data();
    void loadedRowsStayExact();
    void encodedDeltaIsDeltaBytes_data();
    void encodedDeltaIsDeltaBytes();
    void encodedDeltaKeepsLeadingByteOrderMark_data();
    void encodedDeltaKeepsLeadingByteOrderMark();
    void nanFloats();
    void persistentFields();
    void recordWriterRunsBeforePost();
    void reloadWhileEditing();
    void sortOrder_data();
    void sortOrder();
};

void TstDataSet::sortOrder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("codes");   // the view's order afterwards
    QTest::addColumn<QString>("current");     // code of the current record
    QTest::addColumn<QStringList>("log");     // failures
    QTest::addColumn<QStringList>("delta");
    const QStringList none;
    // NAME holds um, dois, tres and null for 0001 to 0004, so ascending order gives null, dois,
    // tres, um. 0001 stays the current record although it moves from the first row to the last.
    QTest::newRow("text, null first") << "" << QStringList{"sort:NAME"} << QStringList{"0004", "0002", "0003", "0001"}
                                      << "0001" << none << none;
    // Null counts as the lowest value: it comes first in ascending order and therefore last here,
    // after 3, 2, 1.
    QTest::newRow("number descending, null last") << "" << QStringList{"goto:2", "sortDesc:VAL"}
                                                  << QStringList{"0003", "0002", "0001", "0004"} << "0003" << none << none;
    QTest::newRow("date") << "" << QStringList{"sort:WHEN"} << QStringList{"0002", "0004", "0001", "0003"} << "0001" << none << none;
    // "Érico" has to fall between "dois" and "tres", so 0001 comes third. Compared by character
    // code, É would sort after every plain letter and put the row last.
    QTest::newRow("texts collate as Portuguese") << "" << QStringList{"edit", "set:NAME=Érico", "post", "sort:NAME"}
                                                 << QStringList{"0004", "0002", "0001", "0003"} << "0001" << none
                                                 << QStringList{"modified 0001,um,E->0001,Érico,E"};
    // Sorting is treated like a move: the open edit of 0003 is posted first, and the new value
    // "aaa" then decides its place, after the null and before "dois".
    QTest::newRow("edit posted first, record kept")
        << "" << QStringList{"goto:2", "edit", "set:NAME=aaa", "sort:NAME"} << QStringList{"0004", "0003", "0002", "0001"}
        << "0003" << none << QStringList{"modified 0003,tres,E->0003,aaa,E"};
    // The sort gives up when the post is refused. The load order stays, and the delta is empty
    // because the edit is still open and has not been posted.
    QTest::newRow("refused post: nothing changes")
        << "failPost" << QStringList{"goto:1", "edit", "set:NAME=zzz", "sort:NAME"} << QStringList{"0001", "0002", "0003", "0004"}
        << "0002" << QStringList{"!Error"} << none;
    // The failed second sort leaves the NAME order from the first one in force.
    QTest::newRow("unknown field refused") << "" << QStringList{"sort:NAME", "sort:NADA"} << QStringList{"0004", "0002", "0003", "0001"}
                                           << "0001" << QStringList{"!Error"} << none;
    // The sort alone would keep 0001 current, at the end of the view. Applying the filter puts the
    // cursor on the first visible row, which is 0003.
    QTest::newRow("filter keeps the order") << "" << QStringList{"sortDesc:CODE", "filter:DIR = 'E'"} << QStringList{"0003", "0001"}
                                            << "0003" << none << none;
    // Unlike a sort, a reload does not keep the current record: the cursor goes to the first row
    // of the ordered view, here 0004.
    QTest::newRow("reload keeps the order") << "" << QStringList{"sortDesc:CODE", "reload"}
                                            << QStringList{"0004", "0003", "0002", "0001"} << "0004" << none << none;
    // In NAME order the last row is 0001, and insert places the new row before the current one.
    // Its null NAME would sort to the top, but posting does not move it.
    QTest::newRow("insert stays where made") << "" << QStringList{"sort:NAME", "last", "insert", "set:CODE=0009", "post"}
                                             << QStringList{"0004", "0002", "0003", "0009", "0001"} << "0009" << none
                                             << QStringList{"inserted ->0009,~,~"};
    QTest::newRow("back to load order") << "" << QStringList{"sort:NAME", "sort:"} << QStringList{"0001", "0002", "0003", "0004"}
                                        << "0001" << none << none;
}

// The view ordered by a field: the change log and the current record are kept.
void TstDataSet::sortOrder()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, ops);
    QFETCH(QStringList, codes);
    QFETCH(QString, current);
    QFETCH(QStringList, log);
    QFETCH(QStringList, delta);
    Fixture f(setup);
    f.run(ops);
    QCOMPARE(f.codes(), codes);
    QCOMPARE(f.ds.fieldByName("CODE")->asString(), current);
    QCOMPARE(f.ds.valueAt(f.ds.recNo(), 0).toString(), current);
    QCOMPARE(f.log.filter(QRegularExpression("^!")), log);
    QCOMPARE(deltaText(f.ds.delta()), delta);
    QCOMPARE(f.ds.encodedDelta().bytes, proto::encodeDelta(f.ds.delta()));
}

// A reload (or an empty) that drops an edit in progress: views and handlers
// told of it read the new rows in browse state, never the dropped edit.
void TstDataSet::reloadWhileEditing()
{
    Fixture f;
    f.ds.edit();
    f.ds.fieldByName("NAME")->setAsString("editado");
    QStringList seen;
    QObject::connect(&f.ds, &ClientDataSet::layoutReset, [&] {
        seen << kStateNames[int(f.ds.state())] + ":" + f.ds.fieldByName("NAME")->asString();
    });
    // Replaces the fixture's logging handler after the edit has begun, so the change to Edit is
    // not among the lines seen.
    f.src.onStateChange = [&](DataSource &) { seen << "state:" + f.ds.fieldByName("NAME")->asString(); };
    f.ds.loadPacket(samplePacket());
    const QString first = samplePacket().rows[0][samplePacket().indexOf("NAME")].toString();
    // The data source hears of the state first and the layout reset follows, once each. Both
    // already read "um" from the new rows rather than "editado".
    QCOMPARE(seen, (QStringList{"state:" + first, kStateNames[int(DataSetState::Browse)] + ":" + first}));
    QCOMPARE(f.ds.changeCount(), 0);
}

void TstDataSet::events_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("rows");

    // These lists are the building blocks of the expected logs. The state line sits between the
    // before and after events because the data source is told in the middle of the operation, not
    // at its end.
    const QStringList edit = {"beforeEdit", "state=Edit", "afterEdit"};
    const QStringList post = {"beforePost", "state=Browse", "afterPost"};
    const QStringList cancel = {"beforeCancel", "state=Browse", "afterCancel"};
    // beforeScroll comes before the new row exists, afterScroll after the insert is complete. A
    // handler that stops the insert part way therefore leaves the later lines of this list out.
    const QStringList insert = {"beforeInsert", "beforeScroll", "state=Insert", "onNewRecord", "afterInsert",
                                "afterScroll"};
    const QStringList scroll = {"beforeScroll", "afterScroll"};

    QTest::newRow("edit post") << "" << QStringList{"edit", "post"} << edit + post << "Browse" << 4;
    QTest::newRow("edit set post") << "" << QStringList{"edit", "set:NAME=x", "post"}
                                   << edit + QStringList{"change:NAME"} + post << "Browse" << 4;
    // Writing "um" over "um" raises no change event and leaves the record unmodified.
    QTest::newRow("same value is no change") << "" << QStringList{"edit", "set:NAME=um"} << edit << "Edit" << 4;
    QTest::newRow("edit cancel") << "" << QStringList{"edit", "cancel"} << edit + cancel << "Browse" << 4;
    QTest::newRow("edit twice") << "" << QStringList{"edit", "edit"} << edit << "Edit" << 4;
    // A row being inserted counts in recordCount() before it is posted, hence 5.
    QTest::newRow("insert") << "" << QStringList{"insert"} << insert << "Insert" << 5;
    QTest::newRow("insert cancel") << "" << QStringList{"insert", "cancel"} << insert + cancel << "Browse" << 4;
    QTest::newRow("insert post") << "" << QStringList{"append", "set:CODE=0009", "post"} << insert + post
                                 << "Browse" << 5;
    // The abort comes before beforeScroll and before any state change, so there is nothing to
    // undo.
    QTest::newRow("aborting beforeInsert") << "abortInsert" << QStringList{"insert"}
                                           << QStringList{"beforeInsert", "!Abort"} << "Browse" << 4;
    // With no record to edit, edit() turns into an insert and runs the full insert sequence,
    // without beforeEdit or afterEdit.
    QTest::newRow("edit on empty inserts") << "empty" << QStringList{"edit"} << insert << "Insert" << 1;
    QTest::newRow("edit on empty refused") << "empty,abortInsert" << QStringList{"edit"}
                                           << QStringList{"beforeInsert", "!Abort"} << "Browse" << 0;
    // The state line of the post is missing because beforePost runs before anything is stored. The
    // dataset stays in Edit, so the user can correct the value and post again.
    QTest::newRow("failing beforePost") << "failPost" << QStringList{"edit", "set:NAME=x", "post"}
                                        << edit + QStringList{"change:NAME", "beforePost", "!Error"} << "Edit" << 4;
    QTest::newRow("move posts") << "" << QStringList{"edit", "set:NAME=x", "next"}
                                << edit + QStringList{"change:NAME"} + post + scroll << "Browse" << 4;
    // The move begins by posting, and the refused post ends it before beforeScroll. The cursor
    // stays on the record being edited.
    QTest::newRow("failing post stops move") << "failPost" << QStringList{"edit", "set:NAME=x", "next"}
                                             << edit + QStringList{"change:NAME", "beforePost", "!Error"} << "Edit"
                                             << 4;
    QTest::newRow("goto posts") << "" << QStringList{"edit", "set:NAME=x", "goto:2"}
                                << edit + QStringList{"change:NAME"} + post + scroll << "Browse" << 4;
    QTest::newRow("locate posts") << "" << QStringList{"edit", "set:NAME=x", "locate:CODE=0003"}
                                  << edit + QStringList{"change:NAME"} + post + scroll << "Browse" << 4;
    // Without a changed value the move cancels the edit instead of posting it, so beforePost does
    // not run.
    QTest::newRow("move cancels unmodified edit") << "" << QStringList{"edit", "next"} << edit + cancel + scroll
                                                  << "Browse" << 4;
    // The CODE set in onNewRecord does not count as a change by the user. Moving away therefore
    // cancels the insert and the row goes, leaving 4.
    QTest::newRow("move drops untouched insert") << "keyInNew" << QStringList{"insert", "next"}
                                                 << insert + cancel + scroll << "Browse" << 4;
    // No state line appears, because the dataset is in Browse both before and after.
    QTest::newRow("delete") << "" << QStringList{"delete"}
                            << QStringList{"beforeDelete", "beforeScroll", "afterDelete", "afterScroll"} << "Browse"
                            << 3;
    // The new row was not posted yet, so deleting it amounts to a cancel, and no delete events are
    // raised.
    QTest::newRow("delete while inserting cancels") << "" << QStringList{"insert", "delete"} << insert + cancel
                                                    << "Browse" << 4;
    // The open edit is neither posted nor cancelled with events; the state falls back to Browse
    // between beforeScroll and afterDelete.
    QTest::newRow("delete while editing") << "" << QStringList{"edit", "delete"}
                                          << edit + QStringList{"beforeDelete", "beforeScroll", "state=Browse",
                                                                "afterDelete", "afterScroll"}
                                          << "Browse" << 3;
    QTest::newRow("delete on empty") << "empty" << QStringList{"delete"} << QStringList{"!Error"} << "Browse" << 0;
    // A cancel inside onNewRecord ends the insert quietly: afterInsert and afterScroll do not
    // follow, and the caller gets no error.
    QTest::newRow("new-record handler cancels")
        << "cancelInNew" << QStringList{"insert"}
        << QStringList{"beforeInsert", "beforeScroll", "state=Insert", "onNewRecord"} + cancel << "Browse" << 4;
    // An exception from onNewRecord takes the new row away and returns to Browse without raising
    // the cancel events, then reaches the caller. Compare the row above, where the handler cancels
    // by itself.
    QTest::newRow("failing new-record handler")
        << "failNew" << QStringList{"insert"}
        << QStringList{"beforeInsert", "beforeScroll", "state=Insert", "onNewRecord", "state=Browse", "!Error"}
        << "Browse" << 4;
    QTest::newRow("insert while editing posts") << "" << QStringList{"edit", "set:NAME=x", "insert"}
                                                << edit + QStringList{"change:NAME"} + post + insert << "Insert" << 5;
    QTest::newRow("browse post and cancel do nothing") << "" << QStringList{"post", "cancel"} << QStringList{}
                                                       << "Browse" << 4;
    // The scroll pair belongs to "last", which goes from row 0 to row 3. The "next" on the last
    // row moves nothing and logs nothing.
    QTest::newRow("last then next stays") << "" << QStringList{"last", "next"} << scroll << "Browse" << 4;
}

void TstDataSet::events()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, ops);
    QFETCH(QStringList, expected);
    QFETCH(QString, state);
    QFETCH(int, rows);
    Fixture f(setup);
    f.run(ops);
    // The whole log is compared, so an extra event, a missing one or a swapped pair fails the row.
    QCOMPARE(f.log, expected);
    QCOMPARE(kStateNames[int(f.ds.state())], state);
    QCOMPARE(f.ds.recordCount(), rows);
}

void TstDataSet::changeLog_data()
{
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<int>("changeCount");
    QTest::addColumn<QStringList>("delta");
    QTest::addColumn<QStringList>("codes");

    const QStringList all = {"0001", "0002", "0003", "0004"};
    QTest::newRow("loaded") << QStringList{} << 0 << QStringList{} << all;
    QTest::newRow("modify") << QStringList{"goto:1", "edit", "set:NAME=x", "post"} << 1
                            << QStringList{"modified 0002,dois,S->0002,x,S"} << all;
    QTest::newRow("modify twice keeps first original")
        << QStringList{"goto:1", "edit", "set:NAME=x", "post", "edit", "set:NAME=y", "post"} << 1
        << QStringList{"modified 0002,dois,S->0002,y,S"} << all;
    QTest::newRow("edited back to original")
        << QStringList{"goto:1", "edit", "set:NAME=x", "post", "edit", "set:NAME=dois", "post"} << 0
        << QStringList{} << all;
    QTest::newRow("null cleared and back") << QStringList{"goto:3", "edit", "set:NAME=x", "post", "edit",
                                                          "set:NAME=", "post"}
                                           << 0 << QStringList{} << all;
    // What a person cannot tell apart is no change: blanks where no text is
    // held, the placeholder date where no date is.
    QTest::newRow("blank text where none is held") << QStringList{"goto:3", "edit", "set:NAME=  ", "post"} << 0
                                                   << QStringList{} << all;
    QTest::newRow("placeholder date where none is held")
        << QStringList{"goto:1", "edit", "set:WHEN=30/12/1899", "post"} << 0 << QStringList{} << all;
    QTest::newRow("edited, then back to a blank") << QStringList{"goto:3", "edit", "set:NAME=x", "post", "edit",
                                                                 "set:NAME= ", "post"}
                                                  << 0 << QStringList{} << all;
    QTest::newRow("blanks beside a real change go with it")
        << QStringList{"goto:1", "edit", "set:WHEN=30/12/1899", "set:DIR=E", "post"} << 1
        << QStringList{"modified 0002,dois,S->0002,dois,E"} << all;
    QTest::newRow("a blank over a text is a change") << QStringList{"edit", "set:NAME= ", "post"} << 1
                                                     << QStringList{"modified 0001,um,E->0001, ,E"} << all;
    QTest::newRow("insert") << QStringList{"goto:1", "insert", "set:CODE=0009", "post"} << 1
                            << QStringList{"inserted ->0009,~,~"} << QStringList{"0001", "0009", "0002", "0003", "0004"};
    QTest::newRow("insert then delete leaves nothing")
        << QStringList{"append", "set:CODE=0009", "post", "delete"} << 0 << QStringList{} << all;
    QTest::newRow("modify then delete") << QStringList{"edit", "set:NAME=x", "post", "delete"} << 1
                                        << QStringList{"deleted 0001,um,E->"}
                                        << QStringList{"0002", "0003", "0004"};
    QTest::newRow("merge") << QStringList{"edit", "set:NAME=x", "post", "goto:1", "delete", "merge"} << 0
                           << QStringList{} << QStringList{"0001", "0003", "0004"};
    QTest::newRow("change after merge") << QStringList{"edit", "set:NAME=x", "post", "merge", "edit", "set:NAME=y",
                                                       "post"}
                                        << 1 << QStringList{"modified 0001,x,E->0001,y,E"} << all;
    QTest::newRow("cancelUpdates") << QStringList{"edit", "set:NAME=x", "post", "goto:2", "delete", "append",
                                                  "set:CODE=0009", "post", "cancelUpdates"}
                                   << 0 << QStringList{} << all;
    QTest::newRow("cancelUpdates back to merged")
        << QStringList{"edit", "set:NAME=x", "post", "merge", "edit", "set:NAME=y", "post", "cancelUpdates"} << 0
        << QStringList{} << all;
    QTest::newRow("cancelUpdates cancels edit") << QStringList{"edit", "set:NAME=x", "cancelUpdates"} << 0
                                                << QStringList{} << all;
    QTest::newRow("log off: edit not logged") << QStringList{"logOff", "edit", "set:NAME=x", "post"} << 0
                                              << QStringList{} << all;
    QTest::newRow("log off: insert and delete not logged")
        << QStringList{"logOff", "append", "set:CODE=0009", "post", "first", "delete"} << 0 << QStringList{}
        << QStringList{"0002", "0003", "0004", "0009"};
    QTest::newRow("log off folds into original")
        << QStringList{"edit", "set:NAME=x", "post", "logOff", "edit", "set:DIR=S", "post", "logOn"} << 1
        << QStringList{"modified 0001,um,S->0001,x,S"} << all;
    QTest::newRow("log back on") << QStringList{"logOff", "edit", "set:NAME=x", "post", "logOn", "goto:1", "edit",
                                                "set:NAME=y", "post"}
                                 << 1 << QStringList{"modified 0002,dois,S->0002,y,S"} << all;
}

void TstDataSet::changeLog()
{
    QFETCH(QStringList, ops);
    QFETCH(int, changeCount);
    QFETCH(QStringList, delta);
    QFETCH(QStringList, codes);
    Fixture f;
    f.run(ops);
    QVERIFY2(!f.log.join(' ').contains('!'), qPrintable(f.log.join(' ')));
    QCOMPARE(f.ds.changeCount(), changeCount);
    QCOMPARE(deltaText(f.ds.delta()), delta);
    QCOMPARE(f.codes(), codes);
    QCOMPARE(f.ds.delta().fields, f.ds.fieldDescs());
    QCOMPARE(f.ds.encodedDelta().bytes, proto::encodeDelta(f.ds.delta()));
}

void TstDataSet::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("equal, spaced as the editor writes it") << "DIR ='E'" << QStringList{"0001", "0003"};
    QTest::newRow("field name ignores case") << "dir='S'" << QStringList{"0002", "0004"};
    QTest::newRow("not equal") << "DIR <> 'E'" << QStringList{"0002", "0004"};
    QTest::newRow("not equal !=") << "DIR != 'S'" << QStringList{"0001", "0003"};
    QTest::newRow("integer >=") << "VAL >= 2" << QStringList{"0002", "0003"};
    // Row 0004 has a null VAL, which an ordering comparison does not match; null is not treated as
    // a small number here, although sorting puts it lowest.
    QTest::newRow("integer < skips null") << "VAL < 2" << QStringList{"0001"};
    QTest::newRow("literal first") << "2 < VAL" << QStringList{"0003"};
    QTest::newRow("negative float") << "RATE <= -2.0" << QStringList{"0003"};
    QTest::newRow("float >") << "RATE > 0" << QStringList{"0001"};
    // "um" and "tres" come after "tr", "dois" before it, and the null of 0004 does not match.
    QTest::newRow("string order") << "NAME > 'tr'" << QStringList{"0001", "0003"};
    QTest::newRow("is null") << "VAL IS NULL" << QStringList{"0004"};
    QTest::newRow("is not null") << "name is not null" << QStringList{"0001", "0002", "0003"};
    // For equality a null text counts as empty, so this finds 0004, whose NAME is null.
    QTest::newRow("null text is empty") << "NAME = ''" << QStringList{"0004"};
    QTest::newRow("and") << "DIR = 'E' AND VAL > 1" << QStringList{"0003"};
    QTest::newRow("or") << "DIR = 'S' OR VAL = 1" << QStringList{"0001", "0002", "0004"};
    QTest::newRow("not") << "NOT (DIR = 'E')" << QStringList{"0002", "0004"};
    // Read as VAL = 1 OR (VAL = 3 AND DIR = 'S'). Row 0003 has VAL 3 but DIR E, so just 0001 is
    // left. Grouping from the left would ask for DIR S on both and find nothing.
    QTest::newRow("and binds tighter than or") << "VAL = 1 OR VAL = 3 AND DIR = 'S'" << QStringList{"0001"};
    QTest::newRow("parentheses") << "(VAL = 1 OR VAL = 3) AND NOT DIR = 'S'" << QStringList{"0001", "0003"};
    // The text is converted to the field's type: 15/02/2024 is 45337.0, and the 45337.5 of row
    // 0003 lies above it. The null of 0002 does not match.
    QTest::newRow("date") << "WHEN >= '15/02/2024'" << QStringList{"0003"};
    // Two quotes inside a text stand for one, so this looks for d'ois. No row has it; what counts
    // is that the filter is accepted.
    QTest::newRow("quote inside text") << "NAME = 'd''ois'" << QStringList{};
    QTest::newRow("empty text filters nothing") << "  " << QStringList{"0001", "0002", "0003", "0004"};
}

void TstDataSet::filters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, codes);
    Fixture f;
    f.run("filter:" + filter);
    QCOMPARE(f.codes(), codes);
    // A filter puts the cursor on the first visible row, or at -1 when no row is left.
    QCOMPARE(f.ds.recNo(), codes.isEmpty() ? -1 : 0);
    f.run("unfilter");
    QCOMPARE(f.ds.recordCount(), 4);
}

void TstDataSet::invalidFilter_data()
{
    QTest::addColumn<QString>("filter");
    // The texts fail for different reasons: unclosed quotes or brackets, missing operands, unknown
    // operators or fields, a value that does not suit the field's type such as 1.5 for the integer
    // VAL, a field on both sides, and characters left over at the end. Each text also serves as
    // the name of its row.
    for (const char *text : {"DIR =", "DIR = 'E", "(DIR = 'E'", "DIR = 'E')", "NOPE = 'x'", "VAL = 'abc'",
                             "DIR = 'E' AND", "DIR == 'E'", "DIR 'E'", "DIR IS 'E'", "= 'E'", "DIR = VAL",
                             "VAL = 1.5", "DIR = 'E' # 1"})
        QTest::newRow(text) << QString(text);
}

void TstDataSet::invalidFilter()
{
    QFETCH(QString, filter);
    Fixture f;
    // A working filter is put in place first, so the checks at the end can tell that the refused
    // one did not replace it.
    f.ds.setFilter("DIR = 'E'");
    f.ds.setFiltered(true);
    try {
        f.ds.setFilter(filter);
        QFAIL("no error");
    } catch (const kit::Error &e) {
        QCOMPARE(e.text(), "Filtro inválido: " + filter);
    }
    // The filter in force stays.
    QCOMPARE(f.ds.filter(), QString("DIR = 'E'"));
    QCOMPARE(f.codes(), (QStringList{"0001", "0003"}));
}

void TstDataSet::filterKeepsHiddenChanges()
{
    Fixture f;
    f.run({"goto:1", "edit", "set:NAME=x", "post", "filter:DIR = 'E'"});
    QCOMPARE(f.codes(), (QStringList{"0001", "0003"}));
    QCOMPARE(f.ds.changeCount(), 1);
    QCOMPARE(deltaText(f.ds.delta()), QStringList{"modified 0002,dois,S->0002,x,S"});
    // Like the change count and the delta above, the packet covers the rows the filter hides.
    QCOMPARE(f.ds.packet().rows.size(), 4); // packet ignores the filter

    // A posted row that no longer matches leaves the view; an insert stays visible until posted.
    f.run({"edit", "set:DIR=S", "post"});
    // The filter is applied again when a row is posted: 0001 now has DIR S and disappears,
    // although its change remains in the log.
    QCOMPARE(f.codes(), QStringList{"0003"});
    f.run({"append", "set:CODE=0009", "set:DIR=S"});
    QCOMPARE(f.codes(), (QStringList{"0003", "0009"}));
    f.run("post");
    QCOMPARE(f.codes(), QStringList{"0003"});
    // The hidden 0002, the hidden 0001 and the inserted 0009 each count once, whether or not the
    // filter shows them.
    QCOMPARE(f.ds.changeCount(), 3);
    f.run("unfilter");
    QCOMPARE(f.codes(), (QStringList{"0001", "0002", "0003", "0004", "0009"}));
    QVERIFY2(!f.log.join(' ').contains('!'), qPrintable(f.log.join(' ')));
}

void TstDataSet::navigation()
{
    Fixture f;
    QVERIFY(f.ds.bof());
    // Being on a row is not enough for eof(); on a freshly loaded dataset with rows only bof() is
    // true.
    QVERIFY(!f.ds.eof());
    QCOMPARE(f.ds.recNo(), 0);
    int visited = 0;
    // The usual loop over a dataset. It ends because next() on the last row sets eof while the
    // cursor stays on that row; reaching the last row by next() does not set it, or that row would
    // be skipped.
    for (f.ds.first(); !f.ds.eof(); f.ds.next())
        ++visited;
    QCOMPARE(visited, 4);
    QCOMPARE(f.ds.recNo(), 3); // eof after next() on the last row, cursor stays there
    f.ds.prior();
    QVERIFY(!f.ds.eof());
    f.ds.first();
    f.ds.prior();
    QVERIFY(f.ds.bof());
    QCOMPARE(f.ds.recNo(), 0);
    f.ds.last();
    QVERIFY(f.ds.eof());
    // A row number beyond the end is limited to the last row, here 3.
    f.ds.setRecNo(99);
    QCOMPARE(f.ds.recNo(), 3);

    Fixture empty("empty");
    QVERIFY(empty.ds.isEmpty());
    QVERIFY(empty.ds.bof() && empty.ds.eof());
    QCOMPARE(empty.ds.recNo(), -1);
    // Fields can be read without a current record; they give null instead of failing.
    QVERIFY(empty.ds.fieldByName("NAME")->isNull());

    ClientDataSet closed;
    QCOMPARE(closed.state(), DataSetState::Inactive);
    closed.cancel(); // cancelling a closed dataset changes nothing
    closed.post();
    QVERIFY_THROWS_EXCEPTION(kit::Error, closed.edit());
    QVERIFY_THROWS_EXCEPTION(kit::Error, closed.next());
}

void TstDataSet::locate()
{
    Fixture f;
    // Names are separated by ';' and the values follow in the same order. A row must match each
    // pair: DIR E fits rows 0 and 2, VAL 3 leaves row 2.
    QVERIFY(f.ds.locate("DIR;VAL", {"E", 3}));
    QCOMPARE(f.ds.recNo(), 2);
    // Comparison heeds case unless the third argument says otherwise. A miss returns false and
    // leaves the cursor on row 2.
    QVERIFY(!f.ds.locate("NAME", {"DOIS"}));
    QCOMPARE(f.ds.recNo(), 2);
    QVERIFY(f.ds.locate("NAME", {"DOIS"}, true));
    QCOMPARE(f.ds.recNo(), 1);
    // The fourth argument accepts a value that is just the beginning of the text: "tr" finds
    // "tres".
    QVERIFY(f.ds.locate("NAME", {"tr"}, false, true));
    QCOMPARE(f.ds.recNo(), 2);
    QVERIFY(f.ds.locate("NAME", {QVariant()}));
    QCOMPARE(f.ds.recNo(), 3);
    // A value that cannot become the field's type is an ordinary miss. Errors are kept for wrong
    // calls, such as the two below with too few values and with an unknown field.
    QVERIFY(!f.ds.locate("VAL", {"abc"}));
    QVERIFY_THROWS_EXCEPTION(kit::Error, f.ds.locate("VAL;DIR", {1}));
    QVERIFY_THROWS_EXCEPTION(kit::Error, f.ds.locate("NOPE", {1}));
}

void TstDataSet::dataSourceHandlers()
{
    Fixture f;
    DataSource second;
    second.setDataSet(&f.ds);
    int secondCalls = 0;
    second.onStateChange = [&](DataSource &) { ++secondCalls; };
    // Takes the place of the fixture's logging handler and refuses the Edit state, so an exception
    // is thrown while the dataset is still telling its data sources.
    f.src.onStateChange = [](DataSource &s) {
        if (s.state() == DataSetState::Edit)
            throw kit::Error("bloqueado");
    };
    try {
        f.ds.edit();
        QFAIL("no error");
    } catch (const kit::Error &e) {
        QCOMPARE(e.text(), QString("bloqueado"));
    }
    // The state was already set when the handler threw, and the exception does not turn it back.
    // edit() ends before afterEdit, so that event is missing from the log.
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    QCOMPARE(secondCalls, 1); // every data source hears the change
    QVERIFY(!f.log.contains("afterEdit"));

    // The handler is called synchronously, also when the controls are disabled.
    f.ds.disableControls();
    f.ds.cancel();
    QCOMPARE(secondCalls, 2);
    f.ds.enableControls();

    // A destroyed data source is forgotten.
    {
        DataSource gone;
        gone.setDataSet(&f.ds);
        gone.onStateChange = [](DataSource &) { throw kit::Error("gone"); };
    }
    // The handler that refuses Edit has to go first, or the next edit() would fail because of it
    // rather than because of the destroyed source.
    f.src.onStateChange = nullptr;
    f.ds.edit();
    QCOMPARE(f.ds.state(), DataSetState::Edit);
}

void TstDataSet::disabledDataSource()
{
    Fixture f;
    QSignalSpy changed(&f.src, &DataSource::dataSetChanged);
    QSignalSpy states(&f.src, &DataSource::stateChanged);
    // A disabled source reports Inactive whatever the dataset's own state is. The switch tells
    // views through dataSetChanged and calls onStateChange; the stateChanged signal is not sent
    // for it.
    f.src.setEnabled(false);
    QCOMPARE(f.src.state(), DataSetState::Inactive);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(f.log, QStringList{"state=Inactive"});
    // The dataset goes on raising its own events, but the disabled source passes nothing on: no
    // "state=Edit" line and no stateChanged.
    f.ds.edit();
    QCOMPARE(f.log, (QStringList{"state=Inactive", "beforeEdit", "afterEdit"}));
    QCOMPARE(states.size(), 0);
    // Enabling reports the state the dataset has by now, so the Edit missed while disabled is
    // announced late.
    f.src.setEnabled(true);
    QCOMPARE(f.log.last(), QString("state=Edit"));
    QCOMPARE(changed.size(), 2);
    f.ds.cancel();
    QCOMPARE(states.size(), 1);

    DataSource unbound;
    QCOMPARE(unbound.state(), DataSetState::Inactive);
}

void TstDataSet::calculatedFields()
{
    ClientDataSet ds;
    ds.addField({"CODE", FieldType::String, 4});
    // Placed between the two data fields, so LABEL is column 1 in the view. The packet below names
    // NAME before CODE, so its cells reach the fields by name and not by position.
    kit::Field *label = ds.addCalculatedField({"LABEL", FieldType::String, 30});
    ds.addField({"NAME", FieldType::String, 10});
    int calls = 0;
    // Writes LABEL from the other fields of the record being calculated. The CODE "boom" makes the
    // handler fail on purpose for the last checks.
    ds.onCalcFields = [&](ClientDataSet &d) {
        ++calls;
        if (d.fieldByName("CODE")->asString() == "boom")
            throw kit::Error("falhou");
        d.fieldByName("LABEL")->setValue(d.fieldByName("CODE")->asString() + "  " + d.fieldByName("NAME")->asString());
    };
    proto::DataPacket p;
    p.fields = {{"NAME", FieldType::String, 10}, {"CODE", FieldType::String, 4}};
    p.rows = {{QString("um"), QString("01")}, {QString("dois"), QString("02")}};
    ds.loadPacket(p);

    QCOMPARE(ds.fieldDescs().size(), 2);
    // Row 1 is read while the cursor is on row 0. During the calculation the handler's fields give
    // the values of row 1, and the second read comes from the cache.
    QCOMPARE(ds.valueAt(1, 1).toString(), QString("02  dois"));
    QCOMPARE(ds.valueAt(1, 1).toString(), QString("02  dois"));
    QCOMPARE(calls, 1); // cached per row
    QCOMPARE(label->asString(), QString("01  um"));
    QCOMPARE(calls, 2);

    ds.edit();
    ds.fieldByName("NAME")->setValue("novo");
    QCOMPARE(label->asString(), QString("01  novo")); // follows the edit
    ds.post();
    QCOMPARE(ds.valueAt(0, 1).toString(), QString("01  novo"));
    QCOMPARE(ds.packet().fields, ds.fieldDescs());
    // Calculated cells stay out of what is sent: packet and delta rows hold the two data fields,
    // although the view has three columns.
    QCOMPARE(ds.packet().rows[0].size(), 2);
    QCOMPARE(ds.delta().rows[0].newValues.size(), 2);

    // A calculated field accepts values during onCalcFields, but not from other code.
    QVERIFY_THROWS_EXCEPTION(kit::Error, label->setValue("x"));
    ds.edit();
    ds.fieldByName("CODE")->setValue("boom");
    QCOMPARE(ds.valueAt(0, 1), QVariant()); // a view sees an empty cell
    QVERIFY_THROWS_EXCEPTION(kit::Error, label->value()); // code sees the failure
}

void TstDataSet::fieldValues()
{
    Fixture f;
    kit::Field *name = f.ds.fieldByName("NAME");
    try {
        name->setValue("x");
        QFAIL("no error");
    } catch (const kit::Error &e) {
        QCOMPARE(e.text(), QString("Registro não está em modo de edição."));
    }
    try {
        f.ds.fieldByName("NOPE");
        QFAIL("no error");
    } catch (const kit::Error &e) {
        QCOMPARE(e.text(), QString("Campo NOPE não encontrado."));
    }
    QCOMPARE(f.ds.findField("nope"), nullptr);
    QCOMPARE(f.ds.findField("name"), name);

    f.ds.edit();
    // NAME has size 10, so the sixteen letters are cut to the first ten without an error.
    name->setValue("abcdefghijklmnop");
    QCOMPARE(name->asString(), QString("abcdefghij")); // cut to size
    QCOMPARE(name->oldValue().toString(), QString("um"));
    QVERIFY(f.ds.modified());
    f.ds.post();
    // Posting does not change oldValue(): it is the value from the change log's original, and it
    // moves on when the log is merged, as the next lines check.
    QCOMPARE(name->oldValue().toString(), QString("um"));
    f.ds.mergeChangeLog();
    QCOMPARE(name->oldValue().toString(), QString("abcdefghij"));
    // One change event in the whole test: the refused write outside edit mode raised none, nor did
    // the post or the merge.
    QCOMPARE(f.log.count("change:NAME"), 1);

    // Invalid text for a number leaves the value and reports the field.
    f.ds.edit();
    try {
        f.ds.fieldByName("VAL")->setAsString("12a");
        QFAIL("no error");
    } catch (const kit::Error &e) {
        QCOMPARE(e.text(), QString("'12a' não é um valor válido para o campo VAL."));
    }
    // The conversion fails before anything is stored, so VAL keeps its 1 and the edit can go on.
    QCOMPARE(f.ds.fieldByName("VAL")->asInteger(), 1);
    f.ds.cancel();

    // Values set by the new-record handler do not make the record modified.
    Fixture g("keyInNew");
    g.ds.append();
    QCOMPARE(g.ds.fieldByName("CODE")->asString(), QString("0009"));
    QVERIFY(!g.ds.modified());
    QVERIFY(g.ds.fieldByName("CODE")->oldValue().isNull());
}

void TstDataSet::fieldConversions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("string code") << "CODE" << "0012" << "0012" << QVariant(QString("0012"));
    QTest::newRow("empty string is null") << "NAME" << "" << "" << QVariant();
    // Blanks around a number are ignored, and the text read back is the plain number.
    QTest::newRow("integer") << "VAL" << " 42 " << "42" << QVariant(qint64(42));
    QTest::newRow("negative integer") << "VAL" << "-7" << "-7" << QVariant(qint64(-7));
    QTest::newRow("float with comma") << "RATE" << "12,5" << "12,5" << QVariant(12.5);
    // Comma and point are both accepted as decimal sign, but the text read back uses the comma.
    QTest::newRow("float with point") << "RATE" << "0.25" << "0,25" << QVariant(0.25);
    // Day 0 of the date values. A whole number prints as a date alone, while the 45292.5 of the
    // next row prints with its time.
    QTest::newRow("date") << "WHEN" << "30/12/1899" << "30/12/1899" << QVariant(0.0);
    QTest::newRow("date and time") << "WHEN" << "01/01/2024 12:00:00" << "01/01/2024 12:00:00" << QVariant(45292.5);
    QTest::newRow("iso date") << "WHEN" << "2024-01-01" << "01/01/2024" << QVariant(45292.0);
}

void TstDataSet::fieldConversions()
{
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, asString);
    QFETCH(QVariant, stored);
    Fixture f;
    kit::Field *fl = f.ds.fieldByName(field);
    f.ds.edit();
    fl->setAsString(input);
    f.ds.post();
    QCOMPARE(fl->asString(), asString);
    QCOMPARE(fl->value(), stored);
    // index() can serve as the packet column here because the fields were created from that same
    // packet, in its order and without calculated ones.
    QCOMPARE(f.ds.packet().rows[0][fl->index()], stored);
}

void TstDataSet::textHandlers()
{
    Fixture f;
    kit::Field *dir = f.ds.fieldByName("DIR");
    // displayText() calls this with display true and gets the long word; text() passes false and
    // gets the stored code. asString() gives the stored value, so the handler can read it there.
    dir->onGetText = [](const kit::Field &fl, bool display) {
        const QString v = fl.asString();
        return display ? (v == "E" ? QString("Entrada") : v == "S" ? QString("Saída") : QString()) : v;
    };
    dir->onSetText = [](kit::Field &fl, const QString &s) { fl.setValue(s == "Entrada" ? "E" : "S"); };
    QCOMPARE(dir->displayText(), QString("Entrada"));
    QCOMPARE(dir->text(), QString("E"));
    f.ds.edit();
    // Goes through onSetText, which stores S for anything other than "Entrada".
    dir->setText("qualquer");
    QCOMPARE(dir->asString(), QString("S"));
    QCOMPARE(dir->displayText(), QString("Saída"));

    QCOMPARE(f.ds.fieldByName("VAL")->asFloat(), 1.0);
    QCOMPARE(f.ds.fieldByName("RATE")->asInteger(), 2); // 1.5 rounds
    QCOMPARE(f.ds.fieldByName("WHEN")->asDateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    QCOMPARE(f.ds.fieldByName("CODE")->asInteger(), 1);
    // Six hours on day 0 are 6/24 of a day, hence 0.25. An invalid QDateTime, set next, clears the
    // field to null.
    f.ds.fieldByName("WHEN")->setAsDateTime(QDateTime(QDate(1899, 12, 30), QTime(6, 0)));
    QCOMPARE(f.ds.fieldByName("WHEN")->value(), QVariant(0.25));
    f.ds.fieldByName("WHEN")->setAsDateTime(QDateTime());
    QVERIFY(f.ds.fieldByName("WHEN")->isNull());
    QVERIFY(!f.ds.fieldByName("WHEN")->asDateTime().isValid());
}

void TstDataSet::disableControlsNesting()
{
    Fixture f;
    QSignalSpy resets(&f.ds, &ClientDataSet::layoutReset);
    QSignalSpy rows(&f.ds, &ClientDataSet::rowChanged);
    QSignalSpy current(&f.ds, &ClientDataSet::currentChanged);
    QSignalSpy states(&f.src, &DataSource::stateChanged);
    // The calls are counted, so two disables need two enables before views are told anything.
    f.ds.disableControls();
    f.ds.disableControls();
    QVERIFY(f.ds.controlsDisabled());
    f.run({"edit", "set:NAME=x", "next", "append", "cancel", "filter:DIR='E'", "unfilter"});
    f.ds.enableControls();
    QCOMPARE(resets.size(), 0);
    f.ds.enableControls();
    QVERIFY(!f.ds.controlsDisabled());
    // The edit, the moves, the cancelled append and the filter changes are reported as a single
    // layout reset, with no separate row, cursor or state signals for them.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(rows.size(), 0);
    QCOMPARE(current.size(), 0);
    QCOMPARE(states.size(), 0);
    f.ds.enableControls(); // unmatched: ignored
    QCOMPARE(resets.size(), 1);

    f.run({"edit", "set:NAME=y"});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(states.size(), 1);
}

void TstDataSet::packetRoundTrip()
{
    proto::DataPacket p = samplePacket();
    // Adds the values most easily lost on the way: an empty text beside the nulls of other rows,
    // accented letters, an integer beyond 32 bits and a very large float.
    p.rows.append({QString(""), QString("é ç ã"), QString("E"), qint64(-9000000000), 1e300, 2.5});
    ClientDataSet ds;
    ds.loadPacket(p);
    QCOMPARE(ds.packet(), p); // empty text stays empty, nulls stay null
    QCOMPARE(ds.changeCount(), 0);
    QCOMPARE(ds.fieldDescs(), p.fields);

    proto::DataPacket bad = p;
    // One cell fewer than there are fields. The whole packet is refused before the old rows are
    // touched, so the 4 sample rows and the added one remain.
    bad.rows[1].removeLast();
    QVERIFY_THROWS_EXCEPTION(kit::Error, ds.loadPacket(bad));
    QCOMPARE(ds.recordCount(), 5); // the old contents stay

    // Emptying keeps the dataset open in Browse; only close() makes it Inactive.
    ds.emptyDataSet();
    QVERIFY(ds.isEmpty());
    QCOMPARE(ds.state(), DataSetState::Browse);
    ds.close();
    QCOMPARE(ds.state(), DataSetState::Inactive);
}

namespace {

// Persistent fields "NAME:TYPE:SIZE;..." (TYPE s, i, f, b, d); empty: the packet's.
void addFields(ClientDataSet &ds, const QString &layout)
{
    const QHash<QString, FieldType> types = {{"s", FieldType::String}, {"i", FieldType::Integer},
                                             {"f", FieldType::Float},  {"b", FieldType::Boolean},
                                             {"d", FieldType::DateTime}};
    for (const QString &f : layout.split(';', Qt::SkipEmptyParts)) {
        const QStringList part = f.split(':');
        // The size may be left out: "VAL:i" has no third part, value(2) is then empty and toInt()
        // gives 0. An empty layout adds no field, so the dataset takes its fields from the packet.
        ds.addField({part[0], types.value(part[1]), part.value(2).toInt()});
    }
}

// Every stored cell of the view, typed, plus the fields.
QString contents(const ClientDataSet &ds)
{
    // The type name goes in with each value, so an integer 1 and a text "1" differ, as do a null
    // and an empty text. Two datasets with equal results show the same fields, rows and row order.
    QString out;
    for (const proto::FieldDesc &f : ds.fieldDescs())
        out += QString("%1:%2:%3;").arg(f.name).arg(int(f.type)).arg(f.size);
    for (int r = 0; r < ds.recordCount(); ++r) {
        out += '\n';
        for (int c = 0; c < ds.fieldCount(); ++c) {
            const QVariant v = ds.valueAt(r, c);
            out += v.isValid() ? QString("%1=%2|").arg(v.typeName(), v.toString()) : QString("null|");
        }
    }
    return out;
}

// The bytes of a successful reply carrying the packet under the key "result", which the refusal
// tests look up again to alter it.
QByteArray replyWith(const proto::DataPacket &p)
{
    return proto::encodeReplyOk(QCborValue(7), QVariant::fromValue(p), {});
}

// Covers the five field types, with nulls in each column but NAME, which holds an empty text
// instead. Sizes are 0, so nothing is cut unless the persistent fields ask for it. The last cell
// of the last row is an empty text, the one the short-row test removes.
proto::DataPacket wirePacket()
{
    proto::DataPacket p;
    p.fields = {{"CODE", FieldType::String, 0},  {"NAME", FieldType::String, 0}, {"VAL", FieldType::Integer, 0},
                {"RATE", FieldType::Float, 0},   {"OK", FieldType::Boolean, 0},  {"WHEN", FieldType::DateTime, 0},
                {"NUMTXT", FieldType::String, 0}};
    p.rows = {
        {QString("0001"), QString("um"), qint64(1), 1.5, true, 45292.0, QString("12")},
        {QString("0002"), QString(""), qint64(-9000000000), QVariant(), false, QVariant(), QString("-3")},
        {QString("0003"), QString("ação é ç"), QVariant(), -2.0, QVariant(), 45337.5, QVariant()},
        {QVariant(), QString("abcdefghijkl"), qint64(0), 1e300, true, 0.0, QString("")},
    };
    return p;
}

} // namespace

void TstDataSet::streamedLoad_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("filter");
    QTest::newRow("packet's fields") << QString() << QString();
    QTest::newRow("same order, cut to size") << "CODE:s:2;NAME:s:4;VAL:i;RATE:f;OK:b;WHEN:d;NUMTXT:s:1" << QString();
    // "ação é ç" has 8 characters but takes 12 bytes in UTF-8, so size 8 tells a cut by characters
    // from a cut by bytes.
    QTest::newRow("non-ASCII within size") << "NAME:s:8" << QString();
    QTest::newRow("reordered, missing, other case") << "when:d;MISSING:s:3;VAL:i;code:s:9;NAME:s:3" << QString();
    // The two names differ only in case, so both fields take their values from the one packet
    // column CODE, the second cut to 2 characters.
    QTest::newRow("one packet column twice") << "CODE:s:0;code:s:2" << QString();
    QTest::newRow("conversions") << "VAL:s:4;NUMTXT:i;OK:s:5;RATE:s:0;WHEN:s:0;CODE:i" << QString();
    QTest::newRow("numbers between types") << "VAL:f;RATE:d;WHEN:f" << QString();
    // Keeps VAL 1 and 0; the row with -9000000000 fails the test and the null row does not match.
    QTest::newRow("filter") << QString() << "VAL >= 0";
    QTest::newRow("filter, persistent") << "VAL:i;NAME:s:3" << "NAME IS NOT NULL";
}

// Loading while the reply is decoded gives what loadPacket gives for the same packet.
void TstDataSet::streamedLoad()
{
    QFETCH(QString, fields);
    QFETCH(QString, filter);
    proto::DataPacket p = wirePacket();
    if (fields.contains("CODE:i"))
        p.rows[0][0] = p.rows[1][0] = p.rows[2][0] = QString("42"); // texts that convert
    ClientDataSet plain, streamed;
    // Both datasets get the same fields and filter, so the way the packet arrives is the one
    // difference between them.
    for (ClientDataSet *ds : {&plain, &streamed}) {
        addFields(*ds, fields);
        if (!filter.isEmpty()) {
            ds->setFilter(filter);
            ds->setFiltered(true);
        }
    }
    plain.loadPacket(p);

    QStringList events;
    streamed.beforeOpen = [&](ClientDataSet &ds) { events << QString("beforeOpen:%1").arg(ds.active()); };
    streamed.afterOpen = [&](ClientDataSet &) { events << "afterOpen"; };
    streamed.afterScroll = [&](ClientDataSet &) { events << "afterScroll"; };
    kit::PacketLoader loader(streamed);
    // Decoding hands the rows to the loader as it goes; reply.streamed tells that this path was
    // taken. The dataset itself is changed by commit() alone.
    const proto::Reply reply = proto::decodeReply(replyWith(p), proto::kMaxDepth, &loader);
    QVERIFY(reply.streamed);
    QVERIFY(!streamed.active()); // nothing changes before commit
    loader.commit();
    // beforeOpen sees the dataset still inactive, which is the 0 in its line, and afterScroll
    // comes last.
    QCOMPARE(events, QStringList({"beforeOpen:0", "afterOpen", "afterScroll"}));

    QCOMPARE(contents(streamed), contents(plain));
    // contents() covers just the rows the filter shows; the packets compare the hidden rows too.
    QCOMPARE(streamed.packet(), plain.packet());
    QCOMPARE(streamed.recNo(), plain.recNo());
    QCOMPARE(streamed.changeCount(), 0);
    QCOMPARE(streamed.state(), DataSetState::Browse);
}

void TstDataSet::streamedLoadRefusals_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<bool>("decodeRefuses"); // else the conversion refuses at commit

    const QByteArray good = replyWith(wirePacket());
    QByteArray narrow; // a row one cell short: the last row's text "" dropped
    {
        // The CBOR containers are copied out, so a change to the inner row has to be written back
        // level by level: row into rows, rows into packet, packet into the reply.
        QCborMap m = proto::decodeCbor(good).toMap();
        QCborMap packet = m.value(QStringLiteral("result")).toMap();
        QCborArray rows = packet.value(QStringLiteral("rows")).toArray();
        QCborArray last = rows.last().toArray();
        last.removeLast();
        rows.removeLast();
        rows.append(last);
        packet.insert(QStringLiteral("rows"), rows);
        m.insert(QStringLiteral("result"), packet);
        narrow = m.toCborValue().toCbor();
    }
    QByteArray wrongType;
    {
        QCborMap m = proto::decodeCbor(good).toMap();
        QCborMap packet = m.value(QStringLiteral("result")).toMap();
        QCborArray rows = packet.value(QStringLiteral("rows")).toArray();
        QCborArray first = rows.first().toArray();
        first[2] = QStringLiteral("um"); // text in an integer field
        rows[0] = first;
        packet.insert(QStringLiteral("rows"), rows);
        m.insert(QStringLiteral("result"), packet);
        wrongType = m.toCborValue().toCbor();
    }
    QByteArray truncated = good.left(good.size() - 3);
    QByteArray lying = good; // a row count beyond the bytes there
    {
        // The byte after the text "rows" is the head of its array. It is overwritten with a head
        // that announces 2^56 - 1 elements, while the four real rows follow unchanged.
        const int at = lying.indexOf(QByteArray("rows")) + 4;
        lying[at] = char(0x9b); // array, 8-byte length follows
        lying.insert(at + 1, QByteArray::fromHex("00ffffffffffffff"));
    }
    QTest::newRow("row one cell short") << narrow << QString() << true;
    QTest::newRow("cell of the wrong type") << wrongType << QString() << true;
    QTest::newRow("truncated") << truncated << QString() << true;
    QTest::newRow("row count beyond the bytes") << lying << QString() << true;
    // The bytes are well formed, so decoding succeeds. The text "um" cannot become an integer, and
    // that shows when the loader commits.
    QTest::newRow("text that is no integer") << good << "NAME:i" << false;
}

// A refused packet leaves the dataset as it was, whether the decoder or the
// conversion to the persistent fields refuses it.
void TstDataSet::streamedLoadRefusals()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, fields);
    QFETCH(bool, decodeRefuses);
    ClientDataSet ds;
    addFields(ds, fields);
    proto::DataPacket before;
    // A packet without rows opens the dataset first, with its own fields or else a single field X,
    // so that there is a known state to compare with afterwards.
    before.fields = ds.fieldCount() ? ds.fieldDescs() : QList<proto::FieldDesc>{{"X", FieldType::String, 0}};
    ds.loadPacket(before);
    const QString was = contents(ds);

    kit::PacketLoader loader(ds);
    if (decodeRefuses) {
        QVERIFY_THROWS_EXCEPTION(proto::DecodeError, proto::decodeReply(payload, proto::kMaxDepth, &loader));
    } else {
        proto::decodeReply(payload, proto::kMaxDepth, &loader);
        QString plainError, streamedError;
        try {
            // The same packet through loadPacket gives the expected message, so both ways of
            // loading must refuse it with the same words.
            ClientDataSet plain;
            addFields(plain, fields);
            plain.loadPacket(wirePacket());
        } catch (const kit::Error &e) {
            plainError = e.text();
        }
        try {
            loader.commit();
        } catch (const kit::Error &e) {
            streamedError = e.text();
        }
        // Without this check two successful loads would leave two empty texts, and the comparison
        // below would pass.
        QVERIFY(!plainError.isEmpty());
        QCOMPARE(streamedError, plainError);
    }
    QCOMPARE(contents(ds), was);
}

namespace {

// A cell as it is, to the bit for a float (-0.0 is not 0.0); any NaN is one.
QString exactCell(const QVariant &v)
{
    if (!v.isValid())
        return "null";
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof d);
        return std::isnan(d) ? QString("double:nan") : "double:" + QString::number(bits, 16);
    }
    return QString("%1:%2").arg(v.typeName(), v.toString());
}

QStringList exactRow(const proto::Row &r)
{
    QStringList out;
    for (const QVariant &v : r)
        out << exactCell(v);
    return out;
}

// Rows of every cell kind at the edges of the compact forms (short and long
// texts, texts longer than a block, small and large integers, whole floats,
// floats of 32 bits, -0.0, infinities, NaN), repeated until the rows fill more
// than one block.
proto::DataPacket edgePacket(int rows)
{
    const QVariantList texts = {QString(), QString(""), QString("a"), QString(127, 'x'), QString(128, 'y'),
                                QString("ação ") + QString(200, QChar(0xe9)), QString(20000, 'l'),
                                QString(70000, 'L')};
    const QVariantList integers = {QVariant(), qint64(0), qint64(63), qint64(64), qint64(-1),
                                   std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    const QVariantList floats = {QVariant(), 0.0, -0.0, 17.5, 0.1, 1e300, -4.9e-324, 9007199254740992.0,
                                 9007199254740994.0, -9007199254740992.0, 3.4028234663852886e38,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    const QVariantList booleans = {true, false, QVariant()};
    const QVariantList dates = {45292.0, 45337.5, QVariant(), 0.0, -693593.0};
    proto::DataPacket p;
    p.fields = {{"TXT", FieldType::String, 0},   {"INT", FieldType::Integer, 0}, {"FLT", FieldType::Float, 0},
                {"BOOL", FieldType::Boolean, 0}, {"DT", FieldType::DateTime, 0}, {"SEQ", FieldType::Integer, 0}};
    for (int r = 0; r < rows; ++r)
        p.rows.append({texts[r % texts.size()], integers[r % integers.size()], floats[r % floats.size()],
                       booleans[r % booleans.size()], dates[r % dates.size()], qint64(r)});
    return p;
}

// Hands a packet to a sink cell by cell, as a reply is decoded; declared is
// the row count begin() hears (0: not known yet).
void feed(proto::PacketSink &sink, const proto::DataPacket &p, qint64 declared)
{
    sink.begin(p.fields, declared);
    for (const proto::Row &row : p.rows) {
        for (int c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (!v.isValid()) {
                sink.null(c);
                continue;
            }
            switch (p.fields[c].type) {
            case FieldType::String: sink.text(c, v.toString().toUtf8()); break;
            case FieldType::Integer: sink.integer(c, v.toLongLong()); break;
            case FieldType::Float:
            case FieldType::DateTime: sink.real(c, v.toDouble()); break;
            case FieldType::Boolean: sink.boolean(c, v.toBool()); break;
            }
        }
        sink.endRow();
    }
}

} // namespace

void TstDataSet::loadedRowsStayExact_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("rows");
    for (const char *how : {"loadPacket", "reply", "count unknown", "count too small"}) {
        QTest::addRow("%s, no rows", how) << QString(how) << 0;
        QTest::addRow("%s, one row", how) << QString(how) << 1;
        QTest::addRow("%s, 1500 rows", how) << QString(how) << 1500;
    }
}

// Loaded rows read back exactly as the packet had them, and stay so through an
// edit cancelled, an edit posted (the delta's old row is the loaded one), a
// delete, a merged edit edited again and cancelUpdates; the last rows, moved
// when the load gave back its unused room, included.
void TstDataSet::loadedRowsStayExact()
{
    QFETCH(QString, how);
    QFETCH(int, rows);
    const proto::DataPacket p = edgePacket(rows);
    ClientDataSet ds;
    if (how == "loadPacket") {
        ds.loadPacket(p);
    } else if (how == "reply") {
        kit::PacketLoader loader(ds);
        proto::decodeReply(replyWith(p), proto::kMaxDepth, &loader);
        loader.commit();
    } else {
        kit::PacketLoader loader(ds);
        feed(loader, p, how == "count unknown" ? 0 : 1);
        loader.commit();
    }
    QCOMPARE(ds.recordCount(), rows);
    QCOMPARE(ds.isEmpty(), rows == 0);
    const auto packetRows = [&ds] {
        QList<QStringList> out;
        for (const proto::Row &r : ds.packet().rows)
            out << exactRow(r);
        return out;
    };
    QList<QStringList> loaded;
    for (const proto::Row &r : p.rows)
        loaded << exactRow(r);
    QCOMPARE(packetRows(), loaded);

    const QVariantList changed = {QString("mudado"), qint64(5), 2.25, true, 1.0};
    const auto setAll = [&](const QVariantList &values) {
        for (int c = 0; c < values.size(); ++c)
            ds.field(c)->setValue(values[c]);
    };
    std::vector<int> sample;
    for (int r = 0; r < std::min(rows, 13); ++r)
        sample.push_back(r);
    if (rows > 13)
        sample.insert(sample.end(), {rows - 2, rows - 1});
    for (int r : sample) {
        const QString where = QString("row %1").arg(r);
        ds.setRecNo(r);
        ds.edit();
        setAll(changed);
        ds.cancel();
        QVERIFY2(ds.changeCount() == 0, qPrintable(where));
        QCOMPARE(packetRows(), loaded);

        ds.edit();
        setAll(changed);
        ds.post();
        proto::Delta delta = ds.delta();
        QCOMPARE(delta.rows.size(), 1);
        QCOMPARE(exactRow(delta.rows[0].oldValues), loaded[r]);
        QCOMPARE(exactRow(delta.rows[0].newValues).mid(0, changed.size()), exactRow(changed));
        ds.cancelUpdates();
        QCOMPARE(packetRows(), loaded);

        ds.setRecNo(r);
        ds.deleteRecord();
        delta = ds.delta();
        QCOMPARE(delta.rows.size(), 1);
        QCOMPARE(delta.rows[0].status, proto::RowStatus::Deleted);
        QCOMPARE(exactRow(delta.rows[0].oldValues), loaded[r]);
        ds.cancelUpdates();
        QCOMPARE(packetRows(), loaded);
    }
    if (rows == 0)
        return;

    // A merged edit is what the next delta starts from.
    ds.setRecNo(rows - 1);
    ds.edit();
    setAll(changed);
    ds.post();
    ds.mergeChangeLog();
    QStringList merged = loaded.last();
    for (int c = 0; c < changed.size(); ++c)
        merged[c] = exactCell(changed[c]);
    ds.edit();
    ds.fieldByName("TXT")->setValue(QString(300, 'z'));
    ds.post();
    ds.deleteRecord();
    const proto::Delta delta = ds.delta();
    QCOMPARE(delta.rows.size(), 1);
    QCOMPARE(exactRow(delta.rows[0].oldValues), merged);
    ds.cancelUpdates();
    QCOMPARE(packetRows().last(), merged);
    QCOMPARE(packetRows().mid(0, rows - 1), loaded.mid(0, rows - 1));
}

void TstDataSet::encodedDeltaIsDeltaBytes_data()
{
    QTest::addColumn<QString>("load");
    QTest::addColumn<QString>("changes");
    for (const char *load : {"loadPacket", "reply"}) {
        for (const char *changes : {"none", "every row modified", "inserted", "deleted", "mixed, sorted and filtered",
                                    "modified then deleted", "insert pending", "texts of every kind"})
            QTest::addRow("%s, %s", load, changes) << QString(load) << QString(changes);
    }
}

// The delta written straight from the change log is, byte for byte, the one
// the codec writes from delta(): over the cells at the edges of the row
// encoding (nulls, empty and long texts, non-ASCII, integers and floats at
// their limits, NaN, -0.0, dates), inserted, modified and deleted rows, a
// view sorted and filtered (the delta keeps the load order), a modified row
// deleted (its old values are those loaded), an insert not posted yet.
void TstDataSet::encodedDeltaIsDeltaBytes()
{
    QFETCH(QString, load);
    QFETCH(QString, changes);
    const proto::DataPacket p = edgePacket(40);
    ClientDataSet ds;
    if (load == "loadPacket") {
        ds.loadPacket(p);
    } else {
        kit::PacketLoader loader(ds);
        proto::decodeReply(replyWith(p), proto::kMaxDepth, &loader);
        loader.commit();
    }
    const auto set = [&ds](int row, const QVariantList &values) {
        ds.setRecNo(row);
        ds.edit();
        for (int c = 0; c < values.size(); ++c)
            if (values[c].isValid())
                ds.field(c)->setValue(values[c]);
        ds.post();
    };
    const auto append = [&ds](const QVariantList &values) {
        ds.append();
        for (int c = 0; c < values.size(); ++c)
            ds.field(c)->setValue(values[c]);
        ds.post();
    };
    // Texts as a person may type them: empty (stored as null), blanks,
    // accents, a byte order mark leading or inside, characters outside the
    // basic plane and the non-characters UTF-8 still carries.
    const QStringList texts = {"", " ", "ação", QString(QChar(0xfeff)) + "bom", "a" + QString(QChar(0xfeff)),
                               QString::fromUtf8("\xf0\x9f\x98\x80 riso"),
                               QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfdd0), QString(200, QChar(0x20ac))};
    if (changes == "every row modified") {
        for (int r = 0; r < ds.recordCount(); ++r)
            set(r, {QString("v%1").arg(r), qint64(r - 20), r * 0.1, r % 2 == 0, 45292.0 + r * 0.25});
    } else if (changes == "inserted") {
        append({QString("novo"), qint64(-5), -0.0, false, 0.0, qint64(1000)});
        append({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        append({QString(300, 'n'), std::numeric_limits<qint64>::max(), 1e300, true, 45337.5, qint64(64)});
    } else if (changes == "deleted") {
        for (int r : {39, 20, 0}) {
            ds.setRecNo(r);
            ds.deleteRecord();
        }
    } else if (changes == "mixed, sorted and filtered") {
        ds.setSortField("TXT", true);
        set(3, {QString("x")});
        ds.setFilter("SEQ >= 10");
        ds.setFiltered(true);
        ds.setRecNo(2);
        ds.deleteRecord();
        set(5, {QVariant(), qint64(7)});
        append({QString("fim"), qint64(1), 2.5, true, 45000.0, qint64(99)});
    } else if (changes == "modified then deleted") {
        set(7, {QString("antes"), qint64(8)});
        ds.setRecNo(7);
        ds.deleteRecord();
        set(8, {QString("fica")});
    } else if (changes == "insert pending") {
        set(1, {QString("um")});
        ds.append();
        ds.field(0)->setValue(QString("não gravado"));
    } else if (changes == "texts of every kind") {
        for (int i = 0; i < texts.size(); ++i)
            set(i, {texts[i]});
        append({texts.last(), qint64(0), 0.5, true, 1.0, qint64(2)});
    }
    const proto::EncodedDelta encoded = ds.encodedDelta();
    const proto::Delta delta = ds.delta();
    QCOMPARE(encoded.rowCount, delta.rows.size());
    QCOMPARE(encoded.bytes.toHex(), proto::encodeDelta(delta).toHex());
}

// A text that begins with a byte order mark (U+FEFF), as another program may
// have stored it, goes back in the delta as it came: its old value is the
// stored one, so the server does not take the row for one changed meanwhile,
// and a column nobody edited keeps its first character (QString::fromUtf8
// drops a leading mark; the dataset's cells keep it). A sized field whose
// text has more bytes than characters takes the loader's other path.
void TstDataSet::encodedDeltaKeepsLeadingByteOrderMark_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("unsized") << 0 << QStringLiteral("marcado");
    QTest::newRow("more bytes than the size") << 10 << QStringLiteral("marcados");
}

void TstDataSet::encodedDeltaKeepsLeadingByteOrderMark()
{
    QFETCH(int, size);
    QFETCH(QString, text);
    const QByteArray marked = "\xef\xbb\xbf" + text.toUtf8();
    proto::DataPacket p;
    p.fields = {{"TXT", FieldType::String, size}, {"OUTRO", FieldType::String, 0}};
    p.rows = {{QString::fromUtf8("x"), QString::fromUtf8("y")}};
    QByteArray reply = replyWith(p);
    // The packet's text "x" becomes the marked text, its length byte with it.
    const qsizetype at = reply.indexOf(QByteArray("\x61x", 2));
    QVERIFY(at > 0);
    reply.replace(at, 2, char(0x60 + marked.size()) + marked);
    ClientDataSet ds;
    kit::PacketLoader loader(ds);
    proto::decodeReply(reply, proto::kMaxDepth, &loader);
    loader.commit();
    ds.edit();
    ds.fieldByName("OUTRO")->setAsString("z");
    ds.post();
    const proto::DeltaCells cells = proto::decodeDeltaCells(ds.encodedDelta().bytes, proto::kMaxDepth);
    QCOMPARE(cells.rowCount(), 1);
    QCOMPARE(cells.row(0).oldValues.at(0).text().toByteArray(), marked);
    QCOMPARE(cells.row(0).newValues.at(0).text().toByteArray(), marked);
    QCOMPARE(cells.row(0).newValues.at(1).text().toByteArray(), QByteArray("z"));
    QCOMPARE(ds.fieldByName("TXT")->asString(), QString(QChar(0xfeff)) + text);
    QCOMPARE(proto::encodeDelta(ds.delta()), ds.encodedDelta().bytes);
}

// A NaN float equals only NaN: a new value takes, NaN again is no change, and
// an order by the field puts NaN after every number.
void TstDataSet::nanFloats()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    proto::DataPacket p;
    p.fields = {{"SEQ", FieldType::Integer, 0}, {"FLT", FieldType::Float, 0}};
    p.rows = {{qint64(0), nan}, {qint64(1), 2.0}, {qint64(2), QVariant()}, {qint64(3), -1.0}, {qint64(4), nan}};
    ClientDataSet ds;
    ds.loadPacket(p);
    const auto order = [&ds] {
        QList<qint64> out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.valueAt(r, 0).toLongLong();
        return out;
    };
    ds.setSortField("FLT");
    QCOMPARE(order(), (QList<qint64>{2, 3, 1, 0, 4}));
    ds.setSortField("FLT", true);
    QCOMPARE(order(), (QList<qint64>{0, 4, 1, 3, 2}));

    ds.setSortField("");
    ds.edit();
    ds.fieldByName("FLT")->setValue(nan);
    QVERIFY(!ds.modified());
    ds.fieldByName("FLT")->setValue(3.0);
    ds.post();
    QCOMPARE(ds.fieldByName("FLT")->asFloat(), 3.0);
    QCOMPARE(ds.changeCount(), 1);
    QVERIFY(std::isnan(ds.fieldByName("FLT")->oldValue().toDouble()));
}

void TstDataSet::persistentFields()
{
    ClientDataSet ds;
    // Fields added before loading decide the layout: of the packet's six columns just the matching
    // ones are used, found without regard to case. A field with no column, such as MISSING, is
    // null in each row.
    ds.addField({"VAL", FieldType::String, 3});
    ds.addField({"MISSING", FieldType::String, 5});
    ds.addField({"code", FieldType::String, 4});
    ds.loadPacket(samplePacket());
    QCOMPARE(ds.fieldCount(), 3);
    QCOMPARE(ds.fieldByName("VAL")->value(), QVariant(QString("1"))); // converted to the persistent type
    QVERIFY(ds.fieldByName("MISSING")->isNull());
    QCOMPARE(ds.fieldByName("code")->asString(), QString("0001"));
    // Fields cannot be added while the dataset is open. After close() the three fields are still
    // there, so adding VAL again is refused as a duplicate.
    QVERIFY_THROWS_EXCEPTION(kit::Error, ds.addField({"X", FieldType::String, 1}));
    ds.close();
    QVERIFY_THROWS_EXCEPTION(kit::Error, ds.addField({"VAL", FieldType::String, 1}));
}

void TstDataSet::recordWriterRunsBeforePost()
{
    Fixture f;
    // Stands in for an input control. The data source uses the pointer to know which writer
    // belongs to whom, and removal goes by the same pointer.
    QObject control;
    QString typed = "digitado";
    f.src.addRecordWriter(&control, [&] { f.ds.fieldByName("NAME")->setValue(typed); });
    // No field is set between edit and post; the value comes from the writer, which the post runs
    // first. The record therefore counts as changed and is logged.
    f.run({"edit", "post"});
    QCOMPARE(f.ds.fieldByName("NAME")->asString(), QString("digitado"));
    QCOMPARE(f.ds.changeCount(), 1);

    // A refused text stops the post.
    f.src.addRecordWriter(&control, [] { throw kit::Error("texto recusado"); });
    f.log.clear();
    f.run({"edit", "set:NAME=x", "post"});
    QCOMPARE(f.log.last(), QString("!Error"));
    QCOMPARE(f.ds.state(), DataSetState::Edit);
    f.src.removeRecordWriter(&control);
    // With the writer removed, the edit left open by the refused post can now be posted.
    f.run("post");
    QCOMPARE(f.ds.state(), DataSetState::Browse);
}

// A core application without a GUI is enough, since the tests watch signals and handlers rather
// than widgets. The class is declared in this .cpp, so the .moc include below is needed to bring
// in its Q_OBJECT code.
QTEST_GUILESS_MAIN(TstDataSet)
#include "tst_dataset.moc"
