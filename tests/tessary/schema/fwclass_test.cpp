/*
 * Checks classes and the generalizations that tie them together: naming, position in a package or
 * parent, moving, searching, copying and destruction. A generalization links a parent to a sub,
 * which may be a class or an association, and inherited fields and positions follow that link as
 * soon as it changes. Searches run down to sub classes or up to base classes by a token of names.
 * Local copies point at reference copies and leave the live lists untouched, while a class read
 * from an ordinary record joins the package it names. Small hierarchies are built by hand where
 * the exact order matters; the others come from SchemaFixture.
 */
#include "tessary/schema/fwclass.h"

#include "support/schemafixture.h"

#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/core/fwqtoken.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace schemafixture;

namespace {

// Builds the token for a qualified name, outermost package first, so {"Media", "Video"} stands for
// Media::Video. An empty list gives an empty token.
FwQToken token(const std::vector<std::string> &names)
{
    FwQToken t;
    for (const std::string &n : names)
        t.addEntry(n);
    return t;
}

// A method that reports its destruction.
class TrackedMethod : public FwMethod {
public:
    // Passing the owner to the base constructor is what enters the method in the class's list, so
    // no further call is needed.
    TrackedMethod(IClass *owner, bool *destroyed)
        : FwMethod(200, "tracked", owner, false, nullptr), m_destroyed(destroyed)
    {
    }
    ~TrackedMethod() override { *m_destroyed = true; }

private:
    // Not owned. The flag must outlive the method, since the destructor writes through it.
    bool *m_destroyed;
};

} // namespace

