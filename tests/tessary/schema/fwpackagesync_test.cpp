/*
 * Checks both directions of schema synchronization on small in-memory trees. Export turns a tree
 * into a list of 'N' entries with fresh ids, and synchronize() applies a single entry (new,
 * update, move or delete) to a live tree. The export tests render entries as text and compare the
 * list in order, then replay it into an empty container and compare the two trees by name. The
 * synchronize tests start from a fresh fixture tree, apply one hand-built entry at a time, and
 * check the returned pointer as well as the links, counts, qualified names and type ids left in
 * the tree.
 */
#include "tessary/schema/fwpackage.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmhash.h"
#include "ivariant.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A container (-1) holding the built-in classes IObject (-1), IClassObject
/// (-2) and IAssocObject (-3) with their generalizations (-1, -2).
std::unique_ptr<FwPackage> makeContainer()
{
    // Elements attach themselves to the owner passed to their constructor, so the raw pointers
    // made here are never deleted by hand. prepare() is left to the caller, who first adds further
    // elements and then calls it once on the finished tree.
    auto root = std::make_unique<FwPackage>(nullptr, -1, "/", nullptr, false);
    auto *object = new FwClass(nullptr, -1, "IObject", false, "", false, root.get(), false);
    auto *classObject = new FwClass(nullptr, -2, "IClassObject", false, "", false, root.get(), false);
    auto *assocObject = new FwClass(nullptr, -3, "IAssocObject", false, "", false, root.get(), false);
    new FwGeneralization(nullptr, -1, "IObject<-IClassObject", object, classObject, false);
    new FwGeneralization(nullptr, -2, "IObject<-IAssocObject", object, assocObject, false);
    return root;
}

FwClass *classAt(const FwPackage *root, int id)
{
    // The lookup also works before prepare(), which the builders rely on to fetch built-in classes
    // while the tree is still being put together.
    return dynamic_cast<FwClass *>(root->findClassById(id));
}

std::string refId(const ISchema *ref)
{
    // A missing reference becomes "-", so it shows up as a readable difference in the compared
    // text instead of a null dereference.
    return ref ? std::to_string(ref->id()) : std::string("-");
}

/// "N kind id name refs" of an exported entry, after checking what every
/// exported entry shares.
std::string exportText(const FwSyncEntry *e)
{
    // The checks are EXPECT_ and not ASSERT_ because googletest's fatal assertions need a function
    // returning void. A failed check therefore still yields a text, and the comparison of the
    // whole list goes on.
    EXPECT_EQ(e->action(), 'N');
    EXPECT_EQ(e->oldSchema(), nullptr);
    EXPECT_EQ(e->syncEntryID(), 0);
    EXPECT_EQ(e->systemSchemaVersion(), 1);
    const FwSchema *n = e->newSchema();
    if (!n)
        return "no element";
    EXPECT_TRUE(n->localCopy());
    // The kind is printed as a number, followed by references that depend on the element's class:
    // 0 is a package, 2 a class, 3 a field, 4 an association and 5 a generalization. A package P
    // with the new id -51 directly in the container reads "N 0 -51 P parent=-1".
    std::string out = std::string(1, e->action()) + " " + std::to_string(n->fwType()) + " "
                      + std::to_string(n->id()) + " " + n->name();
    if (auto *p = dynamic_cast<const FwPackage *>(n))
        out += " parent=" + refId(p->parent());
    else if (auto *c = dynamic_cast<const FwClass *>(n))
        out += " package=" + refId(c->ownerPackage());
    else if (auto *a = dynamic_cast<const FwAssociation *>(n))
        out += " end0=" + refId(a->typeEx(0)) + " end1=" + refId(a->typeEx(1));
    else if (auto *g = dynamic_cast<const FwGeneralization *>(n))
        out += " parent=" + refId(g->parent()) + " sub=" + refId(g->sub());
    else if (auto *f = dynamic_cast<const FwField *>(n))
        out += " owner=" + refId(f->ownerTypeEx());
    return out;
}

std::vector<std::string> exportTexts(const FwSyncEntries &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.syncEntryCount(); ++i)
        out.push_back(exportText(list.syncEntry(i)));
    return out;
}

std::string n(int id)
{
    // Keeps the expected texts short; arguments are offsets from a base id, as in n(b - 1).
    return std::to_string(id);
}

