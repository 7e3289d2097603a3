/*
 * Checks how an association between two schema elements behaves when it is built, relinked, copied
 * and written to a stream. Apart from the multiplicity test, the tests start from a SchemaFixture,
 * a ready tree of packages, classes and associations. End 0 carries the most weight: it may be a
 * class or another association, and following it until a class turns up gives the owning package.
 * cloneLocal() makes a bare copy and clone() one with fields, and both point at reference copies
 * rather than at the fixture's classes. Records are read back through a task whose root package
 * resolves the ids of the ends.
 */
#include "tessary/schema/fwassociation.h"

#include "support/schemafixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace schemafixture;

TEST(FwMultiplicityTest, DefaultIsZeroToUnboundedAndItsRecord)
{
    const FwMultiplicity m;
    EXPECT_EQ(m.minAssoc(), 0u);
    EXPECT_EQ(m.maxAssoc(), 4294967295u);
    StreamTask t;
    m.serialize(&t.task);
    FwMultiplicity(2, 7).serialize(&t.task);
    // A multiplicity is written as two values, minimum then maximum. Each value is the tag byte 11
    // and four bytes, lowest byte first, so 2 becomes 1102000000 and the unbounded maximum becomes
    // 11ffffffff.
    EXPECT_EQ(t.hex(), "1100000000" "11ffffffff" "1102000000" "1107000000");
    EXPECT_EQ(FwMultiplicity::deserialize(&t.task), m);
    EXPECT_EQ(FwMultiplicity::deserialize(&t.task), FwMultiplicity(2, 7));
}

TEST(FwAssociationTest, RecursiveWhenTheEndsAreRelated)
{
    SchemaFixture s;
    // Image is a sub class of Asset. The pair is built in both directions because the answer must
    // not depend on whether the base class sits at end 0 or end 1.
    FwAssociation assetToImage(s.ctx.get(), 80, "AI", false, s.asset, "a", FwMultiplicity(), false,
                               s.image, "i", FwMultiplicity(), false, false, false);
    FwAssociation imageToAsset(s.ctx.get(), 81, "IA", false, s.image, "i", FwMultiplicity(), false,
                               s.asset, "a", FwMultiplicity(), false, false, false);
    struct Case {
        const FwAssociation *association;
        bool recursive;
    };
    const Case cases[] = {
        {s.folderParent, true}, {&assetToImage, true}, {&imageToAsset, true},
        {s.folderAsset, false}, {s.review, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.association->name());
        EXPECT_EQ(c.association->isRecursive(), c.recursive);
    }
    // The two ends of a recursive association take neighbouring positions, end 0 first.
    EXPECT_EQ(s.folderParent->position(0) + 1, s.folderParent->position(1));
    EXPECT_EQ(s.folderParent->positionAll(0) + 1, s.folderParent->positionAll(1));
}

TEST(FwAssociationTest, EndsClassesAndPackages)
{
    SchemaFixture s;
    EXPECT_EQ(s.review->typeEx(0), static_cast<ITypeEx *>(s.folderAsset));
    // Review hangs on the association FolderAsset, so for end 0 clazz() answers with the built-in
    // IAssocObject, while typeEx() still gives the association itself.
    EXPECT_EQ(s.review->clazz(0), static_cast<IClass *>(s.iAssocObject));
    EXPECT_EQ(s.review->clazz(1), static_cast<IClass *>(s.image));
    EXPECT_EQ(s.folderAsset->clazz(0), static_cast<IClass *>(s.folder));
    // The package is found through end 0: Review leads to FolderAsset, that leads to Folder, and
    // Folder is in Media. End 1 has no say, as Image lives in Media::Images.
    EXPECT_EQ(s.review->ownerPackage(), static_cast<IPackage *>(s.media));
    EXPECT_FALSE(s.review->isStatic(0));
    EXPECT_FALSE(s.review->isStatic(1));

    auto *top = new FwClass(s.ctx.get(), 82, "Top", false, "", false, s.root, false);
    auto *inRoot = new FwAssociation(s.ctx.get(), 83, "TopImage", false, top, "t", FwMultiplicity(),
                                     false, s.image, "i", FwMultiplicity(), false, false, false);
    // Qualified names are worked out by prepare(), so it runs after the new elements are linked in
    // and before they are compared.
    s.root->prepare();
    EXPECT_EQ(inRoot->qualifiedName(), "TopImage");
    // An element directly below the root gets the Java prefix "def.", but its path has no such
    // prefix.
    EXPECT_EQ(inRoot->javaQualifiedName(), "def.TopImage");
    EXPECT_EQ(inRoot->path(), "TopImage/");
    EXPECT_EQ(s.review->javaQualifiedName(), "Media.Review");
    EXPECT_EQ(s.review->path(), "Media/Review/");

    // An association without end-0 class has no package.
    FwAssociation loose(s.ctx.get(), 84, "Loose", false, nullptr, "", FwMultiplicity(), false, nullptr,
                        "", FwMultiplicity(), false, false, false);
    // A null end 0 differs from an end 0 that is an association: clazz(0) stays null and no
    // built-in class takes its place.
    EXPECT_EQ(loose.ownerPackage(), nullptr);
    EXPECT_EQ(loose.clazz(0), nullptr);
}

