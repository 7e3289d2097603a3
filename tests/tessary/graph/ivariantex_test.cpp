/*
 * Pins down how a variant that can also carry file infos and objects behaves: construction, shared
 * ownership, comparison, pattern matching, deep copy, size, stream form and implicit conversion.
 * Most tests run a table of cases, with a trace naming the failing one. The stream tests write
 * through a task and read back from the same task, so writer and reader are checked against each
 * other as well as against fixed bytes. File and object values get the closest attention, because
 * they may have the kind without a pointer behind it.
 */
#include "tessary/graph/ivariantex.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/iobject.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "support/schemafixture.h"
#include "support/testfileinfo.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testfileinfo::fileInfo;
using testfileinfo::TestFileInfo;

namespace {

// The length is passed explicitly, so a zero byte inside text counts as data.
std::shared_ptr<IByteBuffer> bytes(const std::string &text)
{
    return IByteBuffer::Create(text.data(), text.size());
}

} // namespace

TEST(IVariantExTest, NoVariantIsTheEmptyValue)
{
    EXPECT_EQ(IVariantEx::NO_VARIANT.type(), IV_EMPTY);
    // The cast selects the constructor that takes a type code; a plain 0 would make an int value,
    // which is not equal to the empty one.
    EXPECT_TRUE(IVariantEx::NO_VARIANT == IVariantEx(static_cast<unsigned char>(0)));
    EXPECT_TRUE(IVariantEx::NO_VARIANT == IVariantEx());
}

TEST(IVariantExTest, ConstructorsGiveTheBaseKinds)
{
    struct Case {
        const char *name;
        IVariantEx value;
        uint8_t type;
        std::string text;
    };
    // The casts and suffixes pick the constructor under test, as a bare 3 would be an int. The
    // texts also fix the formatting: milliseconds are padded to three digits, so 9 becomes .009,
    // omitted seconds print as 00.000, and a byte buffer prints as hex, so "AB" becomes 4142.
    const Case cases[] = {
        {"std::string", IVariantEx(std::string("abc")), IV_STRING, "abc"},
        {"C string", IVariantEx("xy"), IV_STRING, "xy"},
        {"null C string", IVariantEx(static_cast<const char *>(nullptr)), IV_STRING, ""},
        {"char", IVariantEx('q'), IV_CHAR, "q"},
        {"short", IVariantEx(static_cast<short>(-3)), IV_SHORT, "-3"},
        {"unsigned short", IVariantEx(static_cast<unsigned short>(3)), IV_USHORT, "3"},
        {"int", IVariantEx(-70000), IV_INT, "-70000"},
        {"unsigned int", IVariantEx(70000u), IV_UINT, "70000"},
        {"int64", IVariantEx(int64_t(-5000000000)), IV_INT64, "-5000000000"},
        {"uint64", IVariantEx(uint64_t(18000000000000000000ull)), IV_UINT64, "18000000000000000000"},
        {"float", IVariantEx(1.5f), IV_FLOAT, "1.5"},
        {"double", IVariantEx(0.25), IV_DOUBLE, "0.25"},
        {"bool", IVariantEx(true), IV_BOOL, "true"},
        {"date", IVariantEx(IDate(2024, 2, 29)), IV_DATE, "2024-02-29"},
        {"time", IVariantEx(ITime(13, 5, 7, 9)), IV_TIME, "13:05:07.009"},
        {"date-time", IVariantEx(IDateTime(IDate(2024, 1, 2), ITime(3, 4))), IV_DATETIME, "2024-01-02 03:04:00.000"},
        {"byte buffer", IVariantEx(bytes("AB")), IV_BYTEBUFFER, "4142"},
        {"list", IVariantEx(std::make_shared<IVariantV>(IVariantV{IVariant(1), IVariant("a")})), IV_LIST, "[1, a]"},
        {"type code alone", IVariantEx(static_cast<unsigned char>(IV_INT)), IV_INT, "0"},
        {"enum type code", IVariantEx(IV_DOUBLE), IV_DOUBLE, "0"},
        {"type code and payload", IVariantEx(static_cast<unsigned char>(IV_INT64), uint64_t(42)), IV_INT64, "42"},
        {"file type code", IVariantEx(IV_FILEINFO), IV_FILEINFO, ""},
        {"object type code", IVariantEx(IV_OBJECT), IV_OBJECT, ""},
        {"file info", IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("a.png", "/p/a.png"))), IV_FILEINFO, "a.png"},
        {"empty file info", IVariantEx(std::shared_ptr<IFileInfo>()), IV_FILEINFO, ""},
        {"empty object", IVariantEx(std::shared_ptr<IObject>()), IV_OBJECT, ""},
        {"from IVariant", IVariantEx(IVariant(uint8_t(7))), IV_UINT8, "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.toString(), c.text);
    }
}