TEST(FwPackageExportTest, WorkedExample)
{
    auto root = makeContainer();
    auto *p = new FwPackage(nullptr, 10, "P", root.get(), false);
    auto *c = new FwClass(nullptr, 20, "C", false, "", false, p, false);
    new FwField(nullptr, 30, "F", IV_INT, 4, false, c, false);
    new FwGeneralization(nullptr, 40, "IClassObject<-C", classAt(root.get(), -2), c, false);
    root->prepare();

    FwSyncEntries list;
    // Ids are handed out downwards in steps of one, so drawing one just before the export predicts
    // all that follow. If b is -50, P gets -51, C -52, the generalization -53 and F -54. Nothing
    // that draws an id may come between this line and the export.
    const int b = FwSchema::newId();
    root->schemaToSyncEntries(list);
    // References between exported elements use the new ids, so C names its package as b - 1 and
    // not 10. References to the container and the built-in classes keep their fixed ids (-1, -2),
    // which exist in any tree from makeContainer(). The generalization comes before the field
    // although F was created first.
    const std::vector<std::string> expected = {
        "N 0 " + n(b - 1) + " P parent=-1",
        "N 2 " + n(b - 2) + " C package=" + n(b - 1),
        "N 5 " + n(b - 3) + " IClassObject<-C parent=-2 sub=" + n(b - 2),
        "N 3 " + n(b - 4) + " F owner=" + n(b - 2),
    };
    EXPECT_EQ(exportTexts(list), expected);
    // The source tree keeps its ids.
    EXPECT_EQ(p->id(), 10);
    EXPECT_EQ(c->id(), 20);
}

/// A schema with classes in the container and in nested packages, an
/// association on an association, a recursive association, and an unsaved
/// class (id -15) with a field and an association that must stay out of
/// an export.
struct ExportSchema {
    // The default member initializer runs before the constructor body, so the container is ready
    // when the body adds to it.
    std::unique_ptr<FwPackage> root = makeContainer();
    FwClass *top, *c, *d, *e;
    explicit ExportSchema(bool withUnsaved)
    {
        top = new FwClass(nullptr, 5, "Top", false, "", false, root.get(), false);
        auto *p = new FwPackage(nullptr, 10, "P", root.get(), false);
        auto *q = new FwPackage(nullptr, 11, "Q", root.get(), false);
        auto *q1 = new FwPackage(nullptr, 12, "Q1", q, false);
        c = new FwClass(nullptr, 20, "C", false, "", false, p, false);
        d = new FwClass(nullptr, 21, "D", false, "", false, p, false);
        e = new FwClass(nullptr, 22, "E", false, "", false, q1, false);
        new FwField(nullptr, 30, "F", IV_STRING, 100, true, c, false);
        new FwField(nullptr, 32, "DF", IV_INT, 4, false, d, false);
        // Associations are types too: A owns the field AF, serves as an end of B and has a parent
        // class of its own. This forces an export order in which A precedes B, AF and its
        // generalization.
        auto *a = new FwAssociation(nullptr, 40, "A", false, c, "d", FwMultiplicity(), false, d, "c",
                                    FwMultiplicity(), false, false, false);
        new FwField(nullptr, 31, "AF", IV_INT, 4, false, a, false);
        new FwAssociation(nullptr, 41, "B", false, a, "e", FwMultiplicity(), false, e, "a",
                          FwMultiplicity(), false, false, false);
        // Both ends are D, so the class meets the same association from either side, yet it must
        // be exported once.
        new FwAssociation(nullptr, 42, "R", false, d, "next", FwMultiplicity(), false, d, "prev",
                          FwMultiplicity(), false, false, false);
        new FwGeneralization(nullptr, 60, "IClassObject<-C", classAt(root.get(), -2), c, false);
        // Created before the link of A but expected after it in the export, so creation order
        // alone cannot produce the expected list.
        new FwGeneralization(nullptr, 61, "C<-D", c, d, false);
        new FwGeneralization(nullptr, 62, "IAssocObject<-A", classAt(root.get(), -3), a, false);
        if (withUnsaved) {
            // The negative id marks U as unsaved. UF and X have ordinary positive ids (33 and 43),
            // so they can only be left out because of what they hang on: UF on its owner, X on its
            // first end.
            auto *u = new FwClass(nullptr, -15, "U", false, "", false, p, false);
            new FwField(nullptr, 33, "UF", IV_INT, 4, false, u, false);
            new FwAssociation(nullptr, 43, "X", false, u, "c", FwMultiplicity(), false, c, "u",
                              FwMultiplicity(), false, false, false);
        }
        root->prepare();
    }
};

