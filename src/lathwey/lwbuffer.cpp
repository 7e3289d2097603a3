/*
 * Moves values between callers' typed buffers and the forms a database takes: integers, reals and
 * text, with dates and times as text or epoch milliseconds. lwMakeBuffer checks a description once
 * and lwStore files it by position; the get and set functions then rely on its type and size
 * without checking them again. They work directly on the caller's memory, which must therefore
 * outlive the description. Setters that find a value too large throw before writing it. The parse
 * functions report bad text by returning an invalid value instead of throwing.
 */
#include "lathwey/lwbuffer_p.h"

#include "ibytebuffer.h"
#include "ivariant.h"

#include <cstring>
#include <limits>

namespace {

// Must begin with "src/lathwey/", the prefix lathweyReason looks for before it strips the detail
// from a message.
constexpr const char *sourceFile = "src/lathwey/lwbuffer";
constexpr int64_t msecPerDay = 86400000;
constexpr int64_t epochJd = 2440588; // Julian day of 1970-01-01

bool isTextType(int type)
{
    return type == IV_CHARSTR || type == IV_STRING || type == IV_FILEINFO;
}

std::string posText(const char *what, int pos)
{
    return std::string(what) + " " + std::to_string(pos);
}

// Appends value in decimal, padded with zeros to at least width digits; a longer number is written
// in full. value must not be negative. The remainders come out last digit first, so they are
// collected and then emitted backwards: 7 at width 3 collects "7", adds two zeros and gives "007".
void appendDigits(std::string &out, int64_t value, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

/// Reads exactly `width` digits at `pos`; -1 when there are none.
int readDigits(std::string_view s, size_t &pos, size_t width)
{
    // Checked before any character is read; pos moves only on success, so a failed call leaves it
    // where it was.
    if (pos + width > s.size())
        return -1;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    pos += width;
    return v;
}

bool readChar(std::string_view s, size_t &pos, char c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

// Reads "yyyy-MM-dd" from pos and leaves pos after it, so that lwParseDateTime can go on with the
// time. Only digits and separators are checked here; whether month and day exist is left to IDate.
IDate parseDateAt(std::string_view s, size_t &pos)
{
    const int y = readDigits(s, pos, 4);
    if (y < 0 || !readChar(s, pos, '-'))
        return {};
    const int m = readDigits(s, pos, 2);
    if (m < 0 || !readChar(s, pos, '-'))
        return {};
    const int d = readDigits(s, pos, 2);
    if (d < 0)
        return {};
    return IDate(y, m, d);
}

ITime parseTimeAt(std::string_view s, size_t &pos)
{
    const int h = readDigits(s, pos, 2);
    if (h < 0 || !readChar(s, pos, ':'))
        return {};
    const int mi = readDigits(s, pos, 2);
    if (mi < 0 || !readChar(s, pos, ':'))
        return {};
    const int sec = readDigits(s, pos, 2);
    if (sec < 0)
        return {};
    // The fraction is optional and comes out as milliseconds. Digits after the third are read but
    // dropped, so ".123456" gives 123.
    int ms = 0;
    if (readChar(s, pos, '.')) {
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 3)
                ms = ms * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        // A point with no digit after it, or with more than nine, makes the whole time invalid.
        if (digits == 0 || digits > 9)
            return {};
        // Scales short fractions up: ".5" has one digit and ms 5, and two rounds turn it into 500.
        for (int i = digits; i < 3; ++i)
            ms *= 10;
    }
    return ITime(h, mi, sec, ms);
}

} // namespace

// Puts code first in the exception's arguments, where lathweyErrorCode reads it. Code 0 marks a
// failure found by the library itself.
void lwThrow(const char *file, int line, const char *function, int code, const std::string &message)
{
    throw IException(lathweyError, file, line, function, message, {IVariant(code)});
}

LwKind lwKind(int type)
{
    switch (type) {
    case IV_SHORT:
    case IV_INT:
    case IV_INT64:
    case IV_UINT:
        return LW_INT;
    case IV_FLOAT:
    case IV_DOUBLE:
        return LW_REAL;
    case IV_DATE:
        return LW_DATE;
    case IV_TIME:
        return LW_TIME;
    case IV_DATETIME:
        return LW_DATETIME;
    case IV_BYTEBUFFER:
        return LW_BLOB;
    // Bool and char travel as text too. An unknown code would also land here, but lwMakeBuffer
    // refuses it before asking for the kind.
    default:
        return LW_TEXT;
    }
}

// Checks one bind or define call and describes its buffer. Only the pointers are kept, so contents
// are read or written later, through the get and set functions. `what` names the item in error
// messages; a null ind is accepted.
LwBuffer lwMakeBuffer(void *data, int type, int size, int pos, int16_t *ind, const char *what)
{
    const char *function = "DbStmt::bindParam/defineColumn";
    if (pos < 1)
        lwThrow(sourceFile, __LINE__, function, 0, "invalid " + posText(what, pos));
    if (!data)
        lwThrow(sourceFile, __LINE__, function, 0, "no buffer for " + posText(what, pos));
    bool ok;
    switch (type) {
    case IV_SHORT:
    case IV_INT:
    case IV_INT64:
    case IV_UINT:
        ok = size == 1 || size == 2 || size == 4 || size == 8;
        break;
    case IV_FLOAT:
        ok = size == 4;
        break;
    case IV_DOUBLE:
        ok = size == 8;
        break;
    case IV_BOOL:
    case IV_CHAR:
        ok = size == 1;
        break;
    case IV_CHARSTR:
    case IV_STRING:
    case IV_FILEINFO:
        // Size 0 means a std::string and a positive size a char array of that many bytes; the text
        // functions tell them apart by this alone.
        ok = size >= 0;
        break;
    case IV_DATE:
    case IV_TIME:
    case IV_DATETIME:
    case IV_BYTEBUFFER:
        ok = size == 0;
        break;
    default:
        lwThrow(sourceFile, __LINE__, function, 0,
                "unsupported type code " + std::to_string(type) + " of " + posText(what, pos));
    }
    if (!ok)
        lwThrow(sourceFile, __LINE__, function, 0,
                "size " + std::to_string(size) + " does not suit type code " + std::to_string(type) + " of "
                    + posText(what, pos));
    return LwBuffer{data, type, size, ind, lwKind(type)};
}

// Files a buffer under its 1-based position, replacing an earlier one there. Positions may come in
// any order: storing 3 into an empty list makes three entries, of which the first two stay
// value-initialised. pos must be at least 1, as lwMakeBuffer demands.
void lwStore(std::vector<LwBuffer> &list, const LwBuffer &buffer, int pos)
{
    if (list.size() < static_cast<size_t>(pos))
        list.resize(pos);
    list[pos - 1] = buffer;
}

int64_t lwGetInt(const LwBuffer &b)
{
    // Unsigned buffers go through the unsigned reader so that they widen without a sign: the byte
    // 0xFF gives 255, not -1. The two readers hand over only the other's type, so they cannot call
    // each other endlessly.
    if (b.type == IV_UINT)
        return static_cast<int64_t>(lwGetUInt(b));
    switch (b.size) {
    case 1:
        return *static_cast<const int8_t *>(b.data);
    case 2:
        return *static_cast<const int16_t *>(b.data);
    case 4:
        return *static_cast<const int32_t *>(b.data);
    default:
        return *static_cast<const int64_t *>(b.data);
    }
}

uint64_t lwGetUInt(const LwBuffer &b)
{
    if (b.type != IV_UINT)
        return static_cast<uint64_t>(lwGetInt(b));
    switch (b.size) {
    case 1:
        return *static_cast<const uint8_t *>(b.data);
    case 2:
        return *static_cast<const uint16_t *>(b.data);
    case 4:
        return *static_cast<const uint32_t *>(b.data);
    default:
        return *static_cast<const uint64_t *>(b.data);
    }
}

namespace {

// Writes v into a signed buffer of type T, or throws and leaves the buffer as it was. With int8_t,
// 127 is stored and 128 refused. pos serves only the message.
template <class T>
void storeChecked(const LwBuffer &b, int64_t v, int pos)
{
    // The upper bound is compared as unsigned and only for positive v; cast to unsigned, -5 would
    // become huge and be refused wrongly.
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min())
        || (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        lwThrow(sourceFile, __LINE__, "DbStmt::fetch", 0,
                "value " + std::to_string(v) + " of column " + std::to_string(pos) + " does not fit "
                    + std::to_string(b.size) + " bytes");
    *static_cast<T *>(b.data) = static_cast<T>(v);
}

} // namespace

void lwSetInt(const LwBuffer &b, int64_t v, int pos)
{
    if (b.type == IV_UINT) {
        // Must come before the cast, which would turn -1 into the largest uint64_t, a value that
        // an 8-byte buffer accepts.
        if (v < 0)
            lwThrow(sourceFile, __LINE__, "DbStmt::fetch", 0,
                    "negative value " + std::to_string(v) + " of unsigned column " + std::to_string(pos));
        lwSetUInt(b, static_cast<uint64_t>(v), pos);
        return;
    }
    switch (b.size) {
    case 1:
        storeChecked<int8_t>(b, v, pos);
        break;
    case 2:
        storeChecked<int16_t>(b, v, pos);
        break;
    case 4:
        storeChecked<int32_t>(b, v, pos);
        break;
    default:
        *static_cast<int64_t *>(b.data) = v;
    }
}

void lwSetUInt(const LwBuffer &b, uint64_t v, int pos)
{
    if (b.type != IV_UINT) {
        // Keeps the cast below from changing the value; lwSetInt then checks it against the
        // buffer's real width.
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            lwThrow(sourceFile, __LINE__, "DbStmt::fetch", 0,
                    "value " + std::to_string(v) + " of column " + std::to_string(pos) + " does not fit "
                        + std::to_string(b.size) + " bytes");
        lwSetInt(b, static_cast<int64_t>(v), pos);
        return;
    }
    // Eight bytes are a case of their own because shifting a 64-bit value by 64 is undefined. For
    // size 2 the formula gives 65536 - 1 = 65535.
    const uint64_t max = b.size == 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * b.size)) - 1;
    if (v > max)
        lwThrow(sourceFile, __LINE__, "DbStmt::fetch", 0,
                "value " + std::to_string(v) + " of column " + std::to_string(pos) + " does not fit "
                    + std::to_string(b.size) + " bytes");
    switch (b.size) {
    case 1:
        *static_cast<uint8_t *>(b.data) = static_cast<uint8_t>(v);
        break;
    case 2:
        *static_cast<uint16_t *>(b.data) = static_cast<uint16_t>(v);
        break;
    case 4:
        *static_cast<uint32_t *>(b.data) = static_cast<uint32_t>(v);
        break;
    default:
        *static_cast<uint64_t *>(b.data) = v;
    }
}

