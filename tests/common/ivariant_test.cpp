// Tests of the tagged value: stream encoding (golden bytes), round trips,
// conversions, comparison and pattern matching.
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The tests run tagged values through an in-memory stream and through their conversions,
// comparisons, pattern matching and copies. For the stream format, one helper turns a value into
// hex text, another turns hex text back into a readable stream, and a third writes and reads one
// value. Each test builds its own streams and values, so no state passes between tests. Stream
// tests check type() beside the value, because equality also holds across number widths and would
// not notice a changed kind. Failing reads are told apart by exception type: a stream that ends
// early gives IEX_CONNECTION, bytes that are present but unacceptable give IEX_INTERNAL.
std::string hexOf(const IVariant &v)
{
    auto stream = IByteBufferStream::Create();
    v.serialize(stream);
    return stream->buffer()->toHex();
}

// Takes two hex digits per byte, so "0204" becomes the bytes 2 and 4. An empty string gives an
// empty stream, and an odd last digit would be dropped by the loop condition. The stream is
// returned with its read position still at the first byte.
std::shared_ptr<IByteBufferStream> streamOfHex(const std::string &hex)
{
    auto stream = IByteBufferStream::Create();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const uint8_t b = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
        stream->write(&b, 1);
    }
    return stream;
}

IVariant roundTrip(const IVariant &v)
{
    auto stream = IByteBufferStream::Create();
    v.serialize(stream);
    IVariant back = IVariant::deserialize(stream);
    // A reader that stops early could still return the right value, and the damage would show only
    // in the next value on the stream. The leftover check catches it here; as an EXPECT it still
    // lets the value go back to the caller.
    EXPECT_EQ(stream->available(), 0u) << "reader left bytes behind";
    return back;
}

// Pins the encoding in both directions: the value must produce the listed bytes, and the listed
// bytes must produce a value that writes them again. A changed kind byte or layout fails here even
// if writer and reader still agree with each other.
TEST(IVariantStreamTest, GoldenBytesOfEveryKind)
{
    // Items in a list carry their own kind byte. This list becomes 0f, the count 02000000, then 02
    // 07000000 for the 7 and 09 01000000 61 for the "a".
    auto list = IVariantV::Create();
    list->push_back(IVariant(7));
    list->push_back(IVariant("a"));
    struct Case {
        const char *name;
        IVariant value;
        const char *hex;
    };
    // The first byte is the kind, and numbers and lengths follow with the low byte first:
    // 0x01020304 is written as 04030201, the year 2025 (0x07e9) as e907. The UTF-8 text is split
    // into two literals because the b would otherwise be read as a further digit of the hex escape
    // before it.
    const Case cases[] = {
        {"empty", IVariant(), "00"},
        {"int16", IVariant(static_cast<short>(-2)), "01feff"},
        {"int32", IVariant(0x01020304), "0204030201"},
        {"int64", IVariant(static_cast<int64_t>(-1)), "03ffffffffffffffff"},
        {"float", IVariant(1.5f), "040000c03f"},
        {"double", IVariant(-2.0), "0500000000000000c0"},
        {"bool true", IVariant(true), "0601"},
        {"bool false", IVariant(false), "0600"},
        {"char", IVariant('A'), "0741"},
        {"char string", IVariant::charString("xy"), "08020000007879"},
        {"string utf8", IVariant("\xc3\xa4" "b"), "0903000000c3a462"},
        {"empty string", IVariant(""), "0900000000"},
        {"date", IVariant(IDate(2025, 3, 1)), "0ae9070301"},
        {"invalid date", IVariant(IDate()), "0a00000000"},
        {"time", IVariant(ITime(8, 5, 9, 42)), "0b0805092a00"},
        {"null time", IVariant(ITime()), "0bffffffffff"},
        {"date-time", IVariant(IDateTime::fromMsec(1000)), "0ce803000000000000"},
        {"invalid date-time", IVariant(IDateTime()), "0c0000000000000080"},
        {"byte buffer", IVariant(IByteBuffer::Create("\x01\x02", 2)), "0e020000000102"},
        {"list", IVariant(list), "0f02000000020700000009010000006"
                                 "1"},
        {"uint32", IVariant(0xfffffffeu), "11feffffff"},
        {"uint64", IVariant(static_cast<uint64_t>(1) << 40), "130000000000010000"},
        {"int8", IVariant(static_cast<int8_t>(-3)), "14fd"},
        {"uint8", IVariant(static_cast<uint8_t>(200)), "15c8"},
        {"uint16", IVariant(static_cast<unsigned short>(513)), "160102"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexOf(c.value), c.hex);
        const IVariant back = IVariant::deserialize(streamOfHex(c.hex));
        EXPECT_EQ(back.type(), c.value.type());
        // Comparing the bytes written again, not the values, also covers the invalid date and time
        // cases without relying on how they compare.
        EXPECT_EQ(hexOf(back), c.hex);
    }
}

