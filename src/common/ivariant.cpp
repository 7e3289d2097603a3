/*
 * Implements a value that carries its kind in one byte; the kind decides which storage is live: a
 * 64-bit scalar slot, a text or a shared pointer. Conversions and comparisons switch on that kind,
 * and a conversion without a meaningful answer gives zero, false, empty or null instead of
 * throwing. Serializing gathers the kind byte and a little-endian payload in a small block and
 * hands it to the stream, with lists recursing item by item. Deserializing reads the kind byte
 * first, then the matching payload, and checks lengths and nesting before it builds anything from
 * them. Code that changes the kind must first end the life of the old payload.
 */
#include "ivariant.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr const char *SRC = "src/common/ivariant";

// Assembles the value from its lowest byte up, so the bytes 34 12 become 0x1234. The final memcpy
// carries bits, not a number, which lets the same code serve signed integers and floating point. T
// may be at most 8 bytes wide, the size of the accumulator.
template <class T>
T getLE(const std::shared_ptr<IIStream> &s)
{
    uint8_t b[sizeof(T)];
    s->read(b, sizeof(T));
    uint64_t u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<uint64_t>(b[i]) << (8 * i);
    T v;
    std::memcpy(&v, &u, sizeof(T));
    return v;
}

// The bytes of one value, gathered so that the stream gets them in one
// write: the kind, a scalar payload or a length, and a short text.
class Gather {
public:
    // Mirrors getLE and appends the lowest byte first. There is no bounds check: callers rely on
    // the scalar payloads being small, a kind byte plus 8 bytes at the largest, against a block of
    // 64.
    template <class T>
    void put(T v)
    {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            m_bytes[m_size++] = static_cast<uint8_t>(u >> (8 * i));
    }
    /// A uint32 length and `n` bytes; what does not fit the block goes in a
    /// write of its own. Everything gathered is written.
    void putBytes(const std::shared_ptr<IIStream> &s, const void *data, size_t n)
    {
        // The length field on the stream is 32 bits wide, so a longer payload has to be refused
        // rather than cut. The kind byte is still in the block here, so the stream has received
        // nothing of this value.
        if (n > UINT32_MAX)
            throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::serialize",
                             "Length " + std::to_string(n) + " exceeds limit " + std::to_string(UINT32_MAX));
        put<uint32_t>(static_cast<uint32_t>(n));
        // After a kind byte and the length, 5 of the 64 bytes are taken and 59 are left: a text of
        // 59 bytes goes out in one write, one of 60 bytes in two.
        if (n <= sizeof m_bytes - m_size) {
            // A missing byte buffer arrives here as a null pointer with length 0, and memcpy must
            // not be given a null pointer even for zero bytes.
            if (n)
                std::memcpy(m_bytes + m_size, data, n);
            m_size += n;
            flush(s);
            return;
        }
        // The kind and length must reach the stream before the data they describe.
        flush(s);
        s->writeBytes(data, n);
    }
    // Resets the fill level as well, so the block can gather again after a write.
    void flush(const std::shared_ptr<IIStream> &s)
    {
        s->writeBytes(m_bytes, m_size);
        m_size = 0;
    }

private:
    uint8_t m_bytes[64];
    size_t m_size = 0;
};

// Every length or count read here passes checkLength before a caller sizes or loops by it.
uint32_t getLength(const std::shared_ptr<IIStream> &s, const char *what)
{
    const uint32_t n = getLE<uint32_t>(s);
    s->checkLength(n, what);
    return n;
}

// Reads `n` bytes into `out` (resized to n) in steps of at most 1 MiB, so
// that a length announced by a peer is only allocated as its bytes arrive: a
// short stream fails after at most one step beyond the bytes it holds.
template <class Bytes>
void readAnnounced(const std::shared_ptr<IIStream> &s, Bytes &out, size_t n)
{
    // For n = 2500000 the steps are 1048576, 1048576 and 402848 bytes. With n = 0 the loop does
    // not run and `out` keeps what it held, so callers pass a fresh object.
    constexpr size_t STEP = 1 << 20;
    size_t done = 0;
    while (done < n) {
        const size_t step = std::min(STEP, n - done);
        out.resize(done + step);
        s->read(out.data() + done, step);
        done += step;
    }
}

// A null result from readInPlace means the bytes cannot be taken in one piece; the text is then
// built up in steps by readAnnounced.
std::string getText(const std::shared_ptr<IIStream> &s)
{
    const uint32_t n = getLength(s, "text length");
    // Bytes that are all there already are taken in one step.
    if (const uint8_t *bytes = s->readInPlace(n))
        return std::string(reinterpret_cast<const char *>(bytes), n);
    std::string text;
    readAnnounced(s, text, n);
    return text;
}

