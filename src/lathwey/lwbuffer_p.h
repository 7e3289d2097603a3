// Not part of the library's interface: buffer checks, value conversions and
// error helpers shared by the database back ends and the tests.
#pragma once

#include "lathwey/lathwey.h"

#include "idatetime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// How a back end stores a value of a buffer.
enum LwKind {
    LW_INT,      ///< integer codes 1, 2, 3 and 17
    LW_REAL,     ///< 4 and 5
    LW_TEXT,     ///< 6, 7 (one character), 8, 9, 13
    LW_DATE,     ///< 10
    LW_TIME,     ///< 11
    LW_DATETIME, ///< 12
    LW_BLOB,     ///< 14
};

/// One bound parameter or defined column: the caller's buffer as passed.
struct LwBuffer {
    void *data = nullptr;   ///< the caller's buffer; null while not bound
    int type = 0;           ///< field type code (IVariantType)
    int size = 0;           ///< buffer size in bytes; 0 for growable kinds
    int16_t *ind = nullptr; ///< null indicator, may be null
    LwKind kind = LW_INT;   ///< lwKind(type), kept for the per-row paths

    bool bound() const { return data != nullptr; }
    /// True when the indicator says NULL (parameters).
    bool isNull() const { return ind != nullptr && *ind == -1; }
};

/// Throws lathweyError with the native `code`.
[[noreturn]] void lwThrow(const char *file, int line, const char *function, int code,
                          const std::string &message);

/// Checks a buffer passed to bindParam or defineColumn and returns it; throws
/// lathweyError (code 0) naming `what` ("parameter" or "column") and `pos`
/// for a null buffer, a position below 1, an unknown type or a wrong size.
LwBuffer lwMakeBuffer(void *data, int type, int size, int pos, int16_t *ind, const char *what);
/// Stores `buffer` at index pos - 1 of `list`, growing it as needed.
void lwStore(std::vector<LwBuffer> &list, const LwBuffer &buffer, int pos);
LwKind lwKind(int type);

/// Integer codes: the value of the buffer, by its width (17 unsigned).
int64_t lwGetInt(const LwBuffer &b);
uint64_t lwGetUInt(const LwBuffer &b);
/// Stores an integer; throws lathweyError when it does not fit the width.
void lwSetInt(const LwBuffer &b, int64_t v, int pos);
void lwSetUInt(const LwBuffer &b, uint64_t v, int pos);
double lwGetReal(const LwBuffer &b);
void lwSetReal(const LwBuffer &b, double v);
/// Text codes (6 gives "Y" or "N", 7 its one character, or "" for '\0').
std::string_view lwGetText(const LwBuffer &b);
/// Stores text; for code 6 true is "Y", "y", "1", "t" or "T"; code 7 takes the
/// first byte ('\0' for empty text). Throws lathweyError (code 0) when the
/// text with its zero does not fit a fixed buffer.
void lwSetText(const LwBuffer &b, std::string_view text, int pos);
/// Sets the value of a fetched NULL: zero, empty text, invalid date, null
/// pointer; the indicator, if any, becomes -1.
void lwSetNull(const LwBuffer &b);
/// Sets the indicator, if any, to 0 (a value was fetched).
inline void lwSetPresent(const LwBuffer &b)
{
    if (b.ind)
        *b.ind = 0;
}

/// "yyyy-MM-dd", "hh:mm:ss.SSS" and "yyyy-MM-dd hh:mm:ss.SSS" (UTC). Empty
/// text for an invalid value.
LATHWEY_EXPORT std::string lwDateText(const IDate &d);
LATHWEY_EXPORT std::string lwTimeText(const ITime &t);
LATHWEY_EXPORT std::string lwDateTimeText(const IDateTime &dt);
/// Read the texts above; the fraction of a time may have 0 to 9 digits (only
/// milliseconds are kept) and a date-time may use 'T' between its parts, so
/// that database output such as "2024-01-02 12:30:00.5" is read. Invalid
/// result for any other text.
LATHWEY_EXPORT IDate lwParseDate(std::string_view text);
LATHWEY_EXPORT ITime lwParseTime(std::string_view text);
LATHWEY_EXPORT IDateTime lwParseDateTime(std::string_view text);

/// lwParseDateTime for the columns of a result, whose texts mostly repeat
/// from row to row (the validity and update stamps of objects saved
/// together): the last text of each column and its value are kept, so that
/// a repeated text is not parsed again. One statement's reader thread only.
class LwDateTimeColumns {
public:
    IDateTime parse(int column, std::string_view text)
    {
        const size_t at = static_cast<size_t>(column);
        if (at >= m_last.size())
            m_last.resize(at + 1);
        Last &last = m_last[at];
        if (text != last.text) {
            last.value = lwParseDateTime(text);
            last.text.assign(text);
        }
        return last.value;
    }

private:
    struct Last {
        std::string text; // empty: the value of an empty text, invalid
        IDateTime value;
    };
    std::vector<Last> m_last; // by column index
};

/// Milliseconds since the epoch of a UTC calendar point, and back.
int64_t lwEpochMsec(const IDate &d, int msecOfDay);