TEST(IVariantStreamTest, RoundTripKeepsValueAndKind)
{
    // The values sit at the ends of their ranges, where a narrowed or sign-confused field would
    // show. The date-time is one millisecond more than a whole day before the epoch, so a negative
    // count with a remainder is covered too.
    const IVariant values[] = {
        IVariant(std::numeric_limits<int64_t>::min()),
        IVariant(std::numeric_limits<uint64_t>::max()),
        IVariant(std::numeric_limits<double>::denorm_min()),
        IVariant(std::string(100000, 'x')),
        IVariant(IDateTime::fromMsec(-86400001)),
        IVariant(IDate(1, 1, 1)),
        IVariant(IDate(9999, 12, 31)),
        IVariant(ITime(23, 59, 59, 999)),
    };
    for (const IVariant &v : values) {
        // Cut to 40 characters so that the text of 100000 characters does not flood a failure
        // message.
        SCOPED_TRACE(v.toString().substr(0, 40));
        const IVariant back = roundTrip(v);
        // Needed beside the equality below, which would accept an int32 read back in place of an
        // int64 of the same value.
        EXPECT_EQ(back.type(), v.type());
        EXPECT_TRUE(back == v);
    }
}

// The memory stream hands its bytes to the value reader in place; writes
// between reads may move the buffer, and a value cut short at the end fails
// as a short read without consuming anything the reader could miss.
TEST(IVariantStreamTest, ReadingInPlaceFollowsWritesBetweenReads)
{
    auto stream = IByteBufferStream::Create();
    std::vector<IVariant> written;
    size_t read = 0;
    // `read` is the index in `written` of the value the stream must deliver next, so the two must
    // move together. A failing ASSERT leaves the lambda but not the test, and `read` then stays
    // where it was.
    auto readNext = [&] {
        const IVariant back = IVariant::deserialize(stream);
        ASSERT_LT(read, written.size());
        EXPECT_EQ(back.type(), written[read].type());
        EXPECT_EQ(back.toString(), written[read].toString());
        ++read;
    };
    // Each round writes four values and reads two, so the backlog grows by two a round. After 200
    // rounds 800 values are written and 400 read, and the loop below fetches the other 400. Round
    // 0 also puts an empty text on the stream.
    for (int round = 0; round < 200; ++round) {
        const IVariant batch[] = {IVariant(round), IVariant(std::string(static_cast<size_t>(round), 't')),
                                  IVariant(static_cast<int64_t>(round) << 40), IVariant(round % 2 == 0)};
        for (const IVariant &v : batch) {
            v.serialize(stream);
            written.push_back(v);
        }
        // Reads trail the writes while the buffer grows under them.
        readNext();
        readNext();
    }
    while (read < written.size())
        readNext();
    EXPECT_EQ(stream->available(), 0u);
    // Bytes that were read stay in the buffer, so going back to position 0 makes all 800 values
    // readable again. The index must be reset along with it, or the values would be compared with
    // the wrong entries.
    stream->setReadPosition(0);
    read = 0;
    while (read < written.size())
        readNext();

    // A value whose bytes stop short: the stream's error, and the position
    // has moved by no more than the bytes that were there.
    const uint8_t cut[] = {IV_INT64, 1, 2, 3};
    // Everything before has been consumed, so the truncated value starts exactly at the read
    // position: a kind byte that calls for eight bytes, followed by three.
    stream->write(cut, sizeof cut);
    const size_t before = stream->readPosition();
    EXPECT_THROW(IVariant::deserialize(stream), IException);
    // An upper bound, not an exact position: the reader may have consumed some, all or none of the
    // four bytes when it fails.
    EXPECT_LE(stream->readPosition(), before + sizeof cut);

    // A closed stream takes no more values.
    stream->close();
    // Caught by hand because EXPECT_THROW checks the class of the exception but not its type().
    try {
        IVariant(1).serialize(stream);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_CONNECTION);
    }
}

