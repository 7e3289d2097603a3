// Stream records of scopes, scope lists, attribute trees, field permission
// entries, id maps and scope path entries over the schema fixture:
//
//   Asset (20) <- Image (21), Video (22); Folder (23)
//   FolderAsset (50): Folder "folder" (end 0) - Asset "assets" (end 1); sortKey
//   FolderParent (52): Folder "parent" (end 0) - Folder "children" (end 1)

#include "support/schemafixture.h"

#include "tessary/scope/fwfieldperm.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopepathentry.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using vktest::thrown;
using vktest::exceptionText;

using schemafixture::SchemaFixture;
using schemafixture::StreamTask;

/// `value` as `bytes` little-endian bytes in lower-case hex.
std::string le(uint64_t value, int bytes)
{
    // The lowest byte comes first and each byte gives two digits, high half first, so le(4, 4) is
    // "04000000" and le(uint32_t(-9), 4) is "f7ffffff". Bits above the requested width are
    // dropped.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xff);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Joins the parts of one permission entry with slashes and prints "-" where an entry has no field.
// attrText() builds on this, so two trees read alike only if their entries agree in value and in
// order.
std::string entryText(const FwFieldPerm *e)
{
    return (e->field() ? e->field()->qualifiedName() : std::string("-")) + "/" + std::to_string(e->typeExType()) +
           "/" + std::to_string(e->fieldPerm()) + "/" + std::to_string(e->readHistory()) + "/" + e->action();
}

/// Every value of an attribute tree, one attribute per line.
std::string attrText(const FwScopeItemAttr *attr, const std::string &indent)
{
    // Prints the where string and also the expression parsed from it, so a reader that restores
    // the string without parsing it again shows up as a difference. A missing type or expression
    // prints as "-".
    std::string out = indent + "attr " + std::to_string(attr->id()) + " " +
                      (attr->typeEx() ? attr->typeEx()->qualifiedName() : std::string("-")) + " where=[" +
                      attr->whereStr() + "] valid=" + std::to_string(attr->whereValid()) +
                      " expr=" + (attr->logExpr() ? attr->logExpr()->toString() : std::string("-")) +
                      " active=" + std::to_string(attr->isActive()) + " action=" + attr->action() + " |";
    for (int i = 0; i < attr->fieldPermCount(); ++i)
        out += " " + entryText(attr->fieldPerm(static_cast<short>(i)));
    // Backup entries get a section of their own, so an entry that moves from the live list to the
    // backups changes the text even when its values stay the same.
    out += " | backups:";
    for (int i = 0; i < attr->backupFieldPermCount(); ++i)
        out += " " + entryText(attr->backupFieldPerm(static_cast<short>(i)));
    out += "\n";
    // Sub attributes follow depth first with two more blanks of indent, which makes the nesting
    // part of the comparison.
    for (const auto &sub : attr->subScopeItemAttrs())
        out += attrText(sub.get(), indent + "  ");
    return out;
}

/// Every value of an item tree, backups included, and the view settings
/// that the record does not carry.
std::string itemText(const FwScopeItem *item, const std::string &indent)
{
    // A test that sets collapsed, actions or mode has to adjust the expected text before it
    // compares a read scope with the written one, because the reader leaves these three at their
    // defaults.
    std::string out = indent + "item " + std::to_string(item->id()) + " kind=" +
                      std::to_string(item->scopeItemType()) + " type=" +
                      (item->typeEx() ? item->typeEx()->qualifiedName() : std::string("-")) +
                      " end=" + std::to_string(item->toClassPos()) + " select=" + item->selectStr() +
                      " terms=" + std::to_string(item->selectTermCount()) + " order=" + item->orderByStr() +
                      " limit=" + std::to_string(item->readLimit()) + " iterate=" + std::to_string(item->iterate()) +
                      " std=" + std::to_string(item->standardTerm()) + " perm=" + std::to_string(item->nodePerm()) +
                      " active=" + std::to_string(item->isActive()) +
                      " user=" + std::to_string(item->restrictedToUserOwner()) +
                      " group=" + std::to_string(item->restrictedToGroupOwner()) + " action=" + item->action() +
                      " collapsed=" + std::to_string(item->collapsed()) +
                      " actions=" + std::to_string(item->visibleNodeActions()) +
                      " mode=" + std::to_string(item->appliedPermissionsMode()) + "\n";
    out += attrText(item->fwRootScopeItemAttr().get(), indent + "  ");
    for (const auto &sub : item->subScopeItems())
        out += itemText(sub.get(), indent + "    ");
    // A backup prints like a sub item but under its own "backup" line, so a removed item that
    // comes back among the live ones is noticed.
    for (int i = 0; i < item->subBackupCount(); ++i)
        out += indent + "  backup\n" + itemText(item->subBackup(i).get(), indent + "    ");
    return out;
}

// The origin scope is a pointer, so only "set" or "none" is printed for it, next to its id. Root
// and backup root have separate headings and are left out when the scope has none.
std::string scopeText(const FwScope &scope)
{
    std::string out = "scope " + std::to_string(scope.id()) + " " + scope.name() +
                      " class=" + (scope.clazz() ? scope.clazz()->qualifiedName() : std::string("-")) +
                      " action=" + scope.action() + " type=" + scope.scopeType() +
                      " origin=" + std::to_string(scope.originPermScopeId()) +
                      " originScope=" + (scope.originPermScope() ? "set" : "none") +
                      " time=" + std::to_string(scope.dateTime().msec()) + "\n";
    if (auto root = scope.fwRootScopeItem())
        out += "  root\n" + itemText(root.get(), "    ");
    if (auto backup = scope.fwBackupScopeItem())
        out += "  backup root\n" + itemText(backup.get(), "    ");
    return out;
}

// The cast from the interface is unchecked, so the helper relies on IScope::Create() making an
// FwScope.
std::shared_ptr<FwScope> parse(const SchemaFixture &f, const std::string &scopeString)
{
    return std::static_pointer_cast<FwScope>(IScope::Create(f.ctx, scopeString));
}

// ---- Scopes and lists --------------------------------------------------------------

/// A stored permission scope with every kind of change: a deleted stored
/// root kept as backup item beside a new root, a deleted sub item, an
/// association made explicit (entries moved to backups), where strings,
/// field permissions with history, and view settings that do not travel.
std::shared_ptr<FwScope> editedScope(const SchemaFixture &f)
{
    // This first tree exists only to be deleted. It gets the blank action of a stored tree before
    // Delete(), and the deletion then leaves its root behind as the backup item of the scope.
    auto scope = parse(f, "Media::Folder{children}");
    scope->setName("folders");
    scope->setScopeType('P');
    scope->setOriginPermScopeId(44);
    // The scope serves as its own origin just to have a pointer that is not null. The id 44
    // travels in the record, the pointer does not.
    scope->setOriginPermScope(scope.get());
    scope->setDateTime(IDateTime::fromMsec(123456));
    scope->setActionRec(' ');
    scope->Delete();

    // The second tree supplies the new root. It is also set to the blank action before it is
    // edited, so that the edits count as changes to stored items and the deletion further down
    // leaves a backup.
    auto tree = parse(f, "Media::Folder(*)[validFrom == null]{assets*(title, size), children, parent}");
    tree->setActionRec(' ');
    auto root = tree->fwRootScopeItem();
    root->setReadLimit(50);
    root->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
    root->setRestrictedToGroupOwner(true);
    root->setCollapsed(true);
    root->setVisibleNodeActions(INA_SHOW);
    // The recursive flag puts the mode on the whole tree, so it appears on several lines of the
    // text and not only on that of the root.
    root->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, /*recursive=*/true);
    auto assets = root->subScopeItems()[0];
    assets->setOrderByStr("title DESC, size");
    root->subScopeItems()[2]->setOrderByStr("parentAssoc.validFrom DESC, ID");
    assets->setStandardTerm(1);
    assets->setRestrictedToUserOwner(true);
    FwScopeItemAttr *assetAttr = assets->fwRootScopeItemAttr().get();
    assetAttr->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_INIT_WRITE));
    assetAttr->setFieldPerm("parentAssoc.sortKey", IFP_WRITE);
    assetAttr->getFieldPermByField(f.size, IST_CLASS)->setReadHistory(true);
    assetAttr->findScopeItemAttrByTypeEx(f.image)->setWhereStr("width > 3");
    assetAttr->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);
    // Runs after the permission edits above, so the change to an explicit association works on a
    // tree that already holds changed entries.
    assets->getClassScopeItem()->changeAssocToExplicit();
    root->subScopeItems()[1]->setIsActive(false);
    // The uses of sub items by index stand before this call, because deleting the item moves it
    // from the live sub items to the backups of the root.
    root->subScopeItems()[1]->Delete();
    // Hands the edited root over to the scope that is returned; the tree it was parsed in goes
    // away at the end of this function.
    scope->setRootScopeItem(root);
    return scope;
}

