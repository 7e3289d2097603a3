// The scope store on every backend: scopes saved and loaded field by field,
// the selection of scopes by role and type, deletion with forwarded scopes,
// the access rule for users who are not administrators, and the adaptation
// of stored scopes to schema changes.
//
// The schema of these tests, stored through the schema store:
//   Shop::Item  <- IClassObject; title
//   Shop::Book  <- Item;         pages
//   Shop::Shelf <- IClassObject; label
//   ShelfItem   Shelf "shelf" 0..1 - Item "items" 0..*; <- IAssocObject; position
// and the roles admin (1), adminGroup (2), ann (3), bob (4), editors (5).
#include "storefixture.h"

#include "dornhall/schemastore/svrscopestore.h"

#include "support/logcapture.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "sommbase/sqlrolerows.h"
#include "sommbase/sqlscoperows.h"

#include <functional>
#include <set>

using namespace storefixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// Saves scopes through SvrScopeStore, loads them back, and compares them as text or by counting
// rows. Before each test the fixture stores the Shop schema, then the users and groups, and loads
// these into the role context, where storeFor looks up the acting user. The helpers save and load
// pass lists of scopes to the store, and tablesText captures the scope tables so that a refused
// save can be shown to change nothing. ScopeAdaptationTest adds changeSchema, which applies schema
// entries to a clone of the tree, adapts the stored scopes to it and only then updates the live
// tree.
constexpr int adminId = 1, editorsId = 5, annId = 3, bobId = 4;

// Renders an attribute and, two spaces deeper, its sub attributes by recursion. A "!" after the
// where string marks it as invalid, and the action characters are included so that a change still
// pending on one side makes two texts differ.
std::string text(const FwScopeItemAttr *attr, const std::string &indent)
{
    std::string out = indent + "attr " + std::to_string(attr->id()) + " type=" + std::to_string(attr->typeEx()->id()) +
                      " where=[" + attr->whereStr() + "]" + (attr->whereValid() ? "" : "!") +
                      " active=" + std::to_string(attr->isActive()) + " action=" + attr->action() + " |";
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        const FwFieldPerm *e = attr->fieldPerm(static_cast<short>(i));
        // Reads as field id, kind of the owning type and rights, with "h" for the right to read
        // history, then the entry's action.
        out += " f" + std::to_string(e->field()->id()) + ":" + std::to_string(e->typeExType()) + ":" +
               std::to_string(e->fieldPerm()) + (e->readHistory() ? "h" : "") + e->action();
    }
    out += "\n";
    for (const auto &sub : attr->subScopeItemAttrs())
        out += text(sub.get(), indent + "  ");
    return out;
}

// Prints the item on one line, then its attribute tree, then its sub items. Both follow the stored
// order, so elements that come back in another order make the texts differ.
std::string text(const FwScopeItem *item, const std::string &indent)
{
    std::string out = indent + "item " + std::to_string(item->id()) + " kind=" +
                      std::to_string(item->scopeItemType()) + " type=" + std::to_string(item->typeEx()->id()) +
                      " end=" + std::to_string(item->toClassPos()) + " select=[" + item->selectStr() + "]" +
                      (item->selectValid() ? "" : "!") + " terms=" + std::to_string(item->selectTermCount()) +
                      " order=[" + item->orderByStr() + "]" + (item->orderByValid() ? "" : "!") +
                      " std=" + std::to_string(item->standardTerm()) + " perm=" + std::to_string(item->nodePerm()) +
                      " limit=" + std::to_string(item->readLimit()) + " iterate=" + std::to_string(item->iterate()) +
                      " active=" + std::to_string(item->isActive()) +
                      " owners=" + std::to_string(item->restrictedToUserOwner()) +
                      std::to_string(item->restrictedToGroupOwner()) + " action=" + item->action() + "\n";
    out += text(item->fwRootScopeItemAttr().get(), indent + "  ");
    for (const auto &sub : item->subScopeItems())
        out += text(sub.get(), indent + "  ");
    return out;
}

/// A whole scope, every field of every element.
std::string text(const FwScope *scope)
{
    // Class 0 stands for a scope without a class. A scope without a root item gives this line
    // alone.
    std::string out = "scope " + std::to_string(scope->id()) + " '" + scope->name() + "' class=" +
                      std::to_string(scope->clazz() ? scope->clazz()->id() : 0) + " type=" + scope->scopeType() +
                      " origin=" + std::to_string(scope->originPermScopeId()) + " action=" + scope->action() + "\n";
    if (scope->fwRootScopeItem())
        out += text(scope->fwRootScopeItem().get(), "  ");
    return out;
}

// Items are followed by recursion and the attributes of one item with an explicit stack. The order
// of the visits does not matter, since the results are sets.
void collectIds(const FwScopeItem *item, std::set<int> &items, std::set<int> &attrs)
{
    items.insert(item->id());
    std::vector<const FwScopeItemAttr *> stack{item->fwRootScopeItemAttr().get()};
    while (!stack.empty()) {
        const FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        attrs.insert(attr->id());
        for (const auto &sub : attr->subScopeItemAttrs())
            stack.push_back(sub.get());
    }
    for (const auto &sub : item->subScopeItems())
        collectIds(sub.get(), items, attrs);
}

// The temporary ids of an id map, without regard to order.
std::set<int> keys(const std::map<int32_t, int32_t> &map)
{
    std::set<int> out;
    for (const auto &entry : map)
        out.insert(entry.first);
    return out;
}

