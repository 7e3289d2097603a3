// IVariant: the tagged value of the system and its stream encoding.
//
// Every field of every stream record is one IVariant. A value is one kind byte
// and one payload; the kinds and their stream encoding are fixed (stored sync
// entries, exchange files and archives depend on them):
//
//   kind  meaning                payload on the stream (little-endian)
//   0     empty                  nothing
//   1     int16                  2 bytes
//   2     int32                  4 bytes
//   3     int64                  8 bytes
//   4     float                  4 bytes IEEE 754
//   5     double                 8 bytes IEEE 754
//   6     bool                   1 byte, 0 or 1
//   7     char                   1 byte
//   8     char carried as string uint32 byte length, bytes
//   9     string (UTF-8)         uint32 byte length, bytes
//   10    date                   int16 year, uint8 month, uint8 day (0,0,0: invalid)
//   11    time                   uint8 hour, minute, second, uint16 ms (all 0xff..: null)
//   12    date-time              int64 ms since the Unix epoch, UTC (INT64_MIN: invalid)
//   13    file info              not in this library (IVariantEx)
//   14    byte buffer            uint32 byte length, bytes
//   15    value list             uint32 count, then each value with its kind
//   16    object                 not in this library (IVariantEx)
//   17    uint32                 4 bytes
//   18    pointer                8 bytes (meaningful only inside one process)
//   19    uint64                 8 bytes
//   20    int8                   1 byte
//   21    uint8                  1 byte
//   22    uint16                 2 bytes
//
// A reader rejects lengths and counts above its stream's limit (IIStream::
// maxLength) before allocating anything.
#pragma once

#include "common_export.h"
#include "idatetime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

class IByteBuffer;
class IIStream;
class IVariantV;

/// Value kinds of IVariant (and field type codes of the schema).
enum IVariantType : uint8_t {
    IV_EMPTY = 0,
    IV_SHORT = 1,
    IV_INT = 2,
    IV_INT64 = 3,
    IV_FLOAT = 4,
    IV_DOUBLE = 5,
    IV_BOOL = 6,
    IV_CHAR = 7,
    IV_CHARSTR = 8,
    IV_STRING = 9,
    IV_DATE = 10,
    IV_TIME = 11,
    IV_DATETIME = 12,
    IV_FILEINFO = 13,
    IV_BYTEBUFFER = 14,
    IV_LIST = 15,
    IV_OBJECT = 16,
    IV_UINT = 17,
    IV_POINTER = 18,
    IV_UINT64 = 19,
    IV_INT8 = 20,
    IV_UINT8 = 21,
    IV_USHORT = 22,
};

/// A tagged value. Regular value type; byte buffers and lists are shared
/// between copies (deepCopy copies them). Reentrant.
class COMMON_EXPORT IVariant {
public:
    IVariant() noexcept {}
    /// A value of the given kind with a raw 64-bit payload; (0, 0) is empty.
    /// Only scalar kinds take a raw payload; other kinds give their empty
    /// value (empty text, invalid date, no buffer).
    IVariant(uint8_t type, uint64_t raw);
    IVariant(int8_t v);
    IVariant(uint8_t v);
    IVariant(short v);
    IVariant(unsigned short v);
    IVariant(int v);
    IVariant(unsigned int v);
    IVariant(long v);
    IVariant(long long v);
    IVariant(unsigned long v);
    IVariant(unsigned long long v);
    IVariant(float v);
    IVariant(double v);
    IVariant(bool v);
    IVariant(char v);
    IVariant(const std::string &v);
    IVariant(std::string &&v);
    IVariant(const char *v); ///< null gives the empty string
    IVariant(const void *v);
    IVariant(const IDate &v);
    IVariant(const ITime &v);
    IVariant(const IDateTime &v);
    IVariant(std::shared_ptr<IByteBuffer> v);
    IVariant(std::shared_ptr<IVariantV> v);

    /// A string carried with kind 8 (a character field holding text).
    static IVariant charString(const std::string &v);

    IVariant(const IVariant &other) : m_type(other.m_type) { constructFrom(other); }
    /// The other value keeps its kind with an empty text or no shared payload.
    IVariant(IVariant &&other) noexcept : m_type(other.m_type) { constructFrom(std::move(other)); }
    IVariant &operator=(const IVariant &other)
    {
        if (this != &other) {
            IVariant copy(other); // may throw; this value is untouched then
            *this = std::move(copy);
        }
        return *this;
    }
    IVariant &operator=(IVariant &&other) noexcept
    {
        if (this != &other) {
            // `other` may live in this value's own list: it is taken out
            // before this payload ends.
            IVariant taken(std::move(other));
            destroyPayload();
            m_type = taken.m_type;
            constructFrom(std::move(taken));
        }
        return *this;
    }
    ~IVariant() { destroyPayload(); }

