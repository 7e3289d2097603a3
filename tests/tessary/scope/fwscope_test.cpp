// Scopes and scope lists over the schema fixture: scopes made from scope
// strings, the permission questions of a small permission scope, paths,
// deletion with backups, merging, forwarding from a group's permission
// scopes to a member's, and the take-over of stored ids.
//
//   Asset (20) <- Image (21), Video (22); Folder (23)
//   FolderAsset (50):  Folder "folder" (end 0) - Asset "assets" (end 1); sortKey
//   FolderParent (52): Folder "parent" (end 0) - Folder "children" (end 1)

#include "support/schemafixture.h"

#include "tessary/scope/fwfieldperm.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"
#include "ilogger.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vktest::thrown;
using vktest::exceptionText;

using schemafixture::SchemaFixture;

// The cast is unchecked, so this relies on IScope::Create returning an FwScope. A bad scope string
// throws out of here, which the callers use by wrapping parse in `thrown`.
std::shared_ptr<FwScope> parse(const SchemaFixture &f, const std::string &scopeString)
{
    return std::static_pointer_cast<FwScope>(IScope::Create(f.ctx, scopeString));
}

// Hands out a plain pointer that keeps nothing alive: it is good only while the tree, or some
// shared pointer, still holds the item. The index is a position among the present sub items, so it
// shifts when an earlier one is deleted.
FwScopeItem *sub(const std::shared_ptr<FwScopeItem> &item, int index)
{
    return item->subScopeItems()[static_cast<short>(index)].get();
}

/// One attribute and the attributes below it, one line each: type, where
/// string, active flag, action, name and every entry as field:bits, "h" for
/// the history flag, and the entry's action.
std::string attrText(const FwScopeItemAttr *attr, const std::string &indent)
{
    // Walks depth first, so an attribute's line is followed by those of its sub attributes, two
    // blanks deeper. The flags print as 0 or 1, and an attribute without a type prints as "@-".
    std::string out = indent + "@" + (attr->typeEx() ? attr->typeEx()->name() : std::string("-")) + " where=[" +
                      attr->whereStr() + "] active=" + std::to_string(attr->isActive()) + " action=" +
                      attr->action() + " name=" + attr->name() + " |";
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        const FwFieldPerm *e = attr->fieldPerm(static_cast<short>(i));
        // The action character follows the bits directly. An entry without a pending change has a
        // blank there, which together with the separator gives two blanks, as in "validFrom:0
        // validUntil:0", while a new one reads "validFrom:0N validUntil:0N". The expected texts
        // below depend on this spacing.
        out += " " + e->field()->name() + ":" + std::to_string(e->fieldPerm()) + (e->readHistory() ? "h" : "") +
               e->action();
    }
    // Backed-up entries are only counted, not listed, so two texts can agree although different
    // entries wait for deletion.
    out += " backups=" + std::to_string(attr->backupFieldPermCount()) + "\n";
    for (const auto &subAttr : attr->subScopeItemAttrs())
        out += attrText(subAttr.get(), indent + "  ");
    return out;
}

/// An item tree, one line per item followed by its attribute tree; with
/// `ids` the items' ids as well.
std::string itemText(const FwScopeItem *item, bool ids, const std::string &indent = "")
{
    // Ids are left out when two trees built separately are compared, since each draws its own. The
    // number after "kind=" is the SIT_ value: the expected texts show 1 for a class root, 2 for an
    // end class, 3 for an association object and 4 for an association end.
    std::string out = indent + item->derivedName() + (ids ? " #" + std::to_string(item->id()) : std::string()) +
                      " kind=" + std::to_string(item->scopeItemType()) + " action=" + item->action() +
                      " perm=" + std::to_string(item->nodePerm()) + " iterate=" + std::to_string(item->iterate()) +
                      " user=" + std::to_string(item->restrictedToUserOwner()) +
                      " group=" + std::to_string(item->restrictedToGroupOwner()) +
                      " limit=" + std::to_string(item->readLimit()) + " select=" + item->selectStr() +
                      " order=" + item->orderByStr() + " std=" + std::to_string(item->standardTerm()) +
                      " backups=" + std::to_string(item->subBackupCount()) + "\n";
    // Attributes are indented by two and sub items by four, so an item's own attributes can be
    // told from the items below it.
    out += attrText(item->fwRootScopeItemAttr().get(), indent + "  ");
    for (const auto &subItem : item->subScopeItems())
        out += itemText(subItem.get(), ids, indent + "    ");
    return out;
}

/// A scope: its own values, then its root tree.
std::string scopeText(const FwScope &scope, bool ids)
{
    // The origin is printed even when ids are left out. A comparison of scopes with different
    // origins therefore has to replace that part, as the forwarding test does.
    std::string out = "scope " + (ids ? std::to_string(scope.id()) + " " : std::string()) + scope.name() +
                      " class=" + (scope.clazz() ? scope.clazz()->name() : std::string("-")) +
                      " action=" + scope.action() + " type=" + scope.scopeType() +
                      " origin=" + std::to_string(scope.originPermScopeId()) +
                      " backup=" + (scope.backupScopeItem() ? "yes" : "no") + "\n";
    // A scope without a root yields just its header line.
    if (auto root = scope.fwRootScopeItem())
        out += itemText(root.get(), ids, "  ");
    return out;
}

// Scopes come first in list order, then the backups, each marked by the word "backup" before its
// header. Position is part of the text, so a changed order makes two lists differ.
std::string listText(const FwScopeV &list, bool ids)
{
    std::string out;
    for (int i = 0; i < list.scopeCount(); ++i)
        out += scopeText(*list.fwScope(static_cast<size_t>(i)), ids);
    for (int i = 0; i < list.backupCount(); ++i)
        out += "backup " + scopeText(*list.backup(static_cast<size_t>(i)), ids);
    return out;
}

/// Records the scope-item events of FwMain::instance() while it lives.
class ScopeEventRecorder : public FwNodeViewListener {
public:
    // FwMain keeps hearing from every scope in the process, so the recorder also notes events of
    // scopes a test did not mean to watch. Tests therefore create it after their setup edits.
    ScopeEventRecorder() { FwMain::instance().registerNodeView(this); }
    // The registration is made with `this`, so it has to end before the object does; otherwise
    // FwMain would go on calling a destroyed listener.
    ~ScopeEventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    std::vector<std::string> events;

    void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override
    {
        // Only the parent and the position are recorded, since that is what the event carries. For
        // a removal the name of the removed item does not show here.
        events.push_back("inserted " + parent->derivedName() + " @" + std::to_string(index));
    }
    void scopeItemRemovedEvent(FwScopeItem *parent, size_t index) override
    {
        events.push_back("removed " + parent->derivedName() + " @" + std::to_string(index));
    }
    void scopeItemResetIfRootEvent(FwScopeItem *item) override { events.push_back("reset " + item->derivedName()); }
};

// ---- Creating and addressing ---------------------------------------------------------