// The stored ids of an id map. Equal values collapse in the set, so two temporary ids mapped to
// one stored id make it smaller.
std::set<int> values(const std::map<int32_t, int32_t> &map)
{
    std::set<int> out;
    for (const auto &entry : map)
        out.insert(entry.second);
    return out;
}

// The set that n ids drawn from a fresh sequence must form. If two elements were both given id 1,
// the values would be {1} and not {1, 2}, and the comparison would fail.
std::set<int> oneTo(int n)
{
    std::set<int> out;
    for (int i = 1; i <= n; ++i)
        out.insert(i);
    return out;
}

class ScopeStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so this one
        // has to stop by itself before it uses the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The schema comes first: the scopes of the tests are parsed against its classes and
        // fields.
        buildShop();
        // Only the user rows are written here; the ids are those of the constants at the top.
        // Group ids 2 and 5 lie outside this list, as users and groups share one range of role
        // ids.
        for (const auto &[id, name] : std::vector<std::pair<int, std::string>>{{1, "admin"}, {3, "ann"}, {4, "bob"}})
            SqlUser(db.get(), id, name, "digest", "salt").insert();
        SqlGroup admins(db.get(), 2, "adminGroup");
        // An indicator of -1 stores NULL: the group has no owning group.
        admins.owner_group_id_ind = -1;
        admins.insert();
        SqlGroup editors(db.get(), editorsId, "editors");
        editors.owner_group_id_ind = -1;
        editors.insert();
        roles = new FwRoleContext(ctx());
        service->ctx->setRoleContext(roles);
        // The context is filled from the rows just inserted, so those must exist by now; prepare
        // follows once all roles are loaded.
        store().loadRoles(roles);
        roles->prepare();
    }

    void buildShop()
    {
        SvrSchema s = store();
        // The objects are linked by pointer while they still have temporary ids; the stored ids
        // come with the saves in the loop below.
        auto *shop = new FwPackage(ctx(), -11, "Shop", root, true);
        auto *item = new FwClass(ctx(), -12, "Item", false, "", false, shop, true);
        auto *book = new FwClass(ctx(), -15, "Book", false, "", false, shop, true);
        auto *shelf = new FwClass(ctx(), -18, "Shelf", false, "", false, shop, true);
        // The end "shelf" is limited to one and "items" is unbounded: a shelf holds many items, an
        // item stands on at most one shelf.
        auto *shelfItem = new FwAssociation(ctx(), -21, "ShelfItem", false, shelf, "shelf", FwMultiplicity(0, 1), false,
                                            item, "items", FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, false,
                                            true);
        // The order of the list is the order of the saves, so each entry comes after those it
        // refers to: the package before its classes, a class before its generalization and fields,
        // Item before Book.
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        entries.push_back(newEntry(shop));
        entries.push_back(newEntry(item));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -13, "IClassObject<-Item", builtIn(-2), item, true)));
        entries.push_back(newEntry(new FwField(ctx(), -14, "title", IV_STRING, 100, false, item, true)));
        entries.push_back(newEntry(book));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -16, "Item<-Book", item, book, true)));
        entries.push_back(newEntry(new FwField(ctx(), -17, "pages", IV_INT, 4, false, book, true)));
        entries.push_back(newEntry(shelf));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -19, "IClassObject<-Shelf", builtIn(-2), shelf, true)));
        entries.push_back(newEntry(new FwField(ctx(), -20, "label", IV_STRING, 100, false, shelf, true)));
        entries.push_back(newEntry(shelfItem));
        entries.push_back(
            newEntry(new FwGeneralization(ctx(), -22, "IAssocObject<-ShelfItem", builtIn(-3), shelfItem, true)));
        entries.push_back(newEntry(new FwField(ctx(), -23, "position", IV_INT, 4, false, shelfItem, true)));
        // Each entry goes to the save method that fits the kind of its object.
        for (const auto &entry : entries)
            saveSchemaEntry(s, entry.get());
        ASSERT_NE(root->findClassByQualifiedName("Shop::Book"), nullptr);
    }

    /// The class or association of that qualified name; throws when the
    /// tree has none.
    FwTypeEx *type(const std::string &name) const
    {
        // Classes are tried before associations, so a class would win if both had the name.
        ISchema *found = root->findClassByQualifiedName(name);
        if (!found)
            found = root->findAssociationByQualifiedName(name);
        // Throwing turns a mistyped name into a clear test failure instead of a null pointer in
        // the caller.
        if (!found)
            throw std::runtime_error("no type " + name);
        return dynamic_cast<FwTypeEx *>(found);
    }
    int id(const std::string &name) const { return type(name)->id(); }
    int fieldId(const std::string &typeName, const std::string &field) const
    {
        // Reads the live tree, so a field added by a schema change is found only after that tree
        // has been brought up to date.
        return type(typeName)->findFieldByName(field, true)->id();
    }

    // The new scope and its elements carry temporary ids until they are saved. Type and name are
    // set separately, as the scope string does not hold them.
    std::shared_ptr<FwScope> parse(const std::string &scopeString, char scopeType = 'F', const std::string &name = {})
    {
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(service->ctx, scopeString));
        scope->setScopeType(scopeType);
        scope->setName(name);
        return scope;
    }

    /// Saves the scopes as one list under `roleId` with the rights of
    /// `actingUserId` (0: the server itself).
    FwScopeIdMap save(const std::vector<std::shared_ptr<FwScope>> &scopes, int roleId, int actingUserId = 0,
                      FwScopeIdMap map = {})
    {
        // The map goes in by value, is filled by saveScopes and comes back as the result. Handing
        // the result to a further call lets a scope refer to one from an earlier save by its
        // temporary id.
        auto list = std::make_shared<FwScopeV>();
        for (const auto &scope : scopes)
            list->addScope(scope);
        storeFor(actingUserId).saveScopes(list.get(), map, roleId);
        return map;
    }

    // Without an acting user the store works for the server itself, and the ownership rule does
    // not apply.
    SvrScopeStore storeFor(int actingUserId = 0)
    {
        return SvrScopeStore(&service->serviceDb, db.get(), actingUserId ? roles->findUserById(actingUserId) : nullptr);
    }

    // Loads as the server, whoever saved the scopes. A role id of -1 means all roles and a blank
    // scope type all types.
    std::shared_ptr<FwScopeV> load(int roleId, char scopeType)
    {
        auto list = std::make_shared<FwScopeV>();
        storeFor().loadScopes(list.get(), roleId, scopeType);
        return list;
    }

    /// Every row of the four scope tables, and the three sequences.
    std::string tablesText()
    {
        // Starts from the scope rows and goes down by key to items, attributes and field
        // permissions; a nonzero indicator prints as NULL.
        std::vector<SqlScope> scopes;
        SqlScope(db.get()).selectAll(scopes);
        std::string out;
        for (const SqlScope &s : scopes) {
            out += "scope " + std::to_string(s.scope_id) + "|" + (s.name_ind ? "NULL" : s.name) + "|" +
                   std::to_string(s.class_id) + "|" + std::to_string(s.role_id) + "|" + s.scope_type + "|" +
                   (s.origin_perm_scope_id_ind ? "NULL" : std::to_string(s.origin_perm_scope_id)) + "\n";
            std::vector<SqlScopeItem> items;
            SqlScopeItem(db.get(), 0, s.scope_id).selectByScopeId(items);
            for (const SqlScopeItem &i : items) {
                out += " item " + std::to_string(i.scopeitem_id) + "|" +
                       (i.parent_scopeitem_id_ind ? "NULL" : std::to_string(i.parent_scopeitem_id)) + "|" +
                       std::to_string(i.typeex_id) + "|" + i.select_str + "|" + i.order_by_str + "|" +
                       std::to_string(i.node_perm) + "\n";
                std::vector<SqlScopeItemAttr> attrs;
                SqlScopeItemAttr(db.get(), 0, i.scopeitem_id).selectByScopeItemId(attrs);
                for (const SqlScopeItemAttr &a : attrs) {
                    out += "  attr " + std::to_string(a.scopeitem_attr_id) + "|" +
                           (a.parent_scopeitem_attr_id_ind ? "NULL" : std::to_string(a.parent_scopeitem_attr_id)) +
                           "|" + std::to_string(a.typeex_id) + "|" + a.where_str + "|" + a.is_active + "\n";
                    std::vector<SqlFieldPerm> perms;
                    SqlFieldPerm(db.get(), a.scopeitem_attr_id).selectByScopeItemAttrId(perms);
                    for (const SqlFieldPerm &p : perms)
                        out += "   perm " + std::to_string(p.field_id) + "|" + std::to_string(p.typeex_type) + "|" +
                               std::to_string(p.field_perm) + "|" + p.read_history + "\n";
                }
            }
        }
        // With the sequences in the text, a refused save that had already drawn ids would show up
        // even if it wrote no row.
        for (int sequence = 5; sequence <= 7; ++sequence)
            out += "sequence " + std::to_string(sequence) + " = " +
                   std::to_string(count(db.get(), "SELECT value FROM TB_SEQUENCE WHERE sequence_id = " +
                                                      std::to_string(sequence))) +
                   "\n";
        return out;
    }

    FwRoleContext *roles = nullptr; // owned by the service context
};