    uint8_t type() const { return m_type; }
    bool isEmpty() const { return m_type == IV_EMPTY; }
    /// True for the integer and floating kinds (1-5, 17, 19-22).
    bool isNumeric() const { return isNumericType(m_type); }
    static bool isNumericType(uint8_t type)
    {
        return isIntegerType(type) || type == IV_FLOAT || type == IV_DOUBLE;
    }
    /// True for the integer kinds (1-3, 17, 19-22). Inline: comparisons and
    /// conversions ask it for every value.
    static bool isIntegerType(uint8_t type)
    {
        constexpr uint32_t integerKinds = 1u << IV_SHORT | 1u << IV_INT | 1u << IV_INT64 | 1u << IV_UINT |
                                          1u << IV_UINT64 | 1u << IV_INT8 | 1u << IV_UINT8 | 1u << IV_USHORT;
        return type < 32 && (integerKinds >> type & 1u) != 0;
    }
    /// True for kinds 8 and 9.
    bool isText() const { return m_type == IV_CHARSTR || m_type == IV_STRING; }

    /// value truncated toward zero and saturated to the integer type T's
    /// range (infinities too); NaN gives 0. A plain conversion is undefined
    /// outside the range.
    template <typename T>
    static T saturatingCast(double value)
    {
        using Limits = std::numeric_limits<T>;
        if (std::isnan(value))
            return 0;
        if (value >= std::ldexp(1.0, Limits::digits))
            return Limits::max();
        if (value <= static_cast<double>(Limits::min()) - 1.0)
            return Limits::min();
        return static_cast<T>(value);
    }

    /// Conversions. Integers convert between widths by C++ conversion; a
    /// floating-point value (also one parsed from text for the 64-bit
    /// conversions) is truncated toward zero and saturated to the target's
    /// range, NaN and infinities giving 0. Text is parsed (0 when it is no
    /// number), bool gives 0 or 1; dates give their Julian day, times and
    /// date-times their milliseconds; anything else 0.
    int8_t toInt8() const { return toIntegral<int8_t>(); }
    uint8_t toUInt8() const { return toIntegral<uint8_t>(); }
    short toShort() const { return toIntegral<short>(); }
    unsigned short toUShort() const { return toIntegral<unsigned short>(); }
    int toInt() const { return toIntegral<int>(); }
    unsigned int toUInt() const { return toIntegral<unsigned int>(); }
    int64_t toInt64() const;
    uint64_t toUInt64() const;
    float toFloat() const { return static_cast<float>(toDouble()); }
    double toDouble() const;
    /// Numbers: not zero; text: "true" or "1" (any case); else false.
    bool toBool() const;
    /// Char: itself; text: its first byte; numbers: the code; else 0.
    char toChar() const;
    /// Text form: decimal integers, floats in the shortest form that reads
    /// back to the same value (locale-independent), "true"/"false", dates
    /// "yyyy-MM-dd", times "hh:mm:ss.SSS", date-times in local time
    /// "yyyy-MM-dd hh:mm:ss.SSS", byte buffers as lower-case hex, lists as
    /// "[a, b]"; empty text for the empty value.
    std::string toString() const;
    /// Dates, times and date-times convert among each other (a date-time's
    /// local date or time); text is parsed with the default formats.
    IDate toDate() const;
    ITime toTime() const;
    IDateTime toDateTime() const;
    std::shared_ptr<IByteBuffer> toByteBuffer() const; ///< null unless kind 14
    std::shared_ptr<IVariantV> toVariantV() const;     ///< null unless kind 15
    void *toPointer() const;                           ///< null unless kind 18

    /// Equality: numbers by value across widths, texts (8 and 9) by content,
    /// buffers and lists by content, everything else by kind and payload.
    bool operator==(const IVariant &other) const;
    bool operator!=(const IVariant &other) const { return !(*this == other); }
    /// Ordering: the empty value first; comparable values by value (numbers
    /// numerically, texts bytewise, dates and times chronologically);
    /// values that are not comparable by kind number.
    bool operator<(const IVariant &other) const;
    bool operator>(const IVariant &other) const { return other < *this; }
    bool operator<=(const IVariant &other) const { return !(other < *this); }
    bool operator>=(const IVariant &other) const { return !(*this < other); }
    /// True when both are numbers, both texts, of the same kind, or either
    /// is empty.
    bool comparable(const IVariant &other) const;

    /// Pattern match of toString() against `pattern`: '*' matches any run of
    /// characters (also none), every other character matches itself, ASCII
    /// letters without regard to case.
    bool like(const std::string &pattern) const;
    static bool like(const std::string &text, const std::string &pattern);