// Packs a date as decimal digits: 15 March 2024 becomes 20240315. Packed dates therefore compare
// in calendar order as plain integers, and 0 stands for an invalid date.
int64_t packDate(const IDate &d)
{
    return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
}

// Reverses packDate: 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3 and 20240315 % 100 is 15.
// Zero gives a default-constructed date.
IDate unpackDate(int64_t v)
{
    return v ? IDate(static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100), static_cast<int>(v % 100)) : IDate();
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// independent of the locale. That text fits easily in 64 bytes, so the error code is not looked
// at.
std::string doubleText(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string floatText(float v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Parses a whole number or decimal from text with surrounding blanks.
bool parseNumber(const std::string &text, int64_t &i, double &d, bool &isInt)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return false;
    size_t e = text.find_last_not_of(" \t\r\n") + 1;
    const char *first = text.data() + b;
    const char *last = text.data() + e;
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (*first == '+')
        ++first;
    // The integer form counts only if it uses up the whole text. "12.5" stops at the point, and
    // "9223372036854775808" is out of range for int64; both fall through to the decimal attempt
    // below.
    auto ri = std::from_chars(first, last, i);
    if (ri.ec == std::errc() && ri.ptr == last) {
        isInt = true;
        d = static_cast<double>(i);
        return true;
    }
    // This also accepts "inf" and "nan", which is why toInt64 tests the result for being finite
    // before it converts.
    auto rd = std::from_chars(first, last, d);
    if (rd.ec == std::errc() && rd.ptr == last) {
        isInt = false;
        return true;
    }
    return false;
}

// Folds only A to Z, whatever the locale; bytes of multi-byte characters must match exactly.
bool asciiEqualNoCase(char a, char b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

} // namespace

// ---------------------------------------------------------------- construction

IVariant::IVariant(uint8_t type, uint64_t raw)
{
    // Text and shared kinds start out empty and ignore `raw`; the scalar kinds take their value
    // from it.
    switch (type) {
    case IV_EMPTY:
        return;
    case IV_CHARSTR:
    case IV_STRING:
    case IV_FILEINFO:
    case IV_BYTEBUFFER:
    case IV_LIST:
    case IV_OBJECT:
        becomeKind(type);
        return;
    case IV_DATE:
        m_type = type;
        // Unpacking and packing again turns a number that forms no valid date into 0, the one
        // stored form of an invalid date.
        m_v.i = packDate(unpackDate(static_cast<int64_t>(raw)));
        return;
    case IV_TIME:
        m_type = type;
        m_v.i = ITime::fromMsec(static_cast<int>(static_cast<int64_t>(raw))).msec();
        return;
    default:
        // This test relies on IV_USHORT being the highest kind number; a kind added above it would
        // be rejected here until the test is changed.
        if (type > IV_USHORT)
            throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::IVariant",
                             "Unknown value kind " + std::to_string(type));
        m_type = type;
        m_v.u = raw;
    }
}

// Integers are widened to the full 64-bit slot, signed ones with their sign. Later code can
// therefore read the slot without knowing the original width.
IVariant::IVariant(int8_t v) : m_type(IV_INT8) { m_v.i = v; }
IVariant::IVariant(uint8_t v) : m_type(IV_UINT8) { m_v.u = v; }
IVariant::IVariant(short v) : m_type(IV_SHORT) { m_v.i = v; }
IVariant::IVariant(unsigned short v) : m_type(IV_USHORT) { m_v.u = v; }
IVariant::IVariant(int v) : m_type(IV_INT) { m_v.i = v; }
IVariant::IVariant(unsigned int v) : m_type(IV_UINT) { m_v.u = v; }
IVariant::IVariant(long v) : m_type(IV_INT64) { m_v.i = v; }
IVariant::IVariant(long long v) : m_type(IV_INT64) { m_v.i = v; }
IVariant::IVariant(unsigned long v) : m_type(IV_UINT64) { m_v.u = v; }
IVariant::IVariant(unsigned long long v) : m_type(IV_UINT64) { m_v.u = v; }
IVariant::IVariant(float v) : m_type(IV_FLOAT) { m_v.f = v; }
IVariant::IVariant(double v) : m_type(IV_DOUBLE) { m_v.d = v; }
IVariant::IVariant(bool v) : m_type(IV_BOOL) { m_v.i = v ? 1 : 0; }
// Going through unsigned char keeps the slot in the range 0 to 255, so the byte 0xE9 is stored as
// 233 and sorts after the ASCII characters, not before them.
IVariant::IVariant(char v) : m_type(IV_CHAR) { m_v.i = static_cast<unsigned char>(v); }
IVariant::IVariant(const std::string &v) : m_s(v), m_type(IV_STRING) {}
IVariant::IVariant(std::string &&v) : m_s(std::move(v)), m_type(IV_STRING) {}
// A null pointer becomes an empty text; constructing std::string from null would be undefined.
IVariant::IVariant(const char *v) : m_s(v ? v : ""), m_type(IV_STRING) {}
IVariant::IVariant(const void *v) : m_type(IV_POINTER) { m_v.p = v; }
IVariant::IVariant(const IDate &v) : m_type(IV_DATE) { m_v.i = packDate(v); }
IVariant::IVariant(const ITime &v) : m_type(IV_TIME) { m_v.i = v.msec(); }
// An invalid date-time is stored as the INVALID_DATETIME marker, which toInt64 and toDateTime test
// for.
IVariant::IVariant(const IDateTime &v) : m_type(IV_DATETIME) { m_v.i = v.isValid() ? v.msec() : INVALID_DATETIME; }
// A null pointer is allowed: the value keeps its kind but has no buffer, and toString, dataSize
// and serialize treat it as zero bytes.
IVariant::IVariant(std::shared_ptr<IByteBuffer> v) : m_ptr(std::move(v)), m_type(IV_BYTEBUFFER) {}
IVariant::IVariant(std::shared_ptr<IVariantV> v) : m_ptr(std::move(v)), m_type(IV_LIST) {}