TEST(FwPackageExportTest, OrderAndReferencesOfWholeSchema)
{
    ExportSchema s(/*withUnsaved=*/true);
    FwSyncEntries list;
    // This entry only shows that the export appends to a list that already has content. It is
    // removed again before the comparison, so the expected texts start with the first exported
    // element.
    list.add(new FwSyncEntry(nullptr, s.top->cloneLocal(), 'D', 1)); // kept: not cleared
    const int b = FwSchema::newId();
    s.root->schemaToSyncEntries(list);
    list.remove(0);
    // The order puts each element after those it refers to. Packages come depth first, each
    // followed by its own classes before its subpackages; then associations, with A before B; then
    // generalizations, where C's own link precedes C<-D; then fields. The fields follow the order
    // of the subtypes in the generalizations: C, A, D gives F, AF, DF. The built-in classes and
    // everything tied to U are absent.
    const std::vector<std::string> expected = {
        "N 2 " + n(b - 1) + " Top package=-1",
        "N 0 " + n(b - 2) + " P parent=-1",
        "N 2 " + n(b - 3) + " C package=" + n(b - 2),
        "N 2 " + n(b - 4) + " D package=" + n(b - 2),
        "N 0 " + n(b - 5) + " Q parent=-1",
        "N 0 " + n(b - 6) + " Q1 parent=" + n(b - 5),
        "N 2 " + n(b - 7) + " E package=" + n(b - 6),
        "N 4 " + n(b - 8) + " A end0=" + n(b - 3) + " end1=" + n(b - 4),
        "N 4 " + n(b - 9) + " B end0=" + n(b - 8) + " end1=" + n(b - 7),
        "N 4 " + n(b - 10) + " R end0=" + n(b - 4) + " end1=" + n(b - 4),
        "N 5 " + n(b - 11) + " IClassObject<-C parent=-2 sub=" + n(b - 3),
        "N 5 " + n(b - 12) + " IAssocObject<-A parent=-3 sub=" + n(b - 8),
        "N 5 " + n(b - 13) + " C<-D parent=" + n(b - 3) + " sub=" + n(b - 4),
        "N 3 " + n(b - 14) + " F owner=" + n(b - 3),
        "N 3 " + n(b - 15) + " AF owner=" + n(b - 8),
        "N 3 " + n(b - 16) + " DF owner=" + n(b - 4),
    };
    EXPECT_EQ(exportTexts(list), expected);
}

/// The shape of a tree by names: packages, classes with their fields and
/// parent class, and associations with their ends, each by qualified name.
std::vector<std::string> shape(const FwPackage *root)
{
    // Ids are left out on purpose of the text, since a rebuilt tree has other ids than its source.
    // Packages and classes stay in the order the tree yields them, so that order is compared too,
    // while fields and associations are sorted and may differ in order.
    std::vector<std::string> out;
    std::vector<IPackage *> packages;
    root->collectPackages(packages);
    std::vector<std::string> associations;
    for (IPackage *ip : packages) {
        auto *package = dynamic_cast<FwPackage *>(ip);
        out.push_back("package " + package->qualifiedName());
        for (FwClass *clazz : package->classes()) {
            // The type id is reduced to 1 or 0, telling whether it equals the hash of the
            // qualified name. A stale id after a rename or move would thus show as "typeId=0".
            std::string line = "class " + clazz->qualifiedName() + " typeId="
                                + std::to_string(clazz->typeId() == computeHash(clazz->qualifiedName()));
            if (auto *g = clazz->generalizationLink())
                line += " parent=" + (g->parent() ? g->parent()->qualifiedName() : "-");
            std::vector<std::string> fields;
            for (const FwField *field : clazz->fields())
                fields.push_back(field->qualifiedName());
            std::sort(fields.begin(), fields.end());
            for (const std::string &field : fields)
                line += " " + field;
            out.push_back(line);
            // Associations can hang on associations, which no class list needs to contain, so they
            // are walked with an explicit stack that starts from the class's own ones.
            std::vector<FwAssociation *> stack(clazz->associations().begin(),
                                               clazz->associations().end());
            while (!stack.empty()) {
                FwAssociation *a = stack.back();
                stack.pop_back();
                // An association whose first end is another class is reported from that class. In
                // ExportSchema, A is skipped when seen from D because its first end is C. If the
                // first end is itself an association, as with B seen from E, the walk goes on, as
                // no class would claim it by this test.
                if (a->endTypeEx(0) != clazz && a->endTypeEx(0)->fwType() == IST_CLASS)
                    continue;
                std::string text = "association " + a->qualifiedName() + " "
                                   + a->typeEx(0)->qualifiedName() + " -> "
                                   + a->typeEx(1)->qualifiedName();
                for (const FwField *field : a->fields())
                    text += " " + field->qualifiedName();
                if (auto *g = a->generalizationLink())
                    text += " parent=" + g->parent()->qualifiedName();
                // The same association can be reached by several routes, for example B through its
                // end E and through A, so a text already present is not added again.
                if (std::find(associations.begin(), associations.end(), text) == associations.end())
                    associations.push_back(text);
                for (FwAssociation *hanging : a->associations()) {
                    // Following only associations whose first end is this one, and never the
                    // association itself, keeps the walk going outwards and stops an association
                    // that ends on itself from being pushed forever.
                    if (hanging != a && hanging->endTypeEx(0) == a)
                        stack.push_back(hanging);
                }
            }
        }
    }
    std::sort(associations.begin(), associations.end());
    out.insert(out.end(), associations.begin(), associations.end());
    return out;
}