TEST(FwScopeTest, CreateMakesANewDataScopeOfTheStartingClass)
{
    SchemaFixture f;
    // Temporary ids count downwards and `seq_temp` holds the last one drawn, so the next scope
    // gets the value minus one. It has to be read before the parse, which moves the counter.
    const int next = FwScope::seq_temp.load() - 1;
    auto scope = parse(f, "Media::Folder{assets}");
    EXPECT_EQ(scope->id(), next);
    EXPECT_EQ(parse(f, "Media::Asset")->id(), next - 1);
    EXPECT_EQ(scope->scopeType(), 'F');
    EXPECT_EQ(scope->action(), 'N');
    EXPECT_EQ(scope->name(), "");
    EXPECT_EQ(scope->clazz(), f.folder);
    EXPECT_EQ(scope->dateTime().msec(), 0);
    ASSERT_TRUE(scope->fwRootScopeItem());
    // The link back to the scope has to be set on the sub items too, not just on the root.
    EXPECT_EQ(scope->fwRootScopeItem()->ownerScope(), scope.get());
    EXPECT_EQ(sub(scope->fwRootScopeItem(), 0)->ownerScope(), scope.get());

    // A root written as a class and a role reads from the class.
    auto roleRoot = parse(f, "Media::Folder::assets");
    EXPECT_EQ(roleRoot->clazz(), f.folder);
    // The root is an association end here, not a class item, although clazz() still names the
    // class in front of the role.
    EXPECT_EQ(roleRoot->fwRootScopeItem()->scopeItemType(), SIT_ASSOCEND);

    EXPECT_EQ(thrown([&] { parse(f, "Media::Nothing"); }).message(), "Type not found: Media::Nothing");
    // The clone keeps the id, ReCreate draws a new one.
    auto copy = std::static_pointer_cast<FwScope>(scope->clone());
    EXPECT_EQ(copy->id(), scope->id());
    // Read afresh instead of being derived from `next`, because the scopes parsed in between have
    // drawn ids of their own.
    const int renewed = FwScope::seq_temp.load() - 1;
    copy->ReCreate();
    EXPECT_EQ(copy->id(), renewed);
}

// Covers the four places where an item can be held when its scope goes: a root in the backup slot,
// a sub item below it, a backed-up sub item, and a root still in use. Each must lose its pointer
// to the scope, or it would point at freed memory.
TEST(FwScopeTest, ItemsOutlivingTheirScopeLoseTheirOwner)
{
    SchemaFixture f;
    auto scope = parse(f, "Media::Folder{assets, children}");
    // Marks the whole tree as stored. New items would simply be dropped when deleted, and there
    // would be no backups to look at.
    scope->setActionRec(' ');
    const std::shared_ptr<FwScopeItem> root = scope->fwRootScopeItem();
    // These shared pointers are what keeps the items alive after the scopes are reset; plain
    // pointers from `sub` would not do here.
    const std::shared_ptr<FwScopeItem> assets = root->subScopeItems()[0];
    root->subScopeItems()[1]->Delete();
    const std::shared_ptr<FwScopeItem> children = root->subBackup(0);
    root->Delete();
    ASSERT_EQ(scope->fwBackupScopeItem(), root);
    auto other = parse(f, "Media::Asset");
    const std::shared_ptr<FwScopeItem> otherRoot = other->fwRootScopeItem();

    scope.reset();
    other.reset();

    for (const FwScopeItem *item : {root.get(), assets.get(), children.get(), otherRoot.get()})
        EXPECT_EQ(item->ownerScope(), nullptr);
    // Deleting a root whose scope is gone touches no scope.
    otherRoot->Delete();
    // The item was new and has no owner any more, yet Delete still marks it.
    EXPECT_EQ(otherRoot->action(), 'D');
}

TEST(FwScopeTest, FindScopeItemByPathWalksNamesAndReportsBadPaths)
{
    SchemaFixture f;
    // The scope reads `assets` twice, once directly below the root and once below the association
    // objects, so a search that ignored the level would return the wrong item.
    auto scope = parse(f, "Media::Folder{assets, childrenAssoc{Folder{assets}}}");
    auto root = scope->fwRootScopeItem();
    FwScopeItem *assets = sub(root, 0);
    FwScopeItem *childrenAssoc = sub(root, 1);
    FwScopeItem *endFolder = childrenAssoc->subScopeItems()[0].get();
    FwScopeItem *deepAssets = endFolder->subScopeItems()[0].get();
    struct Case {
        const char *name;
        const char *path;
        const IScopeItem *item; // expected result when no error
        const char *error;      // whole exception text, or null
    };
    // Two kinds of miss are kept apart. A name that the schema knows but the scope does not read
    // gives null without an error, while a name unknown to the schema or a malformed path throws.
    // In the table both `item` and `error` are null for the first kind.
    const Case cases[] = {
        {"root", "Media::Folder", root.get(), nullptr},
        {"role below the root", "Media::Folder->assets", assets, nullptr},
        {"white space around the arrow", " Media::Folder  ->  assets ", assets, nullptr},
        {"association-object item", "Media::Folder->childrenAssoc", childrenAssoc, nullptr},
        {"end-class item", "Media::Folder->childrenAssoc->Folder", endFolder, nullptr},
        {"three levels", "Media::Folder->childrenAssoc->Folder->assets", deepAssets, nullptr},
        {"role the scope does not read", "Media::Folder->children", nullptr, nullptr},
        {"association end instead of objects", "Media::Folder->parent", nullptr, nullptr},
        {"other root type", "Media::Asset", nullptr, nullptr},
        {"unknown role", "Media::Folder->nothing", nullptr,
         "2|Type not found: nothing|FwScopeItem::parseSubScopeItem|src/tessary/fwscopeitem|17:"},
        {"minus without greater", "Media::Folder-assets", nullptr,
         "2|Expected '->' after token Media::Folder|FwScope::findScopeItemByPath|src/tessary/fwscope|17:14;"},
        {"blank inside the arrow", "Media::Folder- >assets", nullptr,
         "2|Expected '->' after token Media::Folder|FwScope::findScopeItemByPath|src/tessary/fwscope|17:14;"},
        {"text after the last name", "Media::Folder->assets x", nullptr,
         "2|Scopeitem path was not properly ended x|FwScope::findScopeItemByPath|src/tessary/fwscope|17:22;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            // Compares addresses, so the result must be the very item in the tree and not an equal
            // copy.
            EXPECT_EQ(scope->findScopeItemByPath(c.path).get(), c.item);
            continue;
        }
        // Just the beginning of the text is compared, as long as the expected one. If the text is
        // shorter, substr returns what there is and the comparison fails instead of throwing.
        const std::string got = exceptionText(thrown([&] { scope->findScopeItemByPath(c.path); }));
        // The parser's position depends on the temporary scope string.
        EXPECT_EQ(got.substr(0, std::string(c.error).size()), c.error);
    }
    // Without a root even a well-formed path finds nothing, and no error is raised.
    FwScope empty(0, "no root", f.folder, 'F');
    EXPECT_EQ(empty.findScopeItemByPath("Media::Folder"), nullptr);
}

// ---- Permission questions ----------------------------------------------------------

/// A permission scope of a group over folders and their assets, once with
/// the association implicit (Folder -> assets) and once explicit (Folder ->
/// assetsAssoc -> Asset).
struct PermissionScopes : SchemaFixture {
    // The base class is complete before the members are initialised, so `*this` can already serve
    // as the schema fixture here.
    std::shared_ptr<FwScope> implicit = parse(*this, "Media::Folder{assets}");
    std::shared_ptr<FwScope> explicitForm = parse(*this, "Media::Folder{assetsAssoc{Asset}}");