// Both text kinds live in the same string member, so changing the kind afterwards needs no
// conversion of the payload.
IVariant IVariant::charString(const std::string &v)
{
    IVariant r(v);
    r.m_type = IV_CHARSTR;
    return r;
}

// The payload goes first, while the kind still tells which member is alive.
void IVariant::clear()
{
    destroyPayload();
    m_type = IV_EMPTY;
}

// The pointer's real type is not checked. toByteBuffer and toVariantV cast by the kind alone, so
// the caller must pass an object that matches `type`; for a kind without a shared payload the
// pointer is dropped.
void IVariant::initWith(uint8_t type, std::shared_ptr<void> ptr)
{
    clear();
    becomeKind(type);
    if (holdsShared(type))
        m_ptr = std::move(ptr);
}

// Starts the life of the storage member that `type` needs. No text or shared pointer may be alive
// at this point, because placement new would overwrite it without running its destructor. Scalar
// kinds need no construction, and their slot is left as it is.
void IVariant::becomeKind(uint8_t type)
{
    if (type == IV_CHARSTR || type == IV_STRING)
        ::new (static_cast<void *>(&m_s)) std::string();
    else if (holdsShared(type))
        ::new (static_cast<void *>(&m_ptr)) std::shared_ptr<void>();
    m_type = type;
}

// The object is static so that a reference to it stays valid after the return.
const std::shared_ptr<void> &IVariant::noShared()
{
    static const std::shared_ptr<void> none;
    return none;
}

const std::string &IVariant::noText()
{
    static const std::string none;
    return none;
}

// ---------------------------------------------------------------- kinds

static bool isUnsignedType(uint8_t type)
{
    // These kinds keep their number in the unsigned view of the slot; reading them as signed would
    // turn large 64-bit values negative.
    return type == IV_UINT || type == IV_UINT64 || type == IV_UINT8 || type == IV_USHORT;
}

// ---------------------------------------------------------------- conversions

int64_t IVariant::toInt64() const
{
    // Infinities and NaN give 0, as does text that is not wholly a number. A date gives its jd()
    // and not the packed digits, and an invalid date-time cannot be told from one whose count is
    // 0.
    switch (m_type) {
    case IV_FLOAT:
        return std::isfinite(m_v.f) ? saturatingCast<int64_t>(m_v.f) : 0;
    case IV_DOUBLE:
        return std::isfinite(m_v.d) ? saturatingCast<int64_t>(m_v.d) : 0;
    case IV_BOOL: case IV_CHAR: case IV_TIME:
        return m_v.i;
    case IV_DATE:
        return unpackDate(m_v.i).jd();
    case IV_DATETIME:
        return m_v.i == INVALID_DATETIME ? 0 : m_v.i;
    case IV_CHARSTR: case IV_STRING: {
        int64_t i = 0;
        double d = 0;
        bool isInt = false;
        if (!parseNumber(m_s, i, d, isInt))
            return 0;
        return isInt ? i : (std::isfinite(d) ? saturatingCast<int64_t>(d) : 0);
    }
    case IV_POINTER:
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(m_v.p));
    default:
        // Unsigned kinds are read through the signed view, so an unsigned 64-bit value above the
        // int64 maximum comes out negative: 18446744073709551615 gives -1.
        return isIntegerType(m_type) ? m_v.i : 0;
    }
}