TEST(FwScopeRecordTest, ScopeWithBackupsAndAttributesRoundTrips)
{
    SchemaFixture f;
    auto scope = editedScope(f);
    // These two checks guard the test itself: without a backup root and a backup sub item the
    // round trip would pass without trying the backup parts of the record.
    ASSERT_TRUE(scope->backupScopeItem());
    ASSERT_EQ(scope->fwRootScopeItem()->subBackupCount(), 1);
    StreamTask t(f.ctx.get(), f.root);
    scope->serialize(&t.task);
    std::shared_ptr<FwScope> read = FwScope::deserialize(&t.task);
    // Nothing may be left in the stream. Leftover bytes would mean that the reader and the writer
    // disagree about the length of the record, and a record behind it would be read from the wrong
    // place.
    EXPECT_EQ(t.stream->available(), 0u);

    // What does not travel takes its defaults on the reader's side.
    std::string expected = scopeText(*scope);
    // The search goes on behind the inserted text, so a replacement is never searched again. A
    // pattern that does not occur changes nothing, and the comparison below then shows the
    // difference.
    auto replaceAll = [&expected](const std::string &from, const std::string &to) {
        for (size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);
    };
    replaceAll("originScope=set time=123456", "originScope=none time=0");
    replaceAll("collapsed=1 actions=16", "collapsed=0 actions=31");
    replaceAll("mode=2", "mode=1");
    EXPECT_EQ(scopeText(*read), expected);
    // Both roots must point to the scope that was read; the text comparison cannot see this,
    // because scopeText() does not print owners.
    EXPECT_EQ(read->fwRootScopeItem()->ownerScope(), read.get());
    EXPECT_EQ(read->fwBackupScopeItem()->ownerScope(), read.get());
}