TEST(IVariantExTest, FileAndObjectKindsWithoutPointerHoldNothing)
{
    // A value made from the type code alone has the kind but no pointer, so callers must test the
    // pointer even after checking type().
    EXPECT_EQ(IVariantEx(IV_FILEINFO).toFileInfo(), nullptr);
    EXPECT_EQ(IVariantEx(IV_OBJECT).toObject(), nullptr);
    EXPECT_EQ(IVariantEx(std::shared_ptr<IObject>()).toObject(), nullptr);
}

TEST(IVariantExTest, ConversionsGiveEmptyPointersForOtherKinds)
{
    auto info = fileInfo("a.png");
    // The string "a.png" is there to show that text equal to a file name is not turned into a file
    // info. The object kind is present without a pointer, so the object conversion is expected to
    // be null for the whole list.
    const IVariantEx values[] = {IVariantEx(), IVariantEx(5), IVariantEx("a.png"), IVariantEx(bytes("x")),
                                 IVariantEx(IV_OBJECT), IVariantEx(std::shared_ptr<IFileInfo>(info))};
    for (const IVariantEx &value : values) {
        SCOPED_TRACE(static_cast<int>(value.type()));
        const std::shared_ptr<IFileInfo> asFile = value;
        const std::shared_ptr<IObject> asObject = value;
        // The kind decides the expected pointer: the last value must give back the very same file
        // info, the others null.
        EXPECT_EQ(asFile.get(), value.type() == IV_FILEINFO ? info.get() : nullptr);
        EXPECT_EQ(asObject, nullptr);
    }
}

TEST(IVariantExTest, CopiesShareTheFileInfoAndReleaseIt)
{
    auto info = fileInfo("a.png");
    // Later counts are relative to this one, so the test does not depend on how many references
    // fileInfo itself leaves behind.
    const long alone = info.use_count();
    {
        // Braces are needed: with parentheses this line would declare a function taking a
        // parameter named info. The temporary pointer is gone by the next statement, so one extra
        // reference remains.
        IVariantEx value{std::shared_ptr<IFileInfo>(info)};
        EXPECT_EQ(info.use_count(), alone + 1);
        IVariantEx copy(value);
        IVariantEx assigned;
        assigned = value;
        EXPECT_EQ(copy.toFileInfo().get(), info.get());
        EXPECT_EQ(assigned.toFileInfo().get(), info.get());
        // value, copy and assigned hold one reference each, which makes three above the starting
        // count.
        EXPECT_EQ(info.use_count(), alone + 3);

        const IVariantEx &self = assigned;
        // Self-assignment must neither drop the reference nor add one, so the count stays three
        // above the start.
        assigned = self;
        EXPECT_EQ(assigned.toFileInfo().get(), info.get());
        EXPECT_EQ(info.use_count(), alone + 3);

        // Overwriting a file value with an int has to release its reference, leaving those of
        // value and copy.
        assigned = IVariantEx(5);
        EXPECT_EQ(info.use_count(), alone + 2);
        EXPECT_EQ(assigned, IVariantEx(5));
    }
    // The end of the block destroyed value and copy, so a count still above the start would mean a
    // leaked reference.
    EXPECT_EQ(info.use_count(), alone);
}

TEST(IVariantExTest, ValueSlicedToIVariantKeepsOwnership)
{
    auto info = fileInfo("a.png");
    const long alone = info.use_count();
    // Declared outside the block so that it outlives the value it is assigned from.
    IVariant sliced;
    {
        IVariantEx value{std::shared_ptr<IFileInfo>(info)};
        // Assigning to the base type drops the derived type but must still take a reference of its
        // own. Otherwise the file info would lose its count when value is destroyed at the end of
        // the block.
        sliced = value;
    }
    EXPECT_EQ(info.use_count(), alone + 1);
    EXPECT_EQ(IVariantEx(sliced).toFileInfo().get(), info.get());
    // The reference is released through the base type alone, with no IVariantEx involved.
    sliced = IVariant();
    EXPECT_EQ(info.use_count(), alone);
}