TEST(FwAssociationTest, EndZeroCycleEndsTheWalks)
{
    SchemaFixture s;
    // The cycle needs two steps. X starts with a null end 0 because Y does not exist yet, and is
    // pointed at Y once Y hangs on X.
    auto *x = new FwAssociation(s.ctx.get(), 85, "X", false, nullptr, "x0", FwMultiplicity(), false,
                                s.folder, "x1", FwMultiplicity(), false, false, false);
    auto *y = new FwAssociation(s.ctx.get(), 86, "Y", false, x, "y0", FwMultiplicity(), false,
                                s.folder, "y1", FwMultiplicity(), false, false, false);
    x->setTypeEx(0, y);
    EXPECT_EQ(x->ownerPackage(), nullptr);
    EXPECT_EQ(y->ownerPackage(), nullptr);
    s.root->prepare();
    // Neither X nor Y leads to a package, so X is prepared directly and its qualified name is the
    // bare name.
    x->prepare();
    EXPECT_EQ(x->qualifiedName(), "X");
    EXPECT_EQ(s.root->findAssociationById(86), static_cast<IAssociation *>(y));
    // An id that matches nothing forces the search through all it can reach, so this call would
    // hang if the cycle were followed for ever.
    EXPECT_EQ(s.root->findTypeExById(999), nullptr);

    StreamTask t(s.ctx.get(), s.root);
    // The bytes are not examined; the point is that writing returns at all.
    s.root->serialize(&t.task);
    // The copy holds what hangs off a class through end 0; the cycle does not.
    std::unique_ptr<FwPackage> copy(s.root->clone());
    EXPECT_NE(copy->findAssociationById(50), nullptr);
    EXPECT_EQ(copy->findAssociationById(85), nullptr);
}

TEST(FwAssociationTest, SettersStoreAndRelink)
{
    SchemaFixture s;
    s.folderAsset->setRole(1, "items");
    s.folderAsset->setMultiplicity(0, FwMultiplicity(1, 1));
    s.folderAsset->setOnDeleteCascade(0, true);
    s.folderAsset->setWithHistory(true);
    EXPECT_EQ(s.folderAsset->role(1), "items");
    EXPECT_EQ(s.folderAsset->multiplicity(0), FwMultiplicity(1, 1));
    EXPECT_TRUE(s.folderAsset->onDeleteCascade(0));
    EXPECT_TRUE(s.folderAsset->withHistory());

    // Moving end 1 from Asset to Video must update both sides. Image loses the association it
    // inherited from Asset and keeps just Review, while Video now lists FolderAsset as its own.
    s.folderAsset->setTypeEx(1, s.video);
    EXPECT_EQ(s.asset->associationCount(), 0);
    EXPECT_EQ(s.image->associationAllAbsoluteCount(), 1);
    EXPECT_EQ(s.video->associationAllAbsoluteCount(), 1);
    EXPECT_EQ(s.video->association(0), static_cast<IAssociation *>(s.folderAsset));
}