TEST(FwClassTest, BuiltInClassesByIdOnly)
{
    struct Case {
        int id;
        bool builtIn;
    };
    // The built-in range is -4 to -1. Its neighbours -5 and 0 are listed to fix both borders.
    const Case cases[] = {{-1, true}, {-2, true}, {-3, true}, {-4, true},
                          {-5, false}, {0, false}, {1, false}, {-11, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The name and package are the same for every id, so the id alone can decide the result.
        FwClass clazz(nullptr, c.id, "C", false, "", false, nullptr, false);
        EXPECT_EQ(clazz.isBuiltIn(), c.builtIn);
    }
}

TEST(FwClassTest, JavaNamesAndPaths)
{
    SchemaFixture s;
    auto *a = new FwPackage(s.ctx.get(), 60, "a", s.root, false);
    auto *b = new FwPackage(s.ctx.get(), 61, "b", a, false);
    auto *c = new FwClass(s.ctx.get(), 62, "C", false, "", false, b, false);
    auto *top = new FwClass(s.ctx.get(), 63, "Top", false, "", false, s.root, false);
    // Names are computed here for what hangs below the root. The orphan is made later, has no
    // package and is never prepared.
    s.root->prepare();
    FwClass orphan(s.ctx.get(), 64, "Orphan", false, "", false, nullptr, false);
    struct Case {
        const FwClass *clazz;
        const char *java;
        const char *path;
    };
    // The prefix depends on where the class sits: "itessary." for built-in classes, "def."
    // directly below the root, otherwise the package names joined by dots. For a::b::C that gives
    // a.b.C and the path a/b/C/. A class without package has an empty Java name and the path "/".
    const Case cases[] = {
        {s.iObject, "itessary.IObject", "IObject/"},
        {s.iClassObject, "itessary.IClassObject", "IClassObject/"},
        {top, "def.Top", "Top/"},
        {c, "a.b.C", "a/b/C/"},
        {s.image, "Media.Images.Image", "Media/Images/Image/"},
        {&orphan, "", "/"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.clazz->name());
        EXPECT_EQ(k.clazz->javaQualifiedName(), k.java);
        EXPECT_EQ(k.clazz->path(), k.path);
    }
}

TEST(FwClassTest, PositionsInPackageAndParent)
{
    SchemaFixture s;
    EXPECT_EQ(s.asset->position(), 0);
    EXPECT_EQ(s.folder->position(), 2);
    EXPECT_EQ(s.imageGen->position(), 0);
    EXPECT_EQ(s.videoGen->position(), 1);
    FwClass orphan(nullptr, 1, "O", false, "", false, nullptr, false);
    EXPECT_EQ(orphan.position(), -1);
    // Without a parent there is no list to have a position in, so the answer is -1.
    FwGeneralization loose(nullptr, 2, "G", nullptr, &orphan, false);
    EXPECT_EQ(loose.position(), -1);
    // Cuts the link between the two stack objects before their destructors run, so that neither
    // acts on the other.
    loose.setSub(nullptr);
}

TEST(FwClassTest, SetPackageMovesTheClass)
{
    SchemaFixture s;
    s.video->setPackage(s.images);
    EXPECT_EQ(s.media->classCount(), 2);
    // Folder moves up from 2 to 1 because Video stood before it in Media.
    EXPECT_EQ(s.folder->position(), 1);
    EXPECT_EQ(s.images->clazz(1), static_cast<IClass *>(s.video));
    EXPECT_EQ(s.video->ownerPackage(), static_cast<IPackage *>(s.images));
    // Moving a class does not by itself settle its qualified name; prepare() works it out again
    // from the new package.
    s.root->prepare();
    EXPECT_EQ(s.video->qualifiedName(), "Media::Images::Video");
    s.video->setPackage(nullptr);
    EXPECT_EQ(s.images->classCount(), 1);
    EXPECT_EQ(s.video->position(), -1);
    // With no package left to own it, the class has to be deleted by the test.
    delete s.video;
}

TEST(FwClassTest, CollectSubClassesBreadthFirst)
{
    FwClass a(nullptr, 1, "A", false, "", false, nullptr, false);
    FwClass b(nullptr, 2, "B", false, "", false, nullptr, false);
    FwClass c(nullptr, 3, "C", false, "", false, nullptr, false);
    FwClass d(nullptr, 4, "D", false, "", false, nullptr, false);
    FwAssociation x(nullptr, 5, "X", false, nullptr, "", FwMultiplicity(), false, nullptr, "",
                    FwMultiplicity(), false, false, false);
    new FwGeneralization(nullptr, 6, "A<-B", &a, &b, false);
    new FwGeneralization(nullptr, 7, "B<-C", &b, &c, false);
    new FwGeneralization(nullptr, 8, "A<-X", &a, &x, false);
    new FwGeneralization(nullptr, 9, "A<-D", &a, &d, false);

    // The vector starts with an entry to show that results are appended and that nothing is
    // cleared or checked for duplicates: d stays in front and appears again as a sub class of a.
    std::vector<FwClass *> subs{&d};
    a.collectSubClasses(subs);
    // After the old d come the direct sub classes b and d, then c one level further down. The
    // association x is a sub of a too, but it is not a class and is left out.
    EXPECT_EQ(subs, (std::vector<FwClass *>{&d, &b, &d, &c}));
    std::vector<FwClass *> none{&b};
    c.collectSubClasses(none);
    EXPECT_EQ(none, (std::vector<FwClass *>{&b}));

    // Depth first from the class itself, the last listed sub class first.
    EXPECT_EQ(a.findSubClassByQualifiedName(token({"A"})), &a);
    EXPECT_EQ(a.findSubClassByQualifiedName(token({"C"})), &c);
    // X hangs below A, yet a search for classes does not return an association.
    EXPECT_EQ(a.findSubClassByQualifiedName(token({"X"})), nullptr);
    EXPECT_EQ(b.findSubClassByQualifiedName(token({"D"})), nullptr);
    EXPECT_EQ(a.findSubClassByQualifiedName(FwQToken()), nullptr);

    // Whichever of the two accessors does not fit the kind of the sub returns null.
    EXPECT_EQ(x.generalizationLink()->subClass(), nullptr);
    EXPECT_EQ(x.generalizationLink()->subAssociation(), static_cast<IAssociation *>(&x));
    EXPECT_EQ(b.generalizationLink()->subAssociation(), nullptr);
    EXPECT_EQ(b.generalizationLink()->subClass(), static_cast<IClass *>(&b));
}

TEST(FwClassTest, QualifiedSubClassLookUpOnlyFindsStrictDescendants)
{
    SchemaFixture s;
    struct Case {
        const FwClass *from;
        std::vector<std::string> token;
        const FwClass *expected;
    };
    // Media::Asset asked of Asset itself finds nothing, and neither does a search from Image for
    // its own base class. Folder exists in the same package but is not below Asset.
    const Case cases[] = {
        {s.asset, {"Media", "Images", "Image"}, s.image},
        {s.iObject, {"Media", "Video"}, s.video},
        {s.asset, {"Media", "Asset"}, nullptr},
        {s.image, {"Media", "Asset"}, nullptr},
        {s.asset, {"Media", "Folder"}, nullptr},
        {s.asset, {"Media", "Nothing"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(token(c.token).toString());
        EXPECT_EQ(c.from->findSubClassByQualifiedName(token(c.token)), c.expected);
    }
    // Casting looks the other way, from Image up to its base class, and accepts the bare name. An
    // empty token gives back the starting type.
    EXPECT_EQ(s.image->getCastedClass(token({"Asset"})), s.asset);
    EXPECT_EQ(s.review->getCastedTypeEx(FwQToken()), s.review);
    EXPECT_EQ(s.asset->getCastedClass(token({"Nothing"})), nullptr);
}

TEST(FwClassTest, GeneralizationRelinksItsEnds)
{
    SchemaFixture s;
    s.videoGen->setParent(s.iClassObject);
    EXPECT_EQ(s.asset->specializationCount(), 1);
    // The link is added at the end of the new parent's list, behind the three already there.
    EXPECT_EQ(s.videoGen->position(), 3);
    EXPECT_EQ(s.video->fieldAllCount(), 4); // IObject's three and its own
    // Video loses its generalization together with the inherited fields and is left with its own
    // one.
    s.videoGen->setSub(s.folder);
    EXPECT_EQ(s.video->generalization(), nullptr);
    EXPECT_EQ(s.video->fieldAllCount(), 1);
    // The folder keeps the link it was given last.
    EXPECT_EQ(s.folder->generalization(), static_cast<IGeneralization *>(s.videoGen));
    // folderGen was displaced when Folder received videoGen. Deleting it must not clear the newer
    // link.
    delete s.folderGen;
    EXPECT_EQ(s.folder->generalization(), static_cast<IGeneralization *>(s.videoGen));
}

TEST(FwClassTest, LocalCopiesUseReferenceCopies)
{
    SchemaFixture s;
    std::unique_ptr<FwClass> local(s.image->cloneLocal());
    EXPECT_TRUE(local->localCopy());
    EXPECT_EQ(local->typeId(), 0);
    EXPECT_EQ(local->fieldCount(), 0);
    auto *package = dynamic_cast<FwPackage *>(local->ownerPackage());
    ASSERT_NE(package, nullptr);
    EXPECT_NE(package, s.images);
    EXPECT_EQ(elementText(package), elementText(s.images));
    // Still 1: the local copy is not listed in the real package.
    EXPECT_EQ(s.images->classCount(), 1);

    std::unique_ptr<FwGeneralization> gen(s.reviewGen->cloneLocal());
    EXPECT_NE(gen->parent(), static_cast<IClass *>(s.iAssocObject));
    EXPECT_EQ(refRecordText(gen->parent()), refRecordText(s.iAssocObject));
    EXPECT_EQ(refRecordText(gen->sub()), refRecordText(s.review));
    EXPECT_EQ(gen->subAssociation()->role(0), "placement");
    // Neither real end has noticed the copy: the parent's count is unchanged and Review still
    // points to its own generalization.
    EXPECT_EQ(s.iAssocObject->specializationCount(), 3);
    EXPECT_EQ(s.review->generalization(), static_cast<IGeneralization *>(s.reviewGen));

    // A local-copy generalization whose sub is an association reads back
    // with a class reference copy: the record does not carry the kind.
    StreamTask t(s.ctx.get(), s.root);
    gen->serialize(&t.task);
    std::unique_ptr<FwGeneralization> back(FwGeneralization::deserialize(&t.task));
    EXPECT_EQ(back->sub()->fwType(), IST_CLASS);
    // Id and type id are enough to identify the sub; its name is not in the record.
    EXPECT_EQ(back->sub()->id(), 51);
    EXPECT_EQ(back->sub()->typeId(), s.review->typeId());
    EXPECT_EQ(back->sub()->name(), "");
    EXPECT_EQ(back->sub()->generalization(), nullptr);
    EXPECT_EQ(back->parent()->specializationCount(), 0);

    // A local copy given another package owns it.
    local->setPackage(new FwPackage(s.ctx.get(), 99, "Other", nullptr, false));
    EXPECT_EQ(local->ownerPackage()->id(), 99);
}

TEST(FwClassTest, ClassRecordReadBackIntoItsPackage)
{
    SchemaFixture s;
    StreamTask t(s.ctx.get(), s.root);
    s.asset->serialize(&t.task);
    std::unique_ptr<FwClass> back(FwClass::deserialize(&t.task));
    EXPECT_EQ(elementText(back.get()), elementText(s.asset));
    EXPECT_EQ(back->ownerPackage(), static_cast<IPackage *>(s.media));
    // The original Asset, Video and Folder are already in Media, so the class that was read
    // becomes the fourth entry.
    EXPECT_EQ(back->position(), 3);

    // An unknown package id leaves the class without package.
    StreamTask u(s.ctx.get(), s.root);
    // This package is outside the tree below s.root, which is where the reader looks for the id.
    FwPackage gone(s.ctx.get(), 999, "Gone", nullptr, false);
    auto *lonely = new FwClass(s.ctx.get(), 71, "Lonely", false, "", false, &gone, false);
    lonely->serialize(&u.task);
    std::unique_ptr<FwClass> lost(FwClass::deserialize(&u.task));
    EXPECT_EQ(lost->ownerPackage(), nullptr);
}

TEST(FwClassTest, DestroyingAClassDeletesItsMethods)
{
    SchemaFixture s;
    bool destroyed = false;
    new TrackedMethod(s.video, &destroyed);
    EXPECT_EQ(s.video->methodCount(), 1);
    delete s.video;
    EXPECT_TRUE(destroyed);
    // The link to Asset goes with the class, leaving just Image's.
    EXPECT_EQ(s.asset->specializationCount(), 1);
}