TEST(IVariantExTest, ComparisonsPerKind)
{
    schemafixture::SchemaFixture fx;
    // In the table below the object made from CreateRef compares equal to the empty value when it
    // stands on the left, while the one made from Create does not.
    const auto nullObject = IObject::fromFwNode(FwClassObject::CreateRef(fx.ctx, fx.asset));
    const auto liveObject = IObject::fromFwNode(FwClassObject::Create(fx.ctx, fx.asset));
    const IVariantEx fileA1{std::shared_ptr<IFileInfo>(fileInfo("a.png", "/1/a.png"))};
    const IVariantEx fileA1b{std::shared_ptr<IFileInfo>(fileInfo("a.png", "/1/a.png"))};
    const IVariantEx fileA2{std::shared_ptr<IFileInfo>(fileInfo("a.png", "/2/a.png"))};
    const IVariantEx fileB1{std::shared_ptr<IFileInfo>(fileInfo("b.png", "/0/b.png"))};
    const IVariantEx fileNone(IV_FILEINFO);

    struct Case {
        const char *name;
        IVariantEx left, right;
        // Each operator has its own expected result because they cannot be derived from one
        // another by swapping sides. A null object equals empty, yet empty on the left of the same
        // null object is unequal and less.
        bool eq, lt, le, gt, ge;
    };
    // File names are compared before paths: a.png sorts before b.png although its path /1/a.png
    // sorts after /0/b.png. With equal names, a different path makes the left side greater, here
    // even for /1 against /2. Numbers compare by value across kinds, so int 2 equals int64 2.
    const Case cases[] = {
        {"ints", IVariantEx(1), IVariantEx(2), false, true, true, false, false},
        {"int and int64 equal", IVariantEx(2), IVariantEx(int64_t(2)), true, false, true, false, true},
        {"strings bytewise", IVariantEx("abd"), IVariantEx("abc"), false, false, false, true, true},
        {"empty before int", IVariantEx(), IVariantEx(0), false, true, true, false, false},
        {"files by name", fileA1, fileB1, false, true, true, false, false},
        {"files equal by name and path", fileA1, fileA1b, true, false, true, false, true},
        {"same name other path", fileA1, fileA2, false, false, false, true, true},
        {"file without info first", fileNone, fileA1, false, true, true, false, false},
        {"files without info equal", fileNone, IVariantEx(IV_FILEINFO), true, false, true, false, true},
        {"file and string by base kinds", fileA1, IVariantEx("a.png"), false, false, false, true, true},
        {"null object equals empty", IVariantEx(nullObject), IVariantEx(), true, false, true, false, true},
        {"no object equals empty", IVariantEx(std::shared_ptr<IObject>()), IVariantEx(), true, false, true, false, true},
        {"live object is not empty", IVariantEx(liveObject), IVariantEx(), false, false, false, true, true},
        {"empty left of null object", IVariantEx(), IVariantEx(nullObject), false, true, true, false, false},
        {"object with itself", IVariantEx(liveObject), IVariantEx(liveObject), true, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.eq);
        // Inequality has no column of its own, as it must be the exact opposite of equality.
        EXPECT_EQ(c.left != c.right, !c.eq);
        EXPECT_EQ(c.left < c.right, c.lt);
        EXPECT_EQ(c.left <= c.right, c.le);
        EXPECT_EQ(c.left > c.right, c.gt);
        EXPECT_EQ(c.left >= c.right, c.ge);
    }
}

TEST(IVariantExTest, PlainIVariantOnEitherSideComparesAsIVariantEx)
{
    const IVariantEx file{std::shared_ptr<IFileInfo>(fileInfo("a.png", "/1/a.png"))};
    // Initialising an IVariant from the temporary slices it, so the static type is the base while
    // the held kind is still a file.
    const IVariant sliced = IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("a.png", "/1/a.png")));
    EXPECT_TRUE(file == sliced);
    EXPECT_TRUE(sliced == file);
    EXPECT_FALSE(file != sliced);
    EXPECT_FALSE(sliced != file);
    // With both sides seen as the base type the base comparison runs, and it does not treat two
    // separate file infos as equal even though name and path match. One IVariantEx operand on
    // either side is enough to get the comparison by content.
    EXPECT_FALSE(static_cast<const IVariant &>(file) == sliced);
}

