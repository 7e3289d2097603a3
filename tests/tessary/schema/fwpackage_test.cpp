/*
 * Checks the package tree: its lists, searches, copies and stream records. Each package lists its
 * direct sub packages and also all packages below it, so adding, moving or deleting one has to
 * update every ancestor. Searches start at a package and cover just its own sub tree, reaching
 * associations and their fields as well as classes. A full record is a frame (id, kind, local
 * flag, name, type id) followed by counted parts. While it is read, the task's root package gives
 * way to the tree being built; a failed read must put the old root back and free what was made.
 */
#include "tessary/schema/fwpackage.h"

#include "support/schemafixture.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwclass.h"

#include "cmhash.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace schemafixture;

namespace {

// Reaches the protected list maintenance of a package.
struct PackageAccess : FwPackage {
    using FwPackage::addSubPackage;
    using FwPackage::removeSubPackage;
    // A member named through a using declaration still belongs to FwPackage, so the pointer to it
    // can be applied to any package, not just to a PackageAccess. The call needs no cast.
    static void add(FwPackage *p, FwPackage *sub) { (p->*(&PackageAccess::addSubPackage))(sub); }
    static void remove(FwPackage *p, FwPackage *sub)
    {
        (p->*(&PackageAccess::removeSubPackage))(sub);
    }
};

// Each name is followed by a space, including the last, so expected strings end with one.
std::string names(const std::vector<IPackage *> &packages)
{
    std::string out;
    for (const IPackage *p : packages)
        out += p->name() + " ";
    return out;
}

// Shows the order of the flat list, which holds the packages at all depths but not the package
// itself.
std::string allSubPackages(const FwPackage *p)
{
    std::string out;
    for (int i = 0; i < p->subPackageAllCount(); ++i)
        out += p->subPackageAll(i)->name() + " ";
    return out;
}

struct SmallTree {
    // Members are initialised in the order they are declared, so each parent must come before its
    // children. The container lives inside the struct, while the others are on the heap and go
    // with their parent.
    FwPackage container{nullptr, -1, "/", nullptr, false};
    FwPackage *a = new FwPackage(nullptr, 1, "A", &container, false);
    FwPackage *b = new FwPackage(nullptr, 2, "B", &container, false);
    FwPackage *a1 = new FwPackage(nullptr, 3, "A1", a, false);
};

} // namespace

TEST(FwPackageTest, TreeListsAndPositions)
{
    SmallTree t;
    // One entry is put in beforehand to show that collecting appends and does not remove
    // duplicates.
    std::vector<IPackage *> collected{t.b};
    t.container.collectPackages(collected);
    // After the old B come the container itself, then A and B, then A1: level by level. The flat
    // list below goes depth first instead and leaves out the container.
    EXPECT_EQ(names(collected), "B / A B A1 ");
    EXPECT_EQ(allSubPackages(&t.container), "A A1 B ");
    // The position counts in the given ancestor's flat list "A A1 B". For a package that is no
    // ancestor, or for null, it is -1.
    EXPECT_EQ(t.a1->positionAll(&t.container), 1);
    EXPECT_EQ(t.a1->positionAll(t.b), -1);
    EXPECT_EQ(t.a1->positionAll(nullptr), -1);
    EXPECT_EQ(t.container.position(), -1);
    EXPECT_EQ(t.b->position(), 1);
    EXPECT_EQ(t.a1->rootPackage(), &t.container);
    EXPECT_EQ(t.container.rootPackage(), &t.container);
    EXPECT_TRUE(t.container.isContainer());
    EXPECT_FALSE(t.a->isContainer());

    // Adding a child that is already listed changes nothing.
    PackageAccess::add(t.a, t.a1);
    EXPECT_EQ(t.a->subPackageCount(), 1);
    EXPECT_EQ(allSubPackages(&t.container), "A A1 B ");
    // A1 is not below B, so removing it there must leave the lists of its real ancestors alone.
    PackageAccess::remove(t.b, t.a1);
    EXPECT_EQ(allSubPackages(&t.container), "A A1 B ");

    EXPECT_THROW(t.container.clazz(0), std::out_of_range);
    EXPECT_THROW(t.container.subPackage(-1), std::out_of_range);
    EXPECT_THROW(t.container.subPackage(2), std::out_of_range);
    // There are three packages below the container, so index 3 is the first one past the end.
    EXPECT_THROW(t.container.subPackageAll(3), std::out_of_range);
}