TEST(FwScopeRecordTest, EndClassItemsThroughTheParentAssociationRoundTrip)
{
    // The end-class items select and filter through the link of the
    // association item above them, which the reader must know before it
    // parses their strings; one of them is a backup.
    SchemaFixture f;
    auto scope = parse(f, "Media::Folder{assetsAssoc{Asset(title, parentAssoc.sortKey)}, childrenAssoc{Folder}}");
    FwScopeItem *assets = scope->fwRootScopeItem()->subScopeItems()[0]->subScopeItems()[0].get();
    ASSERT_EQ(assets->scopeItemType(), SIT_ENDCLASS);
    assets->fwRootScopeItemAttr()->setWhereStr("parentAssoc.sortKey > 2");
    auto children = scope->fwRootScopeItem()->subScopeItems()[1];
    children->subScopeItems()[0]->setSelectStr("ID, parentAssoc.validFrom");
    // The blank action is set after the string edits and before Delete(), so the end-class item
    // goes to the backups with its select string, and the record has to carry that string for a
    // backup too.
    scope->setActionRec(' ');
    children->subScopeItems()[0]->Delete();
    ASSERT_EQ(children->subBackupCount(), 1);

    StreamTask t(f.ctx.get(), f.root);
    scope->serialize(&t.task);
    std::shared_ptr<FwScope> read = FwScope::deserialize(&t.task);
    EXPECT_EQ(t.stream->available(), 0u);
    // No replacements are needed here, because this scope leaves the values outside the record at
    // their defaults.
    EXPECT_EQ(scopeText(*read), scopeText(*scope));
}