double lwGetReal(const LwBuffer &b)
{
    return b.type == IV_FLOAT ? *static_cast<const float *>(b.data) : *static_cast<const double *>(b.data);
}

// A float buffer keeps single precision only, so a fetched 0.1 becomes the nearest float.
void lwSetReal(const LwBuffer &b, double v)
{
    if (b.type == IV_FLOAT)
        *static_cast<float *>(b.data) = static_cast<float>(v);
    else
        *static_cast<double *>(b.data) = v;
}

// Returns a view, not a copy: for text and char it points into the caller's buffer and holds only
// until that buffer changes.
std::string_view lwGetText(const LwBuffer &b)
{
    switch (b.type) {
    case IV_BOOL:
        return *static_cast<const bool *>(b.data) ? "Y" : "N";
    case IV_CHAR: {
        const char *c = static_cast<const char *>(b.data);
        // A zero character is sent as empty text, matching lwSetText, which stores empty text as a
        // zero.
        return std::string_view(c, *c == '\0' ? 0 : 1);
    }
    default:
        if (b.size == 0)
            return *static_cast<const std::string *>(b.data);
        const char *s = static_cast<const char *>(b.data);
        // strnlen stops at the array's end, so an array filled to the last byte without a zero is
        // still read within bounds.
        return std::string_view(s, strnlen(s, static_cast<size_t>(b.size)));
    }
}

