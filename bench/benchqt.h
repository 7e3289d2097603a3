// What the benchmarks with a Qt application share.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace benchqt {

/// A message handler that leaves out Qt's debug lines (the code under
/// measure writes some per step, and printing them would be timed too) and
/// prints the rest on standard error. Install with qInstallMessageHandler.
inline void withoutDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace benchqt
