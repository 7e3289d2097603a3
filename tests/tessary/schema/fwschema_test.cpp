/*
 * Checks what the schema element kinds share: temporary ids, qualified names, type ids, and the
 * record that carries an element through a stream. Tests on a whole tree take a prepared one from
 * SchemaFixture, and stream tests put a StreamTask over it, so that writer and reader see the same
 * service context and root package. serializeSchema puts a kind code in front of the record, and
 * deserializeSchema picks the reader by that code. A string written behind a record shows whether
 * the reader stopped where it should. Names and type ids are derived by prepare(), so a changed
 * name needs another call before they follow.
 */
#include "tessary/schema/fwschema.h"

#include "support/schemafixture.h"

#include "cmhash.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace schemafixture;

namespace {

// Reads the next value of the task's stream as a string, to check where a
// reader stopped.
std::string nextText(StreamTask &t)
{
    return IVariant::deserialize(t.stream).toString();
}

} // namespace

TEST(FwSchemaDeathTest, FirstTemporaryIdsOfAProcessAreMinusElevenAndTwelve)
{
    // Runs in a freshly started process, where no id has been drawn yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, because an expectation that failed inside it would
    // not reach the parent: 0 when the ids were -11 and then -12, otherwise 1. The threadsafe
    // style starts the test binary anew. A plain fork would inherit the counter as earlier tests
    // left it.
    EXPECT_EXIT(
        {
            const int first = FwSchema::newId();
            const int second = FwSchema::newId();
            std::exit(first == -11 && second == -12 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FwSchemaTest, TemporaryIdsCountDownBelowMinusTen)
{
    // Other tests in the process may have drawn ids already, so the first value has just an upper
    // bound, while the distance between two draws is exact. If a is -13, b must be -14, and
    // seq_temp then holds -14: the id handed out last, not the next one.
    const int a = FwSchema::newId();
    const int b = FwSchema::newId();
    EXPECT_LT(a, -10);
    EXPECT_EQ(b, a - 1);
    EXPECT_EQ(FwSchema::seq_temp.load(), b);
}

TEST(FwSchemaTest, FreshElementsHaveNoTypeIdOrQualifiedName)
{
    // prepare() is not called on these elements, so type id and qualified name must still have
    // their initial values. The locals are destroyed in reverse order, so the links go before the
    // classes they name, and the class before its package.
    FwPackage package(nullptr, 5, "P", nullptr, false);
    FwClass clazz(nullptr, 6, "C", false, "", false, &package, false);
    FwField field(nullptr, 7, "F", IV_INT, 4, false, &clazz, false);
    FwAssociation association(nullptr, 8, "A", false, &clazz, "a", FwMultiplicity(), false, &clazz,
                              "b", FwMultiplicity(), false, false, false);
    FwGeneralization generalization(nullptr, 9, "G", &clazz, nullptr, false);
    // elements and kinds are matched by index, so an element added to one array needs its kind at
    // the same place in the other.
    const FwSchema *elements[] = {&package, &clazz, &field, &association, &generalization};
    const ISchemaType kinds[] = {IST_PACKAGE, IST_CLASS, IST_FIELD, IST_ASSOCIATION,
                                 IST_GENERALIZATION};
    for (size_t i = 0; i < std::size(elements); ++i) {
        SCOPED_TRACE(elements[i]->name());
        EXPECT_EQ(elements[i]->fwType(), kinds[i]);
        EXPECT_EQ(elements[i]->typeId(), 0);
        EXPECT_EQ(elements[i]->qualifiedName(), "");
    }
}

TEST(FwSchemaTest, QualifiedNamesAndTypeIdsPerKind)
{
    SchemaFixture s;
    struct Case {
        const FwSchema *element;
        const char *qualifiedName;
    };
    // The root adds nothing to a path, so names start at the first package below it. A field
    // appends its name to that of its owner, which can be a class or an association. A
    // generalization takes the path of its parent type and then its own name: imageGen is
    // Media::Asset followed by Asset<-Image.
    const Case cases[] = {
        {s.root, ""},
        {s.media, "Media"},
        {s.images, "Media::Images"},
        {s.iObject, "IObject"},
        {s.asset, "Media::Asset"},
        {s.image, "Media::Images::Image"},
        {s.title, "Media::Asset::title"},
        {s.width, "Media::Images::Image::width"},
        {s.folderAsset, "Media::FolderAsset"},
        {s.review, "Media::Review"},
        {s.folderParent, "Media::FolderParent"},
        {s.sortKey, "Media::FolderAsset::sortKey"},
        {s.note, "Media::Review::note"},
        {s.assetGen, "IClassObject::IClassObject<-Asset"},
        {s.imageGen, "Media::Asset::Asset<-Image"},
        {s.reviewGen, "IAssocObject::IAssocObject<-Review"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qualifiedName);
        EXPECT_EQ(c.element->qualifiedName(), c.qualifiedName);
        // The type id is the hash of the qualified name, so it depends on the names of the owners
        // as well as on the element's own.
        EXPECT_EQ(c.element->typeId(), computeHash(c.qualifiedName));
    }
}

TEST(FwSchemaTest, RenameTakesEffectAtTheNextPrepare)
{
    SchemaFixture s;
    s.media->setName("Library");
    s.asset->setName("Item");
    EXPECT_EQ(s.asset->qualifiedName(), "Media::Asset");
    EXPECT_EQ(s.title->qualifiedName(), "Media::Asset::title");

    // Until here setName has changed the plain names alone. The tree is prepared from the root
    // because a path is built from the names above it: title needs the new names of both media and
    // asset to become Library::Item::title.
    s.root->prepare();
    struct Case {
        const FwSchema *element;
        const char *qualifiedName;
    };
    // The name of a generalization is a stored string that does not follow its classes. After
    // Asset became Item, imageGen has the new prefix Library::Item but is still called
    // Asset<-Image.
    const Case cases[] = {
        {s.media, "Library"},
        {s.images, "Library::Images"},
        {s.asset, "Library::Item"},
        {s.title, "Library::Item::title"},
        {s.image, "Library::Images::Image"},
        {s.folderAsset, "Library::FolderAsset"},
        {s.review, "Library::Review"},
        {s.note, "Library::Review::note"},
        {s.imageGen, "Library::Item::Asset<-Image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qualifiedName);
        EXPECT_EQ(c.element->qualifiedName(), c.qualifiedName);
        EXPECT_EQ(c.element->typeId(), computeHash(c.qualifiedName));
    }
}

TEST(FwSchemaTest, KindsWithoutReaderYieldNullAndConsumeNothingMore)
{
    const int kinds[] = {IST_TYPEEX, IST_ROLE, 12, -1};
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        StreamTask t;
        IVariant(kind).serialize(t.stream);
        IVariant("after").serialize(t.stream);
        // Null alone would not tell how far the stream moved. Finding "after" as the next value
        // shows that the kind code was taken and nothing behind it.
        EXPECT_EQ(FwSchema::deserializeSchema(&t.task), nullptr);
        EXPECT_EQ(nextText(t), "after");
    }
}

TEST(FwSchemaTest, WholeElementRecordRoundTripsEveryKind)
{
    SchemaFixture s;
    // Live elements read back against the same tree; local copies carry
    // their own reference copies.
    std::unique_ptr<FwSchema> localClass(s.image->cloneLocal());
    std::unique_ptr<FwSchema> localField(s.height->cloneLocal());
    std::unique_ptr<FwSchema> localAssociation(s.review->cloneLocal());
    std::unique_ptr<FwSchema> localGeneralization(s.imageGen->cloneLocal());
    std::unique_ptr<FwSchema> localPackage(s.images->cloneLocal());
    // A live generalization is left out: reading it back would give its sub
    // type a second link, which the reader refuses (see the package tests).
    const FwSchema *elements[] = {s.asset, s.folderAsset, s.height,
                                  localClass.get(), localField.get(), localAssociation.get(),
                                  localGeneralization.get(), localPackage.get()};
    for (const FwSchema *e : elements) {
        SCOPED_TRACE(elementText(e));
        // The task gets the fixture's tree as root package because the record of a live element
        // names related elements by id, and the reader looks for them there.
        StreamTask t(s.ctx.get(), s.root);
        e->serializeSchema(&t.task);
        IVariant("after").serialize(t.stream);
        std::unique_ptr<FwSchema> back(FwSchema::deserializeSchema(&t.task));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nextText(t), "after");
        EXPECT_EQ(back->serviceCtx(), s.ctx.get());
        EXPECT_EQ(elementText(back.get()), elementText(e));
        // The task's root package is kept by every element reader, also by
        // the reader of a local-copy package.
        EXPECT_EQ(t.task.p()->rootPackage(), s.root);
    }
}

TEST(FwSchemaTest, ReaderRefusesARecordOfAnotherKind)
{
    SchemaFixture s;
    std::unique_ptr<FwSchema> localClass(s.image->cloneLocal());
    std::unique_ptr<FwSchema> localField(s.height->cloneLocal());
    std::unique_ptr<FwSchema> localAssociation(s.review->cloneLocal());
    std::unique_ptr<FwSchema> localGeneralization(s.imageGen->cloneLocal());
    std::unique_ptr<FwSchema> localPackage(s.images->cloneLocal());
    // The record of one kind behind the kind code of another: the reader of
    // the code must not hand out an element that claims the record's kind.
    struct Case {
        const FwSchema *element;
        int readAs;
        const char *message;
    };
    // The messages quote the kind inside the record, which follows the id, not the code in front.
    // With localPackage read as IST_CLASS, the class reader starts, finds kind 0 and refuses. The
    // last two readers report the kind they found without an expected one.
    const Case cases[] = {
        {localPackage.get(), IST_CLASS, "Class record carries element kind 0 where kind 2 was expected"},
        {localPackage.get(), IST_GENERALIZATION,
         "Generalization record carries element kind 0 where kind 5 was expected"},
        {localClass.get(), IST_PACKAGE, "Package record carries element kind 2 where kind 0 was expected"},
        {localClass.get(), IST_ASSOCIATION, "Association record carries element kind 2 where kind 4 was expected"},
        {localField.get(), IST_PACKAGE, "Package record carries element kind 3 where kind 0 was expected"},
        {localAssociation.get(), IST_CLASS, "Class record carries element kind 4 where kind 2 was expected"},
        {localGeneralization.get(), IST_FIELD, "Field record carries element kind 5 where kind 3 was expected"},
        {localPackage.get(), IST_SCHEDTASK, "Scheduled task record carries element kind 0"},
        {localGeneralization.get(), IST_GROUPUSER, "Group-user link record carries element kind 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(elementText(c.element) + " read as " + std::to_string(c.readAs));
        StreamTask w(s.ctx.get(), s.root);
        c.element->serializeSchema(&w.task);
        // The bytes are copied out so that the code can be changed before they go into the stream
        // of a second task.
        const auto &buffer = w.stream->buffer();
        std::string bytes(reinterpret_cast<const char *>(buffer->data()), buffer->size());
        // The record opens with the kind code: value kind 2 (int32), then its
        // four bytes, the low one first.
        ASSERT_EQ(bytes[0], 2);
        // Changing the low byte is enough because the codes written here are small and their upper
        // three bytes are zero. It works for a readAs that fits into one byte.
        bytes[1] = static_cast<char>(c.readAs);
        StreamTask t(s.ctx.get(), s.root);
        t.stream->write(bytes.data(), bytes.size());
        // The delete frees the element should the reader return one after all; for null it does
        // nothing.
        const IException e = vktest::thrown([&] { delete FwSchema::deserializeSchema(&t.task); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(FwSchemaTest, LocalCopyFieldRecordGoldenBytes)
{
    FwClass owner(nullptr, 5, "C", false, "", false, nullptr, false);
    // Type ids are set by hand, so the expected bytes do not depend on a hash. 258 is 0102 in hex
    // and shows the byte order: it appears as 02 01, low byte first.
    owner.setTypeId(16);
    FwField field(nullptr, 7, "w", IV_INT, 4, true, &owner, true);
    field.setTypeId(258);
    StreamTask t;
    field.serializeSchema(&t.task);
    // A value opens with one byte for its value kind, so the C++ type passed to the writer is part
    // of the format: the field's type goes out as a short under 01, the size as a uint64 under 13.
    // Writing the same number with another type would break this comparison.
    const std::string expected =
        "0203000000"         // kind code 3
        "0207000000"         // id 7
        "0203000000"         // kind 3
        "0601"               // local copy
        "090100000077"       // name "w"
        "030201000000000000" // type id 258
        "010200"             // value kind 2 as a short
        "130400000000000000" // size 4 as uint64
        "0600"               // static
        "0600"               // array
        "0601"               // history
        "0205000000"         // owner id 5
        "031000000000000000" // owner type id 16
        "0202000000";        // owner kind 2
    EXPECT_EQ(t.hex(), expected);
}

TEST(FwFieldTest, RecordCarriesTheOwnerOnlyForLocalCopies)
{
    SchemaFixture s;
    StreamTask t(s.ctx.get(), s.root);
    s.height->serialize(&t.task);
    // serialize leaves out the kind code that serializeSchema puts in front, so the values begin
    // with the id 33. The record of a live field ends after the history flag.
    EXPECT_EQ(remainingValues(t),
              "33|3|false|height|" + std::to_string(s.height->typeId()) + "|2|4|false|false|true|");

    std::unique_ptr<FwField> local(s.height->cloneLocal());
    local->setTypeId(77);
    StreamTask u(s.ctx.get(), s.root);
    local->serialize(&u.task);
    EXPECT_EQ(remainingValues(u),
              "33|3|true|height|77|2|4|false|false|true|21|" + std::to_string(s.image->typeId()) + "|2|");

    // remainingValues has read the stream to its end, so it is rewound before the same record is
    // read as a field.
    u.stream->setReadPosition(0);
    std::unique_ptr<FwField> back(FwField::deserialize(&u.task));
    // The record holds id, type id and kind of the owner but neither its name nor its fields, so
    // the owner that is read back has an empty name and no fields.
    ASSERT_NE(back->ownerType(), nullptr);
    EXPECT_EQ(back->ownerType()->name(), "");
    EXPECT_EQ(back->ownerType()->fieldCount(), 0);
    EXPECT_EQ(elementText(back.get()), elementText(local.get()));
    // The live owner does not list the copies.
    EXPECT_EQ(s.image->fieldCount(), 2);
}

TEST(FwFieldTest, FieldWithoutOwnerIsNamedAlone)
{
    FwField field(nullptr, -1, "ID", IV_INT64, 8, false, nullptr, false);
    // prepare() has to cope with a null owner: there is no prefix, and the bare name becomes the
    // qualified name.
    field.prepare();
    EXPECT_EQ(field.qualifiedName(), "ID");
    EXPECT_EQ(field.ownerTypeEx(), nullptr);
}