void lwSetText(const LwBuffer &b, std::string_view text, int pos)
{
    switch (b.type) {
    case IV_BOOL:
        *static_cast<bool *>(b.data) = text == "Y" || text == "y" || text == "1" || text == "t" || text == "T";
        return;
    case IV_CHAR:
        *static_cast<char *>(b.data) = text.empty() ? '\0' : text[0];
        return;
    default:
        break;
    }
    if (b.size == 0) {
        static_cast<std::string *>(b.data)->assign(text);
        return;
    }
    // Equality is refused too, since the closing zero needs a byte: an array of 10 holds at most 9
    // bytes of text. The test precedes the copy, so a refused text leaves the array unchanged.
    if (text.size() >= static_cast<size_t>(b.size))
        lwThrow(sourceFile, __LINE__, "DbStmt::fetch", 0,
                "text of " + std::to_string(text.size()) + " bytes of column " + std::to_string(pos)
                    + " exceeds its buffer of " + std::to_string(b.size) + " bytes");
    char *s = static_cast<char *>(b.data);
    memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
}

// Marks the column NULL and also clears its value, so that a caller without an indicator does not
// see the previous row's data. The other setters do not touch the indicator.
void lwSetNull(const LwBuffer &b)
{
    if (b.ind)
        *b.ind = -1;
    switch (b.type) {
    case IV_FLOAT:
    case IV_DOUBLE:
        lwSetReal(b, 0);
        break;
    case IV_DATE:
        *static_cast<IDate *>(b.data) = IDate();
        break;
    case IV_TIME:
        *static_cast<ITime *>(b.data) = ITime();
        break;
    case IV_DATETIME:
        *static_cast<IDateTime *>(b.data) = IDateTime();
        break;
    case IV_BYTEBUFFER:
        static_cast<std::shared_ptr<IByteBuffer> *>(b.data)->reset();
        break;
    default:
        // Integers of either sign are zeroed over their full width, not just the first byte.
        if (lwKind(b.type) == LW_INT)
            memset(b.data, 0, static_cast<size_t>(b.size));
        else if (isTextType(b.type) && b.size == 0)
            static_cast<std::string *>(b.data)->clear();
        else
            *static_cast<char *>(b.data) = '\0'; // bool false, char and char array empty
    }
}