TEST_P(ScopeStoreTest, NewScopeRoundTripsFieldByField)
{
    // The string covers the forms an item can take: a class with a filter, an association end with
    // a subclass filter, and the association itself with its far end below it.
    auto scope = parse("Shop::Shelf(label)[label == \"A\"]{items(title) Book[pages > 3], "
                       "itemsAssoc*(position){Item(title, parentAssoc.position)}}",
                       'F', "shelves A");
    // The settings that follow are not part of the scope string. They are set by hand so that each
    // of them has to survive the trip through the tables and show up in the compared text.
    auto rootItem = scope->fwRootScopeItem();
    rootItem->setNodePerm(INodePerm(INP_NEW | INP_DELETE));
    rootItem->setReadLimit(50);
    rootItem->setRestrictedToUserOwner(true);
    rootItem->fwRootScopeItemAttr()->setFieldPerm("label", IFieldPerm(IFP_READ | IFP_WRITE));
    // Sub items stand in the order of the string: index 0 is `items`, index 1 is `itemsAssoc`, and
    // the Item end lies below the latter.
    FwScopeItem *items = rootItem->subScopeItems()[0].get();
    items->setOrderByStr("title DESC");
    items->setNodePerm(INP_ATTACH);
    items->setRestrictedToGroupOwner(true);
    items->setIsActive(false);
    // Book is a subclass of Item, so its settings sit in a sub attribute of this item's attribute
    // tree.
    FwScopeItemAttr *bookAttr = items->findScopeItemAttrByTypeExId(id("Shop::Book"));
    bookAttr->setIsActive(false);
    bookAttr->setFieldPerm("pages", IFP_INIT_WRITE);
    // The right to read history is a flag of its own on the entry, apart from the rights that
    // setFieldPerm sets.
    bookAttr->getFieldPermByField(dynamic_cast<FwField *>(type("Shop::Book")->findFieldByName("pages", true)), IST_CLASS)
        ->setReadHistory(true);
    FwScopeItem *endItem = rootItem->subScopeItems()[1]->subScopeItems()[0].get();
    endItem->setStandardTerm(1);
    // Must hold before the save: a select string invalid on both sides would carry the same mark
    // in both texts and the comparison would still pass.
    ASSERT_TRUE(endItem->selectValid());

    // Collected before the save, while the elements still have their temporary ids.
    std::set<int> itemIds, attrIds;
    collectIds(rootItem.get(), itemIds, attrIds);
    const int scopeTemp = scope->id();
    // Saved by ann under her own role and with type 'F', which a user who is no administrator may
    // do.
    const FwScopeIdMap map = save({scope}, annId, annId);

    // Every temporary id is in the map, with stored ids drawn in turn from
    // the scope, item and attribute sequences.
    EXPECT_EQ(map.scopeIds, (std::map<int32_t, int32_t>{{scopeTemp, 1}}));
    // The map has an entry for each item and attribute of the tree and no others.
    EXPECT_EQ(keys(map.scopeItemIds), itemIds);
    EXPECT_EQ(values(map.scopeItemIds), oneTo(static_cast<int>(itemIds.size())));
    EXPECT_EQ(keys(map.scopeItemAttrIds), attrIds);
    EXPECT_EQ(values(map.scopeItemAttrIds), oneTo(static_cast<int>(attrIds.size())));

    // Replaces the temporary ids in the local scope by the stored ones and clears the pending
    // actions. The text holds both, so without this step it could not equal that of the loaded
    // scope.
    auto list = std::make_shared<FwScopeV>();
    list->addScope(scope);
    list->synchronizeWithDB(map);
    const auto loaded = load(annId, 'F');
    ASSERT_EQ(loaded->scopeCount(), 1);
    EXPECT_EQ(text(loaded->fwScope(0)), text(scope.get()));
}