// The kind on the stream decides how many bytes are consumed, and the conversion follows on the
// finished value. If the width asked for steered the read, the short 300 fetched as an int64 would
// swallow bytes of the next value and spoil all later reads.
TEST(IVariantStreamTest, ReaderConvertsToTheWidthItAsks)
{
    auto stream = IByteBufferStream::Create();
    IVariant(static_cast<short>(300)).serialize(stream);
    IVariant(static_cast<int64_t>(5)).serialize(stream);
    IVariant(static_cast<uint64_t>(7)).serialize(stream);
    IVariant("42").serialize(stream);
    EXPECT_EQ(IVariant::deserialize(stream).toInt64(), 300);
    EXPECT_EQ(IVariant::deserialize(stream).toShort(), 5);
    EXPECT_EQ(IVariant::deserialize(stream).toInt(), 7);
    // The last value is text, so this conversion parses "42" and does not just change the width of
    // a number.
    EXPECT_EQ(IVariant::deserialize(stream).toUInt64(), 42u);
}

TEST(IVariantStreamTest, MalformedInputFailsCleanly)
{
    struct Case {
        const char *name, *hex;
        IExceptionType kind;
        const char *message;
    };
    // The counts in the messages belong to the part being read, not to the whole value: "020102"
    // has its kind byte, then two of the four bytes of an int32. An empty stream already fails on
    // the kind byte, hence 0 of 1.
    const Case cases[] = {
        {"unknown kind", "ff", IEX_INTERNAL, "Unknown value kind 255 on stream"},
        {"kind 13 is not a plain value", "0d", IEX_INTERNAL, "Unknown value kind 13 on stream"},
        {"short int32", "020102", IEX_CONNECTION, "Unexpected end of stream: read 2 of 4 bytes"},
        {"text shorter than its length", "090500000061", IEX_CONNECTION, "Unexpected end of stream: read 1 of 5 bytes"},
        {"empty stream", "", IEX_CONNECTION, "Unexpected end of stream: read 0 of 1 bytes"},
        {"bad bool", "0602", IEX_INTERNAL, "Invalid bool byte 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            IVariant::deserialize(streamOfHex(c.hex));
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), c.kind);
            // The message is compared in full, so a change to its wording must be made here as
            // well.
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(IVariantStreamTest, LengthsAboveTheLimitAreRefusedBeforeAllocating)
{
    auto stream = streamOfHex("09ffffff7f"); // text of 2 GiB announced, nothing follows
    try {
        IVariant::deserialize(stream);
        FAIL() << "no exception";
    } catch (const IException &e) {
        // The type shows which check fired. Nothing follows the length, so a reader that tried to
        // fetch the text would report IEX_CONNECTION instead.
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "text length 2147483647 exceeds limit 268435456");
    }
    // Announces a list of 0x0b = 11 items, one more than the limit of 10 set on the next line,
    // which shows that the stream's limit also covers list counts.
    auto small = streamOfHex("0f0b000000");
    small->setMaxLength(10);
    EXPECT_THROW(IVariant::deserialize(small), IException);

    // Deeply nested lists are refused instead of exhausting the stack.
    std::string hex;
    // Builds 100 lists of one item each, closed by an empty value below. The encoding is therefore
    // complete, and the exception has to come from the depth and not from missing bytes.
    for (int i = 0; i < 100; ++i)
        hex += "0f01000000";
    hex += "00";
    EXPECT_THROW(IVariant::deserialize(streamOfHex(hex)), IException);
}