// Gives "yyyy-MM-dd", or empty text for an invalid date.
std::string lwDateText(const IDate &d)
{
    std::string s;
    if (!d.isValid())
        return s;
    s.reserve(10);
    appendDigits(s, d.year(), 4);
    s += '-';
    appendDigits(s, d.month(), 2);
    s += '-';
    appendDigits(s, d.day(), 2);
    return s;
}

std::string lwTimeText(const ITime &t)
{
    std::string s;
    if (!t.isValid())
        return s;
    s.reserve(12);
    appendDigits(s, t.hour(), 2);
    s += ':';
    appendDigits(s, t.minute(), 2);
    s += ':';
    appendDigits(s, t.second(), 2);
    s += '.';
    appendDigits(s, t.millisecond(), 3);
    return s;
}

std::string lwDateTimeText(const IDateTime &dt)
{
    if (!dt.isValid())
        return {};
    const int64_t ms = dt.msec();
    int64_t days = ms / msecPerDay;
    int64_t rest = ms % msecPerDay;
    // Division rounds toward zero, so times before 1970 need a step back to keep rest within the
    // day. For -1 ms, days is 0 and rest -1; they become -1 and 86399999, which is 1969-12-31
    // 23:59:59.999.
    if (rest < 0) {
        rest += msecPerDay;
        --days;
    }
    return lwDateText(IDate::fromJd(epochJd + days)) + ' ' + lwTimeText(ITime::fromMsec(static_cast<int>(rest)));
}

IDate lwParseDate(std::string_view text)
{
    size_t pos = 0;
    const IDate d = parseDateAt(text, pos);
    // The whole text must be used up, so a date followed by anything else is invalid. If parsing
    // stopped early exactly at the end, d is already the invalid date.
    return pos == text.size() ? d : IDate();
}

ITime lwParseTime(std::string_view text)
{
    size_t pos = 0;
    const ITime t = parseTimeAt(text, pos);
    return pos == text.size() ? t : ITime();
}

IDateTime lwParseDateTime(std::string_view text)
{
    size_t pos = 0;
    const IDate d = parseDateAt(text, pos);
    // Takes one separator, a blank or 'T'; the second readChar runs only if the first did not
    // match.
    if (!d.isValid() || !(readChar(text, pos, ' ') || readChar(text, pos, 'T')))
        return {};
    const ITime t = parseTimeAt(text, pos);
    if (!t.isValid() || pos != text.size())
        return {};
    return IDateTime::fromMsec(lwEpochMsec(d, t.msec()));
}

// Reverses the split in lwDateTimeText: 1970-01-02 with 1000 ms is one day after epochJd, so
// 86400000 + 1000 = 86401000. d must be valid, which lwParseDateTime checks first.
int64_t lwEpochMsec(const IDate &d, int msecOfDay)
{
    return (d.jd() - epochJd) * msecPerDay + msecOfDay;
}