    PermissionScopes()
    {
        // Both roots get the same rights, 1 for new and 4 for delete, so the two forms differ only
        // in how the association below is written.
        for (const auto &scope : {implicit, explicitForm}) {
            scope->setScopeType('P');
            scope->fwRootScopeItem()->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
        }
        FwScopeItem *end = sub(implicit->fwRootScopeItem(), 0);
        // In the implicit form one item speaks for the link and for the asset, so it carries
        // attach, detach and delete together. The explicit form below splits the same bits: attach
        // and detach on the link item, delete on the end-class item.
        end->setNodePerm(INodePerm(INP_ATTACH | INP_DETACH | INP_DELETE));
        end->fwRootScopeItemAttr()->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_INIT_WRITE));
        // An association's field is reached from the end item through "parentAssoc."; on the link
        // item of the explicit form the plain name "sortKey" is enough.
        end->fwRootScopeItemAttr()->setFieldPerm("parentAssoc.sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
        // `width` belongs to Image, so the entry sits on the Image attribute below the root
        // attribute for Asset.
        end->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(image)->setFieldPerm("width", IFP_READ);

        FwScopeItem *links = sub(explicitForm->fwRootScopeItem(), 0);
        // Keep these settings equal to the implicit ones above: a later test converts the implicit
        // form and expects the very same text as this one.
        links->setNodePerm(INodePerm(INP_ATTACH | INP_DETACH));
        links->fwRootScopeItemAttr()->setFieldPerm("sortKey", IFieldPerm(IFP_READ | IFP_WRITE));
        FwScopeItem *assets = links->subScopeItems()[0].get();
        assets->setNodePerm(INP_DELETE);
        assets->fwRootScopeItemAttr()->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_INIT_WRITE));
        assets->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(image)->setFieldPerm("width", IFP_READ);
    }
};

// Asks the same questions of both forms. In the implicit form the one item answers for the asset
// classes and for the association; in the explicit form each question has to go to the item that
// holds the bit.
TEST(FwScopePermissionTest, NodePermissionsOfBothAssociationForms)
{
    PermissionScopes s;
    FwScopeItem *folders = s.implicit->fwRootScopeItem().get();
    FwScopeItem *end = sub(s.implicit->fwRootScopeItem(), 0);
    FwScopeItem *links = sub(s.explicitForm->fwRootScopeItem(), 0);
    FwScopeItem *assets = links->subScopeItems()[0].get();
    struct Case {
        const char *name;
        const FwScopeItem *item;
        const FwTypeEx *type;
        INodePerm perm;
        bool allowed;
    };
    // One matching bit is enough: the root holds 1 and 4, so asking for attach or delete (2 and 4)
    // is granted through the 4. A type that the item's attributes do not cover is refused whatever
    // the bits say, as for Folder on the asset end.
    const Case cases[] = {
        {"root may create folders", folders, s.folder, INP_NEW, true},
        {"root may not attach", folders, s.folder, INP_ATTACH, false},
        {"any of several bits", folders, nullptr, INodePerm(INP_ATTACH | INP_DELETE), true},
        {"implicit: attach an asset", end, s.asset, INP_ATTACH, true},
        {"implicit: detach through the association", end, s.folderAsset, INP_DETACH, true},
        {"implicit: delete an image", end, s.image, INP_DELETE, true},
        {"implicit: no new assets", end, s.asset, INP_NEW, false},
        {"explicit: links attach", links, s.folderAsset, INP_ATTACH, true},
        {"explicit: links are not deleted", links, s.folderAsset, INP_DELETE, false},
        {"explicit: assets are deleted", assets, s.video, INP_DELETE, true},
        {"explicit: assets are not attached", assets, s.asset, INP_ATTACH, false},
        {"a class outside the tree", end, s.folder, INP_ATTACH, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->hasNodePerm(c.type, c.perm), c.allowed);
    }

    // An inactive subclass attribute refuses its class only; an invalid
    // where string on the root attribute refuses every class below it.
    end->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(s.image)->setIsActive(false);
    // Attach was granted for Asset on this item a moment ago, so the refusal comes from the
    // inactive Image attribute alone; Video beside it is not touched.
    EXPECT_FALSE(end->hasNodePerm(s.image, INP_ATTACH));
    EXPECT_TRUE(end->hasNodePerm(s.video, INP_ATTACH));
    // The setter throws but the bad string stays on the attribute, and that is what the refusals
    // below rest on. Catching the exception does not bring back the former state.
    EXPECT_THROW(end->fwRootScopeItemAttr()->setWhereStr("title =="), IException);
    EXPECT_FALSE(end->hasNodePerm(s.video, INP_ATTACH));
    EXPECT_FALSE(end->hasNodePerm(s.asset, INP_ATTACH));
    // Without a type no attribute is consulted and only the item's bits count, so neither the
    // inactive nor the invalid attribute matters.
    EXPECT_TRUE(end->hasNodePerm(nullptr, INP_ATTACH));
}

// The owner argument says whether the class's or the association's field is meant. The item cannot
// tell from the field alone, because an implicit end holds entries such as validFrom twice, once
// for each side.
TEST(FwScopePermissionTest, FieldPermissionsOfBothAssociationForms)
{
    PermissionScopes s;
    FwScopeItem *end = sub(s.implicit->fwRootScopeItem(), 0);
    FwScopeItem *links = sub(s.explicitForm->fwRootScopeItem(), 0);
    FwScopeItem *assets = links->subScopeItems()[0].get();
    struct Case {
        const char *name;
        const FwScopeItem *item;
        const FwField *field;
        ISchemaType owner;
        IFieldPerm perm;
        bool allowed;
    };
    const IFieldPerm readWrite = IFieldPerm(IFP_READ | IFP_WRITE);
    // For ordinary entries one matching bit is enough: title has read and initial write, so asking
    // for write or initial write is granted. The fields every object has follow a stricter rule: a
    // request that includes write is refused for ID, and for the owner id even when read is asked
    // along with it.
    const Case cases[] = {
        {"implicit: title is read", end, s.title, IST_CLASS, IFP_READ, true},
        {"implicit: title is not written", end, s.title, IST_CLASS, IFP_WRITE, false},
        {"implicit: title is written while new", end, s.title, IST_CLASS, IFP_INIT_WRITE, true},
        {"implicit: any of write and initial write", end, s.title, IST_CLASS,
         IFieldPerm(IFP_WRITE | IFP_INIT_WRITE), true},
        {"implicit: size has no bits", end, s.size, IST_CLASS, IFP_READ, false},
        {"implicit: sortKey of the link is written", end, s.sortKey, IST_ASSOCIATION, IFP_WRITE, true},
        {"implicit: width asks the Image attribute", end, s.width, IST_CLASS, IFP_READ, true},
        {"implicit: height has no bits", end, s.height, IST_CLASS, IFP_READ, false},
        {"explicit: sortKey on the link item", links, s.sortKey, IST_ASSOCIATION, readWrite, true},
        {"explicit: title on the end-class item", assets, s.title, IST_CLASS, IFP_INIT_WRITE, true},
        {"explicit: width on the end-class item", assets, s.width, IST_CLASS, IFP_WRITE, false},
        {"ID is read", end, s.ctx->objectIdField(), IST_CLASS, IFP_READ, true},
        {"ID is not written", links, s.ctx->objectIdField(), IST_ASSOCIATION, IFP_WRITE, false},
        {"owner ids are read only", assets, s.ctx->objectUserOwnerIdField(), IST_CLASS, readWrite, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->hasFieldPerm(c.perm, c.field, c.owner), c.allowed);
    }
    // The end-class item of the explicit form holds no entry for the
    // association's fields.
    EXPECT_EQ(exceptionText(thrown([&] { assets->hasFieldPerm(IFP_READ, s.sortKey, IST_ASSOCIATION); })),
              "0|Field not found: sortKey|FwScopeItemAttr::getFieldPermByField|src/tessary/fwscopeitemattr|");
    // A where string that does not parse on the Image attribute refuses the
    // fields of Image only.
    FwScopeItemAttr *imageAttr = end->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(s.image);
    // As with node permissions, the rejected string stays and blocks the attribute until a valid
    // one is set. Title lives on the Asset attribute above and is therefore still readable.
    EXPECT_THROW(imageAttr->setWhereStr("width =="), IException);
    EXPECT_FALSE(end->hasFieldPerm(IFP_READ, s.width, IST_CLASS));
    EXPECT_TRUE(end->hasFieldPerm(IFP_READ, s.title, IST_CLASS));
    // A string that parses lifts the refusal at once; the entry's bits were never changed.
    imageAttr->setWhereStr("width > 10");
    EXPECT_TRUE(end->hasFieldPerm(IFP_READ, s.width, IST_CLASS));
}

