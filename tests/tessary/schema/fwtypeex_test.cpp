/*
 * Checks how class and association types keep their fields, association ends, methods and
 * generalizations ordered and numbered while members are added, moved or deleted. The string
 * helpers flatten a type's lists into text, so one comparison covers order, own position and
 * overall position together. Members attach themselves to a type through their constructor
 * arguments, which is why many are created with a bare new and observed only through that type.
 * Small shapes use classes built without a context; the other tests build a fresh schema fixture.
 * Later tests cover look-ups, inheritance walks, cast resolution, destruction and cyclic
 * inheritance.
 */
#include "tessary/schema/fwtypeex.h"

#include "support/schemafixture.h"

#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/core/fwqtoken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace schemafixture;

namespace {

// One field of a sort-order case. The id is chosen by hand because its sign decides which ordering
// rule applies to the field.
struct FieldDef {
    int id;
    const char *name;
};

// The own field list as "id name @position" entries.
std::string ownFields(const FwTypeEx *t)
{
    std::string out;
    // After the @ comes the index among the own fields, after the slash the index in the list that
    // includes inherited ones. "33 height @0/5" is the first own field of a type that inherits
    // five.
    for (const FwField *f : t->fields())
        out += std::to_string(f->id()) + " " + f->name() + " @" + std::to_string(f->position()) +
               "/" + std::to_string(f->positionAll()) + "; ";
    return out;
}

// The all-fields list as names.
std::string allFields(const FwTypeEx *t)
{
    std::string out;
    for (const FwField *f : t->fieldsAll())
        out += f->name() + "@" + std::to_string(f->positionAll()) + " ";
    return out;
}

// The own association list as "name end-positions" entries seen from `t`.
std::string ownAssociations(const FwTypeEx *t)
{
    std::string out;
    for (const FwAssociation *a : t->associations()) {
        out += a->name();
        // Both ends are tried because an association from a type to itself belongs to that type
        // twice; it then prints e0 and e1 within a single entry.
        for (short end = 0; end < 2; ++end)
            if (a->endTypeEx(end) == t)
                out += " e" + std::to_string(end) + "=" + std::to_string(a->position(end)) + "/" +
                       std::to_string(a->positionAll(end));
        out += "; ";
    }
    return out;
}

// The association ends an object of `t` holds nodes for, as
// "name/end@slot".
std::string endsAll(const FwTypeEx *t)
{
    std::string out;
    // The slot is read from the association rather than counted in this loop, so the text shows
    // both the list order and the stored number. A list that disagrees with its slots shows up as
    // numbers out of sequence.
    for (const auto &[association, end] : t->associationEndsAll())
        out += association->name() + "/" + std::to_string(end) + "@" + std::to_string(association->positionAll(end)) +
               " ";
    return out;
}

FwQToken token(const std::vector<std::string> &names)
{
    // Names are added outermost first, as in Media, Images, Image. An empty vector gives a token
    // without entries, which the cast test uses as a case of its own.
    FwQToken t;
    for (const std::string &n : names)
        t.addEntry(n);
    return t;
}

} // namespace

