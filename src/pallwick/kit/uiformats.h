// UIFormats: the date and time formats the widget kit shows and reads, and
// the input masks of their editors.
//
// The formats are those of the base library's calendar types (tokens yyyy,
// MM, dd, hh, mm, ss and SSS for milliseconds), so that what an editor shows
// is exactly what the value holds, milliseconds included.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QString>

#include <string>

namespace UIFormats {

/// "yyyy-MM-dd".
PALLWICK_EXPORT const std::string &date();
/// "hh:mm:ss.SSS".
PALLWICK_EXPORT const std::string &time();
/// "yyyy-MM-dd hh:mm:ss.SSS".
PALLWICK_EXPORT const std::string &dateTime();
/// The same format in Qt's notation (milliseconds as "zzz").
PALLWICK_EXPORT QString toQt(const std::string &format);
/// The input mask of an editor for `format`: every placeholder character
/// becomes "0" (an optional digit); at the first "?" that character and the
/// next become "xx" and the rest stays as it is.
PALLWICK_EXPORT QString inputMask(const std::string &format);

} // namespace UIFormats