TEST(FwPackageTest, MovingAndDeletingUpdatesBothLinesOfAncestors)
{
    SmallTree t;
    auto *b1 = new FwPackage(nullptr, 4, "B1", t.b, false);
    // A1 must leave the flat list of A and enter those of B1 and B. The container is an ancestor
    // before and after, so there the package only changes its place.
    t.a1->setParent(b1);
    EXPECT_EQ(allSubPackages(&t.container), "A B B1 A1 ");
    EXPECT_EQ(allSubPackages(t.a), "");
    EXPECT_EQ(allSubPackages(t.b), "B1 A1 ");
    t.container.prepare();
    // The container's name is not part of qualified names. The type id is the hash of the
    // qualified name, so moving a package changes its type id once prepare() has run.
    EXPECT_EQ(t.a1->qualifiedName(), "B::B1::A1");
    EXPECT_EQ(t.a1->typeId(), computeHash("B::B1::A1"));

    // A1 goes along with its parent, and both vanish from the lists higher up.
    delete b1;
    EXPECT_EQ(allSubPackages(&t.container), "A B ");
    EXPECT_EQ(t.b->subPackageCount(), 0);
}

TEST(FwPackageTest, DeletingAPackageTakesItsClassesAlong)
{
    SchemaFixture s;
    // The deletion spreads: Images takes Image with it, Image takes its generalization and the
    // association Review, and Review disappears from FolderAsset, on which it hung.
    delete s.images;
    EXPECT_EQ(allSubPackages(s.root), "Media ");
    EXPECT_EQ(s.media->subPackageCount(), 0);
    EXPECT_EQ(s.root->findClassById(21), nullptr);
    EXPECT_EQ(s.root->findAssociationById(51), nullptr); // Review ended at Image
    EXPECT_EQ(s.asset->specializationCount(), 1);
    EXPECT_EQ(s.folderAsset->associationCount(), 0);
}