TEST_P(ScopeStoreTest, LoadSelectsByRoleAndScopeType)
{
    FwScopeIdMap map = save({parse("Shop::Shelf", 'F', "ann's shelves"), parse("Shop::Item", 'P', "ann may")}, annId);
    // Saved last, so bob's scope comes last in the lists of all roles; the expected strings depend
    // on this order.
    save({parse("Shop::Book", 'F', "bob's books")}, bobId);

    struct Case {
        const char *name;
        int roleId;
        char scopeType;
        const char *scopes;
    };
    // A load of one type gives its scopes that type. After a load of all types the scope reports a
    // blank, so the expected text there is "ann may: ;" and not "ann may:P;".
    const Case cases[] = {
        {"all roles, all types", -1, ' ', "ann's shelves: ;ann may: ;bob's books: ;"},
        {"one role's permission scopes", annId, 'P', "ann may:P;"},
        {"one role, all types", annId, ' ', "ann's shelves: ;ann may: ;"},
        {"all roles' own scopes", -1, 'F', "ann's shelves:F;bob's books:F;"},
        {"a role without scopes", editorsId, ' ', ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = load(c.roleId, c.scopeType);
        std::string out;
        for (int i = 0; i < list->scopeCount(); ++i) {
            const FwScope *scope = list->fwScope(static_cast<size_t>(i));
            out += scope->name() + ":" + scope->scopeType() + ";";
            // A scope that was just loaded has no change pending.
            EXPECT_EQ(scope->action(), ' ');
        }
        EXPECT_EQ(out, c.scopes);
    }
}

TEST_P(ScopeStoreTest, DeletingAScopeClearsTheOriginOfScopesForwardedFromIt)
{
    // The group's scope and a member's copy saved in one role batch: the
    // copy names the group scope by its temporary id.
    auto source = parse("Shop::Shelf{items(title) Book[pages > 3]{shelf}, itemsAssoc{Item}}", 'P', "group");
    auto copy = parse("Shop::Shelf{items}", 'P', "copy");
    // The origin is a temporary id at this point and is meaningful only together with the map of
    // the first save.
    copy->setOriginPermScopeId(source->id());
    FwScopeIdMap batch = save({source}, editorsId);
    // Receives the map of the first save, from which the store translates the origin into a stored
    // id, and returns it with the copy's ids added.
    batch = save({copy}, annId, 0, batch);
    const int sourceId = batch.scopeIds.at(source->id());
    const int copyId = batch.scopeIds.at(copy->id());
    // The row must hold the stored id of the source, not the temporary one.
    EXPECT_EQ(count(db.get(), "SELECT origin_perm_scope_id FROM tb_scope WHERE scope_id = " + std::to_string(copyId)),
              sourceId);

    // Deleting in the loaded list only marks the scope; its rows go when the list is saved.
    const auto groupScopes = load(editorsId, 'P');
    groupScopes->Delete(0);
    FwScopeIdMap map;
    storeFor(adminId).saveScopes(groupScopes.get(), map, editorsId);

    const auto remaining = load(-1, ' ');
    ASSERT_EQ(remaining->scopeCount(), 1);
    EXPECT_EQ(remaining->fwScope(0)->id(), copyId);
    // An origin of 0 in the object corresponds to NULL in the table. The copy itself survives the
    // loss of its source.
    EXPECT_EQ(remaining->fwScope(0)->originPermScopeId(), 0);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_scope WHERE origin_perm_scope_id IS NULL"), 1);
    // Nothing of the deleted scope is left: its three levels of items, their
    // attributes and field permissions went first.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_scopeitem WHERE scope_id <> " + std::to_string(copyId)), 0);
    // Comparing the attributes that belong to the copy with all attributes in the table also
    // catches rows whose item is gone, which a plain search by scope id would miss. The field
    // permissions are checked in the same way.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_scopeitem_attr a JOIN tb_scopeitem i ON "
                              "a.scopeitem_id = i.scopeitem_id WHERE i.scope_id = " + std::to_string(copyId)),
              count(db.get(), "SELECT COUNT(*) FROM tb_scopeitem_attr"));
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_field_perm p JOIN tb_scopeitem_attr a ON "
                              "p.scopeitem_attr_id = a.scopeitem_attr_id JOIN tb_scopeitem i ON "
                              "a.scopeitem_id = i.scopeitem_id WHERE i.scope_id = " + std::to_string(copyId)),
              count(db.get(), "SELECT COUNT(*) FROM tb_field_perm"));
}