TEST(FwScopeRecordTest, ScopeListRoundTripsWithItsRemovedScopes)
{
    SchemaFixture f;
    FwScopeV list;
    list.addScope(editedScope(f));
    list.addScope(parse(f, "Media::Asset"));
    auto removed = parse(f, "Media::Images::Image");
    // The scope must look stored before it is removed, so that list.Delete(2) keeps it as a backup
    // with the action 'D'. The list then holds two live scopes and one removed one.
    removed->setActionRec(' ');
    list.addScope(removed);
    list.Delete(2);
    StreamTask t(f.ctx.get(), f.root);
    list.serialize(&t.task);
    std::shared_ptr<FwScopeV> read = FwScopeV::deserialize(&t.task);
    EXPECT_EQ(t.stream->available(), 0u);
    ASSERT_EQ(read->scopeCount(), 2);
    ASSERT_EQ(read->backupCount(), 1);
    // Only the second scope is compared as text. The first comes from editedScope(), whose view
    // settings and time do not travel, so its text would differ after reading.
    EXPECT_EQ(scopeText(*read->fwScope(1)), scopeText(*list.fwScope(1)));
    EXPECT_EQ(scopeText(*read->backup(0)), scopeText(*list.backup(0)));
    EXPECT_EQ(read->backup(0)->action(), 'D');
}

TEST(FwScopeRecordTest, EmptyListAndScopeWithoutItems)
{
    SchemaFixture f;
    {
        StreamTask t(f.ctx.get(), f.root);
        FwScopeV().serialize(&t.task);
        // An empty list still writes two counts of zero, each a tag byte 13 and eight bytes, one
        // for the scopes and one for the removed scopes.
        EXPECT_EQ(t.hex(), "13" + le(0, 8) + "13" + le(0, 8));
        auto read = FwScopeV::deserialize(&t.task);
        EXPECT_EQ(read->scopeCount(), 0);
        EXPECT_EQ(read->backupCount(), 0);
    }
    {
        StreamTask t(f.ctx.get(), f.root);
        FwScope scope(-9, "bare", f.folder, 'P');
        scope.setAction('U');
        scope.setOriginPermScopeId(3);
        scope.setDateTime(IDateTime::fromMsec(99));
        scope.serialize(&t.task);
        // Each value is a tag byte and its content: 02 before four-byte integers, 03 before the
        // type id, 09 before a length and the characters, 07 before one character. So 0755 is the
        // action 'U' and 0750 the type 'P'. The date set above is not among the bytes, and the
        // text below shows it as 0 after reading. Having neither root nor backup item, the scope
        // ends its record with two integer zeros.
        EXPECT_EQ(t.hex(), "02" + le(uint32_t(-9), 4) + "09" + le(4, 4) + "62617265" + "03" +
                               le(uint64_t(f.folder->typeId()), 8) + "0755" + "0750" + "02" + le(3, 4) + "02" +
                               le(0, 4) + "02" + le(0, 4));
        auto read = FwScope::deserialize(&t.task);
        EXPECT_EQ(scopeText(*read), "scope -9 bare class=Media::Folder action=U type=P origin=3 originScope=none time=0\n");
    }
}