// Converts the implicit form and checks that each right moved to the item that now answers for it.
// The former end item lives on as the end-class item, and a new link item stands between it and
// the folder.
TEST(FwScopePermissionTest, TurningTheAssociationExplicitKeepsEveryAnswer)
{
    PermissionScopes s;
    auto end = sub(s.implicit->fwRootScopeItem(), 0)->getClassScopeItem();
    auto links = end->changeAssocToExplicit();
    EXPECT_TRUE(links->hasNodePerm(s.folderAsset, INP_ATTACH));
    EXPECT_TRUE(links->hasFieldPerm(IFP_WRITE, s.sortKey, IST_ASSOCIATION));
    EXPECT_TRUE(end->hasNodePerm(s.asset, INP_DELETE));
    // Attach went to the link item, so the asset item, which granted it before the conversion,
    // must refuse it now.
    EXPECT_FALSE(end->hasNodePerm(s.asset, INP_ATTACH));
    EXPECT_TRUE(end->hasFieldPerm(IFP_INIT_WRITE, s.title, IST_CLASS));
    EXPECT_TRUE(end->hasFieldPerm(IFP_READ, s.width, IST_CLASS));
    // Ids are left out, because the two trees drew different ones. The texts also agree on the
    // backup counts: the moved association entries were new, so nothing has to be remembered for
    // deletion.
    EXPECT_EQ(itemText(s.implicit->fwRootScopeItem().get(), false),
              itemText(s.explicitForm->fwRootScopeItem().get(), false));
}

// ---- Deleting --------------------------------------------------------------------

TEST(FwScopeVTest, DeletingKeepsStoredScopesAsBackups)
{
    SchemaFixture f;
    auto fresh = parse(f, "Media::Folder");
    auto stored = parse(f, "Media::Asset");
    stored->setActionRec(' ');
    auto changed = parse(f, "Media::Folder{assets}");
    FwScopeV list;
    for (const auto &s : {fresh, stored, changed})
        list.addScope(s);
    // Brings all three scopes to the stored state, as after a save. The map is empty, so the
    // temporary ids stay.
    list.synchronizeWithDB(FwScopeIdMap{});
    // Turns this scope back into a new one, so that the list holds both cases: one to be dropped
    // without a trace and one that must leave a backup.
    fresh->setAction('N');
    stored->setActionRec(' ');
    ASSERT_FALSE(stored->updated());

    ScopeEventRecorder recorder;
    list.Delete(0); // new: dropped
    EXPECT_EQ(list.backupCount(), 0);
    // `changed` was at index 2 and moved to 1 when the first scope was dropped.
    list.Delete(1); // stored: its root becomes its backup item
    EXPECT_EQ(changed->action(), 'D');
    // The root leaves its slot but is not lost: the backup slot keeps it with the whole tree
    // marked 'D', so that a later save can still delete what is stored.
    EXPECT_EQ(changed->rootScopeItem(), nullptr);
    ASSERT_NE(changed->backupScopeItem(), nullptr);
    EXPECT_EQ(changed->fwBackupScopeItem()->action(), 'D');
    EXPECT_EQ(changed->fwBackupScopeItem()->subScopeItems()[0]->action(), 'D');
    // The two deletions give one reset each, and no removed or inserted events, since a root has
    // no parent item to name.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"reset Folder", "reset Folder"}));
    EXPECT_EQ(list.scopeCount(), 1);
    EXPECT_EQ(list.fwScope(0), stored.get());
    ASSERT_EQ(list.backupCount(), 1);
    EXPECT_EQ(list.backup(0), changed.get());
    EXPECT_FALSE(stored->updated());
    // The remaining scope is unchanged; it is the waiting backup that makes the list count as
    // changed.
    EXPECT_TRUE(list.updated());

    // One scope is left, so index 1 is just past the end. The call must throw and leave the list
    // as it was.
    EXPECT_EQ(exceptionText(thrown([&] { list.Delete(1); })), "5||FwScopeV::Delete|src/tessary/fwscopev|");
    EXPECT_EQ(list.scopeCount(), 1);

    // After the save the deletion is done, so the backup is let go and the list counts as
    // unchanged again.
    list.synchronizeWithDB(FwScopeIdMap{});
    EXPECT_EQ(list.backupCount(), 0);
    EXPECT_FALSE(list.updated());
}

// Lists hold shared scopes, so an edit through one list shows in the others. Clearing a list just
// lets go of them, unlike Delete, which marks a stored scope for deletion.
TEST(FwScopeVTest, AddScopesSharesTheScopesAndClearChangesNoAction)
{
    SchemaFixture f;
    auto a = parse(f, "Media::Folder");
    auto b = parse(f, "Media::Asset");
    auto first = std::static_pointer_cast<FwScopeV>(IScopeV::Create());
    first->addScope(a);
    first->addScope(b);
    // The scope is still new, so it vanishes without a backup and the first list holds only `a`.
    first->Delete(1);
    auto second = std::make_shared<FwScopeV>();
    second->addScopes(first);
    // Adding a list to itself must stop after the scopes it had at the start: one scope becomes
    // two entries for the same object. Walking a list that grows along with the walk would not
    // end.
    second->addScopes(second); // its own scopes once more
    // A null list is accepted and adds nothing.
    second->addScopes(nullptr);
    ASSERT_EQ(second->scopeCount(), 2);
    EXPECT_EQ(second->fwScope(0), a.get());
    EXPECT_EQ(second->fwScope(1), a.get());
    EXPECT_EQ(second->backupCount(), 0);

    // Sets a value that differs from both 'N' and 'D', so that any change made by clear would
    // show.
    a->setAction('U');
    first->clear();
    EXPECT_EQ(first->scopeCount(), 0);
    EXPECT_EQ(first->backupCount(), 0);
    EXPECT_EQ(a->action(), 'U');
}

// ---- Merging ---------------------------------------------------------------------