TEST(FwPackageExportTest, ApplyingTheExportRebuildsTheSchema)
{
    // Built without the unsaved part, because shape() would list U, UF and X in the source while
    // the export leaves them out, and the final comparison would fail.
    ExportSchema source(/*withUnsaved=*/false);
    FwSyncEntries list;
    source.root->schemaToSyncEntries(list);

    auto target = makeContainer();
    target->prepare();
    // Entries are applied strictly in list order. Each one finds its parent, owner or ends by id
    // among the elements made before it, so a wrong export order would surface here as a missing
    // link. The trace text also reruns the checks of exportText() on each entry.
    for (int i = 0; i < list.syncEntryCount(); ++i) {
        SCOPED_TRACE(exportText(list.syncEntry(i)));
        FwSchema *made = target->synchronize(list.syncEntry(i));
        // Fatal, because the next lines dereference the result.
        ASSERT_NE(made, nullptr);
        // The element in the tree takes over the id of the entry, which later entries use to refer
        // to it, but unlike the entry's element it is no local copy.
        EXPECT_EQ(made->id(), list.syncEntry(i)->schemaId());
        EXPECT_FALSE(made->localCopy());
    }
    EXPECT_EQ(shape(target.get()), shape(source.root.get()));
}

// ---- synchronize -----------------------------------------------------------

/// container > P (10) holding C (20, field F 30) and D (21); container > Q
/// (11) > Q1 (12); association A (40) from C to D; generalization G (50)
/// IClassObject<-C.
class FwPackageSyncTest : public ::testing::Test {
protected:
    FwPackageSyncTest()
    {
        // The tree is built completely and prepared once. The tests do not call prepare() again
        // after an entry, so synchronize() itself has to keep qualified names, type ids and the
        // subpackage lists up to date.
        p = new FwPackage(nullptr, 10, "P", root.get(), false);
        q = new FwPackage(nullptr, 11, "Q", root.get(), false);
        q1 = new FwPackage(nullptr, 12, "Q1", q, false);
        c = new FwClass(nullptr, 20, "C", false, "", false, p, false);
        d = new FwClass(nullptr, 21, "D", false, "", false, p, false);
        f = new FwField(nullptr, 30, "F", IV_STRING, 100, false, c, false);
        a = new FwAssociation(nullptr, 40, "A", false, c, "d", FwMultiplicity(), false, d, "c",
                              FwMultiplicity(0, 1), false, false, false);
        g = new FwGeneralization(nullptr, 50, "IClassObject<-C", classAt(root.get(), -2), c, false);
        root->prepare();
    }

    /// Applies an entry made of the given elements (owned by the entry).
    FwSchema *apply(FwSchema *oldElement, FwSchema *newElement, char action)
    {
        // The entry and both its elements are destroyed on return, so pointers passed in must not
        // be used afterwards, and the result can only be an element of the tree, a detached new
        // one, or null. Null stands for a completed delete as well as for an entry that was not
        // applied, so tests also look at the tree itself.
        FwSyncEntry entry(oldElement, newElement, action, 1);
        return root->synchronize(&entry);
    }