TEST(FwScopeRecordTest, ReadersRefuseTypesTheSchemaDoesNotKnow)
{
    SchemaFixture f;
    // Both items are declared before the table, because its lambdas hold references to them and
    // use them when the loop runs.
    auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, f.asset, -1, nullptr);
    auto imageItem = std::make_shared<FwScopeItem>(0, SIT_CLASS, f.image, -1, nullptr);
    struct Case {
        const char *name;
        std::function<void(const std::shared_ptr<IIStream> &)> write;
        std::function<void(IServerTask *)> read;
        const char *error;
    };
    // An expected text lists exception type, message, function, file and arguments, and an
    // argument is its value type and value: the id 12345, written as a 64-bit integer, comes back
    // as "3:12345;". The hand-written values follow the order of the real record up to the point
    // where the reader has to give up.
    const Case cases[] = {
        {"scope class",
         [](const std::shared_ptr<IIStream> &s) {
             for (const IVariant &v : {IVariant(-1), IVariant("x"), IVariant(12345LL), IVariant('N'), IVariant('F'),
                                       IVariant(0), IVariant(0), IVariant(0)})
                 v.serialize(s);
         },
         [](IServerTask *task) { FwScope::deserialize(task); },
         "0|Class with type id 12345 was not found|FwScope::deserialize|src/tessary/fwscope|3:12345;"},
        {"attribute type",
         [](const std::shared_ptr<IIStream> &s) {
             for (const IVariant &v : {IVariant(-1), IVariant(777LL)})
                 v.serialize(s);
         },
         [&item](IServerTask *task) { item->fwRootScopeItemAttr()->deserialize(task); },
         "0|Type with type id 777 was not found|FwScopeItemAttr::deserialize|src/tessary/fwscopeitemattr|3:777;"},
        {"attribute of another type",
         [](const std::shared_ptr<IIStream> &) {},
         [&item, &imageItem](IServerTask *task) {
             imageItem->fwRootScopeItemAttr()->serialize(task);
             item->fwRootScopeItemAttr()->deserialize(task);
         },
         nullptr},
        {"entry field",
         [](const std::shared_ptr<IIStream> &s) {
             for (const IVariant &v : {IVariant(55LL), IVariant(2), IVariant(1), IVariant(false), IVariant(' ')})
                 v.serialize(s);
         },
         [&item](IServerTask *task) { item->fwRootScopeItemAttr()->fieldPerm(short(0))->deserialize(task); },
         "0|Field with type id 55 was not found|FwFieldPerm::deserialize|src/tessary/fwfieldperm|3:55;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t(f.ctx.get(), f.root);
        c.write(t.stream);
        const std::string got = exceptionText(thrown([&] { c.read(&t.task); }));
        // A null error marks the case whose message ends with the type id of the fixture's Image
        // class. That number is known only at run time, so the text is put together below.
        if (c.error) {
            EXPECT_EQ(got, c.error);
            continue;
        }
        EXPECT_EQ(got, "0|Scope item attribute record of type Media::Images::Image does not fit the attribute of type "
                       "Media::Asset|FwScopeItemAttr::deserialize|src/tessary/fwscopeitemattr|3:" +
                           std::to_string(f.image->typeId()) + ";");
    }
}

// ---- Attribute trees and entries ---------------------------------------------------