// Negative ids come first, from -1 downwards; ids from 0 up follow and are sorted by name, so
// there the id has no influence on the order.
TEST(FwTypeExTest, OwnFieldOrderIsStrictWhateverTheInsertionOrder)
{
    struct Case {
        const char *name;
        std::vector<FieldDef> fields;
        const char *expected;
    };
    // The last case depends on unsigned bytes: B is 0x42, a is 0x61 and the two-byte name starts
    // with 0xc3. With signed characters 0xc3 would be negative and that name would come first
    // instead of last.
    const std::vector<Case> cases = {
        {"negatives by descending id, then names",
         {{5, "b"}, {3, "a"}, {-11, "z"}},
         "-11 z @0/0; 3 a @1/1; 5 b @2/2; "},
        {"id 0 counts as non-negative",
         {{-11, "z"}, {0, "m"}, {5, "a"}},
         "-11 z @0/0; 5 a @1/1; 0 m @2/2; "},
        {"built-in before temporary ids",
         {{-12, "t2"}, {-1, "x"}, {-11, "t1"}, {-2, "y"}},
         "-1 x @0/0; -2 y @1/1; -11 t1 @2/2; -12 t2 @3/3; "},
        {"prefix name first, bytes compared unsigned",
         {{7, "ab"}, {8, "a"}, {9, "\xc3\xa4"}, {10, "B"}},
         "10 B @0/0; 8 a @1/1; 7 ab @2/2; 9 \xc3\xa4 @3/3; "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Indexes are permuted instead of the fields themselves, as FieldDef has no ordering. They
        // must start ascending, because next_permutation returns false after the last arrangement;
        // three fields give 6 rounds and four give 24.
        std::vector<size_t> order(c.fields.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Every insertion order gives the same list.
        do {
            // A new class for each arrangement keeps the fields of earlier rounds out of the list.
            FwClass clazz(nullptr, 1, "C", false, "", false, nullptr, false);
            for (size_t i : order)
                new FwField(nullptr, c.fields[i].id, c.fields[i].name, IV_INT, 4, false, &clazz, false);
            EXPECT_EQ(ownFields(&clazz), c.expected);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// An overall position is the number of inherited fields plus the own position, so a change in a
// parent's list has to reach the types below it.
TEST(FwTypeExTest, FieldPositionsFollowOwnAndInheritedLists)
{
    SchemaFixture s;
    EXPECT_EQ(allFields(s.image),
              "validFrom@0 validUntil@1 updateTS@2 size@3 title@4 height@5 width@6 ");
    // Image inherits three fields through Asset's parent and two from Asset itself, so its own
    // ones start at 5. height precedes width although its id is higher.
    EXPECT_EQ(ownFields(s.image), "33 height @0/5; 32 width @1/6; ");
    EXPECT_EQ(allFields(s.video), "validFrom@0 validUntil@1 updateTS@2 size@3 title@4 duration@5 ");

    // A field added to the parent renumbers the descendants' fields.
    auto *added = new FwField(s.ctx.get(), 37, "author", IV_STRING, 100, false, s.asset, false);
    // author sorts before size and title, so it takes 3 and pushes both up by one. Image's fields
    // and Video's duration move from 5 to 6 for the same reason.
    EXPECT_EQ(ownFields(s.asset), "37 author @0/3; 31 size @1/4; 30 title @2/5; ");
    EXPECT_EQ(ownFields(s.image), "33 height @0/6; 32 width @1/7; ");
    EXPECT_EQ(s.duration->positionAll(), 6);

    // Removing the second of three own fields renumbers the third.
    delete s.size;
    EXPECT_EQ(ownFields(s.asset), "37 author @0/3; 30 title @1/4; ");
    EXPECT_EQ(ownFields(s.image), "33 height @0/5; 32 width @1/6; ");

    // Moving a field to another owner.
    added->setOwnerTypeEx(s.folder);
    // With author gone, title is Asset's only own field and follows the three inherited ones.
    // Folder had no own fields before, so author gets the same numbers there.
    EXPECT_EQ(ownFields(s.asset), "30 title @0/3; ");
    EXPECT_EQ(ownFields(s.folder), "37 author @0/3; ");
    EXPECT_EQ(added->ownerTypeEx(), static_cast<ITypeEx *>(s.folder));
}

// Positions are given to ends, not to associations, so an association whose ends are both at one
// type uses two slots.
TEST(FwTypeExTest, AssociationEndsGetPositionsAndSlots)
{
    SchemaFixture s;
    // FolderAsset takes slot 0 and the self-association FolderParent takes 1 and 2, hence three
    // slots for two associations.
    EXPECT_EQ(ownAssociations(s.folder), "FolderAsset e0=0/0; FolderParent e0=1/1 e1=2/2; ");
    EXPECT_EQ(s.folder->associationAllAbsoluteCount(), 3);
    EXPECT_EQ(ownAssociations(s.asset), "FolderAsset e1=0/0; ");
    // Review is Image's first own association but lands in slot 1, since slot 0 belongs to the
    // FolderAsset end inherited from Asset.
    EXPECT_EQ(ownAssociations(s.image), "Review e1=0/1; ");
    EXPECT_EQ(s.image->associationAllAbsoluteCount(), 2);
    EXPECT_EQ(s.image->associationAllCount(), 2);
    EXPECT_EQ(s.image->associationAll(0), static_cast<IAssociation *>(s.folderAsset));
    // An association is a type too and can be the end of another one: end 0 of Review is
    // FolderAsset.
    EXPECT_EQ(ownAssociations(s.folderAsset), "Review e0=0/0; ");
    EXPECT_EQ(s.folderAsset->associationAllAbsoluteCount(), 1);
    EXPECT_EQ(s.video->associationAllAbsoluteCount(), 1);
}

// Sub class slots continue after those of the parent, so their count has to follow when an end of
// the parent is detached or attached.
TEST(FwTypeExTest, RootAndSubClassSlotCounts)
{
    FwClass root(nullptr, 1, "R", false, "", false, nullptr, false);
    FwClass other(nullptr, 2, "O", false, "", false, nullptr, false);
    FwClass sub(nullptr, 3, "S", false, "", false, nullptr, false);
    new FwGeneralization(nullptr, 4, "R<-S", &root, &sub, false);
    auto *plain = new FwAssociation(nullptr, 5, "RO", false, &root, "r", FwMultiplicity(), false,
                                    &other, "o", FwMultiplicity(), false, false, false);
    new FwAssociation(nullptr, 6, "RR", false, &root, "up", FwMultiplicity(), false, &root, "down",
                      FwMultiplicity(), false, false, false);
    EXPECT_EQ(root.associationAllAbsoluteCount(), 3);
    // The order here follows neither id nor association name, both of which would put RO first. It
    // agrees with the role at the opposite end: "down" for RR comes before "o" for RO.
    EXPECT_EQ(ownAssociations(&root), "RR e0=0/0 e1=1/1; RO e0=2/2; ");

    new FwAssociation(nullptr, 7, "SO", false, &other, "x", FwMultiplicity(), false, &sub, "s",
                      FwMultiplicity(), false, false, false);
    // Three slots inherited from the root plus one for the own SO end, which is therefore 0 in the
    // own list and 3 overall.
    EXPECT_EQ(sub.associationAllAbsoluteCount(), 4);
    EXPECT_EQ(ownAssociations(&sub), "SO e1=0/3; ");

    // Removing an association and adding it again keeps the slot count.
    plain->setTypeEx(0, nullptr);
    EXPECT_EQ(root.associationAllAbsoluteCount(), 2);
    EXPECT_EQ(sub.associationAllAbsoluteCount(), 3);
    plain->setTypeEx(0, &root);
    EXPECT_EQ(root.associationAllAbsoluteCount(), 3);
    EXPECT_EQ(sub.associationAllAbsoluteCount(), 4);
    // The end returns to slot 2, so its place comes from the sort order and not from its history.
    EXPECT_EQ(ownAssociations(&root), "RR e0=0/0 e1=1/1; RO e0=2/2; ");
}

// Lists ends one by one, with inherited ends before own ones. An end keeps the same slot in the
// type that owns it and in the sub classes, which works only if the parent's ends come first.
TEST(FwTypeExTest, AssociationEndsFollowEndsAndGeneralizations)
{
    FwClass root(nullptr, 1, "R", false, "", false, nullptr, false);
    FwClass other(nullptr, 2, "O", false, "", false, nullptr, false);
    FwClass sub(nullptr, 3, "S", false, "", false, nullptr, false);
    FwClass late(nullptr, 4, "L", false, "", false, nullptr, false);
    new FwGeneralization(nullptr, 5, "R<-S", &root, &sub, false);
    new FwAssociation(nullptr, 6, "RO", false, &root, "r", FwMultiplicity(), false, &other, "o", FwMultiplicity(),
                      false, false, false);
    auto *self = new FwAssociation(nullptr, 7, "RR", false, &root, "up", FwMultiplicity(), false, &root, "down",
                                   FwMultiplicity(), false, false, false);
    new FwAssociation(nullptr, 8, "SO", false, &other, "x", FwMultiplicity(), false, &sub, "s", FwMultiplicity(),
                      false, false, false);
    EXPECT_EQ(endsAll(&root), "RR/0@0 RR/1@1 RO/0@2 ");
    EXPECT_EQ(endsAll(&sub), "RR/0@0 RR/1@1 RO/0@2 SO/1@3 ");
    EXPECT_EQ(endsAll(&other), "RO/1@0 SO/0@1 ");

    // One end of the root's own association moved down to the sub class:
    // the other end stays at the root, and the moved one is the sub
    // class's own.
    self->setTypeEx(1, &sub);
    EXPECT_EQ(endsAll(&root), "RR/0@0 RO/0@1 ");
    // RR is listed twice for the sub class: end 0 inherited from the root in slot 0, and end 1 as
    // its own in slot 2, after the two inherited slots.
    EXPECT_EQ(endsAll(&sub), "RR/0@0 RO/0@1 RR/1@2 SO/1@3 ");
    // Moved out of the hierarchy, it leaves the sub class.
    self->setTypeEx(1, &other);
    EXPECT_EQ(endsAll(&root), "RR/0@0 RO/0@1 ");
    // The sub class still inherits end 0 of RR, as that end never left the root. Only the own end
    // goes, and SO moves from slot 3 to 2.
    EXPECT_EQ(endsAll(&sub), "RR/0@0 RO/0@1 SO/1@2 ");
    EXPECT_EQ(endsAll(&other), "RO/1@0 SO/0@1 RR/1@2 ");

    // A class that gets a parent later gets the parent's ends.
    EXPECT_EQ(endsAll(&late), "");
    new FwGeneralization(nullptr, 9, "R<-L", &root, &late, false);
    EXPECT_EQ(endsAll(&late), "RR/0@0 RO/0@1 ");
}

// The indexes used are -1 and the exact length of each list, the first invalid values on either
// side. Asset has two own fields, five in all, one association, two sub classes, no own method and
// one inherited method.
TEST(FwTypeExTest, IndexedReadsOutsideTheListThrow)
{
    SchemaFixture s;
    EXPECT_THROW(s.asset->field(2), std::out_of_range);
    EXPECT_THROW(s.asset->field(-1), std::out_of_range);
    EXPECT_THROW(s.asset->fieldAll(5), std::out_of_range);
    EXPECT_THROW(s.asset->association(1), std::out_of_range);
    EXPECT_THROW(s.asset->associationAll(1), std::out_of_range);
    EXPECT_THROW(s.asset->specialization(2), std::out_of_range);
    EXPECT_THROW(s.asset->method(0), std::out_of_range);
    EXPECT_THROW(s.asset->methodAll(1), std::out_of_range);
}

// Look-ups by id without "All" in the name stop at the type's own members, while those by type id
// also find inherited ones.
TEST(FwTypeExTest, LookUpsByIdTypeIdAndName)
{
    SchemaFixture s;
    EXPECT_EQ(s.image->findFieldById(32), static_cast<IField *>(s.width));
    EXPECT_EQ(s.image->findFieldById(30), nullptr); // inherited, not own
    EXPECT_EQ(s.image->findFieldAllById(30), static_cast<IField *>(s.title));
    EXPECT_EQ(s.image->findFieldByTypeId(s.title->typeId()), static_cast<IField *>(s.title));
    EXPECT_EQ(s.image->findFieldByTypeId(12345), nullptr);
    EXPECT_EQ(s.image->findAssociationById(51), static_cast<IAssociation *>(s.review));
    EXPECT_EQ(s.image->findAssociationById(50), nullptr);
    EXPECT_EQ(s.image->findAssociationAllById(50), static_cast<IAssociation *>(s.folderAsset));
    EXPECT_EQ(s.image->findAssociationByTypeId(s.folderAsset->typeId()),
              static_cast<IAssociation *>(s.folderAsset));
    // Generalizations are found in both directions: 40 is Asset's link to its parent, 42 the link
    // from Video up to Asset.
    EXPECT_EQ(s.asset->findGeneralizationById(40), static_cast<IGeneralization *>(s.assetGen));
    EXPECT_EQ(s.asset->findGeneralizationById(42), static_cast<IGeneralization *>(s.videoGen));
    EXPECT_EQ(s.asset->findGeneralizationById(43), nullptr);

    struct Case {
        const FwTypeEx *type;
        const char *name;
        const FwField *own;
        const FwField *inherited;
    };
    // These two fields come from the context and are absent from the list expected for Image
    // above, yet they can be found by name: as own fields of IObject and as inherited ones below
    // it.
    const FwField *id = s.ctx->objectIdField();
    const FwField *userOwner = s.ctx->objectUserOwnerIdField();
    const Case cases[] = {
        {s.image, "WIDTH", s.width, s.width},
        {s.image, "Title", nullptr, s.title},
        {s.image, "validfrom", nullptr, dynamic_cast<FwField *>(s.iObject->findFieldById(-2))},
        {s.image, "ID", nullptr, id},
        {s.image, "missing", nullptr, nullptr},
        {s.iObject, "id", id, id},
        {s.iObject, "USER_OWNER_ID", userOwner, userOwner},
        {s.asset, "ID", nullptr, id},
        {s.asset, "size", s.size, s.size},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type->name() + " " + c.name);
        // Both settings of the flag must give the same answer for these names; "WIDTH" finds width
        // either way.
        for (bool exact : {false, true}) {
            // The look-ups return the interface pointer, so the expected field is converted to the
            // same type before comparing. A null expectation stays null.
            EXPECT_EQ(c.type->findFieldByName(c.name, exact), static_cast<const IField *>(c.own));
            EXPECT_EQ(c.type->rfindFieldAllByName(c.name, exact),
                      static_cast<const IField *>(c.inherited));
        }
    }
}

// The search runs from the type towards its root and ignores case, so Image's "Title" hides
// Asset's "title". Video does not derive from Image and still gets the inherited field.
TEST(FwTypeExTest, MostDerivedFieldOfASharedNameWins)
{
    SchemaFixture s;
    auto *shadow = new FwField(s.ctx.get(), 38, "Title", IV_STRING, 10, false, s.image, false);
    EXPECT_EQ(s.image->rfindFieldAllByName("title", false), static_cast<IField *>(shadow));
    EXPECT_EQ(s.video->rfindFieldAllByName("title", false), static_cast<IField *>(s.title));
}

// A role is searched from the opposite side: Folder finds "assets" at end 1, but Asset, which sits
// at that end, does not. For the self-association both roles are found, and the returned end tells
// them apart. Role names are case sensitive.
TEST(FwTypeExTest, RoleLookUpReturnsTheEndTheRoleNames)
{
    SchemaFixture s;
    struct Case {
        const FwTypeEx *type;
        const char *role;
        const FwAssociation *expected;
        short end;
    };
    const Case cases[] = {
        {s.folder, "assets", s.folderAsset, 1},
        {s.asset, "folder", s.folderAsset, 0},
        {s.image, "folder", s.folderAsset, 0}, // inherited from Asset
        {s.image, "placement", s.review, 0},
        {s.folderAsset, "reviewer", s.review, 1},
        {s.folder, "children", s.folderParent, 1},
        {s.folder, "parent", s.folderParent, 0},
        {s.asset, "assets", nullptr, -1},
        {s.folder, "Assets", nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type->name() + " " + c.role);
        // Starting at -1 lets the same comparison cover a failed look-up, where the end must still
        // be -1 afterwards.
        short end = -1;
        EXPECT_EQ(c.type->rfindAssociationPosByRole(c.role, end),
                  static_cast<const IAssociation *>(c.expected));
        EXPECT_EQ(end, c.end);
    }
}

// Both calls count generalization steps and give 0 for the type itself and -1 for unrelated types
// or the wrong direction. From Image up to IObject it is 3 steps, by way of Asset and
// IClassObject.
TEST(FwTypeExTest, InheritanceDistances)
{
    SchemaFixture s;
    struct Case {
        const FwTypeEx *t;
        const FwTypeEx *u;
        int parentFrom; // t.parentFrom(u)
        int subFrom;    // t.subFrom(u)
    };
    const Case cases[] = {
        {s.asset, s.asset, 0, 0},
        {s.asset, s.image, 1, -1},
        {s.image, s.asset, -1, 1},
        {s.iObject, s.image, 3, -1},
        {s.image, s.iObject, -1, 3},
        {s.image, s.video, -1, -1},
        {s.folder, s.asset, -1, -1},
        {s.iAssocObject, s.review, 1, -1},
        {s.review, s.iAssocObject, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t->name() + " / " + c.u->name());
        EXPECT_EQ(c.t->parentFrom(c.u), c.parentFrom);
        EXPECT_EQ(c.t->subFrom(c.u), c.subFrom);
    }
    EXPECT_EQ(s.image->rootTypeEx(), s.iObject);
    EXPECT_EQ(s.iObject->rootTypeEx(), s.iObject);
    EXPECT_EQ(s.image->parentFrom(nullptr), -1);
}

// A single name is looked up among the ancestors and then the descendants, but not the type itself
// or its siblings. A qualified name matches the type itself or an ancestor, and no sub class.
TEST(FwTypeExTest, CastedTypeResolution)
{
    SchemaFixture s;
    // A second sub class of Image whose name repeats an ancestor's.
    auto *png = new FwClass(s.ctx.get(), 24, "Png", false, "", false, s.images, false);
    new FwGeneralization(s.ctx.get(), 47, "Image<-Png", s.image, png, false);
    auto *deep = new FwClass(s.ctx.get(), 25, "Deep", false, "", false, s.images, false);
    new FwGeneralization(s.ctx.get(), 48, "Png<-Deep", png, deep, false);
    s.root->prepare();

    struct Case {
        const char *name;
        const FwTypeEx *type;
        std::vector<std::string> token;
        const FwTypeEx *expected;
    };
    // Image shows the difference: the single name "Image" gives null, while the full path Media,
    // Images, Image gives the type. Deep lies three levels below Asset and is still found by its
    // single name.
    const Case cases[] = {
        {"empty token gives the type", s.image, {}, s.image},
        {"parent by name", s.image, {"Asset"}, s.asset},
        {"ancestor by name", s.image, {"IObject"}, s.iObject},
        {"own name does not match", s.image, {"Image"}, nullptr},
        {"sub class by name", s.asset, {"Image"}, s.image},
        {"descendant below a sub class", s.asset, {"Deep"}, deep},
        {"unknown name", s.asset, {"Nothing"}, nullptr},
        {"sibling is not found", s.image, {"Video"}, nullptr},
        {"name case matters", s.image, {"asset"}, nullptr},
        {"qualified ancestor", s.image, {"Media", "Asset"}, s.asset},
        {"qualified own name", s.image, {"Media", "Images", "Image"}, s.image},
        {"qualified sub class", s.asset, {"Media", "Images", "Image"}, nullptr},
        {"qualified unknown", s.asset, {"Media", "Nothing"}, nullptr},
        {"association sub types are skipped", s.iAssocObject, {"Review"}, nullptr},
        {"association resolves its parent", s.review, {"IAssocObject"}, s.iAssocObject},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.type->getCastedTypeEx(token(c.token)), c.expected);
    }
}

// Method lists start with the inherited methods, whereas the backwards search returns the most
// derived match first.
TEST(FwTypeExTest, MethodListsInheritAndSearchBackwards)
{
    SchemaFixture s;
    FwBTypeDecl result("", IV_BOOL, false);
    auto *onAsset = new FwMethod(100, "play", s.asset, false, &result);
    auto *onImage = new FwMethod(101, "play", s.image, false, &result);
    auto *other = new FwMethod(102, "zoom", s.image, false, &result);
    FwMethod *isNull = s.iObject->findMethodById(-7);
    ASSERT_NE(isNull, nullptr);
    EXPECT_EQ(s.image->methodCount(), 2);
    std::vector<FwMethod *> all;
    for (int i = 0; i < s.image->methodAllCount(); ++i)
        all.push_back(s.image->methodAll(i));
    EXPECT_EQ(all, (std::vector<FwMethod *>{isNull, onAsset, onImage, other}));
    EXPECT_EQ(s.image->findMethodById(102), other);
    EXPECT_EQ(s.image->findMethodById(100), nullptr);

    // The null entry placed in front proves that the search appends to the vector and does not
    // clear it; callers that reuse a vector must empty it themselves.
    std::vector<FwMethod *> found{nullptr};
    s.image->rfindMethodsAllByName("play", found);
    EXPECT_EQ(found, (std::vector<FwMethod *>{nullptr, onImage, onAsset}));
    found.clear();
    s.image->findMethodsByName("play", found);
    EXPECT_EQ(found, (std::vector<FwMethod *>{onImage}));

    delete onAsset;
    // Deleting the method on Asset also shortens the inherited list of Image, from four entries to
    // three.
    EXPECT_EQ(s.image->methodAllCount(), 3);
    // Methods still owned by the classes are deleted with them.
}

// Deleting a type also removes the links and associations attached to it, but the classes below it
// survive without a parent.
TEST(FwTypeExTest, DestroyingATypeTakesItsMembersAlong)
{
    SchemaFixture s;
    // The id is read before the deletion; the field belongs to Video, so it must still be found
    // afterwards.
    const int fieldId = s.duration->id();
    delete s.asset; // its fields, its generalization, the links to Image and Video,
                    // and FolderAsset with Review hanging on it
    EXPECT_EQ(s.root->findClassById(20), nullptr);
    EXPECT_EQ(s.root->findFieldById(fieldId), static_cast<IField *>(s.duration));
    EXPECT_EQ(s.iClassObject->specializationCount(), 2); // IScopeProxy and Folder
    EXPECT_EQ(s.image->generalization(), nullptr);
    // Without Asset there is nothing left to inherit, so Image's own fields are renumbered from 0.
    EXPECT_EQ(allFields(s.image), "height@0 width@1 ");
    EXPECT_EQ(s.root->findAssociationById(50), nullptr);
    EXPECT_EQ(s.root->findAssociationById(51), nullptr);
    // The FolderAsset slot in Folder is freed, and FolderParent moves down from slots 1 and 2 to 0
    // and 1.
    EXPECT_EQ(ownAssociations(s.folder), "FolderParent e0=0/0 e1=1/1; ");
    EXPECT_EQ(ownAssociations(s.image), "");
    EXPECT_EQ(s.image->associationAllAbsoluteCount(), 0);
    EXPECT_EQ(s.iAssocObject->specializationCount(), 1); // FolderParent's link
}

// Two classes that are each other's parent would make an unguarded walk run forever, so the main
// point is that these calls return at all.
TEST(FwTypeExTest, WalksEndOnAGeneralizationCycle)
{
    FwClass a(nullptr, 1, "A", false, "", false, nullptr, false);
    FwClass b(nullptr, 2, "B", false, "", false, nullptr, false);
    new FwField(nullptr, 3, "fa", IV_INT, 4, false, &a, false);
    new FwGeneralization(nullptr, 4, "A<-B", &a, &b, false);
    new FwGeneralization(nullptr, 5, "B<-A", &b, &a, false);
    // Added once the cycle is closed, so the renumbering of descendants has to stop on it as well.
    new FwField(nullptr, 6, "fb", IV_INT, 4, false, &b, false);
    EXPECT_LT(b.parentFrom(&a), 2);
    EXPECT_EQ(a.subFrom(&a), 0);
    EXPECT_NE(a.rootTypeEx(), nullptr);
    // C exists nowhere, which forces the search through the whole cycle instead of ending at an
    // early match.
    EXPECT_EQ(a.getCastedTypeEx(token({"C"})), nullptr);
    std::vector<FwClass *> subs;
    a.collectSubClasses(subs);
    // The starting class is not reported as its own sub class, although the cycle leads back to
    // it.
    EXPECT_EQ(subs, (std::vector<FwClass *>{&b}));
}

TEST(FwTypeExTest, EveryTypeDeclaresItselfAsThis)
{
    SchemaFixture s;
    // One class and one association are checked; the casts to the common base let both stand in
    // one initializer list.
    for (const FwTypeEx *t : {static_cast<const FwTypeEx *>(s.image), static_cast<const FwTypeEx *>(s.review)}) {
        SCOPED_TRACE(t->name());
        auto *decl = dynamic_cast<FwETypeDecl *>(t->thisETypeDecl());
        // A null result has to end the test here, because the following lines dereference the
        // pointer.
        ASSERT_NE(decl, nullptr);
        EXPECT_EQ(decl->name(), "this");
        EXPECT_EQ(decl->typeEx(), static_cast<const ITypeEx *>(t));
        EXPECT_EQ(decl->type(), IV_OBJECT);
        EXPECT_FALSE(decl->isArray());
    }
}
