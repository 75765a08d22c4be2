#pragma once
// What every benchmark program needs: stopping with its own name on a fault
// of the bench itself, and the median its figures are taken as.

#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Prints "PROGRAM: text" and exits 1 (the program's short name, as started).
[[noreturn]] inline void die(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(text));
    std::exit(1);
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}