uint64_t IVariant::toUInt64() const
{
    if (isUnsignedType(m_type))
        return m_v.u;
    // Text is tried as unsigned first so that "18446744073709551615" keeps its value. Signed text
    // such as "-1" fails here and goes through toInt64 at the end, which wraps it to the same
    // bits.
    if (m_type == IV_CHARSTR || m_type == IV_STRING) {
        uint64_t u = 0;
        std::string t = m_s;
        size_t b = t.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            size_t e = t.find_last_not_of(" \t\r\n") + 1;
            auto r = std::from_chars(t.data() + b, t.data() + e, u);
            if (r.ec == std::errc() && r.ptr == t.data() + e)
                return u;
        }
    }
    // The constant is 2 to the power 63, the first double beyond int64. From there on the value is
    // converted directly, so 1e19 is not cut to the int64 range; smaller values take the signed
    // path below.
    if ((m_type == IV_DOUBLE || m_type == IV_FLOAT) && std::isfinite(toDouble()) &&
        toDouble() >= 9.2233720368547758e18)
        return saturatingCast<uint64_t>(toDouble());
    return static_cast<uint64_t>(toInt64());
}

double IVariant::toDouble() const
{
    switch (m_type) {
    case IV_FLOAT:
        return m_v.f;
    case IV_DOUBLE:
        return m_v.d;
    case IV_CHARSTR: case IV_STRING: {
        int64_t i = 0;
        double d = 0;
        bool isInt = false;
        return parseNumber(m_s, i, d, isInt) ? d : 0.0;
    }
    default:
        // Unsigned kinds are converted before toInt64 can turn values from 2 to the power 63
        // upwards into negative ones.
        if (isUnsignedType(m_type))
            return static_cast<double>(m_v.u);
        return static_cast<double>(toInt64());
    }
}

bool IVariant::toBool() const
{
    // Text is true only as "1" or "true" in any case, with no blanks trimmed: "yes", "2" and " 1"
    // are false. Dates, times, lists, buffers and pointers are false whatever they hold.
    switch (m_type) {
    case IV_EMPTY:
        return false;
    case IV_FLOAT:
        return m_v.f != 0.0f;
    case IV_DOUBLE:
        return m_v.d != 0.0;
    case IV_CHARSTR: case IV_STRING:
        return m_s == "1" || (m_s.size() == 4 && asciiEqualNoCase(m_s[0], 't') && asciiEqualNoCase(m_s[1], 'r') &&
                              asciiEqualNoCase(m_s[2], 'u') && asciiEqualNoCase(m_s[3], 'e'));
    case IV_BOOL: case IV_CHAR:
        return m_v.i != 0;
    default:
        return isIntegerType(m_type) ? m_v.u != 0 : false;
    }
}

char IVariant::toChar() const
{
    if (m_type == IV_CHAR)
        return static_cast<char>(m_v.i);
    if (isText())
        return m_s.empty() ? '\0' : m_s[0];
    // Keeps the low byte of the number: 321 gives 65, the letter A.
    if (isNumeric() || m_type == IV_BOOL)
        return static_cast<char>(toInt64());
    return '\0';
}

std::string IVariant::toString() const
{
    switch (m_type) {
    case IV_EMPTY:
        return std::string();
    case IV_FLOAT:
        return floatText(m_v.f);
    case IV_DOUBLE:
        return doubleText(m_v.d);
    case IV_BOOL:
        return m_v.i ? "true" : "false";
    case IV_CHAR:
        return std::string(1, static_cast<char>(m_v.i));
    case IV_CHARSTR: case IV_STRING:
        return m_s;
    case IV_DATE:
        return unpackDate(m_v.i).toString();
    case IV_TIME:
        return ITime::fromMsec(static_cast<int>(m_v.i)).toString();
    case IV_DATETIME:
        return toDateTime().toString();
    case IV_BYTEBUFFER:
        return m_ptr ? static_cast<const IByteBuffer *>(m_ptr.get())->toHex() : std::string();
    // Items are joined without quoting, so the text is for display and cannot be split back
    // reliably: a list of 1 and "a, b" prints as [1, a, b]. A missing list prints as [].
    case IV_LIST: {
        std::string out = "[";
        if (auto list = toVariantV()) {
            for (size_t i = 0; i < list->size(); ++i) {
                if (i)
                    out += ", ";
                out += (*list)[i].toString();
            }
        }
        return out + "]";
    }
    case IV_POINTER: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", m_v.p);
        return buf;
    }
    default:
        if (isUnsignedType(m_type))
            return std::to_string(m_v.u);
        if (isIntegerType(m_type))
            return std::to_string(m_v.i);
        return std::string();
    }
}