TEST(FwScopeTest, SynchronizeBringsAScopeToTheStateOfItsCopy)
{
    SchemaFixture f;
    auto scope = parse(f, "Media::Folder{assets, children}");
    scope->setActionRec(' ');
    // The clone keeps ids and actions, so from here on the two scopes differ just by the edits
    // below.
    auto edited = std::static_pointer_cast<FwScope>(scope->clone());

    edited->setName("edited");
    auto root = edited->fwRootScopeItem();
    root->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
    root->setSelectStr("ID");
    FwScopeItem *assets = sub(root, 0);
    assets->setReadLimit(20);
    assets->setIterate(true);
    assets->setRestrictedToUserOwner(true);
    assets->setOrderByStr("title DESC");
    assets->setSelectStr("title, size");
    assets->setStandardTerm(1);
    FwScopeItemAttr *assetAttr = assets->fwRootScopeItemAttr().get();
    assetAttr->setWhereStr("size > 100");
    assetAttr->setName("big");
    assetAttr->setFieldPerm("title", IFP_WRITE);
    assetAttr->getFieldPermByField(f.size, IST_CLASS)->setReadHistory(true);
    assetAttr->findScopeItemAttrByTypeEx(f.video)->setIsActive(false);
    // Deletes first and inserts the new item at the same position, so one merge has to handle a
    // removal and an insertion at index 1.
    sub(root, 1)->Delete();
    // End 0 of FolderParent is the role "parent". The new item is given the edited scope as its
    // owner, not the scope that is merged later.
    auto parent = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderParent, 0, edited.get());
    root->insert(1, parent);
    parent->setNodePerm(INP_ATTACH);

    // Created after the edits, so the list holds only the events of the merge.
    ScopeEventRecorder recorder;
    scope->synchronize(edited);
    // The text includes the actions, so the merge has to mark as changed, new or untouched just
    // what direct editing marked in the copy.
    EXPECT_EQ(scopeText(*scope, false), scopeText(*edited, false));
    EXPECT_EQ(scope->fwRootScopeItem()->subBackupCount(), 1);
    // The order matters to listeners that follow by position: the old item has left index 1 before
    // the new one arrives there.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"removed Folder @1", "reset children", "inserted Folder @1"}));
    // The merged items keep their own ids; the appended one is new.
    EXPECT_NE(sub(scope->fwRootScopeItem(), 1)->id(), parent->id());
    EXPECT_EQ(sub(scope->fwRootScopeItem(), 1)->action(), 'N');
}

// The structural cases of a merge: another form of the same association, a root of another class,
// and a missing root in either direction. An equal association is converted in place, while a
// different root class means replacing the tree.
TEST(FwScopeTest, SynchronizeReplacesARootOfAnotherTypeAndFollowsTheAssociationForm)
{
    SchemaFixture f;
    auto scope = parse(f, "Media::Folder{assets}");
    scope->setActionRec(' ');
    auto other = parse(f, "Media::Folder{assetsAssoc{Asset}}");
    sub(other->fwRootScopeItem(), 0)->setNodePerm(INP_ATTACH);
    // The asset item keeps its stored attributes and is marked 'U' because its place and kind
    // changed. Its attribute counts four backups: validFrom, validUntil, updateTS and sortKey of
    // the association, which reappear as new entries on the link item.
    scope->synchronize(other);
    // The stored end item became the end-class item below a new link item;
    // its association entries wait as backups for their deletion.
    EXPECT_EQ(itemText(scope->fwRootScopeItem().get(), false),
              "Folder kind=1 action=  perm=0 iterate=0 user=0 group=0 limit=0 select=ID order= std=0 backups=0\n"
              "  @Folder where=[] active=1 action=  name= | validFrom:0  validUntil:0  updateTS:0  backups=0\n"
              "    assets kind=3 action=N perm=2 iterate=0 user=0 group=0 limit=0 select=ID order= std=0 backups=0\n"
              "      @FolderAsset where=[] active=1 action=N name= | validFrom:0N validUntil:0N updateTS:0N sortKey:0N "
              "backups=0\n"
              "        Asset kind=2 action=U perm=0 iterate=0 user=0 group=0 limit=0 select=ID order= std=0 backups=0\n"
              "          @Asset where=[] active=1 action=  name= | validFrom:0  validUntil:0  updateTS:0  size:0  title:0 "
              " backups=4\n"
              "            @Image where=[] active=1 action=  name= | height:0  width:0  backups=0\n"
              "            @Video where=[] active=1 action=  name= | duration:0  backups=0\n");

    auto assets = parse(f, "Media::Asset");
    // The roots differ in class, so nothing is merged item by item: the old root moves to the
    // backup slot and a new one takes its place.
    scope->synchronize(assets);
    EXPECT_EQ(scope->clazz(), f.folder); // the class is the scope's own
    EXPECT_EQ(scope->fwRootScopeItem()->typeEx(), f.asset);
    EXPECT_EQ(scope->fwBackupScopeItem()->typeEx(), f.folder);

    auto noRoot = std::make_shared<FwScope>(0, "", f.folder, 'F');
    scope->synchronize(noRoot);
    EXPECT_EQ(scope->rootScopeItem(), nullptr);
    // Coming from no root at all, the tree is built again from the other scope.
    scope->synchronize(other);
    EXPECT_EQ(scope->fwRootScopeItem()->typeEx(), f.folder);
}

// Follows one list through three merges: filling an empty list, matching by id with a removal and
// an addition, and emptying it again.
TEST(FwScopeVTest, SynchronizeMatchesScopesById)
{
    SchemaFixture f;
    auto two = std::make_shared<FwScopeV>();
    two->addScope(parse(f, "Media::Folder"));
    two->addScope(parse(f, "Media::Asset"));
    // The empty map leaves the temporary ids but makes both scopes stored, which is why deleting
    // one later leaves a backup.
    two->synchronizeWithDB(FwScopeIdMap{});

    auto empty = std::make_shared<FwScopeV>();
    empty->synchronize(two);
    EXPECT_EQ(listText(*empty, true), listText(*two, true));
    // The ids are taken over, but the scopes are copies: later edits of one list must not reach
    // the other.
    EXPECT_NE(empty->fwScope(0), two->fwScope(0));

    auto renamed = std::static_pointer_cast<FwScopeV>(two->clone());
    renamed->fwScope(1)->setName("assets");
    // The renamed scope moves to index 0 and the image scope added next lands at index 1. The
    // merge therefore cannot pair scopes by position.
    renamed->Delete(0);
    renamed->addScope(parse(f, "Media::Images::Image"));
    empty->synchronize(renamed);
    // The renamed scope is marked 'U' while its item tree keeps its ids and actions. The backup's
    // text is taken from the result itself, so the two checks after this one pin down its id and
    // action.
    EXPECT_EQ(listText(*empty, true),
              "scope " + std::to_string(two->fwScope(1)->id()) +
                  " assets class=Asset action=U type=F origin=0 backup=no\n" +
                  itemText(two->fwScope(1)->fwRootScopeItem().get(), true, "  ") +
                  scopeText(*renamed->fwScope(1), true) + "backup " + scopeText(*empty->backup(0), true));
    EXPECT_EQ(empty->backup(0)->id(), two->fwScope(0)->id());
    EXPECT_EQ(empty->backup(0)->action(), 'D');

    // Two scopes go. The asset scope is stored and joins the folder scope among the backups, which
    // makes two; the image scope is still new and leaves none.
    empty->synchronize(std::make_shared<FwScopeV>());
    EXPECT_EQ(empty->scopeCount(), 0);
    EXPECT_EQ(empty->backupCount(), 2); // the new image scope is dropped
}