TEST(FwAssociationTest, CloneLocalAndClone)
{
    SchemaFixture s;
    // Set on the original only to show further down that the field of the clone does not take over
    // the array flag.
    s.sortKey->setIsArray(true);
    std::unique_ptr<FwAssociation> local(s.folderAsset->cloneLocal());
    EXPECT_TRUE(local->localCopy());
    EXPECT_EQ(local->fieldCount(), 0);
    EXPECT_EQ(local->typeId(), 0);
    // The ends are different objects that write the same reference record as the originals. The
    // count of 2 on Folder shows that the local copy did not register itself with the live class.
    EXPECT_NE(local->typeEx(0), static_cast<ITypeEx *>(s.folder));
    EXPECT_EQ(refRecordText(local->typeEx(0)), refRecordText(s.folder));
    EXPECT_EQ(refRecordText(local->typeEx(1)), refRecordText(s.asset));
    EXPECT_EQ(s.folder->associationCount(), 2);

    std::unique_ptr<FwAssociation> reviewLocal(s.review->cloneLocal());
    // A reference copy of an association keeps its kind and its roles, so it can still be told
    // from a class.
    EXPECT_EQ(reviewLocal->typeEx(0)->fwType(), IST_ASSOCIATION);
    EXPECT_EQ(dynamic_cast<FwAssociation *>(reviewLocal->typeEx(0))->role(1), "assets");

    FwAssociation *copy = s.folderAsset->clone();
    EXPECT_FALSE(copy->localCopy());
    ASSERT_EQ(copy->fieldCount(), 1);
    auto *field = dynamic_cast<FwField *>(copy->field(0));
    EXPECT_EQ(field->id(), 35);
    EXPECT_EQ(field->name(), "sortKey");
    EXPECT_EQ(field->type(), IV_INT);
    EXPECT_EQ(field->typeSize(), 4u);
    EXPECT_FALSE(field->withHistory());
    EXPECT_FALSE(field->isArray());
    EXPECT_FALSE(field->isStatic());
    EXPECT_EQ(field->ownerTypeEx(), static_cast<ITypeEx *>(copy));
    // Unlike the live classes, the reference copies at the ends of a clone are linked to it: end0
    // lists the clone as its first association.
    auto *end0 = dynamic_cast<FwClass *>(copy->typeEx(0));
    auto *end1 = dynamic_cast<FwClass *>(copy->typeEx(1));
    ASSERT_NE(end0, nullptr);
    ASSERT_NE(end1, nullptr);
    EXPECT_TRUE(end0->localCopy());
    EXPECT_EQ(end0->id(), 23);
    EXPECT_EQ(end1->id(), 20);
    EXPECT_EQ(end0->association(0), static_cast<IAssociation *>(copy));
    EXPECT_EQ(s.folder->associationCount(), 2);
    // After this line copy and field dangle. end1 only drops the association from its list and has
    // to be deleted separately.
    delete end0; // takes the association along
    EXPECT_EQ(end1->associationCount(), 0);
    delete end1;
}

TEST(FwAssociationTest, LocalCopyRecordReadsBackReferenceCopies)
{
    SchemaFixture s;
    std::unique_ptr<FwAssociation> local(s.review->cloneLocal());
    // cloneLocal() leaves the type id at 0, so it is set by hand to give the record a real value
    // to carry.
    local->setTypeId(s.review->typeId());
    StreamTask t(s.ctx.get(), s.root);
    local->serialize(&t.task);
    std::unique_ptr<FwAssociation> back(FwAssociation::deserialize(&t.task));
    EXPECT_EQ(elementText(back.get()), elementText(local.get()));
    // The record of a reference carries the kind but not the name, so the name comes back empty.
    EXPECT_EQ(back->typeEx(0)->name(), "");
    EXPECT_EQ(back->typeEx(0)->fwType(), IST_ASSOCIATION);
    EXPECT_EQ(back->typeEx(1)->fwType(), IST_CLASS);
    EXPECT_EQ(back->typeEx(0)->associationCount(), 0);
    EXPECT_EQ(back->typeEx(1)->associationCount(), 0);
}

TEST(FwAssociationTest, RecordWithUnknownEndsLeavesThemEmpty)
{
    SchemaFixture s;
    StreamTask t(s.ctx.get(), s.root);
    s.review->serialize(&t.task);
    FwPackage other(s.ctx.get(), -1, "/", nullptr, false);
    // The new root is an empty package, so the ids of FolderAsset and Image cannot be resolved.
    // Both ends become null without an error, and the fields, roles, multiplicities and flags are
    // still read.
    t.task.p()->setRootPackage(&other);
    std::unique_ptr<FwAssociation> back(FwAssociation::deserialize(&t.task));
    EXPECT_EQ(back->typeEx(0), nullptr);
    EXPECT_EQ(back->typeEx(1), nullptr);
    EXPECT_EQ(back->fieldCount(), 1);
    EXPECT_EQ(back->role(0), "placement");
    EXPECT_EQ(back->multiplicity(1), FwMultiplicity(1, 1));
    EXPECT_TRUE(back->withHistory());
}