    std::vector<std::string> subPackagesAll(const FwPackage *package)
    {
        // Lists the packages at every depth below the given one, in the order the tree keeps them;
        // the tests expect depth first.
        std::vector<std::string> out;
        for (int i = 0; i < package->subPackageAllCount(); ++i)
            out.push_back(package->subPackageAll(i)->name());
        return out;
    }

    std::unique_ptr<FwPackage> root = makeContainer();
    FwPackage *p, *q, *q1;
    FwClass *c, *d;
    FwField *f;
    FwAssociation *a;
    FwGeneralization *g;
};

TEST_F(FwPackageSyncTest, PackageNew)
{
    // The entry is held here instead of going through apply(), because the test inspects its
    // element after the call.
    FwSyncEntry entry(nullptr, new FwPackage(nullptr, 13, "N1", q1, true), 'N', 1);
    const FwSchema *parentRef = dynamic_cast<FwPackage *>(entry.newSchema())->parent();
    FwSchema *made = root->synchronize(&entry);
    auto *package = dynamic_cast<FwPackage *>(made);
    ASSERT_NE(package, nullptr);
    EXPECT_NE(made, entry.newSchema());
    EXPECT_EQ(package->parent(), q1);
    EXPECT_EQ(package->qualifiedName(), "Q::Q1::N1");
    EXPECT_EQ(package->typeId(), computeHash("Q::Q1::N1"));
    EXPECT_EQ(subPackagesAll(root.get()), (std::vector<std::string>{"P", "Q", "Q1", "N1"}));
    // The entry is left as it was.
    EXPECT_EQ(dynamic_cast<FwPackage *>(entry.newSchema())->parent(), parentRef);
    // The local copy in the entry names q1 as its parent without being added to it; the single
    // subpackage counted is the one synchronize() made.
    EXPECT_EQ(q1->subPackageCount(), 1);
}

TEST_F(FwPackageSyncTest, PackageNewWithUnknownParentIsOutsideTheTree)
{
    FwPackage elsewhere(nullptr, 99, "Elsewhere", nullptr, false);
    // With no parent to own it, the new package belongs to the caller, hence the unique_ptr. Its
    // parent is null and not &elsewhere, since the parent is looked up in the tree by id and 99 is
    // not there.
    std::unique_ptr<FwSchema> made(apply(nullptr, new FwPackage(nullptr, 13, "N1", &elsewhere, true), 'N'));
    auto *package = dynamic_cast<FwPackage *>(made.get());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->parent(), nullptr);
    EXPECT_EQ(root->findPackageById(13), nullptr);
}

TEST_F(FwPackageSyncTest, PackageRenameRenamesTheSubtree)
{
    FwPackage *renamed = p->cloneLocal();
    renamed->setName("P2");
    // An update changes the existing object in place, so pointers held to p and to its contents
    // stay valid. The new name has to reach classes and fields below it, along with the class type
    // ids, which are hashes of the qualified names.
    EXPECT_EQ(apply(p->cloneLocal(), renamed, 'U'), p);
    EXPECT_EQ(p->name(), "P2");
    EXPECT_EQ(p->qualifiedName(), "P2");
    EXPECT_EQ(c->qualifiedName(), "P2::C");
    EXPECT_EQ(f->qualifiedName(), "P2::C::F");
    EXPECT_EQ(c->typeId(), computeHash("P2::C"));
}

TEST_F(FwPackageSyncTest, PackageMove)
{
    FwPackage *moved = new FwPackage(nullptr, 12, "Q1", p, true);
    EXPECT_EQ(apply(q1->cloneLocal(), moved, 'M'), q1);
    EXPECT_EQ(q1->parent(), p);
    EXPECT_EQ(q->subPackageCount(), 0);
    EXPECT_EQ(q->subPackageAllCount(), 0);
    EXPECT_EQ(subPackagesAll(p), std::vector<std::string>{"Q1"});
    // Q1 now follows P directly, because the depth-first list of the container changes along with
    // the direct children of P and Q.
    EXPECT_EQ(subPackagesAll(root.get()), (std::vector<std::string>{"P", "Q1", "Q"}));
    EXPECT_EQ(q1->qualifiedName(), "P::Q1");
}