TEST(IVariantExTest, LikePerKind)
{
    // Name and path end differently, so a match on *.png with none on *.bin proves that the name
    // is what gets matched.
    const IVariantEx photo{std::shared_ptr<IFileInfo>(fileInfo("Photo.PNG", "/x/other.bin"))};
    struct Case {
        const char *name;
        IVariantEx value, pattern;
        bool match;
    };
    // A missing value and a file without info match nothing, not even a star. An object without a
    // pointer counts as empty text instead, and a star matches that.
    const Case cases[] = {
        {"file names, case ignored", photo, IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("*.png"))), true},
        {"file names, not the paths", photo, IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("*.bin"))), false},
        {"file without info matches nothing", IVariantEx(IV_FILEINFO),
         IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("*"))), false},
        {"missing value matches no file pattern", IVariantEx(),
         IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("*.jpg"))), false},
        {"missing value matches not even a star", IVariantEx(), IVariantEx("*"), false},
        {"file against string uses the file name", photo, IVariantEx("*.png"), true},
        {"file against star", photo, IVariantEx("*"), true},
        {"string against file uses the file name", IVariantEx("Photo.PNG"), photo, true},
        {"strings", IVariantEx("Photo.PNG"), IVariantEx("p*.png"), true},
        {"int against text", IVariantEx(1234), IVariantEx("12*"), true},
        {"object is the empty text", IVariantEx(std::shared_ptr<IObject>()), IVariantEx("*"), true},
        {"pattern from C string", IVariantEx("abc"), "A*C", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.like(c.pattern), c.match);
    }
}

TEST(IVariantExTest, DeepCopyPerKind)
{
    schemafixture::SchemaFixture fx;
    auto info = fileInfo("a.png", "/p/a.png");
    const IVariantEx file{std::shared_ptr<IFileInfo>(info)};
    const IVariantEx fileCopy = file.deepCopy();
    EXPECT_EQ(fileCopy.type(), IV_FILEINFO);
    // The copy owns a new file info, and the equality check after it holds because files compare
    // by name and path rather than by pointer.
    EXPECT_NE(fileCopy.toFileInfo().get(), info.get());
    EXPECT_EQ(fileCopy, file);

    const IVariantEx object(IObject::fromFwNode(FwClassObject::Create(fx.ctx, fx.asset)));
    // Objects are not cloned: the deep copy of a live object is the empty value, so callers cannot
    // expect to find the object in it.
    EXPECT_EQ(object.deepCopy().type(), IV_EMPTY);

    const IVariantEx buffer(bytes("xyz"));
    const IVariantEx bufferCopy = buffer.deepCopy();
    EXPECT_EQ(bufferCopy, buffer);
    // Equal content in a different buffer shows that the bytes were duplicated, not shared.
    EXPECT_NE(bufferCopy.toByteBuffer().get(), buffer.toByteBuffer().get());

    for (const IVariantEx &plain : {IVariantEx(17), IVariantEx("text")}) {
        SCOPED_TRACE(plain.toString());
        EXPECT_EQ(plain.deepCopy(), plain);
        // Checked on its own because equality crosses numeric kinds: an int copied as int64 would
        // still compare equal.
        EXPECT_EQ(plain.deepCopy().type(), plain.type());
    }
    // A file without info keeps its kind in a deep copy, unlike in the stream, where it is written
    // as empty.
    EXPECT_EQ(IVariantEx(IV_FILEINFO).deepCopy().type(), IV_FILEINFO);
    EXPECT_EQ(IVariantEx(IV_FILEINFO).deepCopy().toFileInfo(), nullptr);
}

TEST(IVariantExTest, DataSizeOfFileIsTheFileInfosSize)
{
    const IVariantEx file{std::shared_ptr<IFileInfo>(fileInfo("ab", "/cd"))};
    // A fixed 48 plus the two characters of "ab" and the three of "/cd" gives 53.
    EXPECT_EQ(file.dataSize(), 48u + 2u + 3u);
    // Without a file info the fixed part is not counted either, so the size is 0 and not 48.
    EXPECT_EQ(IVariantEx(IV_FILEINFO).dataSize(), 0u);
    EXPECT_EQ(IVariantEx("abcd").dataSize(), 4u);
    EXPECT_EQ(IVariantEx(3).dataSize(), 4u);
}