// Ann (3) is the acting user in the refused cases. The first scopes are saved without an acting
// user, so they can be stored for anyone.
TEST_P(ScopeStoreTest, UserWhoIsNoAdministratorChangesOnlyOwnScopes)
{
    save({parse("Shop::Shelf{items(title)}", 'F', "ann's")}, annId);
    save({parse("Shop::Shelf{items(title)}", 'F', "bob's")}, bobId);
    save({parse("Shop::Item", 'P', "editors'")}, editorsId);
    // Taken after the three saves; each refused case is compared with this text.
    const std::string before = tablesText();
    // The ids are read from loaded scopes and then used as bases: elements of one scope are
    // numbered in turn, so bobItem + 1 is the `items` item below his root.
    const int bobScope = load(bobId, 'F')->fwScope(0)->id();
    const int bobItem = load(bobId, 'F')->fwScope(0)->fwRootScopeItem()->id();
    const int bobAttr = load(bobId, 'F')->fwScope(0)->fwRootScopeItem()->fwRootScopeItemAttr()->id();
    // Built outside its case because the expected text needs its temporary id.
    const auto newPermScope = parse("Shop::Item", 'P', "may all");

    struct Case {
        const char *name;
        // Called inside the loop, so a case starts from a freshly loaded list and not from what an
        // earlier case edited.
        std::function<std::shared_ptr<FwScopeV>()> edit;
        int roleId;
        std::string what, reason;
    };
    const std::string other = "belongs to another user";
    const Case cases[] = {
        {"another user's scope renamed",
         [&] {
             // A changed name touches the scope row alone, so the refusal names the scope.
             auto list = load(bobId, 'F');
             list->fwScope(0)->setName("mine");
             return list;
         },
         annId, "scope " + std::to_string(bobScope), other},
        {"another user's scope deleted",
         [&] {
             // Ann's scope takes attributes 1 to 3 and bob's 4 to 6: the one for Shelf, the one
             // for Item and its sub attribute for Book. So bobAttr is 4 and the attribute named is
             // 4 + 2 = 6.
             auto list = load(bobId, 'F');
             list->Delete(0);
             return list;
         },
         // Rows go children first: the sub item's Book attribute is the first.
         annId, "scope item attribute " + std::to_string(bobAttr + 2), other},
        {"an item added to another user's scope",
         [&] {
             auto list = load(bobId, 'F');
             FwScope *scope = list->fwScope(0);
             // The new item has no stored owner of its own, so the scope it would be added to
             // decides, and the refusal names that scope.
             scope->fwRootScopeItem()->insert(
                 1, std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, type("Shop::ShelfItem"), 1, scope));
             return list;
         },
         annId, "scope " + std::to_string(bobScope), other},
        {"another user's where string",
         [&] {
             auto list = load(bobId, 'F');
             // A where string belongs to the attribute, so the attribute is what the refusal
             // names.
             list->fwScope(0)->fwRootScopeItem()->fwRootScopeItemAttr()->setWhereStr("label == \"B\"");
             return list;
         },
         annId, "scope item attribute " + std::to_string(bobAttr), other},
        {"another user's field permission",
         [&] {
             auto list = load(bobId, 'F');
             // A field permission has no id of its own: it is stored under its attribute and
             // field, so the attribute stands for it in the refusal.
             list->fwScope(0)->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("label", IFP_READ);
             return list;
         },
         annId, "scope item attribute " + std::to_string(bobAttr), other},
        {"an own item carrying the id of another user's item",
         [&] {
             auto list = load(annId, 'F');
             FwScopeItem *item = list->fwScope(0)->fwRootScopeItem()->subScopeItems()[0].get();
             // The item sits in ann's own scope but carries the id of a stored item of bob. The
             // owner is found through the stored row with that id, so the scope that holds the
             // item in memory does not make it hers.
             item->setId(bobItem + 1);
             // Marked as changed by hand, so that the save has an update to do for the foreign id.
             item->setAction('U');
             return list;
         },
         annId, "scope item " + std::to_string(bobItem + 1), other},
        {"a new permission scope",
         [&] {
             // Her own role does not help here, since the type decides: users who are not
             // administrators may save only 'F' scopes. The scope is new, so the refusal names its
             // temporary id.
             auto list = std::make_shared<FwScopeV>();
             list->addScope(newPermScope);
             return list;
         },
         annId, "scope " + std::to_string(newPermScope->id()), "only scopes of type 'F' may be saved"},
        {"own scopes saved under another role",
         [&] {
             auto list = load(annId, 'F');
             // The scope is hers but the list is saved under bob's role, so the refusal names the
             // role and no element.
             list->fwScope(0)->setName("renamed");
             return list;
         },
         bobId, "role " + std::to_string(bobId), "scopes of another role"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = c.edit();
        FwScopeIdMap map;
        const IException e = thrown([&] { storeFor(annId).saveScopes(list.get(), map, c.roleId); });
        // The whole exception is compared, including the element that was refused and the reason.
        EXPECT_EQ(exceptionText(e), "8||SvrScopeStore::saveScopes|src/dornhall/svrscopestore|2:0;2:0;9:" + c.what +
                                        ";9:" + c.reason + ";");
        // Neither rows nor sequences may have moved, and the empty map shows that no stored id was
        // handed out.
        EXPECT_EQ(tablesText(), before);
        EXPECT_TRUE(map.scopeIds.empty() && map.scopeItemIds.empty() && map.scopeItemAttrIds.empty());
    }

    // Her own scope she may change and delete; an administrator may change
    // anything.
    auto own = load(annId, 'F');
    own->fwScope(0)->setName("renamed");
    FwScopeIdMap map;
    storeFor(annId).saveScopes(own.get(), map, annId);
    EXPECT_EQ(load(annId, 'F')->fwScope(0)->name(), "renamed");
    // Loaded again, so the deletion starts from the state the rename left in the tables.
    own = load(annId, 'F');
    own->Delete(0);
    storeFor(annId).saveScopes(own.get(), map, annId);
    EXPECT_EQ(load(annId, 'F')->scopeCount(), 0);
    auto others = load(bobId, 'F');
    // The same rename that ann was refused succeeds for user 1, under bob's role.
    others->fwScope(0)->setName("checked");
    storeFor(adminId).saveScopes(others.get(), map, bobId);
    save({parse("Shop::Shelf", 'P', "admin's")}, editorsId, adminId);
    EXPECT_EQ(load(bobId, 'F')->fwScope(0)->name(), "checked");
    // The two are the scope saved at the start and the one the administrator has just added to the
    // group.
    EXPECT_EQ(load(editorsId, 'P')->scopeCount(), 2);
}

