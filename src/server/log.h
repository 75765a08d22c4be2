#pragma once
// The server's log: Qt's logging categories with one message pattern, every
// line on stderr. A line reads
//
//     2026-12-18 22:30:01.123 UTC ctbserver info ctb.login: acesso recusado para o operador "ana" de 10.0.0.7:51234; ...
//
// Categories: "ctb.server" (start, stop, connections, TLS, database and
// internal errors), "ctb.login" (every login accepted or refused, with the
// client's address and port) and "ctb.save" (every writing call: method,
// operator, address, rows; refused ones with the reason). Lines never hold a
// password, a hash or a value bound to a statement; text a client chose goes
// through loggedText().

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcServer)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)
Q_DECLARE_LOGGING_CATEGORY(lcSave)

namespace srv::log {

// The pattern every line follows (QT_MESSAGE_PATTERN, when set, replaces it).
inline constexpr char kPattern[] =
    "%{time yyyy-MM-dd HH:mm:ss.zzz t} ctbserver %{type} %{category}: %{message}";

// A database error's detail made fit for one line of the log: line ends
// folded, and PostgreSQL's DETAIL parts ("Key (...)=(value)", "Failing row
// contains (...)") left out, as they hold the values of the row.
QString detailForLog(const QString &detail);

// A reason given to a client (it may quote the client's own text: a method
// or column name), escaped and cut for one line of the log.
inline constexpr qsizetype kLoggedReason = 300;
QString reasonForLog(const QString &text);

// Sets the pattern and a handler that writes each line to stderr in one write
// (threads never interleave within a line). Call once, before serving.
void install();

} // namespace srv::log