TEST(FwScopeRecordTest, AttributeTreeIsWrittenInStackOrder)
{
    SchemaFixture f;
    auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, f.asset, -1, nullptr);
    FwScopeItemAttr *root = item->fwRootScopeItemAttr().get();
    FwScopeItemAttr *image = root->findScopeItemAttrByTypeEx(f.image);
    FwScopeItemAttr *video = root->findScopeItemAttrByTypeEx(f.video);
    // Must come before the edits: a blank action set afterwards would wipe out the 'U' marks that
    // the edits leave and that the end of the test expects.
    root->setActionRec(' ');
    image->setWhereStr("width > 1");
    video->setIsActive(false);
    root->setFieldPerm("*", IFP_READ);
    StreamTask t(f.ctx.get(), f.root);
    root->serialize(&t.task);

    auto head = [](const FwScopeItemAttr *a) {
        return std::to_string(a->id()) + "|" + std::to_string(a->typeEx()->typeId()) + "|" + a->whereStr() + "|" +
               (a->isActive() ? "true" : "false") + "|" + a->action() + "|";
    };
    auto entry = [](const FwField *field, int bits, char action) {
        return std::to_string(field->typeId()) + "|2|" + std::to_string(bits) + "|false|" + action + "|";
    };
    auto inherited = [&](int bits, char action) {
        std::string out;
        for (const FwField *field : f.iObject->fields())
            out += entry(field, bits, action);
        return out;
    };
    // Root, then the subtree of its last sub attribute (Video), then Image.
    EXPECT_EQ(schemafixture::remainingValues(t),
              head(root) + inherited(1, 'U') + entry(f.size, 1, 'U') + entry(f.title, 1, 'U') + "0|" + head(video) +
                  entry(f.duration, 0, ' ') + "0|" + head(image) + entry(f.height, 0, ' ') +
                  entry(f.width, 0, ' ') + "0|");
    // head() prints whatever action an attribute has, so the text above would match a wrong one
    // too. These checks pin the marks themselves.
    EXPECT_EQ(video->action(), 'U');
    EXPECT_EQ(image->action(), 'U');
}

TEST(FwScopeRecordTest, AttributeReaderTakesTheWritersValues)
{
    SchemaFixture f;
    auto written = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    FwScopeItemAttr *source = written->fwRootScopeItemAttr().get();
    source->setWhereStr("size > 2");
    source->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
    source->findScopeItemAttrByTypeEx(f.image)->setAction('D');
    source->findScopeItemAttrByTypeEx(f.video)->setWhereStr("duration > 1.5");

    auto reader = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    FwScopeItemAttr *target = reader->fwRootScopeItemAttr().get();
    // Gives the target a condition of its own, so the test shows that reading replaces old values
    // and does not merely fill empty ones.
    target->setWhereStr("title == \"x\"");
    StreamTask t(f.ctx.get(), f.root);
    source->serialize(&t.task);
    target->deserialize(&t.task);
    EXPECT_EQ(t.stream->available(), 0u);
    EXPECT_EQ(attrText(target, ""), attrText(source, ""));
    // An empty where string leaves no expression and a valid state.
    EXPECT_EQ(target->findScopeItemAttrByTypeEx(f.image)->logExpr(), nullptr);
    EXPECT_TRUE(target->findScopeItemAttrByTypeEx(f.image)->whereValid());
    EXPECT_NE(target->findScopeItemAttrByTypeEx(f.video)->logExprAll(), nullptr);
}

TEST(FwScopeRecordTest, FieldPermissionRecordBytes)
{
    SchemaFixture f;
    FwFieldPerm entry(f.title, IST_CLASS, nullptr);
    entry.setFieldPerm(IFieldPerm(IFP_READ | IFP_INIT_WRITE));
    entry.setReadHistory(true);
    entry.setAction('U');
    StreamTask t(f.ctx.get(), f.root);
    entry.serialize(&t.task);
    // Field type id, kind, permission bits, history flag and action follow one another. Here read
    // and initial write together give 5, the flag gives 0601, and 'U' gives 0755.
    EXPECT_EQ(t.hex(),
              "03" + le(uint64_t(f.title->typeId()), 8) + "02" + le(2, 4) + "02" + le(5, 4) + "0601" + "0755");
    // Starts with no field and another kind, so whatever matches afterwards must have come from
    // the record.
    FwFieldPerm read(nullptr, IST_ASSOCIATION, nullptr);
    read.deserialize(&t.task);
    EXPECT_EQ(entryText(&read), entryText(&entry));
}