IDate IVariant::toDate() const
{
    switch (m_type) {
    case IV_DATE:
        return unpackDate(m_v.i);
    case IV_DATETIME:
        return toDateTime().date();
    // Text is read as a plain date first and then as a date with a time, whose time part is
    // dropped.
    case IV_CHARSTR: case IV_STRING: {
        IDate d = IDate::fromString(m_s);
        return d.isValid() ? d : IDateTime::fromString(m_s).date();
    }
    default:
        return IDate();
    }
}

ITime IVariant::toTime() const
{
    switch (m_type) {
    case IV_TIME:
        return ITime::fromMsec(static_cast<int>(m_v.i));
    case IV_DATETIME:
        return toDateTime().time();
    // If the default format does not match, the text is tried once more with whole seconds.
    case IV_CHARSTR: case IV_STRING: {
        ITime t = ITime::fromString(m_s);
        return t.isValid() ? t : ITime::fromString(m_s, "hh:mm:ss");
    }
    default:
        return ITime();
    }
}

IDateTime IVariant::toDateTime() const
{
    switch (m_type) {
    case IV_DATETIME:
        return m_v.i == INVALID_DATETIME ? IDateTime() : IDateTime::fromMsec(m_v.i);
    case IV_DATE:
        return IDateTime(unpackDate(m_v.i), ITime(0, 0));
    // Formats are tried from the default one to a plain date, which counts as midnight. The result
    // of the last attempt is returned even when it is invalid, so callers must test it.
    case IV_CHARSTR: case IV_STRING: {
        IDateTime dt = IDateTime::fromString(m_s);
        if (!dt.isValid())
            dt = IDateTime::fromString(m_s, "yyyy-MM-dd hh:mm:ss");
        if (!dt.isValid())
            dt = IDateTime(IDate::fromString(m_s), ITime(0, 0));
        return dt;
    }
    default:
        return IDateTime();
    }
}

// The result shares the buffer with this value, so a change made through it shows in both;
// deepCopy gives a separate one. It is null for other kinds and for a value without a buffer.
std::shared_ptr<IByteBuffer> IVariant::toByteBuffer() const
{
    return m_type == IV_BYTEBUFFER ? std::static_pointer_cast<IByteBuffer>(m_ptr) : nullptr;
}

std::shared_ptr<IVariantV> IVariant::toVariantV() const
{
    return m_type == IV_LIST ? std::static_pointer_cast<IVariantV>(m_ptr) : nullptr;
}

void *IVariant::toPointer() const
{
    return m_type == IV_POINTER ? const_cast<void *>(m_v.p) : nullptr;
}

// ---------------------------------------------------------------- comparison

bool IVariant::comparable(const IVariant &other) const
{
    // An empty value can be compared with anything; otherwise the kinds must be the same, both
    // numeric or both text.
    if (m_type == IV_EMPTY || other.m_type == IV_EMPTY || m_type == other.m_type)
        return true;
    if (isNumeric() && other.isNumeric())
        return true;
    return isText() && other.isText();
}

namespace {

// Three-way comparison of two numbers of any widths, exact for integers.
int compareNumbers(const IVariant &a, const IVariant &b)
{
    const bool aInt = IVariant::isIntegerType(a.type());
    const bool bInt = IVariant::isIntegerType(b.type());
    if (aInt && bInt) {
        // Signedness decides the path, because -1 and 18446744073709551615 have the same 64 bits
        // and would look equal after a plain cast.
        const bool aU = isUnsignedType(a.type()), bU = isUnsignedType(b.type());
        if (!aU && !bU) {
            const int64_t x = a.toInt64(), y = b.toInt64();
            // The comparison x > y yields 0 or 1, which completes the three results -1, 0 and 1.
            return x < y ? -1 : x > y;
        }
        if (aU && bU) {
            const uint64_t x = a.toUInt64(), y = b.toUInt64();
            return x < y ? -1 : x > y;
        }
        // One signed, one unsigned.
        if (!aU && a.toInt64() < 0)
            return -1;
        if (!bU && b.toInt64() < 0)
            return 1;
        // Neither side is negative by now, so both fit in uint64 without change.
        const uint64_t x = a.toUInt64(), y = b.toUInt64();
        return x < y ? -1 : x > y;
    }
    // With a floating-point operand both sides become doubles, and integers beyond 2 to the power
    // 53 are rounded: 9007199254740993 equals the double 9007199254740992.
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y;
}

} // namespace

