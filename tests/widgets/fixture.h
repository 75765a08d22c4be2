#pragma once
// Small datasets and a shown, active window for the widget tests.

#include "kit/dataset.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

namespace fx {

using proto::FieldType;

// A dataset opened on rows of string fields named in fields ("NAME:size").
inline std::unique_ptr<kit::ClientDataSet> strings(const QStringList &fields, const QList<QStringList> &rows)
{
    proto::DataPacket p;
    for (const QString &f : fields) {
        const QStringList parts = f.split(QLatin1Char(':'));
        p.fields.append({parts[0], FieldType::String, parts.value(1, QStringLiteral("20")).toInt()});
    }
    for (const QStringList &r : rows) {
        proto::Row row;
        for (const QString &v : r)
            row.append(v.isNull() ? QVariant() : QVariant(v));
        p.rows.append(row);
    }
    auto ds = std::make_unique<kit::ClientDataSet>();
    ds->loadPacket(p);
    return ds;
}

// Shows w and waits until it is the active window, so focus moves are real.
inline bool showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

} // namespace fx