TEST(FwPackageTest, FindersWalkTheWholeTree)
{
    SchemaFixture s;
    struct Case {
        const char *name;
        // Pointers are compared as plain addresses. An object with several bases has a different
        // address for each, so the expected value has to be cast to the very interface that the
        // finder returns.
        const void *found;
        const void *expected;
    };
    // The cases cover each kind of element both directly on a class and on associations, including
    // Review, which hangs on another association. A class search never yields an association or
    // the other way round. A qualified name must be complete: "Image" alone is not found. The
    // starting package can be its own result, as with id -1.
    const Case cases[] = {
        {"type by id: class", s.root->findTypeExById(21), static_cast<ITypeEx *>(s.image)},
        {"type by id: association on association", s.root->findTypeExById(51),
         static_cast<ITypeEx *>(s.review)},
        {"type by type id", s.root->findTypeExByTypeId(s.folderParent->typeId()),
         static_cast<ITypeEx *>(s.folderParent)},
        {"type by ref", s.root->findTypeExByRef(s.review), static_cast<ITypeEx *>(s.review)},
        {"class by id", s.root->findClassById(23), static_cast<IClass *>(s.folder)},
        {"class by id is not an association", s.root->findClassById(50), nullptr},
        {"class by type id", s.root->findClassByTypeId(s.video->typeId()), static_cast<IClass *>(s.video)},
        {"class by qualified name", s.root->findClassByQualifiedName("Media::Images::Image"),
         static_cast<IClass *>(s.image)},
        {"class by bare name of a nested class", s.root->findClassByQualifiedName("Image"), nullptr},
        {"association by id", s.root->findAssociationById(52), static_cast<IAssociation *>(s.folderParent)},
        {"association by id is not a class", s.root->findAssociationById(21), nullptr},
        {"association by type id", s.root->findAssociationByTypeId(s.review->typeId()),
         static_cast<IAssociation *>(s.review)},
        {"association by qualified name", s.root->findAssociationByQualifiedName("Media::Review"),
         static_cast<IAssociation *>(s.review)},
        {"generalization of a class", s.root->findGeneralizationById(41),
         static_cast<IGeneralization *>(s.imageGen)},
        {"generalization of an association", s.root->findGeneralizationById(45),
         static_cast<IGeneralization *>(s.reviewGen)},
        {"built-in generalization", s.root->findGeneralizationById(-3),
         s.iClassObject->specialization(0)},
        {"field of a class", s.root->findFieldById(33), static_cast<IField *>(s.height)},
        {"field of an association", s.root->findFieldById(35), static_cast<IField *>(s.sortKey)},
        {"field of an association on an association", s.root->findFieldById(36),
         static_cast<IField *>(s.note)},
        {"field by type id", s.root->findFieldByTypeId(s.note->typeId()), static_cast<IField *>(s.note)},
        {"built-in field", s.root->findFieldById(-4), s.iObject->field(2)},
        {"package by id", s.root->findPackageById(11), s.images},
        {"package by type id", s.root->findPackageByTypeId(s.media->typeId()), s.media},
        {"container by id", s.root->findPackageById(-1), s.root},
        {"sub tree only", s.images->findClassById(20), nullptr},
        {"sub tree only: package", s.images->findPackageById(10), nullptr},
        {"missing id", s.root->findTypeExById(12345), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, c.expected);
    }

    // The second fixture has the same ids and names, so a null result shows that the search by
    // reference goes by the object and not by its values.
    SchemaFixture other;
    EXPECT_EQ(s.root->findTypeExByRef(other.review), nullptr);
    EXPECT_EQ(s.root->findTypeExByRef(nullptr), nullptr);
}

TEST(FwPackageTest, SameIdInTwoSubPackagesFindsTheLaterOne)
{
    // Duplicate ids are not refused when a tree is built, so the result of a search depends on the
    // order of the sub packages. Here the class in Second wins over the one in First.
    FwPackage container(nullptr, -1, "/", nullptr, false);
    auto *first = new FwPackage(nullptr, 1, "First", &container, false);
    auto *second = new FwPackage(nullptr, 2, "Second", &container, false);
    new FwClass(nullptr, 7, "C", false, "", false, first, false);
    auto *later = new FwClass(nullptr, 7, "C", false, "", false, second, false);
    EXPECT_EQ(container.findClassById(7), static_cast<IClass *>(later));
}

TEST(FwPackageTest, LocalCopyLeavesTheRealParentAlone)
{
    SchemaFixture s;
    std::unique_ptr<FwPackage> local(s.images->cloneLocal());
    // The copy is not entered in the real parent or in the flat list of the root.
    EXPECT_EQ(s.media->subPackageCount(), 1);
    EXPECT_EQ(allSubPackages(s.root), "Media Images ");
    // The copy gets its own parent object with the id, name and type id of Media. That object
    // lists the copy as its one sub package and has no classes.
    FwPackage *parent = local->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(parent, s.media);
    EXPECT_EQ(elementText(parent), "kind=0 id=10 local=0 name=Media typeId=" +
                                       std::to_string(s.media->typeId()) + " classes=0 subs=1");
    EXPECT_EQ(local->typeId(), 0);
    EXPECT_EQ(local->classCount(), 0);

    // Its record: frame, parent id and type id, and four empty counts. The
    // reader keeps the task's root package.
    StreamTask t(s.ctx.get(), s.root);
    local->serializeSchema(&t.task);
    // The first 0 is the kind, which serializeSchema() puts in front so that deserializeSchema()
    // knows what to build. The frame with id 11 follows, then parent id 10 with its type id and
    // the four counts.
    EXPECT_EQ(remainingValues(t), "0|11|0|true|Images|0|10|" + std::to_string(s.media->typeId()) +
                                      "|0|0|0|0|");
    // Listing the values has used up the stream, so it is rewound before the record is read.
    t.stream->setReadPosition(0);
    std::unique_ptr<FwSchema> back(FwSchema::deserializeSchema(&t.task));
    EXPECT_EQ(elementText(back.get()), elementText(local.get()));
    EXPECT_EQ(t.task.p()->rootPackage(), s.root);
}