TEST_F(FwPackageSyncTest, PackageMoveRefusedWhenItWouldLeaveTheTree)
{
    struct Case {
        const char *name;
        FwPackage *package;
        FwPackage *target;
    };
    FwPackage elsewhere(nullptr, 99, "Elsewhere", nullptr, false);
    // Moving Q below Q1 or below itself would make a cycle cut off from the container, and an
    // unknown target or the container itself has no valid place to go. The cases share one tree,
    // so each must leave it untouched for the next.
    const Case cases[] = {
        {"below its own descendant", q, q1},
        {"below itself", q, q},
        {"target not in tree", q1, &elsewhere},
        {"the top of the tree", root.get(), p},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FwPackage *parentBefore = k.package->parent();
        EXPECT_EQ(apply(k.package->cloneLocal(),
                        new FwPackage(nullptr, k.package->id(), k.package->name(), k.target, true),
                        'M'),
                  nullptr);
        EXPECT_EQ(k.package->parent(), parentBefore);
    }
    EXPECT_EQ(subPackagesAll(root.get()), (std::vector<std::string>{"P", "Q", "Q1"}));
}

TEST_F(FwPackageSyncTest, PackageDelete)
{
    EXPECT_EQ(apply(q->cloneLocal(), nullptr, 'D'), nullptr);
    // Deleting Q takes Q1 with it. From here on q and q1 point to freed objects, so the checks go
    // by id.
    EXPECT_EQ(root->findPackageById(11), nullptr);
    EXPECT_EQ(root->findPackageById(12), nullptr);
    EXPECT_EQ(subPackagesAll(root.get()), std::vector<std::string>{"P"});

    EXPECT_EQ(apply(p->cloneLocal(), nullptr, 'D'), nullptr);
    EXPECT_EQ(root->findClassById(20), nullptr);
    EXPECT_EQ(root->findAssociationById(40), nullptr);
    EXPECT_EQ(root->subPackageCount(), 0);

    // The top of the tree is the caller's.
    EXPECT_EQ(apply(new FwPackage(nullptr, -1, "/", nullptr, true), nullptr, 'D'), nullptr);
    // The null result alone would look the same for a delete that was carried out; the three
    // built-in classes show that the container is still intact.
    EXPECT_EQ(root->classCount(), 3);
}

TEST_F(FwPackageSyncTest, ClassNew)
{
    // Each flag differs from the value used in the fixture, so a property that is not copied to
    // the new class is noticed.
    FwSchema *made = apply(nullptr, new FwClass(nullptr, 22, "E", true, "x", true, q, true), 'N');
    auto *clazz = dynamic_cast<FwClass *>(made);
    ASSERT_NE(clazz, nullptr);
    EXPECT_EQ(clazz->ownerPackage(), q);
    EXPECT_EQ(q->classCount(), 1);
    EXPECT_TRUE(clazz->notPersistent());
    EXPECT_EQ(clazz->code(), "x");
    EXPECT_TRUE(clazz->isModule());
    EXPECT_FALSE(clazz->localCopy());
    EXPECT_EQ(clazz->qualifiedName(), "Q::E");
    EXPECT_EQ(clazz->typeId(), computeHash("Q::E"));
}

TEST_F(FwPackageSyncTest, ClassUpdate)
{
    FwClass *changed = c->cloneLocal();
    changed->setName("C2");
    changed->setNotPersistent(true);
    changed->setCode("code");
    changed->setIsModule(true);
    EXPECT_EQ(apply(c->cloneLocal(), changed, 'U'), c);
    EXPECT_EQ(c->name(), "C2");
    EXPECT_TRUE(c->notPersistent());
    EXPECT_EQ(c->code(), "code");
    EXPECT_TRUE(c->isModule());
    EXPECT_EQ(c->qualifiedName(), "P::C2");
    EXPECT_EQ(f->qualifiedName(), "P::C2::F");
}

TEST_F(FwPackageSyncTest, ClassMove)
{
    EXPECT_EQ(apply(c->cloneLocal(), new FwClass(nullptr, 20, "C", false, "", false, q1, true), 'M'), c);
    EXPECT_EQ(c->ownerPackage(), q1);
    EXPECT_EQ(p->classCount(), 1);
    EXPECT_EQ(p->clazz(0), d);
    EXPECT_EQ(c->qualifiedName(), "Q::Q1::C");
    EXPECT_EQ(f->qualifiedName(), "Q::Q1::C::F");

    FwPackage elsewhere(nullptr, 99, "Elsewhere", nullptr, false);
    // The target is not in the tree, so the move is refused and C stays where the first move put
    // it.
    EXPECT_EQ(apply(c->cloneLocal(), new FwClass(nullptr, 20, "C", false, "", false, &elsewhere, true), 'M'),
              nullptr);
    EXPECT_EQ(c->ownerPackage(), q1);
}

