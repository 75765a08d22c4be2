#pragma once
// For the benchmarks that drive widgets: the offscreen platform unless
// another is asked for, and Qt's notes about it (debug, info, warnings) kept
// out of the figures. Call before constructing the QApplication.

#include <QtGlobal>

#include <cstdio>

inline void benchOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}