// --- Adapting to schema changes ----------------------------------------------------------

class ScopeAdaptationTest : public ScopeStoreTest {
protected:
    /// A schema save as the service database runs it: the entries applied
    /// with their DDL to a copy of the tree (the scope tables' keys to the
    /// schema dropped meanwhile, except on SQLite), the stored scopes
    /// adapted to the copy, then the live tree brought up to date.
    void changeSchema(const std::function<std::vector<std::unique_ptr<FwSyncEntry>>(FwPackage *copy)> &makeEntries)
    {
        // The live tree keeps the old schema until the rows and the scopes are done.
        std::unique_ptr<FwPackage> copy(root->clone());
        SvrInitDb init(db.get());
        const bool keys = GetParam() != DB_SQLITE;
        if (keys)
            init.dropScopeItemTypeExConstraints();
        SvrSchema s(&service->serviceDb, db.get(), copy.get());
        // The entries are built from the copy, so the objects they name belong to the tree the
        // store works on.
        const auto entries = makeEntries(copy.get());
        for (const auto &entry : entries)
            saveSchemaEntry(s, entry.get());
        // Has to come before the keys are added again: a row that still names a removed type would
        // break the new constraint.
        storeFor().adaptScopesToSchema(copy.get());
        if (keys)
            init.addScopeItemTypeExConstraints();
        // The same entries, which by now carry stored ids, bring the live tree up to date. After
        // this, lookups such as id() and fieldId() see the new schema.
        for (const auto &entry : entries)
            root->synchronize(entry.get());
    }

    FwTypeEx *typeIn(FwPackage *tree, const std::string &name) const
    {
        // Searches the given tree instead of the live one, and classes only; null if there is
        // none.
        return dynamic_cast<FwTypeEx *>(tree->findClassByQualifiedName(name));
    }

    // The argument is all that follows FROM, so callers can add joins and conditions.
    int32_t rows(const std::string &sql) { return count(db.get(), "SELECT COUNT(*) FROM " + sql); }
};

