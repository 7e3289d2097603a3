// The value buffer of a field: every stored type code written through the row
// statements and read back, and the stored forms of booleans and attached
// files as other writers leave them, on every backend.
#include "rowfixture.h"

#include "tessary/graph/fwfileinfo.h"

#include "ibytebuffer.h"

#include <climits>

using namespace rowfixture;

namespace {

// Fixture for one stored value at a time. insertSample writes a Sample object through the row
// statements, readSample fetches it back through them, and storeRaw overwrites the column with
// plain SQL in between. All of them find the column through sampleField, so a test names a type
// code and never a field or a column.
class FieldValueTest : public RowTest {
protected:
    /// The statement of Sample's field for type code `code`.
    SvrStmtField *sampleField(uint8_t code)
    {
        // The first field with the code wins, so a second Sample field of the same code would
        // never be reached by these tests.
        SvrStmtObject &s = stmt(sampleType);
        for (int i = 0; i < s.fieldCount(); ++i)
            if (s.field(i)->typeCode() == code)
                return s.field(i);
        // A fatal assertion needs a function returning void, so the miss is recorded as a plain
        // failure and null goes back to the caller.
        ADD_FAILURE() << "no field of code " << int(code);
        return nullptr;
    }
    /// Inserts Sample object `id` whose field of `code` holds `value` (every
    /// other field empty).
    void insertSample(int64_t id, uint8_t code, const IVariantEx &value)
    {
        // The object is valid from the fixture's point with an open end.
        auto core = newCore(sampleType, id, at(point), IDateTime::max_datetime());
        // The attribute is addressed by the field's positionAll(), the index into the core's
        // attributes, and not by the loop index used in sampleField.
        core->attribute(sampleField(code)->field()->positionAll())->setValue(value);
        insertChain(*core);
    }
    /// Reads Sample object `id` and gives the value of its field of `code`.
    IVariantEx readSample(int64_t id, uint8_t code)
    {
        SvrStmtObject &s = stmt(sampleType);
        s.setObjectId(id);
        s.select();
        EXPECT_TRUE(s.fetch());
        // The value is taken while the statement stands on the row. The fetch after it must find
        // nothing, which shows that the id selects exactly one row.
        IVariantEx value = sampleField(code)->value();
        EXPECT_FALSE(s.fetch());
        return value;
    }
    /// Stores `sql` as the column of Sample's field of `code` in object `id`.
    void storeRaw(int64_t id, uint8_t code, const std::string &sql)
    {
        // The text in sql goes into the statement unquoted, so a caller brings its own quotes:
        // "'Y'" for object 1 gives SET column = 'Y' WHERE ID = 1.
        runSql(db.get(), "UPDATE " + dbObjectName(sampleType->id(), "TB_OBJECT") + " SET " +
                             dbColumnName(sampleField(code)->field()->id()) + " = " + sql +
                             " WHERE ID = " + std::to_string(id));
    }
};

TEST_P(FieldValueTest, EveryTypeCodeRoundTrips)
{
    // The zero byte at the front would cut the content to nothing if it were handled as a C string
    // anywhere on the way.
    const uint8_t buffer[] = {0x00, 0x01, 0xff};
    // 30000 characters exceed the 20000 that RowTextTest expects as the buffer size of a text
    // field, so the value cannot fit into a buffer of that size.
    const std::string longText(30000, 'w');
    // Input and expected output are separate because some values do not come back as written:
    // invalid dates and times and a missing byte buffer return as an empty variant, and a wide
    // char field keeps one character.
    struct Case {
        const char *name;
        uint8_t code;
        IVariantEx in;
        IVariantEx out;
    };
    // The wide char cases count characters, not bytes, of UTF-8 text. The six bytes e2 82 ac 'u'
    // 'r' 'o' come back as the first three, and f0 9f 98 80 'x' as the first four. Cutting after a
    // fixed number of bytes would split one of them.
    const Case cases[] = {
        {"int16 minimum", IV_SHORT, IVariantEx(short(SHRT_MIN)), IVariantEx(short(SHRT_MIN))},
        {"int32 maximum", IV_INT, IVariantEx(INT_MAX), IVariantEx(INT_MAX)},
        {"int64 minimum", IV_INT64, IVariantEx(static_cast<long long>(LLONG_MIN)),
         IVariantEx(static_cast<long long>(LLONG_MIN))},
        {"float", IV_FLOAT, IVariantEx(1.5f), IVariantEx(1.5f)},
        {"double", IV_DOUBLE, IVariantEx(0.1), IVariantEx(0.1)},
        {"bool true", IV_BOOL, IVariantEx(true), IVariantEx(true)},
        {"bool false", IV_BOOL, IVariantEx(false), IVariantEx(false)},
        {"char", IV_CHAR, IVariantEx('x'), IVariantEx('x')},
        {"wide char of two bytes", IV_CHARSTR, IVariant::charString("\xc3\xa9"), IVariant::charString("\xc3\xa9")},
        {"wide char keeps the first character", IV_CHARSTR, IVariant::charString("\xe2\x82\xac" "uro"),
         IVariant::charString("\xe2\x82\xac")},
        {"wide char outside the basic plane", IV_CHARSTR, IVariant::charString("\xf0\x9f\x98\x80x"),
         IVariant::charString("\xf0\x9f\x98\x80")},
        {"empty text is no NULL", IV_STRING, IVariantEx(""), IVariantEx("")},
        {"text with quotes and separators", IV_STRING, IVariantEx("it's ; a \"text\" \xc3\xbc"),
         IVariantEx("it's ; a \"text\" \xc3\xbc")},
        {"text beyond the type table's size", IV_STRING, IVariantEx(longText), IVariantEx(longText)},
        {"date", IV_DATE, IVariantEx(IDate(2026, 2, 28)), IVariantEx(IDate(2026, 2, 28))},
        {"invalid date is NULL", IV_DATE, IVariantEx(IDate()), IVariantEx()},
        {"time", IV_TIME, IVariantEx(ITime(23, 59, 59, 999)), IVariantEx(ITime(23, 59, 59, 999))},
        {"invalid time is NULL", IV_TIME, IVariantEx(ITime()), IVariantEx()},
        {"date-time", IV_DATETIME, IVariantEx(at(point + 7)), IVariantEx(at(point + 7))},
        {"invalid date-time is NULL", IV_DATETIME, IVariantEx(IDateTime()), IVariantEx()},
        {"byte buffer", IV_BYTEBUFFER, IVariantEx(IByteBuffer::Create(buffer, sizeof buffer)),
         IVariantEx(IByteBuffer::Create(buffer, sizeof buffer))},
        {"no byte buffer is NULL", IV_BYTEBUFFER, IVariantEx(std::shared_ptr<IByteBuffer>()), IVariantEx()},
        {"uint32 maximum", IV_UINT, IVariantEx(UINT_MAX), IVariantEx(UINT_MAX)},
        {"no value is NULL, not 0", IV_INT, IVariantEx(), IVariantEx()},
        {"no value is NULL, not false", IV_BOOL, IVariantEx(), IVariantEx()},
        {"no value is NULL, not the empty text", IV_STRING, IVariantEx(), IVariantEx()},
        {"no file value is NULL", IV_FILEINFO, IVariantEx(), IVariantEx()},
    };
    int64_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an object of its own, from id 101 on, so a value left by an earlier case
        // cannot be read by mistake.
        insertSample(++id, c.code, c.in);
        const IVariantEx out = readSample(id, c.code);
        // The type is compared on its own, so an empty variant and a 0, false or empty text are
        // told apart whatever the comparison of values makes of them.
        EXPECT_EQ(int(out.type()), int(c.out.type()));
        EXPECT_TRUE(out == c.out) << out.toString() << " / " << c.out.toString();
    }
}