    /// A copy that shares no byte buffer or list with this value.
    IVariant deepCopy() const;
    /// Payload size in bytes: the width of a scalar, the length of a text or
    /// buffer, the sum over a list; 0 for the empty value.
    uint64_t dataSize() const;

    /// Writes the kind and the payload. Kinds 13 and 16 throw IException
    /// kind 0 (they belong to the framework's value type).
    void serialize(const std::shared_ptr<IIStream> &stream) const;
    /// Reads one value. Throws IException kind 9 on a short read, kind 0 on
    /// an unknown kind or a length above the stream's limit.
    static IVariant deserialize(const std::shared_ptr<IIStream> &stream);
    /// Reads the rest of a value whose kind byte `kind` the caller has
    /// already taken from `stream`; otherwise as deserialize.
    static IVariant deserializeAfterKind(const std::shared_ptr<IIStream> &stream, uint8_t kind);

protected:
    /// Back to the empty value.
    void clear();
    /// Takes kind `type` with a shared payload (kinds 13, 14, 15, 16).
    void initWith(uint8_t type, std::shared_ptr<void> ptr);
    const std::shared_ptr<void> &sharedPayload() const { return holdsShared(m_type) ? m_ptr : noShared(); }
    /// The held text of kinds 8 and 9 (empty for every other kind), as a
    /// reference that stays valid while the value lives unchanged.
    const std::string &textPayload() const { return isText() ? m_s : noText(); }

private:
    template <typename T>
    T toIntegral() const
    {
        if ((m_type == IV_FLOAT || m_type == IV_DOUBLE) && std::isfinite(toDouble()))
            return saturatingCast<T>(toDouble());
        return static_cast<T>(toInt64());
    }

    static constexpr int64_t INVALID_DATETIME = INT64_MIN;
    /// Lists nested deeper than this are refused on reading.
    static constexpr int MAX_LIST_DEPTH = 64;
    static IVariant deserializeAt(const std::shared_ptr<IIStream> &stream, int depth);
    static IVariant deserializeBody(const std::shared_ptr<IIStream> &stream, uint8_t type, int depth);

    // The payload member in use: m_s for kinds 8 and 9, m_ptr for kinds 13
    // to 16, m_v for every other kind. Only that member is alive, so a value
    // takes the room of its largest payload, not of all three: graphs keep
    // one value per field of every object.
    static bool holdsShared(uint8_t type) { return type >= IV_FILEINFO && type <= IV_OBJECT; }
    static const std::shared_ptr<void> &noShared();
    static const std::string &noText();
    // Makes the payload member of m_type from `other`'s (of the same kind).
    void constructFrom(const IVariant &other)
    {
        if (isText())
            ::new (static_cast<void *>(&m_s)) std::string(other.m_s);
        else if (holdsShared(m_type))
            ::new (static_cast<void *>(&m_ptr)) std::shared_ptr<void>(other.m_ptr);
        else
            m_v = other.m_v;
    }
    void constructFrom(IVariant &&other) noexcept
    {
        if (isText())
            ::new (static_cast<void *>(&m_s)) std::string(std::move(other.m_s));
        else if (holdsShared(m_type))
            ::new (static_cast<void *>(&m_ptr)) std::shared_ptr<void>(std::move(other.m_ptr));
        else
            m_v = other.m_v;
    }
    // Ends the payload member of m_type; m_v is in use afterwards (zero).
    void destroyPayload() noexcept
    {
        if (isText())
            m_s.~basic_string();
        else if (holdsShared(m_type))
            m_ptr.~shared_ptr();
        m_v.u = 0;
    }
    // Takes kind `type` on a value whose m_v is in use, making its payload
    // member (an empty text, no shared payload, or m_v as it is).
    void becomeKind(uint8_t type);

    // Scalar payload: integers (as int64/uint64), float, double, bool, char,
    // pointer; dates as year*10000+month*100+day (0 invalid), times as ms of
    // the day (-1 null), date-times as ms since the epoch (INVALID_DATETIME).
    union Scalar {
        int64_t i;
        uint64_t u;
        double d;
        float f;
        const void *p;
    };
    union {
        Scalar m_v{};                // every other kind
        std::string m_s;             // kinds 8 and 9
        std::shared_ptr<void> m_ptr; // kinds 13 to 16
    };
    uint8_t m_type = IV_EMPTY;
};

/// A list of values (kind 15).
class COMMON_EXPORT IVariantV : public std::vector<IVariant> {
public:
    using std::vector<IVariant>::vector;
    static std::shared_ptr<IVariantV> Create() { return std::make_shared<IVariantV>(); }
};