// ---- Forwarding ------------------------------------------------------------------

/// A group's permission scopes and a member's copies of them, both stored:
///   10 "folders" Folder{assets, children}, member copy 20
///   11 "assets"  Asset, member copy 21 (unchanged by the edit)
///   12 "gone"    Folder, member copy 22
///   member scope 23 of its own, group scope 13 without a member copy
struct GroupAndMember : SchemaFixture {
    // `group` is the list that gets edited and `member` the one that receives. A member scope
    // belongs to a group scope when its origin id equals that scope's id; 0 stands for no origin.
    std::shared_ptr<FwScopeV> group = std::make_shared<FwScopeV>();
    std::shared_ptr<FwScopeV> member = std::make_shared<FwScopeV>();

    // Changes the scope it is given and returns it for chaining. The actions are reset last, since
    // the setters before it, such as setName, mark the scope as changed.
    static std::shared_ptr<FwScope> stored(const std::shared_ptr<FwScope> &scope, int id, const char *name, int origin)
    {
        scope->setId(id);
        scope->setName(name);
        scope->setScopeType('P');
        scope->setOriginPermScopeId(origin);
        scope->setActionRec(' ');
        return scope;
    }

    GroupAndMember()
    {
        auto folders = stored(parse(*this, "Media::Folder{assets, children}"), 10, "folders", 0);
        FwScopeItem *root = folders->fwRootScopeItem().get();
        // New and detach, bits 1 and 8, so the group starts at 9. The sums in the forwarding tests
        // start from this value.
        root->setNodePerm(INodePerm(INP_NEW | INP_DETACH));
        FwScopeItemAttr *assetAttr = sub(folders->fwRootScopeItem(), 0)->fwRootScopeItemAttr().get();
        assetAttr->setFieldPerm("title", IFP_READ);
        assetAttr->setWhereStr("size > 1");
        // The edits above came after `stored` had reset the actions, so they are reset once more.
        // Otherwise the group would already look changed before any test edits it.
        folders->setActionRec(' ');
        group->addScope(folders);
        group->addScope(stored(parse(*this, "Media::Asset"), 11, "assets", 0));
        group->addScope(stored(parse(*this, "Media::Folder"), 12, "gone", 0));
        group->addScope(stored(parse(*this, "Media::Folder"), 13, "lonely", 0));

        // Cloned after the group's settings were made, so the copy starts out equal to the group
        // scope. A clone also keeps the id, hence the new id 20 and the origin 10.
        auto copy = stored(std::static_pointer_cast<FwScope>(folders->clone()), 20, "folders", 10);
        // The member's own changes: a further node bit and initial write.
        copy->fwRootScopeItem()->setNodePerm(INodePerm(INP_NEW | INP_DETACH | INP_DELETE));
        // Read comes from the group and initial write is the member's own, so a correct forward
        // has to treat the bits of one entry separately.
        sub(copy->fwRootScopeItem(), 0)->fwRootScopeItemAttr()->setFieldPerm("title",
                                                                            IFieldPerm(IFP_READ | IFP_INIT_WRITE));
        copy->setActionRec(' ');
        member->addScope(copy);
        auto assetsCopy = stored(parse(*this, "Media::Asset"), 21, "assets", 11);
        // The group scope has no such bit. A forward that copied values instead of changes would
        // wipe it out.
        assetsCopy->fwRootScopeItem()->setNodePerm(INP_ATTACH);
        assetsCopy->setActionRec(' ');
        member->addScope(assetsCopy);
        member->addScope(stored(parse(*this, "Media::Folder"), 22, "gone", 12));
        member->addScope(stored(parse(*this, "Media::Asset"), 23, "own", 0));
    }
};

// Forwarding compares the group's former state with its present one and applies only the
// difference to the member's copies. What the member set differently stays, unless the group
// changed that very bit or value.
TEST(FwScopeVTest, ForwardTakesTheGroupsChangesAndKeepsTheMembersOwn)
{
    GroupAndMember t;
    // The former state has to be cloned before the first edit; taken later, it would hide the
    // changes that are to be forwarded.
    auto old = std::static_pointer_cast<FwScopeV>(t.group->clone());

    // The edit: bit 2 set and bit 8 cleared, write on title, another where
    // string and name, Video inactive, children removed, parent added,
    // scope "gone" removed, a new scope added.
    FwScope *folders = t.group->fwScope(0);
    auto root = folders->fwRootScopeItem();
    // The group goes from 9 to 3: bit 2 comes, bit 8 goes, bit 1 stays. The member's 13 gains 2
    // and loses 8, which gives 7, so its own bit 4 survives.
    root->setNodePerm(INodePerm(INP_NEW | INP_ATTACH));
    root->setIterate(true);
    root->setRestrictedToGroupOwner(true);
    FwScopeItemAttr *assetAttr = sub(root, 0)->fwRootScopeItemAttr().get();
    // The group adds write to an entry on which the member has its own initial write. All three
    // bits must be set afterwards, printed as title:7.
    assetAttr->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_WRITE));
    assetAttr->setWhereStr("size > 2");
    assetAttr->setName("sized");
    assetAttr->findScopeItemAttrByTypeEx(t.video)->setIsActive(false);
    sub(root, 1)->Delete();
    auto parent = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, t.folderParent, 0, folders);
    root->insert(1, parent);
    parent->setNodePerm(INodePerm(INP_ATTACH | INP_DETACH));
    // An inactive attribute on a new item shows whether the settings are taken over along with the
    // item, not just its type.
    parent->fwRootScopeItemAttr()->setIsActive(false);
    // Index 2 is "gone", the origin of member scope 22. The scope "lonely" moves up to this index,
    // which must not confuse the matching.
    t.group->Delete(2);
    auto added = parse(t, "Media::Folder{assets}");
    added->setScopeType('P');
    added->setName("added");
    sub(added->fwRootScopeItem(), 0)->setNodePerm(INP_DELETE);
    t.group->addScope(added);

    // Taken with ids, so that even replacing an item by an equal one would show up as a
    // difference.
    const std::string assetsBefore = scopeText(*t.member->fwScope(1), true);
    const std::string ownBefore = scopeText(*t.member->fwScope(3), true);
    const int nextScope = FwScope::seq_temp.load() - 1;
    t.group->forward(t.member, old);

    // Four before, the copy of "gone" leaves, the added scope arrives, so four again. The group
    // scope "lonely" has not changed and is not new, so it still gets no member copy.
    ASSERT_EQ(t.member->scopeCount(), 4);
    // The copy of "folders": bits 1, 2 and the member's 4; read and write
    // from the group with the member's initial write; children deleted
    // (kept as a backup), parent appended as new with the group's settings.
    FwScope *copy = t.member->fwScope(0);
    // Marks stay where the change happened: the scope line is blank though its root is 'U', and
    // the assets item is blank though its attribute is 'U'. A parent's action therefore does not
    // tell whether something below it changed.
    EXPECT_EQ(scopeText(*copy, false),
              "scope folders class=Folder action=  type=P origin=10 backup=no\n"
              "  Folder kind=1 action=U perm=7 iterate=1 user=0 group=1 limit=0 select=ID order= std=0 backups=1\n"
              "    @Folder where=[] active=1 action=  name= | validFrom:0  validUntil:0  updateTS:0  backups=0\n"
              "      assets kind=4 action=  perm=0 iterate=0 user=0 group=0 limit=0 select=ID order= std=0 backups=0\n"
              "        @Asset where=[size > 2] active=1 action=U name=sized | validFrom:0  validUntil:0  updateTS:0 "
              " sortKey:0  validFrom:0  validUntil:0  updateTS:0  size:0  title:7U backups=0\n"
              "          @Image where=[] active=1 action=  name= | height:0  width:0  backups=0\n"
              "          @Video where=[] active=0 action=U name= | duration:0  backups=0\n"
              "      parent kind=4 action=N perm=10 iterate=0 user=0 group=0 limit=0 select=ID order= std=0 "
              "backups=0\n"
              "        @Folder where=[] active=0 action=N name= | validFrom:0N validUntil:0N updateTS:0N validFrom:0N "
              "validUntil:0N updateTS:0N backups=0\n");
    EXPECT_EQ(copy->fwRootScopeItem()->subBackup(0)->derivedName(), "children");
    EXPECT_EQ(copy->fwRootScopeItem()->subBackup(0)->action(), 'D');
    // Unchanged group scope, member scope of its own: untouched.
    EXPECT_EQ(scopeText(*t.member->fwScope(1), true), assetsBefore);
    // This scope was at index 3 before; it moved up when the copy of "gone" was taken out.
    EXPECT_EQ(scopeText(*t.member->fwScope(2), true), ownBefore);
    // The new group scope arrives as a new scope linked to it.
    FwScope *fresh = t.member->fwScope(3);
    EXPECT_EQ(fresh->id(), nextScope);
    // The origin is still the temporary id of the added group scope. synchronizeWithDB later
    // replaces it through the same map that gives that scope its stored id.
    EXPECT_EQ(fresh->originPermScopeId(), added->id());
    EXPECT_EQ(fresh->originPermScope(), nullptr);
    EXPECT_NE(fresh->fwRootScopeItem()->id(), added->fwRootScopeItem()->id());
    const std::string addedText = scopeText(*added, false);
    // Cuts the origin out of the group scope's text and puts in the added scope's id, because that
    // is the one value in which the two texts should differ.
    EXPECT_EQ(scopeText(*fresh, false),
              addedText.substr(0, addedText.find("origin=")) + "origin=" + std::to_string(added->id()) +
                  addedText.substr(addedText.find(" backup=")));
    // The copy of the removed scope is deleted and kept as a backup.
    ASSERT_EQ(t.member->backupCount(), 1);
    EXPECT_EQ(t.member->backup(0)->id(), 22);
    EXPECT_EQ(t.member->backup(0)->action(), 'D');
    EXPECT_TRUE(t.member->updated());
}