TEST_F(FwPackageSyncTest, ClassDeleteTakesItsAssociation)
{
    // D is the second end of A. Its removal must also take A off the list of C, which would
    // otherwise keep a pointer to a deleted association.
    EXPECT_EQ(apply(d->cloneLocal(), nullptr, 'D'), nullptr);
    EXPECT_EQ(root->findClassById(21), nullptr);
    EXPECT_EQ(root->findAssociationById(40), nullptr);
    EXPECT_EQ(c->associationCount(), 0);
    EXPECT_EQ(p->classCount(), 1);
}

TEST_F(FwPackageSyncTest, FieldNewUpdateDelete)
{
    FwSchema *made = apply(nullptr, new FwField(nullptr, 31, "G", IV_INT, 4, true, c, true), 'N');
    auto *field = dynamic_cast<FwField *>(made);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->ownerTypeEx(), static_cast<ITypeEx *>(c));
    EXPECT_EQ(c->fieldCount(), 2);
    EXPECT_TRUE(field->withHistory());
    EXPECT_EQ(field->qualifiedName(), "P::C::G");

    // Set on the field in the tree before cloning, to show that the update leaves this flag alone
    // while it overwrites name, type, size and history.
    f->setIsArray(true);
    FwField *changed = f->cloneLocal();
    changed->setName("F2");
    changed->setType(IV_INT64);
    changed->setTypeSize(8);
    changed->setWithHistory(true);
    EXPECT_EQ(apply(f->cloneLocal(), changed, 'U'), f);
    EXPECT_EQ(f->name(), "F2");
    EXPECT_EQ(f->type(), IV_INT64);
    EXPECT_EQ(f->typeSize(), 8u);
    EXPECT_TRUE(f->withHistory());
    EXPECT_TRUE(f->isArray()); // not carried by the entry
    EXPECT_EQ(f->qualifiedName(), "P::C::F2");

    EXPECT_EQ(apply(f->cloneLocal(), nullptr, 'D'), nullptr);
    EXPECT_EQ(c->fieldCount(), 1);
    EXPECT_EQ(c->findFieldById(30), nullptr);
}

TEST_F(FwPackageSyncTest, AssociationNewUpdateDelete)
{
    // B runs from D to C, against the direction of A, and its two ends differ in role,
    // multiplicity and cascade, so swapped ends would be caught.
    FwSchema *made = apply(nullptr,
                           new FwAssociation(nullptr, 41, "B", true, d, "cs", FwMultiplicity(1, 3), true,
                                             c, "ds", FwMultiplicity(0, 9), false, true, true),
                           'N');
    auto *b = dynamic_cast<FwAssociation *>(made);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->typeEx(0), static_cast<ITypeEx *>(d));
    EXPECT_EQ(b->typeEx(1), static_cast<ITypeEx *>(c));
    EXPECT_EQ(b->role(0), "cs");
    EXPECT_EQ(b->multiplicity(0), FwMultiplicity(1, 3));
    EXPECT_TRUE(b->onDeleteCascade(0));
    EXPECT_EQ(b->role(1), "ds");
    EXPECT_EQ(b->multiplicity(1), FwMultiplicity(0, 9));
    EXPECT_FALSE(b->onDeleteCascade(1));
    EXPECT_TRUE(b->withHistory());
    EXPECT_TRUE(b->notPersistent());
    EXPECT_EQ(b->qualifiedName(), "P::B");
    EXPECT_EQ(root->findAssociationById(41), static_cast<IAssociation *>(b));

    FwAssociation *changed = a->cloneLocal();
    changed->setName("A2");
    changed->setNotPersistent(true);
    changed->setRole(0, "r0");
    changed->setMultiplicity(0, FwMultiplicity(2, 2));
    changed->setRole(1, "r1");
    changed->setMultiplicity(1, FwMultiplicity(1, 4));
    changed->setWithHistory(true);
    changed->setOnDeleteCascade(0, true);
    changed->setOnDeleteCascade(1, true);
    EXPECT_EQ(apply(a->cloneLocal(), changed, 'U'), a);
    EXPECT_EQ(a->name(), "A2");
    EXPECT_TRUE(a->notPersistent());
    EXPECT_EQ(a->role(0), "r0");
    EXPECT_EQ(a->multiplicity(0), FwMultiplicity(2, 2));
    EXPECT_EQ(a->role(1), "r1");
    EXPECT_EQ(a->multiplicity(1), FwMultiplicity(1, 4));
    EXPECT_TRUE(a->withHistory());
    EXPECT_TRUE(a->onDeleteCascade(0));
    EXPECT_TRUE(a->onDeleteCascade(1));
    EXPECT_EQ(a->qualifiedName(), "P::A2");

    EXPECT_EQ(apply(a->cloneLocal(), nullptr, 'D'), nullptr);
    EXPECT_EQ(root->findAssociationById(40), nullptr);
    // B joins the same two classes as the deleted A, so the delete must pick its target by id and
    // not by its ends.
    EXPECT_EQ(root->findAssociationById(41), static_cast<IAssociation *>(b));
}