TEST(FwPackageTest, CloneIsADeepCopyWithTheSameValues)
{
    SchemaFixture s;
    std::unique_ptr<FwPackage> copy(s.root->clone());
    // Equal dumps show equal values; the pointer checks that follow show that no object is shared.
    EXPECT_EQ(dumpSchema(copy.get()), dumpSchema(s.root));
    auto *folderAsset = dynamic_cast<FwAssociation *>(copy->findAssociationById(50));
    ASSERT_NE(folderAsset, nullptr);
    EXPECT_NE(folderAsset, s.folderAsset);
    // The ends of a copied association must be the classes within the copy. Ends left on the old
    // tree would dangle once that tree is gone.
    EXPECT_EQ(folderAsset->typeEx(0), copy->findTypeExById(23));
    EXPECT_EQ(folderAsset->typeEx(1), copy->findTypeExById(20));
    EXPECT_EQ(copy->findTypeExByRef(s.folder), nullptr);
    auto *review = dynamic_cast<FwAssociation *>(copy->findAssociationById(51));
    ASSERT_NE(review, nullptr);
    // Review hangs on another association, so its end 0 has to lead to the copied FolderAsset.
    EXPECT_EQ(review->typeEx(0), static_cast<ITypeEx *>(folderAsset));
}

TEST(FwPackageTest, WholeSchemaRecordRoundTrip)
{
    SchemaFixture s;
    // An association on an association whose end-1 class is written before
    // the classes of the association it hangs on.
    auto *early = new FwClass(s.ctx.get(), 26, "Early", false, "", false, s.root, false);
    auto *tag = new FwAssociation(s.ctx.get(), 53, "Tag", true, s.folderAsset, "tagged",
                                  FwMultiplicity(0, 3), true, early, "tag", FwMultiplicity(2, 2),
                                  false, true, false);
    new FwGeneralization(s.ctx.get(), 49, "IAssocObject<-Tag", s.iAssocObject, tag, false);
    new FwField(s.ctx.get(), 39, "label", IV_STRING, 30, true, tag, false);
    s.height->setIsArray(true);
    // Names and type ids of the added elements must be settled before they are written.
    s.root->prepare();

    // No root is given: a full package record brings its own tree, in which the references are
    // resolved.
    StreamTask t(s.ctx.get(), nullptr);
    s.root->serialize(&t.task);
    std::unique_ptr<FwPackage> back(FwPackage::deserialize(&t.task));
    // Nothing may be left over; stray bytes would shift whatever follows in the same stream.
    EXPECT_EQ(t.stream->available(), 0u);
    // After a successful read the new tree stays in the task as its root.
    EXPECT_EQ(t.task.p()->rootPackage(), back.get());
    EXPECT_EQ(back->qualifiedName(), "");
    // Both trees have to be in the prepared state for the dumps to be comparable.
    back->prepare();
    EXPECT_EQ(dumpSchema(back.get()), dumpSchema(s.root));
    EXPECT_NE(back->findAssociationById(53), nullptr);
}