TEST(IVariantStreamTest, FileInfoAndObjectKindsCannotBeWrittenAsPlainValues)
{
    auto stream = IByteBufferStream::Create();
    EXPECT_THROW(IVariant(IV_FILEINFO, 0).serialize(stream), IException);
    // A kind byte written ahead of the check would remain on the stream, and the reader at the
    // other end would take it for the start of a value.
    EXPECT_EQ(stream->buffer()->size(), 0u) << "nothing may be written before the failure";
}

TEST(IVariantTest, Conversions)
{
    struct Case {
        const char *name;
        IVariant value;
        int64_t asInt;
        double asDouble;
        bool asBool;
        const char *asText;
    };
    // Some results are less obvious. The largest uint64 keeps its bits and becomes -1 as int64. A
    // date converts to its Julian day number, 2440588 for 1970-01-01, and a time to milliseconds
    // since midnight, here 1 * 1000 + 5 = 1005. Text counts as true by its word and not by its
    // number, so " 12 " is false although it converts to 12.
    const Case cases[] = {
        {"int", IVariant(-7), -7, -7.0, true, "-7"},
        {"double truncates", IVariant(2.75), 2, 2.75, true, "2.75"},
        {"float shortest", IVariant(0.1f), 0, static_cast<double>(0.1f), true, "0.1"},
        {"double shortest", IVariant(0.1), 0, 0.1, true, "0.1"},
        {"text number", IVariant(" 12 "), 12, 12.0, false, " 12 "},
        {"text decimal", IVariant("3.5"), 3, 3.5, false, "3.5"},
        {"text not a number", IVariant("abc"), 0, 0.0, false, "abc"},
        {"text true", IVariant("TRUE"), 0, 0.0, true, "TRUE"},
        {"bool", IVariant(true), 1, 1.0, true, "true"},
        {"empty", IVariant(), 0, 0.0, false, ""},
        {"uint64 max", IVariant(std::numeric_limits<uint64_t>::max()), -1, 1.8446744073709552e19, true, "18446744073709551615"},
        {"char", IVariant('A'), 65, 65.0, true, "A"},
        {"date", IVariant(IDate(1970, 1, 1)), 2440588, 2440588.0, false, "1970-01-01"},
        {"time", IVariant(ITime(0, 0, 1, 5)), 1005, 1005.0, false, "00:00:01.005"},
        {"date-time", IVariant(IDateTime::fromMsec(0)), 0, 0.0, false, "1970-01-01 00:00:00.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toInt64(), c.asInt);
        // Allows a few units in the last place; the exact text round trip of doubles is checked in
        // DoubleTextReadsBackExactly.
        EXPECT_DOUBLE_EQ(c.value.toDouble(), c.asDouble);
        EXPECT_EQ(c.value.toBool(), c.asBool);
        EXPECT_EQ(c.value.toString(), c.asText);
    }
    EXPECT_EQ(IVariant("2025-03-01").toDate(), IDate(2025, 3, 1));
    EXPECT_EQ(IVariant("08:05:09").toTime(), ITime(8, 5, 9));
    EXPECT_EQ(IVariant("1970-01-01 00:00:02.000").toDateTime(), IDateTime::fromMsec(2000));
    // One day and five milliseconds after the epoch: the date keeps the day and drops the time of
    // day.
    EXPECT_EQ(IVariant(IDateTime::fromMsec(86400000 + 5)).toDate(), IDate(1970, 1, 2));
}

// The text must carry as many digits as the number needs. With a fixed six digits 1/3 would come
// back as 0.333333, and the smallest denormal would become 0. The comparison is exact for that
// reason.
TEST(IVariantTest, DoubleTextReadsBackExactly)
{
    const double values[] = {0.1, 1.0 / 3.0, 1e300, -4.9e-324, 123456789.125};
    for (double d : values) {
        const std::string text = IVariant(d).toString();
        EXPECT_EQ(IVariant(text).toDouble(), d) << text;
    }
}

TEST(IVariantTest, ComparisonAcrossWidthsAndKinds)
{
    EXPECT_TRUE(IVariant(5) == IVariant(static_cast<int64_t>(5)));
    EXPECT_TRUE(IVariant(5) == IVariant(5.0));
    // Plain C++ would convert -1 to the largest uint64 and call the two equal, so signed and
    // unsigned values need a comparison that looks at the sign first.
    EXPECT_FALSE(IVariant(-1) == IVariant(std::numeric_limits<uint64_t>::max()));
    EXPECT_TRUE(IVariant(-1) < IVariant(0u));
    // Converted to int64 the right side would be -1 and the order would turn round.
    EXPECT_TRUE(IVariant(std::numeric_limits<int64_t>::max()) < IVariant(std::numeric_limits<uint64_t>::max()));
    EXPECT_TRUE(IVariant("a") == IVariant::charString("a"));
    EXPECT_FALSE(IVariant("5") == IVariant(5));
    // An empty value sorts before a number, even a negative one. The next line checks the opposite
    // direction, since an ordering that holds both ways would break sorting.
    EXPECT_TRUE(IVariant() < IVariant(-100));
    EXPECT_FALSE(IVariant(-100) < IVariant());
    EXPECT_TRUE(IVariant() == IVariant(0, 0));
    EXPECT_TRUE(IVariant(IDate(2024, 12, 31)) < IVariant(IDate(2025, 1, 1)));
    EXPECT_TRUE(IVariant(IDate()) < IVariant(IDate(1, 1, 1)));
    // The invalid date-time is stored as the smallest int64, as its golden bytes show, which
    // places it before times ahead of the epoch.
    EXPECT_TRUE(IVariant(IDateTime()) < IVariant(IDateTime::fromMsec(-5)));
    EXPECT_TRUE(IVariant("B") < IVariant("a")) << "text orders bytewise";

    // Numbers are comparable with each other whatever their width, and so are the two text kinds;
    // an empty value is comparable even with a date. A number with a text, or a date with a
    // date-time, is not.
    EXPECT_TRUE(IVariant(1).comparable(IVariant(2.5)));
    EXPECT_TRUE(IVariant("x").comparable(IVariant::charString("y")));
    EXPECT_TRUE(IVariant().comparable(IVariant(IDate())));
    EXPECT_FALSE(IVariant(1).comparable(IVariant("1")));
    EXPECT_FALSE(IVariant(IDate()).comparable(IVariant(IDateTime())));

    // The two lists are separate objects holding an int and a double, so equality has to go item
    // by item and follow the same rule across widths as single values.
    auto a = IVariantV::Create();
    a->push_back(IVariant(1));
    auto b = IVariantV::Create();
    b->push_back(IVariant(1.0));
    EXPECT_TRUE(IVariant(a) == IVariant(b));
    EXPECT_TRUE(IVariant(IByteBuffer::Create("ab", 2)) == IVariant(IByteBuffer::Create("ab", 2)));
}

TEST(IVariantTest, Like)
{
    struct Case {
        const char *name, *text, *pattern;
        bool match;
    };
    // The pattern must cover the whole text, so "abc" misses "abcd". For "*a*b" on "aaab" the
    // stars have to absorb the surplus letters before the final b. Case is ignored for ASCII
    // letters alone: the capital and small umlaut differ in their second byte, 84 against a4, and
    // do not match.
    const Case cases[] = {
        {"star matches empty", "", "*", true},
        {"empty pattern matches only empty", "a", "", false},
        {"ascii ignores case", "A.MP4", "*.mp4", true},
        {"exact", "abc", "abc", true},
        {"prefix only", "abcd", "abc", false},
        {"star in the middle", "holiday video.mp4", "hol*.MP4", true},
        {"backtracking", "aaab", "*a*b", true},
        {"several stars", "abcabc", "*b*b*", true},
        {"no match after star", "abc", "*d", false},
        {"question mark is literal", "abc", "a?c", false},
        {"percent is literal", "50%", "*%", true},
        {"underscore is literal", "a_b", "a_b", true},
        {"non-ascii is exact", "\xc3\x84pfel", "\xc3\xa4*", false},
        {"non-ascii same bytes", "\xc3\xa4pfel", "\xc3\xa4*", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IVariant::like(c.text, c.pattern), c.match);
    }
    // The member form matches the pattern against the value's text, so the number 1234 is compared
    // as "1234".
    EXPECT_TRUE(IVariant(1234).like("12*"));
}

TEST(IVariantTest, DeepCopySharesNothing)
{
    auto buffer = IByteBuffer::Create("ab", 2);
    auto inner = IVariantV::Create();
    inner->push_back(IVariant(buffer));
    const IVariant original(inner);

    const IVariant shallow = original;
    const IVariant deep = original.deepCopy();
    // The change is made through the original buffer after both copies exist. The shallow copy
    // reaches the same buffer and sees three bytes; the deep copy has its own and stays at two.
    buffer->append("c", 1);

    EXPECT_EQ(shallow.toVariantV()->at(0).toByteBuffer()->size(), 3u);
    EXPECT_EQ(deep.toVariantV()->at(0).toByteBuffer()->size(), 2u);
    // The size of a list is that of the data inside it, here the two bytes of its single buffer.
    EXPECT_EQ(deep.dataSize(), 2u);
}

// Values hold only the payload member of their kind; copies, moves and
// assignments between every pair of kinds must end the old payload and make
// the new one (the sanitizer build sees a leak or a double free otherwise).
TEST(IVariantTest, CopyMoveAndAssignmentAcrossKinds)
{
    auto list = IVariantV::Create();
    list->push_back(IVariant(std::string(40, 'l')));
    // The order matters: the last check of the test picks the byte buffer by its index 6.
    const std::vector<IVariant> values = {
        IVariant(),
        IVariant(-7),
        IVariant(2.5),
        IVariant(std::string("short")),
        IVariant(std::string(100, 'x')), // beyond the short-text room of std::string
        IVariant::charString(std::string(30, 'c')),
        IVariant(IByteBuffer::Create("abc", 3)),
        IVariant(list),
        IVariant(IDateTime::fromMsec(1700000000123)),
        IVariant(static_cast<const void *>(&list)),
    };
    // Runs all 100 pairs, including those of equal kind, where an assignment could reuse the old
    // payload instead of replacing it.
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " <- " + std::to_string(j));
            const IVariant &from = values[j];
            IVariant copied = values[i];
            copied = from;
            EXPECT_EQ(copied.type(), from.type());
            EXPECT_EQ(copied.toString(), from.toString());
            EXPECT_TRUE(copied == from);

            IVariant moved = values[i];
            IVariant source = from;
            // Nothing is asserted about `source` afterwards; the test leaves the state of a
            // moved-from value open.
            moved = std::move(source);
            EXPECT_EQ(moved.type(), from.type());
            EXPECT_EQ(moved.toString(), from.toString());

            IVariant constructed(std::move(moved));
            EXPECT_EQ(constructed.type(), from.type());
            EXPECT_EQ(constructed.toString(), from.toString());

            const IVariant &alias = constructed;
            // Assigns the value to itself through a second name. An assignment that released the
            // old payload before copying would lose the text here.
            constructed = alias;
            EXPECT_EQ(constructed.toString(), from.toString());
        }
    }
    // A value may be assigned an item of its own list, which the old
    // payload alone keeps alive.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        auto own = IVariantV::Create();
        own->push_back(IVariant(std::string(50, 'i')));
        IVariant holder(own);
        // Leaves `holder` as the sole owner of the list. Replacing its payload therefore destroys
        // the list and `item` with it, so the assignment has to secure the item's content before
        // it lets the old payload go.
        own.reset();
        IVariant &item = holder.toVariantV()->at(0);
        if (move)
            holder = std::move(item);
        else
            holder = item;
        EXPECT_EQ(holder.toString(), std::string(50, 'i'));
    }
    // Shared payloads stay shared by copies.
    const IVariant buffer = values[6];
    IVariant other;
    other = buffer;
    // Compares addresses, because a copy with equal bytes would pass a comparison by value.
    EXPECT_EQ(other.toByteBuffer().get(), buffer.toByteBuffer().get());
}

