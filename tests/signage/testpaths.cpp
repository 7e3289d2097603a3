/*
 * Returns folder paths from build-supplied macros, which must expand to string literals for
 * QStringLiteral.
 */
#include "testpaths.h"

namespace testpaths {

QString binDir() { return QStringLiteral(VK_BIN_DIR); }
QString artifactDir() { return QStringLiteral(VK_ARTIFACT_DIR); }
QString journeyDir() { return QStringLiteral(VK_JOURNEY_DIR); }

} // namespace testpaths