TEST(FwPackageTest, LocalCopyFlagBelowTheTopIsRefused)
{
    struct Case {
        const char *name;
        const char *message;
    };
    // Each message names the kind and the element. A field is checked while its type is read,
    // hence "type record" instead of "schema record".
    const Case cases[] = {
        {"package", "Local copy not allowed inside a schema record: package Images"},
        {"class", "Local copy not allowed inside a schema record: class Video"},
        {"association", "Local copy not allowed inside a schema record: association FolderParent"},
        {"generalization", "Local copy not allowed inside a schema record: generalization Asset<-Video"},
        {"field", "Local copy not allowed inside a type record: field duration"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, because the flag is set on a live element.
        SchemaFixture s;
        // Picks the element by the name of the case; "generalization" is whatever remains at the
        // end of the chain.
        FwSchema *flagged = std::string(c.name) == "package"       ? static_cast<FwSchema *>(s.images)
                            : std::string(c.name) == "class"       ? static_cast<FwSchema *>(s.video)
                            : std::string(c.name) == "association" ? static_cast<FwSchema *>(s.folderParent)
                            : std::string(c.name) == "field"       ? static_cast<FwSchema *>(s.duration)
                                                                   : static_cast<FwSchema *>(s.videoGen);
        StreamTask t(s.ctx.get(), nullptr);
        flagged->setLocalCopy(true);
        // The writer of a local-copy class or generalization does not touch
        // its (live) references; only the flag goes out.
        s.root->serialize(&t.task);
        // The flag is needed just for writing. It is put back at once so that the tree is taken
        // down as an ordinary one.
        flagged->setLocalCopy(false);
        // Gives the task a known root, so that the check after the failure can tell whether it was
        // restored.
        t.task.p()->setRootPackage(s.media);
        try {
            std::unique_ptr<FwPackage> back(FwPackage::deserialize(&t.task));
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(t.task.p()->rootPackage(), s.media);
    }
}

TEST(FwPackageTest, TruncatedRecordHandsNothingOut)
{
    SchemaFixture s;
    StreamTask full(s.ctx.get(), nullptr);
    s.root->serialize(&full.task);
    const auto &bytes = full.stream->buffer();
    // Cut the record at several places; each read fails with the stream's
    // error and leaves the task as it was.
    for (size_t cut : {size_t(0), size_t(7), bytes->size() / 3, bytes->size() / 2, bytes->size() - 1}) {
        SCOPED_TRACE(cut);
        StreamTask t(s.ctx.get(), s.images);
        t.stream->write(bytes->data(), cut);
        // No pointer is handed out on failure, so there is nothing to delete here.
        EXPECT_THROW(FwPackage::deserialize(&t.task), IException);
        EXPECT_EQ(t.task.p()->rootPackage(), s.images);
    }
}

TEST(FwPackageTest, NegativeCountsAreRefused)
{
    SchemaFixture s;
    StreamTask t(s.ctx.get(), nullptr);
    // Writes a record by hand: id, kind 0 for a package, local flag, name and type id, followed by
    // the class count, which is the first count to be read.
    IVariant(5).serialize(t.stream);
    IVariant(0).serialize(t.stream);
    IVariant(false).serialize(t.stream);
    IVariant("P").serialize(t.stream);
    IVariant(int64_t(0)).serialize(t.stream);
    IVariant(-1).serialize(t.stream);
    try {
        // Deleting the result matters only if the read wrongly succeeds; then the tree is not
        // leaked.
        delete FwPackage::deserialize(&t.task);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "Class count -1 is out of range");
    }
}

namespace {

/// The frame of an element record (id, kind, local flag, name, type id).
void writeFrame(StreamTask &t, int id, ISchemaType kind, const char *name)
{
    // Values must come in exactly this order and with these types, because the reader takes them
    // one after another. The type id is a 64-bit value, hence the explicit cast.
    IVariant(id).serialize(t.stream);
    IVariant(static_cast<int>(kind)).serialize(t.stream);
    IVariant(false).serialize(t.stream);
    IVariant(name).serialize(t.stream);
    IVariant(int64_t(0)).serialize(t.stream);
}

void writePackageFrame(StreamTask &t, int id, const char *name)
{
    writeFrame(t, id, IST_PACKAGE, name);
}

// Reads a package record that is expected to fail and returns the exception, so that the caller
// can check its type and text. An unexpected success is recorded as a failure and yields a default
// exception, which makes the caller's checks fail too.
IException readFails(StreamTask &t)
{
    try {
        delete FwPackage::deserialize(&t.task);
    } catch (const IException &e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return IException();
}

} // namespace

TEST(FwPackageTest, AnnouncedCountsCostNothingBeforeTheirRecordsArrive)
{
    // Counts just below the stream's limit, each followed by the end of the
    // record: the read fails at the first missing record with the stream's
    // short-read error, having made only what the bytes describe.
    const int huge = 250000000;
    struct Case {
        const char *name;
        std::function<void(StreamTask &)> write;
    };
    const Case cases[] = {
        {"sub packages", [&](StreamTask &t) {
             writePackageFrame(t, 5, "P");
             // The class count comes before the sub package count, so a 0 is needed to get to the
             // part under test.
             IVariant(0).serialize(t.stream);
             IVariant(huge).serialize(t.stream);
             writePackageFrame(t, 6, "Q"); // the first sub package, then nothing
             IVariant(0).serialize(t.stream);
             // The nested package announces the same number, so the limit has to hold at each
             // level and not just at the top.
             IVariant(huge).serialize(t.stream);
         }},
        {"classes", [&](StreamTask &t) {
             writePackageFrame(t, 5, "P");
             IVariant(huge).serialize(t.stream);
         }},
        {"fields of a class", [&](StreamTask &t) {
             writePackageFrame(t, 5, "P");
             IVariant(1).serialize(t.stream);
             writeFrame(t, 20, IST_CLASS, "C");
             // One flag stands between the frame of a class and its field count.
             IVariant(false).serialize(t.stream);
             IVariant(huge).serialize(t.stream);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaFixture s;
        StreamTask t(s.ctx.get(), nullptr);
        c.write(t);
        const IException e = readFails(t);
        // A connection error means that the bytes ran out. An internal error would mean that the
        // count itself was refused, as happens with -1.
        EXPECT_EQ(e.type(), IEX_CONNECTION) << e.formatAll();
        EXPECT_EQ(t.task.p()->rootPackage(), nullptr);
    }
}

TEST(FwPackageTest, DeepPackageTreeIsReadAndFreed)
{
    // A chain of 2000 packages, each the only sub package of the one above.
    SchemaFixture s;
    StreamTask t(s.ctx.get(), nullptr);
    const int depth = 2000;
    for (int i = 0; i < depth; ++i) {
        writePackageFrame(t, 100 + i, "P");
        IVariant(0).serialize(t.stream);
        // Each package announces one child, whose record follows immediately, and the last one
        // announces none. Reading therefore nests 2000 levels deep.
        IVariant(i + 1 < depth ? 1 : 0).serialize(t.stream);
    }
    // The counts of associations and generalizations come once for the whole tree, after the last
    // package, so two zeros are enough here.
    IVariant(0).serialize(t.stream);
    IVariant(0).serialize(t.stream);
    std::unique_ptr<FwPackage> read(FwPackage::deserialize(&t.task));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->subPackageAllCount(), depth - 1);
    // The flat list leaves out the top package, so it has 1999 entries. The last one, at index
    // 1998, is the deepest package, with id 2099.
    EXPECT_EQ(read->subPackageAll(depth - 2)->id(), 100 + depth - 1);
}

TEST(FwPackageTest, SecondGeneralizationOfATypeIsRefused)
{
    SchemaFixture s;
    // A generalization record for Folder, which already has one.
    StreamTask t(s.ctx.get(), s.root);
    // After the frame come the id and type id of the parent and then those of the sub.
    writeFrame(t, 47, IST_GENERALIZATION, "Asset<-Folder");
    IVariant(s.asset->id()).serialize(t.stream);
    IVariant(s.asset->typeId()).serialize(t.stream);
    IVariant(s.folder->id()).serialize(t.stream);
    IVariant(s.folder->typeId()).serialize(t.stream);
    // The same bytes preceded by the kind, which is the form deserializeSchema() expects. Both
    // ways of reading must refuse the record alike.
    StreamTask whole(s.ctx.get(), s.root);
    IVariant(static_cast<int>(IST_GENERALIZATION)).serialize(whole.stream);
    whole.stream->write(t.stream->buffer()->data(), t.stream->buffer()->size());

    // The text stops before the position within the source, so the test does not depend on it.
    const std::string expected = "Type Folder already has a generalization (23) "
                                 "[FwGeneralization::deserialize, src/tessary/fwgeneralization:";
    for (StreamTask *task : {&t, &whole}) {
        try {
            // The address tells which of the two records is being read and thus which reader fits.
            if (task == &t)
                delete FwGeneralization::deserialize(&task->task);
            else
                delete FwSchema::deserializeSchema(&task->task);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.format().substr(0, expected.size()), expected);
        }
        // The refused record must leave the existing link intact from both sides.
        EXPECT_EQ(s.folder->generalizationLink(), s.folderGen);
        EXPECT_EQ(s.folderGen->subTypeEx(), s.folder);
    }

    // The same in a package record: two generalizations of one class.
    FwPackage pkg(s.ctx.get(), 60, "Twice", nullptr, false);
    auto *c = new FwClass(s.ctx.get(), 61, "C", false, "", false, &pkg, false);
    auto *first = new FwGeneralization(s.ctx.get(), 62, "Asset<-C", s.asset, c, false);
    StreamTask twice(s.ctx.get(), s.root);
    writePackageFrame(twice, 60, "Twice");
    IVariant(1).serialize(twice.stream);
    c->serialize(&twice.task);
    IVariant(0).serialize(twice.stream); // sub packages
    IVariant(0).serialize(twice.stream); // associations
    IVariant(2).serialize(twice.stream); // generalizations
    first->serialize(&twice.task);
    // Writing the same generalization twice gives the record two links for one sub. The first is
    // accepted, and the second must fail although the class was itself made during this read.
    first->serialize(&twice.task);
    const IException e = readFails(twice);
    EXPECT_EQ(e.type(), IEX_INTERNAL);
    EXPECT_EQ(e.message(), "Type C already has a generalization");
    // The tree under construction is dropped and the task has its former root again.
    EXPECT_EQ(twice.task.p()->rootPackage(), s.root);
}

TEST(FwPackageTest, ANewGeneralizationDetachesTheOneItDisplaces)
{
    // Whatever the order the two links and the type go in, nothing is freed
    // twice or reached after being freed (AddressSanitizer watches).
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        SchemaFixture s;
        auto *c = new FwClass(s.ctx.get(), 61, "C", false, "", false, s.media, false);
        auto *first = new FwGeneralization(s.ctx.get(), 62, "Asset<-C", s.asset, c, false);
        // Starts without a sub, so that the displacement happens in setSub() and not in the
        // constructor.
        auto *second = new FwGeneralization(s.ctx.get(), 63, "IClassObject<-C", s.iClassObject, nullptr, false);
        second->setSub(c);
        EXPECT_EQ(c->generalizationLink(), second);
        // The displaced link loses its sub but keeps its parent. It still belongs to Asset's list,
        // while C knows nothing of it any more.
        EXPECT_EQ(first->subTypeEx(), nullptr);
        EXPECT_EQ(first->parentClass(), s.asset);
        if (order == 0) {
            // Takes the current link along. The displaced one no longer points to C and stays with
            // Asset until the fixture is taken down.
            delete c;
        } else if (order == 1) {
            delete first;
            delete c;
        } else {
            delete second;
            // Deleting the current link leaves C without any; the displaced one does not come
            // back.
            EXPECT_EQ(c->generalizationLink(), nullptr);
        }
    }
}