TEST_F(FwPackageSyncTest, GeneralizationNewAndDelete)
{
    FwSchema *made = apply(nullptr, new FwGeneralization(nullptr, 51, "C<-D", c, d, true), 'N');
    auto *link = dynamic_cast<FwGeneralization *>(made);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(d->generalization(), static_cast<IGeneralization *>(link));
    EXPECT_EQ(link->parent(), static_cast<IClass *>(c));
    EXPECT_EQ(c->specializationCount(), 1);
    // A generalization is named below its parent class: "P::C" followed by the link's own name
    // "C<-D".
    EXPECT_EQ(link->qualifiedName(), "P::C::C<-D");

    EXPECT_EQ(apply(g->cloneLocal(), nullptr, 'D'), nullptr);
    EXPECT_EQ(c->generalization(), nullptr);
    EXPECT_EQ(root->findGeneralizationById(50), nullptr);
}

TEST_F(FwPackageSyncTest, SecondGeneralizationOfATypeIsRefused)
{
    // C has g already; a second link for it is refused and nothing changes.
    try {
        apply(nullptr, new FwGeneralization(nullptr, 51, "D<-C", d, c, true), 'N');
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "Type C already has a generalization");
    }
    EXPECT_EQ(c->generalization(), static_cast<IGeneralization *>(g));
    EXPECT_EQ(g->subTypeEx(), c);
    // The refused link must not stay registered with D, its intended parent, even though C, the
    // subtype, was the one that caused the refusal.
    EXPECT_EQ(d->specializationCount(), 0);
    EXPECT_EQ(root->findGeneralizationById(51), nullptr);
}

TEST_F(FwPackageSyncTest, EntriesThatDoNotApply)
{
    FwPackage elsewhere(nullptr, 99, "Elsewhere", nullptr, false);
    FwClass stranger(nullptr, 98, "Stranger", false, "", false, nullptr, false);
    // Locals are destroyed in reverse order, so the field goes before the class it hangs on.
    FwField strangerField(nullptr, 97, "SF", IV_INT, 4, false, &stranger, false);
    struct Case {
        const char *name;
        FwSchema *oldElement;
        FwSchema *newElement;
        char action;
    };
    // Each clone is handed to an entry that deletes it, so every pointer in the table is good for
    // one apply() only and each case needs its own clones.
    const Case cases[] = {
        {"update of a generalization", g->cloneLocal(), g->cloneLocal(), 'U'},
        {"move of a field", f->cloneLocal(), f->cloneLocal(), 'M'},
        {"move of an association", a->cloneLocal(), a->cloneLocal(), 'M'},
        {"update of an unknown package", elsewhere.cloneLocal(), elsewhere.cloneLocal(), 'U'},
        {"update of an unknown class", stranger.cloneLocal(), stranger.cloneLocal(), 'U'},
        {"update of a field of an unknown type", strangerField.cloneLocal(),
         strangerField.cloneLocal(), 'U'},
        {"delete of an unknown class", stranger.cloneLocal(), nullptr, 'D'},
        {"delete of an unknown field", strangerField.cloneLocal(), nullptr, 'D'},
        {"unknown action", nullptr, c->cloneLocal(), 'X'},
    };
    const std::vector<std::string> before = shape(root.get());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(apply(k.oldElement, k.newElement, k.action), nullptr);
    }
    // Comparing the whole tree once after all cases catches a change made by any of them, wherever
    // it landed.
    EXPECT_EQ(shape(root.get()), before);
    // Checked separately because shape() prints the parent of a generalization but not the name of
    // the link.
    EXPECT_EQ(g->name(), "IClassObject<-C");
    EXPECT_EQ(c->generalization(), static_cast<IGeneralization *>(g));
}

} // namespace