TEST(IVariantExTest, StreamRecordsAndRoundTrips)
{
    testfileinfo::MakersScope makers;
    struct Case {
        const char *name;
        IVariantEx value;
        std::string hex;
        // The kind read back is listed separately because it can differ from the one written: a
        // file without info returns as empty.
        uint8_t typeBack;
        std::string textBack;
    };
    // A record starts with its kind byte, and numbers are little-endian. Int 5 is 02 and then
    // 05000000; "ab" is 09, the length 02000000 and the bytes 6162. A file is 0d followed by
    // complete records for the name and the path, and its last byte, 55, is the action letter U.
    // Changing any of this breaks the exchange with readers of the present format.
    const Case cases[] = {
        {"int", IVariantEx(5), "0205000000", IV_INT, "5"},
        {"string", IVariantEx("ab"), "09020000006162", IV_STRING, "ab"},
        {"empty", IVariantEx(), "00", IV_EMPTY, ""},
        {"object without payload", IVariantEx(std::shared_ptr<IObject>()), "10", IV_OBJECT, ""},
        {"file with its record", IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("a", "/b", 'U'))),
         "0d" "090100000061" "0902000000" "2f62" "0755", IV_FILEINFO, "a"},
        {"file without info as empty", IVariantEx(IV_FILEINFO), "00", IV_EMPTY, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        schemafixture::StreamTask st;
        c.value.serialize(&st.task);
        EXPECT_EQ(st.hex(), c.hex);
        // Set to a marker that reading must overwrite; without it, an empty string left from
        // earlier would satisfy the check below.
        TestFileInfo::lastTargetDir() = "(none)";
        const IVariantEx back = IVariantEx::deserialize(&st.task);
        EXPECT_EQ(back.type(), c.typeBack);
        EXPECT_EQ(back.toString(), c.textBack);
        // Reading must consume exactly what was written, or the next value in the same stream
        // would start at the wrong byte.
        EXPECT_EQ(st.stream->available(), 0u);
        if (c.typeBack == IV_FILEINFO) {
            EXPECT_EQ(back, c.value);
            // Equality of files covers name and path, so the action needs its own check.
            EXPECT_EQ(back.toFileInfo()->action(), 'U');
            EXPECT_EQ(TestFileInfo::lastTargetDir(), "");
        }
        if (c.typeBack == IV_OBJECT) {
            EXPECT_EQ(back.toObject(), nullptr);
        }
    }
}

TEST(IVariantExTest, LiveObjectTravelsAsObjectWithoutObject)
{
    schemafixture::SchemaFixture fx;
    const IVariantEx object(IObject::fromFwNode(FwClassObject::Create(fx.ctx, fx.asset)));
    schemafixture::StreamTask st;
    object.serialize(&st.task);
    // A live object writes the kind byte alone, the same as an object without a pointer. Its
    // content does not travel, and the reader gets the kind with a null pointer.
    EXPECT_EQ(st.hex(), "10");
    const IVariantEx back = IVariantEx::deserialize(&st.task);
    EXPECT_EQ(back.type(), IV_OBJECT);
    EXPECT_EQ(back.toObject(), nullptr);
}

TEST(IVariantExTest, ReadingKeepsTheStreamLimit)
{
    schemafixture::StreamTask st;
    IVariantEx(std::string(40, 'x')).serialize(&st.task);
    // The limit is set after writing, so it is the reader that meets it: the announced length 40
    // is above 10 and the text is rejected.
    st.stream->setMaxLength(10);
    try {
        IVariantEx::deserialize(&st.task);
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "text length 40 exceeds limit 10");
    }
}

