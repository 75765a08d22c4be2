#include "packet.h"

#include <QDateTime>
#include <QMetaType>

#include <array>
#include <cmath>

namespace proto {

namespace {

template <typename Enum>
struct WireName {
    Enum value;
    const char *name;
};

constexpr std::array<WireName<FieldType>, 5> kTypeNames{{
    {FieldType::String, "string"},
    {FieldType::Integer, "integer"},
    {FieldType::Float, "float"},
    {FieldType::Boolean, "boolean"},
    {FieldType::DateTime, "datetime"},
}};

constexpr std::array<WireName<RowStatus>, 3> kStatusNames{{
    {RowStatus::Inserted, "inserted"},
    {RowStatus::Modified, "modified"},
    {RowStatus::Deleted, "deleted"},
}};

template <typename Enum, size_t N>
QString nameIn(const std::array<WireName<Enum>, N> &table, Enum value)
{
    for (const WireName<Enum> &e : table)
        if (e.value == value)
            return QString::fromLatin1(e.name);
    return {};
}

template <typename Enum, size_t N>
bool valueIn(const std::array<WireName<Enum>, N> &table, const QString &name, Enum *out)
{
    for (const WireName<Enum> &e : table)
        if (name == QLatin1String(e.name)) {
            *out = e.value;
            return true;
        }
    return false;
}

int indexIn(const QList<FieldDesc> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    return -1;
}

const QDate kOrigin(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
// The range of dates the desktop tools exchange: 0001-01-01 to 9999-12-31.
constexpr double kMinDays = -693593.0;
constexpr double kMaxDays = 2958466.0;

// Registered once at load time so that queued signals and QVariant comparisons
// know the packet types.
[[maybe_unused]] const int kRegistered = [] {
    qRegisterMetaType<DataPacket>();
    qRegisterMetaType<Delta>();
    qRegisterMetaType<EncodedPacket>();
    return 0;
}();

} // namespace

QString fieldTypeName(FieldType t) { return nameIn(kTypeNames, t); }
bool fieldTypeFromName(const QString &name, FieldType *out) { return valueIn(kTypeNames, name, out); }
QString rowStatusName(RowStatus s) { return nameIn(kStatusNames, s); }
bool rowStatusFromName(const QString &name, RowStatus *out) { return valueIn(kStatusNames, name, out); }

bool rowStatusFromUtf8(QByteArrayView name, RowStatus *out)
{
    for (const WireName<RowStatus> &e : kStatusNames)
        if (name == QByteArrayView(e.name)) {
            *out = e.value;
            return true;
        }
    return false;
}

int DataPacket::indexOf(const QString &fieldName) const { return indexIn(fields, fieldName); }
int Delta::indexOf(const QString &fieldName) const { return indexIn(fields, fieldName); }

// Whole days count from the origin; the time of day is the fraction, added in
// absolute value, so days before the origin are negative with a positive time.
double toDays(const QDateTime &dt)
{
    // A local wall clock inside a daylight-saving gap is "invalid" to Qt but
    // still has its date and time, which is all the wire form needs.
    if (!dt.date().isValid() || !dt.time().isValid())
        return std::nan("");
    const double day = double(kOrigin.daysTo(dt.date()));
    const double time = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    return day >= 0 ? day + time : day - time;
}

QDateTime fromDays(double days)
{
    if (!std::isfinite(days) || days < kMinDays || days >= kMaxDays)
        return {};
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    QDate date = kOrigin.addDays(qint64(whole));
    if (ms >= qint64(kMsPerDay)) { // rounded up to the next midnight
        ms = 0;
        date = date.addDays(1);
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    QDateTime local(date, time, Qt::LocalTime);
    // A wall clock inside a daylight-saving gap does not exist locally; keep it
    // as written rather than letting the clock jump forward.
    if (!local.isValid() || local.date() != date || local.time() != time)
        return QDateTime(date, time, Qt::UTC);
    return local;
}

QList<FieldDesc> textFields(const QList<TextColumn> &columns)
{
    QList<FieldDesc> out;
    for (const TextColumn &c : columns)
        out << FieldDesc{QString::fromLatin1(c.name), FieldType::String, c.size};
    return out;
}

} // namespace proto