TEST_P(ScopeAdaptationTest, FieldsAndSubclassesFollowTheSchema)
{
    // Attributes of Item: the items item of ann's scope and the root of
    // the editors' scope; each has a sub attribute for Book.
    save({parse("Shop::Shelf{items(title)[title == \"A\"]}", 'F', "ann's")}, annId);
    save({parse("Shop::Item{shelf}", 'P', "editors'")}, editorsId);
    // The ids are fetched once while title and Book still exist; after their removal the lookups
    // in the live tree would find nothing.
    const int itemId = id("Shop::Item");
    const int titleId = fieldId("Shop::Item", "title");
    const int pagesId = fieldId("Shop::Book", "pages");
    // Two scopes with one Item attribute each give 2, and their sub attributes for Book give the 2
    // entries for pages.
    ASSERT_EQ(rows("tb_scopeitem_attr WHERE typeex_id = " + std::to_string(itemId)), 2);
    ASSERT_EQ(rows("tb_field_perm WHERE field_id = " + std::to_string(titleId)), 2);
    ASSERT_EQ(rows("tb_field_perm WHERE field_id = " + std::to_string(pagesId)), 2);

    // A new field of Item: one entry without rights in each attribute of
    // Item (Book's attributes list only Book's own fields).
    changeSchema([&](FwPackage *copy) {
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        entries.push_back(newEntry(new FwField(ctx(), -60, "isbn", IV_STRING, 20, false, typeIn(copy, "Shop::Item"), true)));
        return entries;
    });
    // Kept as a fragment, so that the next check can add conditions to it. The field's id comes
    // from the live tree, which changeSchema has updated.
    const std::string isbnRows = "tb_field_perm WHERE field_id = " + std::to_string(fieldId("Shop::Item", "isbn"));
    EXPECT_EQ(rows(isbnRows), 2);
    // The new entries give no rights: a field added to the schema stays closed in stored scopes
    // until somebody grants access.
    EXPECT_EQ(rows(isbnRows + " AND field_perm = 0 AND read_history = 'N'"), 2);

    // A field removed: its entries go; a where string that names it is
    // logged when the scope is next read, and the scope still loads.
    changeSchema([&](FwPackage *copy) {
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        entries.push_back(changeEntry(dynamic_cast<FwField *>(typeIn(copy, "Shop::Item")->findFieldById(titleId))
                                          ->cloneLocal(),
                                      nullptr, 'D'));
        return entries;
    });
    EXPECT_EQ(rows("tb_field_perm WHERE field_id = " + std::to_string(titleId)), 0);
    {
        // Starts after the schema change, so that only messages from the load are captured.
        vktest::MainLogCapture log;
        const auto loaded = load(annId, 'F');
        ASSERT_EQ(loaded->scopeCount(), 1);
        const FwScopeItem *items = loaded->fwScope(0)->fwRootScopeItem()->subScopeItems()[0].get();
        // The text of the where string is kept although it no longer resolves; the attribute and
        // the item are only marked invalid.
        EXPECT_EQ(items->fwRootScopeItemAttr()->whereStr(), "title == \"A\"");
        EXPECT_FALSE(items->fwRootScopeItemAttr()->whereValid());
        EXPECT_FALSE(items->selectValid());
        const std::vector<std::string> lines = log.lines();
        // Both the where string and the select string fail to resolve, and two lines are expected.
        // In the loop, rfind with position 0 tests whether the line begins with the prefix.
        ASSERT_EQ(lines.size(), 2u);
        for (const std::string &line : lines) {
            EXPECT_EQ(line.rfind("WARNING : ", 0), 0u) << line;
            EXPECT_NE(line.find("title"), std::string::npos) << line;
        }
    }

    // A new subclass of Item: every attribute of Item gets a sub attribute
    // for it with entries for its own fields.
    changeSchema([&](FwPackage *copy) {
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        FwTypeEx *item = typeIn(copy, "Shop::Item");
        // Placed in the same package as Item, taken from the copy, so that the live tree finds it
        // as Shop::Comic.
        auto *comic = new FwClass(ctx(), -61, "Comic", false, "", false,
                                  dynamic_cast<FwClass *>(item)->ownerPackage(), true);
        entries.push_back(newEntry(comic));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -62, "Item<-Comic", dynamic_cast<FwClass *>(item),
                                                        comic, true)));
        entries.push_back(newEntry(new FwField(ctx(), -63, "issue", IV_INT, 4, false, comic, true)));
        return entries;
    });
    const int comicId = id("Shop::Comic");
    // The join ties each Comic attribute to its parent and counts it only if that parent is an
    // Item attribute: one in ann's scope and one in the editors'.
    EXPECT_EQ(rows("tb_scopeitem_attr a JOIN tb_scopeitem_attr p ON a.parent_scopeitem_attr_id = "
                   "p.scopeitem_attr_id WHERE a.typeex_id = " + std::to_string(comicId) +
                   " AND p.typeex_id = " + std::to_string(itemId)),
              2);
    EXPECT_EQ(rows("tb_field_perm WHERE field_id = " + std::to_string(fieldId("Shop::Comic", "issue"))), 2);

    // A subclass removed: its attributes and their entries go.
    const int bookId = id("Shop::Book");
    changeSchema([&](FwPackage *copy) {
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        FwTypeEx *book = typeIn(copy, "Shop::Book");
        // The generalization and the field go before the class they belong to.
        entries.push_back(
            changeEntry(dynamic_cast<FwSchema *>(book->generalization())->cloneLocal(), nullptr, 'D'));
        entries.push_back(
            changeEntry(dynamic_cast<FwField *>(book->findFieldById(pagesId))->cloneLocal(), nullptr, 'D'));
        entries.push_back(changeEntry(dynamic_cast<FwClass *>(book)->cloneLocal(), nullptr, 'D'));
        return entries;
    });
    // Only Book's own rows go; the Item attributes above them stay, as the load below confirms.
    EXPECT_EQ(rows("tb_scopeitem_attr WHERE typeex_id = " + std::to_string(bookId)), 0);
    EXPECT_EQ(rows("tb_field_perm WHERE field_id = " + std::to_string(pagesId)), 0);

    // The stored scopes read back as the adaptation left them.
    const auto loaded = load(editorsId, 'P');
    const FwScopeItemAttr *itemAttr = loaded->fwScope(0)->fwRootScopeItem()->fwRootScopeItemAttr().get();
    // Of the two subclasses only Comic is left. This is fatal because index 0 is read next.
    ASSERT_EQ(itemAttr->subScopeItemAttrCount(), 1);
    EXPECT_EQ(itemAttr->subScopeItemAttrs()[0]->typeEx()->id(), comicId);
    // A blank action means that the loaded scopes agree with the new schema and nothing is left to
    // save.
    EXPECT_EQ(itemAttr->subScopeItemAttrs()[0]->action(), ' ');
    for (int i = 0; i < itemAttr->fieldPermCount(); ++i)
        EXPECT_EQ(itemAttr->fieldPerm(static_cast<short>(i))->action(), ' ');
}