bool IVariant::operator==(const IVariant &other) const
{
    // Numbers are equal by value across kinds, so an int 5 equals a double 5.0, and the two text
    // kinds are equal by content. Other values of different kinds are never equal.
    if (isNumeric() && other.isNumeric())
        return compareNumbers(*this, other) == 0;
    if (isText() && other.isText())
        return m_s == other.m_s;
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case IV_EMPTY:
        return true;
    case IV_BYTEBUFFER: {
        auto a = toByteBuffer(), b = other.toByteBuffer();
        // A missing buffer equals only another missing one, not an empty buffer.
        if (!a || !b)
            return a == b;
        return *a == *b;
    }
    case IV_LIST: {
        auto a = toVariantV(), b = other.toVariantV();
        if (!a || !b)
            return a == b;
        return *a == *b;
    }
    // These kinds are equal only when both values share the very same object; the content is not
    // looked at.
    case IV_FILEINFO: case IV_OBJECT:
        return m_ptr == other.m_ptr;
    case IV_POINTER:
        return m_v.p == other.m_v.p;
    default:
        return m_v.i == other.m_v.i;
    }
}

bool IVariant::operator<(const IVariant &other) const
{
    // An empty value sorts before everything else, and two empty values are equivalent.
    if (m_type == IV_EMPTY || other.m_type == IV_EMPTY)
        return m_type == IV_EMPTY && other.m_type != IV_EMPTY;
    if (isNumeric() && other.isNumeric())
        return compareNumbers(*this, other) < 0;
    if (isText() && other.isText())
        return m_s < other.m_s;
    // Values of different kinds that are neither both numbers nor both text are ordered by kind
    // number.
    if (m_type != other.m_type)
        return m_type < other.m_type;
    switch (m_type) {
    case IV_DATETIME: case IV_DATE: case IV_TIME: case IV_BOOL: case IV_CHAR:
        // Invalid dates and times are the smallest packed values.
        return m_v.i < other.m_v.i;
    case IV_BYTEBUFFER: {
        auto a = toByteBuffer(), b = other.toByteBuffer();
        // A missing buffer sorts before any present one, even an empty one.
        if (!a || !b)
            return !a && b;
        return std::lexicographical_compare(a->data(), a->data() + a->size(), b->data(), b->data() + b->size());
    }
    case IV_LIST: {
        auto a = toVariantV(), b = other.toVariantV();
        if (!a || !b)
            return !a && b;
        // Items are compared in order with this same operator: [1, 2] comes before [1, 3], and a
        // list comes before a longer one that starts with it.
        return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end());
    }
    case IV_POINTER:
        // std::less orders unrelated pointers consistently, which the built-in operator does not
        // promise.
        return std::less<const void *>()(m_v.p, other.m_v.p);
    default:
        // Ordered by the address of the shared object, so the order can differ from one run to the
        // next.
        return std::less<const void *>()(sharedPayload().get(), other.sharedPayload().get());
    }
}

bool IVariant::like(const std::string &pattern) const
{
    return like(toString(), pattern);
}