TEST(IVariantTest, RawPayloadConstructor)
{
    EXPECT_TRUE(IVariant(0, 0).isEmpty());
    // The second argument is taken as raw bits, so -5 passed as uint64 comes back as -5. For a
    // text kind a number cannot serve as payload, and the next line expects an empty text.
    EXPECT_EQ(IVariant(IV_INT64, static_cast<uint64_t>(-5)).toInt64(), -5);
    EXPECT_EQ(IVariant(IV_STRING, 99).toString(), "");
    EXPECT_THROW(IVariant(200, 0), IException);
}

TEST(IVariantTest, FloatingValuesOutsideAnIntegerRangeSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        IVariant value;
        int64_t int64;
        int int32;
        short int16;
        uint8_t uint8;
        uint64_t uint64;
    };
    // Negative doubles reach uint64 by way of int64, so -2.75 gives 2^64 - 2, while uint8 stops at
    // 0. 2^63 is one too many for int64 but fits uint64 and stays exact there. The text "1e300"
    // saturates once, at int64, and is then narrowed by its low bits: INT64_MAX ends in ones,
    // which gives -1 as int and 255 as uint8.
    const Case cases[] = {
        {"huge double", IVariant(1e300), INT64_MAX, INT32_MAX, SHRT_MAX, UINT8_MAX, UINT64_MAX},
        {"huge negative double", IVariant(-1e300), INT64_MIN, INT32_MIN, SHRT_MIN, 0,
         static_cast<uint64_t>(INT64_MIN)},
        {"2^63 exactly", IVariant(9223372036854775808.0), INT64_MAX, INT32_MAX, SHRT_MAX, UINT8_MAX,
         9223372036854775808ull},
        {"huge float", IVariant(3e38f), INT64_MAX, INT32_MAX, SHRT_MAX, UINT8_MAX, UINT64_MAX},
        {"in range truncates", IVariant(-2.75), -2, -2, -2, 0, static_cast<uint64_t>(-2)},
        {"just below the int range", IVariant(-2147483648.9), -2147483648, INT32_MIN, SHRT_MIN, 0,
         static_cast<uint64_t>(-2147483648ll)},
        {"infinity gives 0", IVariant(inf), 0, 0, 0, 0, 0},
        {"NaN gives 0", IVariant(nan), 0, 0, 0, 0, 0},
        {"text holding a huge number", IVariant(std::string("1e300")), INT64_MAX, -1, -1, 255,
         static_cast<uint64_t>(INT64_MAX)},
        {"integers keep converting by C++ rules", IVariant(int64_t(0x100000001)), 0x100000001, 1, 1, 1,
         0x100000001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toInt64(), c.int64);
        EXPECT_EQ(c.value.toInt(), c.int32);
        EXPECT_EQ(c.value.toShort(), c.int16);
        EXPECT_EQ(c.value.toUInt8(), c.uint8);
        EXPECT_EQ(c.value.toUInt64(), c.uint64);
    }
}

TEST(IVariantTest, AnnouncedLengthsFailOnTheBytesThatArrive)
{
    // A text and a byte buffer announcing far more than the stream holds
    // (below its limit): the short read comes without the announced block
    // being allocated first.
    for (const uint8_t kind : {uint8_t(IV_STRING), uint8_t(IV_BYTEBUFFER)}) {
        // Converted to int so that the trace shows the kind as a number and not as a character.
        SCOPED_TRACE(int(kind));
        auto stream = IByteBufferStream::Create();
        const uint8_t bytes[] = {kind, 0x00, 0x00, 0x00, 0x0f, 'a', 'b', 'c'}; // 251658240 bytes announced
        stream->write(bytes, sizeof bytes);
        try {
            IVariant::deserialize(stream);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            // The announced 0x0f000000 bytes lie below the limit of 268435456, so the length is
            // accepted and the failure must be the short read. IEX_INTERNAL here would mean that
            // the limit had refused it.
            EXPECT_EQ(e.type(), IEX_CONNECTION);
        }
    }
}

} // namespace