TEST_P(ScopeAdaptationTest, RemovedClassTakesItsScopesAndTheItemsReachingIt)
{
    save({parse("Shop::Shelf{items}", 'F', "ann's shelves")}, annId);
    // This scope is rooted at Item and reaches Shelf only through its item `shelf`, so it must
    // survive without that item.
    save({parse("Shop::Item(title) Book{shelf(label)}", 'P', "editors'")}, editorsId);
    // The class goes from a copy of the tree only: its rows stay, as the
    // keys of tb_scope to tb_class demand while scopes name it.
    std::unique_ptr<FwPackage> copy(root->clone());
    FwSchema *shelf = dynamic_cast<FwSchema *>(copy->findClassByQualifiedName("Shop::Shelf"));
    auto removal = changeEntry(shelf->cloneLocal(), nullptr, 'D');
    // The removal reaches neither the tables nor the live tree, so the adaptation has only the
    // difference between its argument and the stored scopes to go by.
    copy->synchronize(removal.get());
    ASSERT_EQ(copy->findClassByQualifiedName("Shop::Shelf"), nullptr);

    storeFor().adaptScopesToSchema(copy.get());
    const auto remaining = load(-1, ' ');
    // Ann's scope is rooted at the removed class and goes as a whole.
    ASSERT_EQ(remaining->scopeCount(), 1);
    EXPECT_EQ(remaining->fwScope(0)->name(), "editors'");
    EXPECT_EQ(rows("tb_scope"), 1);
    // The editors' scope had two items, the root and `shelf`; the root is the one left.
    EXPECT_EQ(rows("tb_scopeitem"), 1);
    // The item of an association end is stored with the type of its association, so leftovers
    // would be found under ShelfItem. That id still comes from the live tree, which was not
    // changed.
    EXPECT_EQ(rows("tb_scopeitem_attr a JOIN tb_scopeitem i ON a.scopeitem_id = i.scopeitem_id WHERE i.typeex_id = " +
                   std::to_string(id("Shop::ShelfItem"))),
              0);
}

TEST_P(ScopeAdaptationTest, ClassRowRemovedWithTheScopesRootedAtIt)
{
    // A scope rooted at Book and one at Shelf; Book goes from the tables
    // (its scopes first, since their rows refer to it).
    save({parse("Shop::Book(pages)", 'P', "books")}, editorsId);
    save({parse("Shop::Shelf(label)", 'F', "ann's shelves")}, annId);
    // Both ids are needed after Book has gone from the live tree, so they are read first.
    const int bookId = id("Shop::Book");
    const int pagesId = fieldId("Shop::Book", "pages");
    ASSERT_EQ(rows("tb_scope WHERE class_id = " + std::to_string(bookId)), 1);

    // Unlike the test before, this deletes the class row itself, so no scope row may name the
    // class any more when that happens.
    changeSchema([&](FwPackage *copy) {
        auto *book = dynamic_cast<FwClass *>(typeIn(copy, "Shop::Book"));
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        entries.push_back(
            changeEntry(dynamic_cast<FwSchema *>(book->generalization())->cloneLocal(), nullptr, 'D'));
        entries.push_back(changeEntry(dynamic_cast<FwField *>(book->findFieldById(pagesId))->cloneLocal(), nullptr, 'D'));
        entries.push_back(changeEntry(book->cloneLocal(), nullptr, 'D'));
        return entries;
    });
    EXPECT_EQ(rows("tb_class WHERE class_id = " + std::to_string(bookId)), 0);
    // The scope rooted at Book went along with the class without being deleted by the test.
    EXPECT_EQ(rows("tb_scope WHERE class_id = " + std::to_string(bookId)), 0);
    const auto remaining = load(-1, ' ');
    ASSERT_EQ(remaining->scopeCount(), 1);
    // The scope at Shelf does not touch Book and stays as it was.
    EXPECT_EQ(remaining->fwScope(0)->name(), "ann's shelves");
}

// Tests are registered under the name of their fixture, so the derived fixture needs its own
// instantiation and does not run the tests of its base again.
INSTANTIATE_TEST_SUITE_P(Backends, ScopeStoreTest, testing::ValuesIn(testBackends()), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ScopeAdaptationTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