bool IVariant::like(const std::string &text, const std::string &pattern)
{
    // Greedy matching with one backtrack point: the last '*' seen. Linear in
    // practice and never worse than text length times pattern length.
    size_t t = 0, p = 0;
    // starP is the position of the last star and starT the text position where its match currently
    // ends. Only '*' is special; every other pattern character stands for itself.
    size_t starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && asciiEqualNoCase(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            // On a mismatch the last star takes in one more character and matching resumes behind
            // it. For "*ab" against "aab", 'b' meets the second 'a', the star takes the first 'a',
            // and "ab" then fits the rest. Earlier stars need no retry, since the last one can
            // absorb whatever they could.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a**" matches "a"; an empty pattern matches only an empty
    // text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// ---------------------------------------------------------------- copies and sizes

IVariant IVariant::deepCopy() const
{
    // The plain copy serves every kind at first; buffers and lists are then replaced by their own
    // copies, with list items copied recursively. File infos and objects stay shared with the
    // original, and a missing payload stays missing.
    IVariant copy(*this);
    if (m_type == IV_BYTEBUFFER && m_ptr) {
        auto b = toByteBuffer();
        copy.m_ptr = IByteBuffer::Create(b->data(), b->size());
    } else if (m_type == IV_LIST && m_ptr) {
        auto list = IVariantV::Create();
        for (const IVariant &v : *toVariantV())
            list->push_back(v.deepCopy());
        copy.m_ptr = list;
    }
    return copy;
}

uint64_t IVariant::dataSize() const
{
    // Counts payload bytes only, without the kind byte, lengths or list counts: the text "abc"
    // counts 3 although serialize writes 1 + 4 + 3 = 8 bytes. A list is the sum of its items.
    switch (m_type) {
    case IV_EMPTY:
        return 0;
    case IV_INT8: case IV_UINT8: case IV_BOOL: case IV_CHAR:
        return 1;
    case IV_SHORT: case IV_USHORT:
        return 2;
    case IV_INT: case IV_UINT: case IV_FLOAT: case IV_DATE:
        return 4;
    case IV_TIME:
        return 5;
    case IV_CHARSTR: case IV_STRING:
        return m_s.size();
    case IV_BYTEBUFFER:
        return m_ptr ? toByteBuffer()->size() : 0;
    case IV_LIST: {
        uint64_t n = 0;
        if (auto list = toVariantV())
            for (const IVariant &v : *list)
                n += v.dataSize();
        return n;
    }
    default:
        return 8;
    }
}

// ---------------------------------------------------------------- streams

void IVariant::serialize(const std::shared_ptr<IIStream> &s) const
{
    // These kinds are refused before anything of the value is written. For an item in a list the
    // test runs only when its turn comes, after the count and the earlier items have gone out.
    switch (m_type) {
    case IV_FILEINFO:
    case IV_OBJECT:
        throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::serialize",
                         "Value kind " + std::to_string(m_type) + " cannot be written as a plain value");
    default:
        break;
    }
    // The kind byte and the payload are gathered and written at once; only
    // texts and byte buffers too long for the gathering block and the items
    // of lists go in further writes.
    Gather out;
    out.put<uint8_t>(m_type);
    switch (m_type) {
    case IV_EMPTY:
        break;
    case IV_INT8: case IV_UINT8: case IV_CHAR:
        // Signed and unsigned values share their low byte: an int8 of -1 is written as ff, and the
        // kind byte tells the reader how to take it.
        out.put<uint8_t>(static_cast<uint8_t>(m_v.u));
        break;
    case IV_BOOL:
        // Must be exactly 0 or 1, since the reader rejects any other byte.
        out.put<uint8_t>(m_v.i ? 1 : 0);
        break;
    case IV_SHORT: case IV_USHORT:
        out.put<uint16_t>(static_cast<uint16_t>(m_v.u));
        break;
    case IV_INT: case IV_UINT:
        out.put<uint32_t>(static_cast<uint32_t>(m_v.u));
        break;
    case IV_INT64: case IV_UINT64: case IV_DATETIME:
        out.put<uint64_t>(m_v.u);
        break;
    case IV_POINTER:
        out.put<uint64_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_v.p)));
        break;
    case IV_FLOAT:
        out.put<float>(m_v.f);
        break;
    case IV_DOUBLE:
        out.put<double>(m_v.d);
        break;
    case IV_CHARSTR: case IV_STRING:
        out.putBytes(s, m_s.data(), m_s.size());
        return;
    // The year takes two bytes, then month and day one each: 15 March 2024 is written as e8 07 03
    // 0f.
    case IV_DATE: {
        const IDate d = unpackDate(m_v.i);
        out.put<int16_t>(static_cast<int16_t>(d.year()));
        out.put<uint8_t>(static_cast<uint8_t>(d.month()));
        out.put<uint8_t>(static_cast<uint8_t>(d.day()));
        break;
    }
    case IV_TIME: {
        const ITime t = ITime::fromMsec(static_cast<int>(m_v.i));
        // Five ff bytes mark an invalid time; no valid hour is 255, so the reader can tell by the
        // first byte. The time 12:34:56.789 is written as 0c 22 38 15 03.
        if (!t.isValid()) {
            for (int i = 0; i < 5; ++i)
                out.put<uint8_t>(0xff);
        } else {
            out.put<uint8_t>(static_cast<uint8_t>(t.hour()));
            out.put<uint8_t>(static_cast<uint8_t>(t.minute()));
            out.put<uint8_t>(static_cast<uint8_t>(t.second()));
            out.put<uint16_t>(static_cast<uint16_t>(t.millisecond()));
        }
        break;
    }
    case IV_BYTEBUFFER: {
        auto b = toByteBuffer();
        // A missing buffer is written with length 0 and so reads back as an empty buffer, not as a
        // missing one.
        out.putBytes(s, b ? b->data() : nullptr, b ? b->size() : 0);
        return;
    }
    case IV_LIST: {
        auto list = toVariantV();
        const size_t n = list ? list->size() : 0;
        if (n > UINT32_MAX)
            throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::serialize",
                             "List count " + std::to_string(n) + " exceeds limit " + std::to_string(UINT32_MAX));
        out.put<uint32_t>(static_cast<uint32_t>(n));
        // Each item writes through a block of its own, so the kind and count must leave this one
        // first or they would land behind the items.
        out.flush(s);
        for (size_t i = 0; i < n; ++i)
            (*list)[i].serialize(s);
        return;
    }
    }
    out.flush(s);
}

IVariant IVariant::deserialize(const std::shared_ptr<IIStream> &s)
{
    return deserializeAt(s, 0);
}

IVariant IVariant::deserializeAt(const std::shared_ptr<IIStream> &s, int depth)
{
    // Every nested list adds a level of recursion; the limit keeps input made of nothing but
    // nested lists from exhausting the stack. A depth equal to the limit is still accepted.
    if (depth > MAX_LIST_DEPTH)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::deserialize",
                         "List nesting " + std::to_string(depth) + " exceeds limit " + std::to_string(MAX_LIST_DEPTH));
    uint8_t type = 0;
    s->read(&type, 1);
    return deserializeBody(s, type, depth);
}