TEST(IVariantExTest, ReadingFailures)
{
    struct Case {
        const char *name;
        std::string bytes;
        IExceptionType kind;
        std::string function;
    };
    // 7f is no known kind. 02 announces an int, but one of its four payload bytes follows. 0d
    // announces a file with nothing after it. Truncated input is reported as a connection error,
    // an unknown kind as an internal one.
    const Case cases[] = {
        {"unknown kind", std::string(1, '\x7f'), IEX_INTERNAL, "IVariant::deserialize"},
        {"short payload", std::string("\x02\x01", 2), IEX_CONNECTION, ""},
        {"file value cut short", std::string(1, '\x0d'), IEX_CONNECTION, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        schemafixture::StreamTask st;
        // Raw bytes go in directly, since serialize would not produce such broken records.
        st.stream->write(c.bytes.data(), c.bytes.size());
        try {
            IVariantEx::deserialize(&st.task);
            // ADD_FAILURE lets the loop go on to the remaining cases, whereas FAIL would return
            // from the test.
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), c.kind);
            // An empty name in the table means that the throwing function is not checked for that
            // case.
            if (!c.function.empty()) {
                EXPECT_EQ(e.function(), c.function);
            }
        }
    }
}

TEST(IVariantExTest, TaskWithoutStreamIsRefused)
{
    // A task built on its own has no stream, and serialize must report that with an exception
    // naming itself instead of writing.
    IServerTask task;
    try {
        IVariantEx(1).serialize(&task);
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "The task has no stream");
        EXPECT_EQ(e.function(), "IVariantEx::serialize");
    }
}

TEST(IVariantExTest, ImplicitConversionsForTypedAccessors)
{
    const IVariantEx number(IVariant(int64_t(-5)));
    // The held int64 is converted to the type being initialised, so one value serves several
    // numeric types and -5 keeps its sign in each.
    const short asShort = number;
    const int asInt = number;
    const long asLong = number;
    const double asDouble = number;
    const char asChar = IVariantEx('q');
    const bool asBool = IVariantEx("true");
    // 4000000000 is above the largest 32-bit signed int, 2147483647, so a conversion passing
    // through int would spoil it.
    const unsigned int asUInt = IVariantEx(4000000000u);
    EXPECT_EQ(asShort, -5);
    EXPECT_EQ(asInt, -5);
    EXPECT_EQ(asLong, -5);
    EXPECT_EQ(asDouble, -5.0);
    EXPECT_EQ(asChar, 'q');
    EXPECT_TRUE(asBool);
    EXPECT_EQ(asUInt, 4000000000u);
    const IDate date = IVariantEx(IDate(2024, 2, 29));
    EXPECT_EQ(date, IDate(2024, 2, 29));

    // Text kinds give a reference to the held text itself; other kinds one
    // shared empty string, never a temporary.
    const IVariantEx text("sunset");
    const std::string &ref = text;
    // Equal addresses prove that both conversions refer to one string, not to copies.
    EXPECT_EQ(&ref, &static_cast<const std::string &>(text));
    EXPECT_EQ(ref, "sunset");
    // This letter takes two bytes in UTF-8, so a conversion that kept a single char would cut it
    // in half.
    const IVariantEx charText(IVariant::charString("\u00e9"));
    EXPECT_EQ(static_cast<const std::string &>(charText), "\u00e9");
    const std::string &fromNumber = number;
    const std::string &fromEmpty = IVariantEx::NO_VARIANT;
    EXPECT_TRUE(fromNumber.empty());
    EXPECT_EQ(&fromNumber, &fromEmpty);

    // Lists and objects are made from and converted to their value types.
    const IVariantEx list(IVariantV{IVariant(1), IVariant("two")});
    EXPECT_EQ(list.type(), IV_LIST);
    const IVariantV items = list;
    // Ends the test on a wrong count, because the next line reads items[1].
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].toString(), "two");
    // A value that is not a list converts to an empty one rather than failing.
    EXPECT_TRUE(static_cast<IVariantV>(number).empty());
    schemafixture::SchemaFixture fx;
    const std::shared_ptr<FwNode> node = FwClassObject::Create(fx.ctx, fx.asset);
    // The braces matter: with parentheses this would declare a function with a parameter named
    // node.
    const IVariantEx object{IObject(node)};
    EXPECT_EQ(object.type(), IV_OBJECT);
    EXPECT_EQ(static_cast<IObject>(object).getNode$(), node);
    // A value of another kind converts to an object without a node, so callers must check the node
    // before using it.
    EXPECT_EQ(static_cast<IObject>(number).getNode$(), nullptr);

    // Comparisons with plain values compare as values.
    EXPECT_TRUE(number == -5);
    // The plain value must work on the left as well, where no member operator of the variant can
    // be chosen directly.
    EXPECT_TRUE(-5 == number);
    EXPECT_TRUE(text == "sunset");
    EXPECT_FALSE(text == std::string("sunrise"));
}