TEST_P(FieldValueTest, StoredBooleansAndFileTextsReadBack)
{
    // One object serves the whole test, since storeRaw replaces its column before each read.
    insertSample(1, IV_BOOL, IVariantEx(true));
    struct BoolCase {
        const char *stored;
        bool value;
    };
    // Exactly 'Y' is true. Another letter, and also the lower case 'y', reads as false and still
    // has the boolean type, not that of an empty value.
    const BoolCase bools[] = {{"'Y'", true}, {"'N'", false}, {"'X'", false}, {"'y'", false}};
    for (const BoolCase &c : bools) {
        SCOPED_TRACE(c.stored);
        storeRaw(1, IV_BOOL, c.stored);
        const IVariantEx value = readSample(1, IV_BOOL);
        EXPECT_EQ(int(value.type()), IV_BOOL);
        EXPECT_EQ(value.toBool(), c.value);
    }

    struct FileCase {
        const char *stored;
        const char *name, *signature;
        uint64_t size;
        int64_t owner;
    };
    // The text is split at the first two separators only, so 'c2ln;12;x;y.txt' gives signature
    // c2ln, size 12 and name x;y.txt. With fewer than two separators the first part is the name,
    // and a size that is no number becomes 0. The empty text gives an info without owner, where
    // the others belong to object 1, the one read.
    const FileCase files[] = {
        {"''", "", "", 0, 0},
        {"'only.txt'", "only.txt", "", 0, 1},
        {"'a;b'", "a", "", 0, 1},
        {"'c2ln;12;x;y.txt'", "x;y.txt", "c2ln", 12, 1},
        {"'c2ln;many;x.txt'", "x.txt", "c2ln", 0, 1},
    };
    for (const FileCase &c : files) {
        SCOPED_TRACE(c.stored);
        storeRaw(1, IV_FILEINFO, c.stored);
        const IVariantEx value = readSample(1, IV_FILEINFO);
        auto info = std::dynamic_pointer_cast<FwFileInfo>(value.toFileInfo());
        // The checks below dereference the info, so a failed cast has to end the test here.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->fileName(), c.name);
        EXPECT_EQ(info->signature(), c.signature);
        EXPECT_EQ(info->fileSize(), c.size);
        EXPECT_EQ(info->objCoreId(), c.owner);
        EXPECT_EQ(info->field(), sampleField(IV_FILEINFO)->field());
        EXPECT_EQ(info->filePath(), "");
    }
}