// For a caller that has already taken the kind byte from the stream; reading it again would
// consume the first payload byte.
IVariant IVariant::deserializeAfterKind(const std::shared_ptr<IIStream> &s, uint8_t kind)
{
    return deserializeBody(s, kind, 0);
}

IVariant IVariant::deserializeBody(const std::shared_ptr<IIStream> &s, uint8_t type, int depth)
{
    IVariant v;
    switch (type) {
    case IV_EMPTY:
        return v;
    case IV_INT8:
        return IVariant(static_cast<int8_t>(getLE<uint8_t>(s)));
    case IV_UINT8:
        return IVariant(getLE<uint8_t>(s));
    case IV_CHAR:
        return IVariant(static_cast<char>(getLE<uint8_t>(s)));
    case IV_BOOL: {
        const uint8_t b = getLE<uint8_t>(s);
        // Accepts only the two bytes serialize writes, so a stream that is out of step is noticed
        // here.
        if (b > 1)
            throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::deserialize",
                             "Invalid bool byte " + std::to_string(b));
        return IVariant(b == 1);
    }
    case IV_SHORT:
        return IVariant(getLE<int16_t>(s));
    case IV_USHORT:
        return IVariant(getLE<uint16_t>(s));
    case IV_INT:
        return IVariant(getLE<int32_t>(s));
    case IV_UINT:
        return IVariant(getLE<uint32_t>(s));
    case IV_INT64:
        return IVariant(static_cast<int64_t>(getLE<int64_t>(s)));
    case IV_UINT64:
        return IVariant(static_cast<uint64_t>(getLE<uint64_t>(s)));
    case IV_POINTER:
        // `v` is still empty, so kind and slot can be set directly with no payload to destroy. The
        // address is restored as a bare number and means something only in the process that wrote
        // it.
        v.m_type = IV_POINTER;
        v.m_v.p = reinterpret_cast<const void *>(static_cast<uintptr_t>(getLE<uint64_t>(s)));
        return v;
    case IV_FLOAT:
        return IVariant(getLE<float>(s));
    case IV_DOUBLE:
        return IVariant(getLE<double>(s));
    case IV_CHARSTR:
        return charString(getText(s));
    case IV_STRING:
        return IVariant(getText(s));
    case IV_DATE: {
        const int16_t y = getLE<int16_t>(s);
        const uint8_t m = getLE<uint8_t>(s);
        const uint8_t d = getLE<uint8_t>(s);
        return IVariant(IDate(y, m, d));
    }
    case IV_TIME: {
        uint8_t b[5];
        s->read(b, sizeof b);
        // Only the first byte is tested, but all five have been consumed, so the stream stands at
        // the next value.
        if (b[0] == 0xff)
            return IVariant(ITime());
        // The milliseconds come low byte first: 15 03 gives 0x15 | 0x03 << 8 = 789.
        return IVariant(ITime(b[0], b[1], b[2], b[3] | (b[4] << 8)));
    }
    case IV_DATETIME: {
        const int64_t ms = getLE<int64_t>(s);
        v.m_type = IV_DATETIME;
        // The count is stored as read, so the INVALID_DATETIME marker survives the round trip.
        v.m_v.i = ms;
        return v;
    }
    case IV_BYTEBUFFER: {
        const uint32_t n = getLength(s, "byte buffer length");
        auto buffer = IByteBuffer::Create();
        readAnnounced(s, *buffer, n);
        return IVariant(buffer);
    }
    case IV_LIST: {
        const uint32_t n = getLength(s, "list count");
        // A value in a list takes far more room than its shortest encoding
        // (one byte): the room counts against the stream's read limit, so
        // that what a request makes its reader hold stays a small multiple
        // of the limit.
        s->countRead(sizeof(IVariantV));
        auto list = IVariantV::Create();
        for (uint32_t i = 0; i < n; ++i) {
            // Charged before the item is read, so a large announced count runs into the read limit
            // step by step. No room is reserved from the count itself.
            s->countRead(sizeof(IVariant));
            // Goes through deserializeAt, which reads the item's own kind byte and checks the new
            // depth.
            list->push_back(deserializeAt(s, depth + 1));
        }
        return IVariant(list);
    }
    default:
        // File infos and objects end up here too, as serialize never writes them. The length of an
        // unknown payload cannot be known, so the stream cannot be read on from this point.
        throw IException(IEX_INTERNAL, SRC, __LINE__, "IVariant::deserialize",
                         "Unknown value kind " + std::to_string(type) + " on stream");
    }
}