// Group and member differ from the start, 9 against 13 on the root for instance. Only a difference
// between the group's old and present state may be forwarded, and here there is none.
TEST(FwScopeVTest, ForwardChangesNothingForAnUnchangedGroup)
{
    GroupAndMember t;
    auto old = std::static_pointer_cast<FwScopeV>(t.group->clone());
    const std::string before = listText(*t.member, true);
    t.group->forward(t.member, old);
    EXPECT_EQ(listText(*t.member, true), before);
    EXPECT_FALSE(t.member->updated());
}

TEST(FwScopeTest, ForwardOneScope)
{
    GroupAndMember t;
    // Both clones show the same state. `now` is cloned again and edited in each case, while
    // `before` serves all of them as the former state.
    auto now = std::static_pointer_cast<FwScope>(t.group->fwScope(0)->clone());
    auto before = std::static_pointer_cast<FwScope>(t.group->fwScope(0)->clone());
    struct Case {
        const char *name;
        std::function<void(FwScope &)> edit;
        const char *memberRoot; // first line of the member copy's root
    };
    // The member's root starts at 13 (1, 4 and 8) and the group's at 9. Adding 2 to the group
    // gives the member 15; leaving the group just 8 takes 1 away and gives 12, so the member's own
    // 4 stays in both.
    const Case cases[] = {
        {"nothing changed", [](FwScope &) {},
         "Folder kind=1 action=  perm=13 iterate=0 user=0 group=0"},
        {"a bit the member set stays, a changed one follows",
         [](FwScope &s) { s.fwRootScopeItem()->setNodePerm(INodePerm(INP_NEW | INP_DETACH | INP_ATTACH)); },
         "Folder kind=1 action=U perm=15 iterate=0 user=0 group=0"},
        {"a cleared bit is cleared although the member has it",
         [](FwScope &s) { s.fwRootScopeItem()->setNodePerm(INP_DETACH); },
         "Folder kind=1 action=U perm=12 iterate=0 user=0 group=0"},
        {"owner restrictions follow changes only",
         [](FwScope &s) { s.fwRootScopeItem()->setRestrictedToUserOwner(true); },
         "Folder kind=1 action=U perm=13 iterate=0 user=1 group=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto edited = std::static_pointer_cast<FwScope>(now->clone());
        c.edit(*edited);
        // A fresh clone for each case, so that no case sees what an earlier one forwarded.
        auto target = std::static_pointer_cast<FwScope>(t.member->fwScope(0)->clone());
        target->fwRootScopeItem()->setRestrictedToGroupOwner(false);
        target->setActionRec(' ');
        edited->forward(target, before);
        const std::string got = scopeText(*target, false);
        // Skips the scope's header line, its line break and the two blanks of indentation, which
        // puts `line` on the first character of the root's text.
        const size_t line = got.find('\n') + 3;
        EXPECT_EQ(got.substr(line, std::string(c.memberRoot).size()), c.memberRoot);
    }

    // A root of another type replaces the member's root, which takes every
    // permission of the new group root.
    auto retyped = parse(t, "Media::Asset");
    retyped->fwRootScopeItem()->setNodePerm(INP_ATTACH);
    retyped->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("title", IFP_WRITE);
    auto target = std::static_pointer_cast<FwScope>(t.member->fwScope(0)->clone());
    retyped->forward(target, before);
    EXPECT_EQ(target->fwRootScopeItem()->typeEx(), t.asset);
    // Exactly the group's value: the member's extra bits belonged to the old root and do not carry
    // over to a root of another class.
    EXPECT_EQ(target->fwRootScopeItem()->nodePerm(), INP_ATTACH);
    EXPECT_EQ(target->fwRootScopeItem()->fwRootScopeItemAttr()->fieldPerm("title"), IFP_WRITE);
    EXPECT_EQ(target->fwBackupScopeItem()->typeEx(), t.folder);

    // No root any more: the member's root goes.
    auto rootless = std::make_shared<FwScope>(10, "folders", t.folder, 'P');
    target = std::static_pointer_cast<FwScope>(t.member->fwScope(0)->clone());
    // The former state had a root and the present one has none, which counts as a removal; the
    // member's own changes do not save its root.
    rootless->forward(target, before);
    EXPECT_EQ(target->rootScopeItem(), nullptr);
    EXPECT_EQ(target->fwBackupScopeItem()->typeEx(), t.folder);
}

// The group turns an implicit association into an explicit one. The member's stored item has to be
// converted as well, since deleting and rebuilding it would lose the member's own rights.
TEST(FwScopeTest, ForwardFollowsTheAssociationForm)
{
    GroupAndMember t;
    FwScope *folders = t.group->fwScope(0);
    auto before = std::static_pointer_cast<FwScope>(folders->clone());
    auto target = std::static_pointer_cast<FwScope>(t.member->fwScope(0)->clone());
    auto assets = sub(folders->fwRootScopeItem(), 0)->getClassScopeItem();
    auto links = assets->changeAssocToExplicit();
    links->setNodePerm(INP_ATTACH);
    folders->forward(target, before);
    FwScopeItem *targetLinks = sub(target->fwRootScopeItem(), 0);
    EXPECT_EQ(targetLinks->scopeItemType(), SIT_ASSOCOBJECT);
    // The new link item takes the group's attach right, which the member did not have on the
    // implicit item.
    EXPECT_EQ(targetLinks->nodePerm(), INP_ATTACH);
    ASSERT_EQ(targetLinks->subScopeItemCount(), 1);
    EXPECT_EQ(targetLinks->subScopeItems()[0]->scopeItemType(), SIT_ENDCLASS);
    // The member's initial write on title survived the move.
    EXPECT_EQ(targetLinks->subScopeItems()[0]->fwRootScopeItemAttr()->fieldPerm("title"),
              IFieldPerm(IFP_READ | IFP_INIT_WRITE));
    // Forwarding converted the former state too, so that old, new and target trees can be compared
    // item by item. The list or scope passed as the old state may thus come back changed and
    // should not be reused as an untouched snapshot.
    EXPECT_EQ(sub(before->fwRootScopeItem(), 0)->scopeItemType(), SIT_ASSOCOBJECT);
}

// ---- Stored ids ------------------------------------------------------------------

/// Sends the main log to a file at a fixed time while it lives.
class MainLogCapture {
public:
    // The level and path in use are saved in the initialisers, before the body redirects the
    // process-wide logger.
    MainLogCapture()
        : m_level(getMainLogger()->level()), m_path(getMainLogger()->filePath())
    {
        getMainLogger()->setFilePath(m_dir.path() + "main.log");
        getMainLogger()->setLevel(ILOG_WARNING);
        // 365 days after the epoch is 1971-01-01 00:00:00, because 1970 was not a leap year. With
        // the time fixed, whole log lines can be compared.
        getMainLogger()->setClock([] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365)); });
    }
    // The body runs before the members are destroyed, so the logger has left the file by the time
    // m_dir goes.
    ~MainLogCapture()
    {
        getMainLogger()->setClock({});
        getMainLogger()->setFilePath(m_path);
        getMainLogger()->setLevel(m_level);
    }
    // A copy would restore the logger a second time, at the end of its own life, so copying is
    // ruled out.
    MainLogCapture(const MainLogCapture &) = delete;
    MainLogCapture &operator=(const MainLogCapture &) = delete;

    // Opens the file anew on each call and returns all that was logged since the capture began.
    std::string text() const
    {
        std::ifstream in(m_dir.path() + "main.log");
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    schemafixture::TempDir m_dir;
    int m_level;
    std::string m_path;
};