TEST_P(FieldValueTest, FileInfoIsStoredAsSignatureSizeAndName)
{
    // The info starts without a field, and no owner is set on it, so the field and object id
    // checked at the end can only come from the insert.
    auto named = std::make_shared<FwFileInfo>(nullptr, "clip one.mp4", "");
    named->setSignature("YWJj");
    named->setFileSize(42);
    insertSample(1, IV_FILEINFO, IVariantEx(std::shared_ptr<IFileInfo>(named)));
    // An info without a name is stored as the empty text, not as two bare separators.
    insertSample(2, IV_FILEINFO, IVariantEx(std::shared_ptr<IFileInfo>(std::make_shared<FwFileInfo>())));
    const std::string column = "SELECT " + dbColumnName(sampleField(IV_FILEINFO)->field()->id()) + " FROM " +
                               dbObjectName(sampleType->id(), "TB_OBJECT") + " WHERE ID = ";
    EXPECT_EQ(text(column + "1"), "YWJj;42;clip one.mp4");
    EXPECT_EQ(text(column + "2"), "");
    // The statement made the file info its field's and this object's.
    EXPECT_EQ(named->objCoreId(), 1);
    EXPECT_EQ(named->field(), sampleField(IV_FILEINFO)->field());
}

// Runs each test of the suite once per entry of testBackends(). Without it the TEST_P bodies would
// not run at all.
INSTANTIATE_TEST_SUITE_P(Backends, FieldValueTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