// ---- Id maps and path entries ------------------------------------------------------

TEST(FwScopeRecordTest, IdMapWritesAscendingTemporaryIds)
{
    FwScopeIdMap map;
    map.scopeIds = {{-1, 10}, {-2, 11}};
    map.scopeItemAttrIds = {{-5, 7}};
    StreamTask t;
    map.serialize(&t.task);
    // The maps are written one after the other, each as a count and its pairs, and an empty map
    // still writes its count. The keys of a map are sorted, so -2 comes before -1 although it was
    // added second.
    EXPECT_EQ(t.hex(), "11" + le(2, 4) + "02" + le(uint32_t(-2), 4) + "02" + le(11, 4) + "02" + le(uint32_t(-1), 4) +
                           "02" + le(10, 4) + "11" + le(0, 4) + "11" + le(1, 4) + "02" + le(uint32_t(-5), 4) + "02" +
                           le(7, 4));
    const FwScopeIdMap read = FwScopeIdMap::deserialize(&t.task);
    EXPECT_EQ(read.scopeIds, map.scopeIds);
    EXPECT_EQ(read.scopeItemIds, map.scopeItemIds);
    EXPECT_EQ(read.scopeItemAttrIds, map.scopeItemAttrIds);

    // A temporary id read twice keeps the stored id read last; a negative
    // count reads nothing.
    StreamTask twice;
    // Reads as two pairs for the same id, -3 to 1 and then -3 to 2, followed by a count of -1 for
    // the second map and 0 for the third.
    for (const IVariant &v : {IVariant(2u), IVariant(-3), IVariant(1), IVariant(-3), IVariant(2), IVariant(-1),
                              IVariant(0u)})
        v.serialize(twice.stream);
    const FwScopeIdMap last = FwScopeIdMap::deserialize(&twice.task);
    EXPECT_EQ(last.scopeIds, (std::map<int32_t, int32_t>{{-3, 2}}));
    EXPECT_TRUE(last.scopeItemIds.empty());
    EXPECT_TRUE(last.scopeItemAttrIds.empty());
}

TEST(FwScopeRecordTest, PathEntriesRoundTrip)
{
    // Five values are four-byte integers behind the tag 02. The end is a two-byte one behind 01,
    // so an end of -1 gives "01ffff".
    auto hexOf = [](int element, int kind, int from, int to, int16_t end, int itemKind) {
        return "02" + le(uint32_t(element), 4) + "02" + le(uint32_t(kind), 4) + "02" + le(uint32_t(from), 4) + "02" +
               le(uint32_t(to), 4) + "01" + le(uint16_t(end), 2) + "02" + le(uint32_t(itemKind), 4);
    };
    struct Case {
        const char *name;
        FwScopePathEntry entry;
        std::string hex;
    };
    const Case cases[] = {
        {"default", FwScopePathEntry(), hexOf(0, 1, 0, 0, -1, 0)},
        {"association end", FwScopePathEntry(50, IST_ASSOCIATION, 23, 20, 1, 4), hexOf(50, 4, 23, 20, 1, 4)},
        {"generalization", FwScopePathEntry(41, IST_GENERALIZATION, 20, 21, -1, 0), hexOf(41, 5, 20, 21, -1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t;
        c.entry.serialize(&t.task);
        EXPECT_EQ(t.hex(), c.hex);
        EXPECT_EQ(FwScopePathEntry::deserialize(&t.task), c.entry);
    }
    // The cases above take their expected bytes from hexOf(), so this literal checks the helper
    // itself: a mistake shared by helper and code would otherwise pass.
    EXPECT_EQ(hexOf(0, 1, 0, 0, -1, 0), "020000000002010000000200000000020000000001ffff0200000000");
}

} // namespace