// The map has ids for the root item, its attribute and the Image attribute, but not for the scope,
// its origin or the Video attribute. Each gap must leave the temporary id in place and write one
// warning, without stopping the rest of the work.
TEST(FwScopeTest, SynchronizeWithDBKeepsAnIdTheMapLacksAndLogsIt)
{
    SchemaFixture f;
    auto scope = parse(f, "Media::Asset");
    scope->setOriginPermScopeId(-77);
    auto root = scope->fwRootScopeItem();
    FwScopeItemAttr *videoAttr = root->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.video);
    // Noted before the call, since the expected log lines name these temporary ids.
    const int scopeId = scope->id();
    const int videoId = videoAttr->id();
    FwScopeIdMap map;
    map.scopeItemIds[root->id()] = 300;
    map.scopeItemAttrIds[root->fwRootScopeItemAttr()->id()] = 400;
    map.scopeItemAttrIds[root->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(f.image)->id()] = 401;

    MainLogCapture log;
    scope->synchronizeWithDB(map);
    EXPECT_EQ(scope->id(), scopeId);
    EXPECT_EQ(scope->originPermScopeId(), -77);
    EXPECT_EQ(root->id(), 300);
    EXPECT_EQ(videoAttr->id(), videoId);
    // A missing id does not keep the scope in the changed state; it counts as stored like the
    // others.
    EXPECT_FALSE(scope->updated());
    // The order of the lines is the order of the work: the scope's own id, then its origin, then
    // the attributes of the tree.
    EXPECT_EQ(log.text(),
              "[1971-01-01 00:00:00.000] WARNING : FwScope::synchronizeWithDB: no stored id for the new scope " +
                  std::to_string(scopeId) +
                  "; the temporary id stays\n"
                  "[1971-01-01 00:00:00.000] WARNING : FwScope::synchronizeWithDB: no stored id for the origin "
                  "scope -77; the temporary id stays\n"
                  "[1971-01-01 00:00:00.000] WARNING : FwScopeItemAttr::synchronizeWithDB: no stored id for the "
                  "new scope item attribute " +
                  std::to_string(videoId) + " of type Media::Video; it keeps its temporary id\n");
}

// Only scopes still marked as new take an id from the map. An origin is looked up as well, so that
// a copy made by forwarding ends up pointing at the stored id of its group scope.
TEST(FwScopeVTest, SynchronizeWithDBMapsNewScopesOnly)
{
    SchemaFixture f;
    FwScopeV list;
    auto fresh = parse(f, "Media::Folder");
    auto stored = parse(f, "Media::Asset");
    stored->setActionRec(' ');
    stored->setId(5);
    // Marks the stored scope as changed but not as new, so it takes part in the save without being
    // given another id.
    stored->setName("renamed");
    auto forwarded = parse(f, "Media::Folder");
    forwarded->setOriginPermScopeId(fresh->id());
    list.addScope(fresh);
    list.addScope(stored);
    list.addScope(forwarded);
    FwScopeIdMap map;
    // The entry for 5 is there to be ignored: that scope is already stored, and following the map
    // would turn its id into 99. The keys are read here because the temporary ids are gone after
    // the call.
    map.scopeIds = {{fresh->id(), 70}, {forwarded->id(), 71}, {5, 99}};
    map.scopeItemIds = {{fresh->fwRootScopeItem()->id(), 80}, {forwarded->fwRootScopeItem()->id(), 81}};
    list.synchronizeWithDB(map);
    EXPECT_EQ(fresh->id(), 70);
    EXPECT_EQ(stored->id(), 5);
    EXPECT_EQ(forwarded->id(), 71);
    // The origin held the temporary id of `fresh`, for which the map has 70, so the link between
    // the two scopes survives the change of ids.
    EXPECT_EQ(forwarded->originPermScopeId(), 70);
    EXPECT_EQ(fresh->fwRootScopeItem()->id(), 80);
    for (const auto &s : {fresh, stored, forwarded})
        EXPECT_EQ(s->action(), ' ');
    EXPECT_FALSE(list.updated());
}

} // namespace
