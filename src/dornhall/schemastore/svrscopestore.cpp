// Scopes between the meta tables and memory: loading, saving with the access
// rule of the acting user, and adapting the stored scopes to a changed
// schema.

#include "dornhall/schemastore/svrscopestore.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "sommbase/sqlscoperows.h"

#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char *const sourceFile = "src/dornhall/svrscopestore";

/// Sequences of the scope elements.
constexpr int sequenceScope = 5;
constexpr int sequenceScopeItem = 6;
constexpr int sequenceScopeItemAttr = 7;

using svrddl::flag;
using svrddl::isSet;
using svrddl::nullIf;

// The save code treats these three letters as the only ones that write a row. An element loaded
// and left alone carries ' ' and is passed over, though its children are still walked.
bool isWrite(char action)
{
    return action == 'N' || action == 'U' || action == 'D';
}

/// The stored id `map` records for `id`, or `id` itself when none.
int32_t storedId(const std::map<int32_t, int32_t> &map, int32_t id)
{
    // New elements are entered in the map as they are saved, older ones are not. With a map
    // holding -1 -> 41, the id -1 gives 41, while 12 has no entry and stays 12.
    auto found = map.find(id);
    return found == map.end() ? id : found->second;
}

/// A stored string that no longer parses: the parser's text on one line at
/// level 3 (WARNING).
void logParseFailure(const IException &e)
{
    std::string text = e.formatAll();
    // The two-character break goes first. Replacing "\n" first would split each "\r\n" and leave a
    // stray "\r" in the log line.
    replaceAll(text, "\r\n", " - ");
    replaceAll(text, "\n", " - ");
    CM_LOG(ILOG_WARNING, text);
}

/// Runs a setter with a stored value; a failure is logged and loading goes on.
template <class F>
void loadTolerant(F &&setter)
{
    // Callers wrap one setter per call, so a string that fails does not keep the next one from
    // being set. Exceptions of other types than IException still end the load.
    try {
        setter();
    } catch (const IException &e) {
        logParseFailure(e);
    }
}

/// The type `item` reaches in `root` below a parent of type `parentType`
/// (for a root item the scope's class); null when the tree offers none.
FwTypeEx *typeInTree(const FwScopeItem *item, FwTypeEx *parentType, FwPackage *root)
{
    // The stored type belongs to the tree the scope was loaded against, so it is compared with
    // `root` by id and never by pointer. An item whose type did not resolve at loading has none,
    // which also gives null here.
    const FwTypeEx *stored = item->typeEx();
    const short end = item->toClassPos();
    if (!stored)
        return nullptr;
    switch (item->scopeItemType()) {
    case SIT_CLASS:
        return dynamic_cast<FwClass *>(root->findClassById(stored->id()));
    case SIT_ENDCLASS: {
        // An end class hangs below an association object, so the parent must itself be an
        // association. The item's position then picks one of its two ends.
        auto *association = dynamic_cast<FwAssociation *>(parentType);
        return association && (end == 0 || end == 1) ? association->endTypeEx(end) : nullptr;
    }
    case SIT_ASSOCOBJECT:
    case SIT_ASSOCEND: {
        if (!parentType || (end != 0 && end != 1))
            return nullptr;
        // The item names the end it leads to, so the parent has to stand at the opposite one. For
        // end 1 this is (1 + 1) % 2 = 0, for end 0 it is 1.
        const short other = static_cast<short>((end + 1) % 2);
        for (FwAssociation *association : parentType->associationsAll()) {
            const IClass *from = association->clazz(other);
            if (association->id() == stored->id() && from && from->parentFrom(parentType) >= 0)
                return association;
        }
        // An association that starts from a subclass of the parent's class.
        if (auto *parentClass = dynamic_cast<FwClass *>(parentType)) {
            // Reached when the associations of the parent itself gave no match. Here the opposite
            // end must be exactly the subclass being looked at. A parent that is an association
            // and not a class skips this search and gets null.
            std::vector<FwClass *> subClasses;
            parentClass->collectSubClasses(subClasses);
            for (FwClass *subClass : subClasses) {
                for (FwAssociation *association : subClass->associations()) {
                    if (association->id() == stored->id() && association->clazz(other) == subClass)
                        return association;
                }
            }
        }
        return nullptr;
    }
    }
    return nullptr;
}

bool hasFieldPermOf(const FwScopeItemAttr *attr, int fieldId)
{
    // Entries without a field are skipped and so never count as a match. The comparison is by id
    // because the two sides may come from different package trees.
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        const FwField *field = attr->fieldPerm(static_cast<short>(i))->field();
        if (field && field->id() == fieldId)
            return true;
    }
    return false;
}

FwScopeItemAttr *subAttrOfType(const FwScopeItemAttr *attr, int typeId)
{
    for (const std::shared_ptr<FwScopeItemAttr> &sub : attr->subScopeItemAttrs()) {
        if (sub->typeEx() && sub->typeEx()->id() == typeId)
            return sub.get();
    }
    return nullptr;
}

/// Makes the attribute tree of `stored` (an item of the old schema) match
/// `wanted`, the tree the new schema gives that item: entries and sub
/// attributes that are gone are marked 'D', missing ones are added new.
void adaptAttrs(FwScopeItemAttr *stored, const FwScopeItemAttr *wanted, FwScopeItem *owner)
{
    // Each pair holds a stored attribute and its counterpart for the same type id. Pairs are
    // worked off with an explicit stack instead of recursion, and their order does not matter
    // because each is handled on its own.
    std::vector<std::pair<FwScopeItemAttr *, const FwScopeItemAttr *>> stack{{stored, wanted}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        // An entry without a field cannot be matched and counts as gone. Marking leaves the
        // deletion to the later save, which writes the row changes from the actions.
        for (int i = 0; i < a->fieldPermCount(); ++i) {
            FwFieldPerm *entry = a->fieldPerm(static_cast<short>(i));
            if (!entry->field() || !hasFieldPermOf(b, entry->field()->id()))
                entry->setAction('D');
        }
        // Say the stored attribute has fields 1 and 2 and the new tree gives 2 and 3: the loop
        // above marks 1 with 'D', this one adds 3, and 2 keeps its stored bits. The added entry
        // points at the field of the new tree.
        for (int i = 0; i < b->fieldPermCount(); ++i) {
            const FwFieldPerm *entry = b->fieldPerm(static_cast<short>(i));
            if (entry->field() && !hasFieldPermOf(a, entry->field()->id()))
                a->addFieldPerm(new FwFieldPerm(entry->field(), entry->typeExType(), a));
        }
        // The sub attributes are copied out before anything is marked or created, so this pass
        // covers the stored ones and is not affected by what Create adds below.
        std::vector<FwScopeItemAttr *> storedSubs;
        for (const std::shared_ptr<FwScopeItemAttr> &sub : a->subScopeItemAttrs())
            storedSubs.push_back(sub.get());
        for (FwScopeItemAttr *sub : storedSubs) {
            // A sub attribute with a counterpart is compared in a later round. One without a type
            // or a counterpart goes as a whole, hence the recursive marking.
            const FwScopeItemAttr *partner = sub->typeEx() ? subAttrOfType(b, sub->typeEx()->id()) : nullptr;
            if (partner)
                stack.emplace_back(sub, partner);
            else
                sub->setActionRec('D');
        }
        for (const std::shared_ptr<FwScopeItemAttr> &sub : b->subScopeItemAttrs()) {
            if (!subAttrOfType(a, sub->typeEx()->id()))
                FwScopeItemAttr::Create(0, sub->typeEx(), a, owner);
        }
    }
}

/// Brings one loaded scope in line with `root` (see adaptScopesToSchema).
void adaptScope(FwScope *scope, FwPackage *root)
{
    // The class is looked up by its id in the new tree. A scope whose class was not found at
    // loading has a null class and ends up deleted as well.
    FwTypeEx *scopeClass = scope->clazz() ? dynamic_cast<FwClass *>(root->findClassById(scope->clazz()->id()))
                                          : nullptr;
    if (!scopeClass) {
        scope->Delete();
        return;
    }
    // A root item reached by a role starts from the scope's class.
    std::vector<std::pair<std::shared_ptr<FwScopeItem>, FwTypeEx *>> stack;
    // A scope without item rows has no root item. The stack then stays empty and the scope is left
    // as it is.
    if (std::shared_ptr<FwScopeItem> rootItem = scope->fwRootScopeItem())
        stack.emplace_back(rootItem, scopeClass);
    while (!stack.empty()) {
        // An item is resolved before its sub items are pushed, since the type found for it decides
        // what they can reach.
        auto [item, parentType] = stack.back();
        stack.pop_back();
        FwTypeEx *type = typeInTree(item.get(), parentType, root);
        if (!type) {
            // The sub items are not pushed: without a type for their parent there is nothing to
            // resolve them against.
            item->Delete();
            continue;
        }
        // A throwaway item built on the new type serves as the pattern: its attribute tree shows
        // what the new schema offers. It belongs to no scope and is dropped at the end of the
        // round, so it is not saved.
        auto wanted = std::make_shared<FwScopeItem>(0, item->scopeItemType(), type, item->toClassPos(), nullptr);
        adaptAttrs(item->fwRootScopeItemAttr().get(), wanted->fwRootScopeItemAttr().get(), item.get());
        FwTypeEx *subParent = type;
        // Below an association end the walk goes on from the class at that end. Other kinds pass
        // on their own type, so an end class item below an association object finds the
        // association as its parent.
        if (item->scopeItemType() == SIT_ASSOCEND) {
            auto *association = dynamic_cast<FwAssociation *>(type);
            subParent = association ? dynamic_cast<FwClass *>(association->clazz(item->toClassPos())) : nullptr;
        }
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
            stack.emplace_back(sub, subParent);
    }
}

/// The refusal of a save that touches what the acting user may not change.
IException refused(int line, const std::string &what, const std::string &reason)
{
    // The message stays empty and the details travel as arguments: the element concerned comes
    // third and the reason fourth. Callers pass their own line, so the exception tells which check
    // refused.
    return IException(IEX_UNREADABLE, sourceFile, line, "SvrScopeStore::saveScopes", std::string(),
                      {IVariant(0), IVariant(0), IVariant(what), IVariant(reason)});
}

/// Inserts, updates or deletes the row by its id as `action` says.
template <class Row>
void writeById(char action, Row &row)
{
    // An action other than these three writes nothing. Updates and deletes go by the row's own id,
    // so that id must be the stored one and not a temporary one.
    if (action == 'N')
        row.insert();
    else if (action == 'U')
        row.updateById();
    else if (action == 'D')
        row.deleteById();
}

/// Sets a flag for the lifetime of the object.
class FlagScope {
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    // The destructor also runs when a refusal is thrown, so the store does not stay in checking
    // mode after a rejected save. It sets false and not the earlier value, so two of these must
    // not be nested on one flag.
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

// The package tree is taken once, here. A store made before a schema change therefore keeps
// resolving against the earlier tree, which adaptScopesToSchema relies on. `serviceDb` is used at
// once and must not be null.
SvrScopeStore::SvrScopeStore(SvrServiceDb *serviceDb, Lathwey *db, FwUser *user)
    : m_serviceDb(serviceDb)
    , m_rootPackage(serviceDb->serviceCtx()->fwRootPackage())
    , m_db(db)
    , m_user(user)
{
}

SvrScopeStore::~SvrScopeStore() = default;

// True only for a user who is present and no administrator. saveScopes uses it to decide whether
// the checking pass runs.
bool SvrScopeStore::restricted() const
{
    return m_user && !m_user->isAdmin();
}

int32_t SvrScopeStore::nextId(int sequence)
{
    // The checking pass draws nothing from the sequences. It hands out -1, -2 and so on, and
    // requireOwned lets ids of 0 or below through, so rows placed under elements that are new in
    // the same save pass the check.
    if (m_checking)
        return --m_checkingIds;
    return static_cast<int32_t>(m_serviceDb->getNextSequenceId(m_db, sequence));
}

// --- Loading ----------------------------------------------------------------------

void SvrScopeStore::loadScopes(FwScopeV *scopes, int roleId, char scopeType)
{
    std::vector<SqlScope> rows;
    // The row object carries the search values, and -1 and ' ' choose which of them count. Role 7
    // with type 'F' filters by both, role 7 with ' ' by role alone.
    SqlScope probe(m_db, 0, std::string(), 0, roleId, scopeType);
    if (roleId == -1 && scopeType == ' ')
        probe.selectAll(rows);
    else if (roleId == -1)
        probe.selectByScopeType(rows);
    else if (scopeType == ' ')
        probe.selectByRoleId(rows);
    else
        probe.selectByRoleIdScopeType(rows);

    for (const SqlScope &row : rows) {
        // A class id unknown to the tree gives a null class, and the scope is loaded all the same.
        auto *clazz = dynamic_cast<FwClass *>(m_rootPackage->findClassById(row.class_id));
        auto scope = std::make_shared<FwScope>(row.scope_id, row.name, clazz, scopeType);
        scope->setRootScopeItem(loadScopeItems(scope.get()));
        scope->setOriginPermScopeId(row.origin_perm_scope_id_ind == -1 ? 0 : row.origin_perm_scope_id);
        // Set after the other setters, so that the loaded scope counts as unchanged and saveScope
        // writes no row for it unless its action changes later.
        scope->setAction(' ');
        scopes->addScope(scope);
    }
}

std::shared_ptr<FwScopeItem> SvrScopeStore::loadScopeItems(FwScope *scope)
{
    std::vector<SqlScopeItem> rows;
    SqlScopeItem(m_db, 0, scope->id()).selectByScopeId(rows);

    // Two views of the same items: the map finds a parent by its id, the vector keeps the order of
    // the rows so that index i in both loops below means the same element.
    std::map<int, std::shared_ptr<FwScopeItem>> items;
    std::vector<std::shared_ptr<FwScopeItem>> ordered;
    for (const SqlScopeItem &row : rows) {
        // An unknown type id leaves the item with a null type. The item stays in the tree, where
        // adapting later deletes it.
        auto *type = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(row.typeex_id));
        auto item = std::make_shared<FwScopeItem>(row.scopeitem_id, static_cast<T_SCOPEITEM_TYPE>(row.scopeitem_type),
                                                  type, row.to_class_pos, scope);
        item->setReadLimit(row.read_limit);
        item->setIterate(isSet(row.iterate));
        item->setIsActive(isSet(row.is_active));
        item->setNodePerm(static_cast<INodePerm>(row.node_perm));
        item->setRestrictedToUserOwner(isSet(row.restricted_to_user_owner));
        item->setRestrictedToGroupOwner(isSet(row.restricted_to_group_owner));
        items[row.scopeitem_id] = item;
        ordered.push_back(item);
    }

    std::shared_ptr<FwScopeItem> root;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The indicator -1 means the parent column is null. An absent parent and a parent not
        // among the rows are treated alike, and the first such item becomes the root. Linking
        // needs a second loop because a parent's row may come after its child's.
        auto parent = rows[i].parent_scopeitem_id_ind == -1 ? items.end() : items.find(rows[i].parent_scopeitem_id);
        if (parent != items.end())
            parent->second->insert(parent->second->subScopeItemCount(), ordered[i]);
        else if (!root)
            root = ordered[i];
    }

    // Strings are parsed once the whole tree stands: a term may reach the
    // parent's association.
    for (size_t i = 0; i < rows.size(); ++i) {
        const SqlScopeItem &row = rows[i];
        FwScopeItem *item = ordered[i].get();
        // Each string has its own call, so a select string that fails still lets the order-by
        // string and the standard term be tried.
        loadTolerant([&] { item->setSelectStr(row.select_str); });
        loadTolerant([&] { item->setOrderByStr(row.order_by_str); });
        loadTolerant([&] { item->setStandardTerm(row.standard_term); });
        loadScopeItemAttrs(item);
        // Comes after the strings and attributes are filled in, so that loading leaves no change
        // behind that a save would write.
        item->setAction(' ');
    }
    return root;
}

void SvrScopeStore::loadScopeItemAttrs(FwScopeItem *item)
{
    std::vector<SqlScopeItemAttr> rows;
    SqlScopeItemAttr(m_db, 0, item->id()).selectByScopeItemId(rows);
    for (const SqlScopeItemAttr &row : rows) {
        // The item builds its attributes from its type; the rows only fill them in. A row is
        // matched by type id, not by its parent column.
        FwScopeItemAttr *attr = item->findScopeItemAttrByTypeExId(row.typeex_id);
        if (!attr) {
            CM_LOG(ILOG_WARNING, "SvrScopeStore::loadScopeItemAttrs: scope item " << item->id()
                                     << " has no attribute for type " << row.typeex_id << "; row "
                                     << row.scopeitem_attr_id << " skipped");
            continue;
        }
        // The stored id has to be set before loadFieldPerms runs, which selects the rows by it.
        attr->setId(row.scopeitem_attr_id);
        attr->setIsActive(isSet(row.is_active));
        loadTolerant([&] { attr->setWhereStr(row.where_str); });
        attr->setAction(' ');
        loadFieldPerms(attr);
    }
}

void SvrScopeStore::loadFieldPerms(FwScopeItemAttr *attr)
{
    std::vector<SqlFieldPerm> rows;
    SqlFieldPerm(m_db, attr->id()).selectByScopeItemAttrId(rows);
    for (const SqlFieldPerm &row : rows) {
        for (int i = 0; i < attr->fieldPermCount(); ++i) {
            FwFieldPerm *entry = attr->fieldPerm(static_cast<short>(i));
            // A field can appear under more than one type kind, so both the field id and the type
            // kind must agree. Entries that no row matches keep their initial state and action.
            if (!entry->field() || entry->field()->id() != row.field_id || entry->typeExType() != row.typeex_type)
                continue;
            entry->setFieldPerm(static_cast<IFieldPerm>(row.field_perm));
            entry->setReadHistory(isSet(row.read_history));
            entry->setAction(' ');
            break;
        }
    }
}

// --- Saving -----------------------------------------------------------------------

void SvrScopeStore::saveScopes(FwScopeV *scopes, FwScopeIdMap &map, int roleId)
{
    // This pass walks the same lists through the same code as the real one, with the write methods
    // only checking. It uses a map of its own, so that the provisional negative ids do not reach
    // the caller's map.
    if (restricted()) {
        // Everything is checked before the first row is written.
        FlagScope checking(m_checking);
        // A user's id doubles as the id of the role that holds the user's own scopes; owned()
        // reads them by the same id.
        if (roleId != m_user->id())
            throw refused(__LINE__, "role " + std::to_string(roleId), "scopes of another role");
        FwScopeIdMap scratch;
        for (int i = 0; i < scopes->scopeCount(); ++i)
            saveScope(scopes->fwScope(static_cast<size_t>(i)), scratch, roleId);
        for (int i = 0; i < scopes->backupCount(); ++i)
            saveScope(scopes->backup(static_cast<size_t>(i)), scratch, roleId);
    }
    // Saving leaves the actions of the elements unchanged, so this pass finds the same changes
    // that the checking pass saw. Temporary ids are resolved anew, now to real sequence ids.
    for (int i = 0; i < scopes->scopeCount(); ++i)
        saveScope(scopes->fwScope(static_cast<size_t>(i)), map, roleId);
    for (int i = 0; i < scopes->backupCount(); ++i)
        saveScope(scopes->backup(static_cast<size_t>(i)), map, roleId);
}

void SvrScopeStore::saveScope(FwScope *scope, FwScopeIdMap &map, int roleId)
{
    // The type is checked whatever the action, so even an unchanged scope of another type in the
    // list refuses the whole save.
    if (m_checking && scope->scopeType() != 'F')
        throw refused(__LINE__, "scope " + std::to_string(scope->id()), "only scopes of type 'F' may be saved");
    const std::shared_ptr<FwScopeItem> root = scope->fwRootScopeItem();
    const std::shared_ptr<FwScopeItem> backup = scope->fwBackupScopeItem();
    const char action = scope->action();
    // The item trees go first because item rows refer to the scope row. The removed root item, if
    // there is one, has rows of its own and is walked too.
    if (action == 'D') {
        if (root)
            saveScopeItem(root.get(), map, scope->id());
        if (backup)
            saveScopeItem(backup.get(), map, scope->id());
        SqlScope row(m_db, scope->id());
        writeScope('D', row);
        return;
    }

    int32_t id = scope->id();
    if (action == 'N' || action == 'U') {
        if (action == 'N') {
            id = nextId(sequenceScope);
            if (!m_checking)
                CM_LOG(ILOG_INFO, "old id " << scope->id() << " new id " << id);
            // Recorded before the origin is resolved and the items are written. A scope forwarded
            // from a new one gets the real origin id only if that one was saved earlier with the
            // same map.
            map.scopeIds[scope->id()] = id;
        }
        const int32_t origin = storedId(map.scopeIds, scope->originPermScopeId());
        SqlScope row(m_db, id, scope->name(), scope->clazz() ? scope->clazz()->id() : 0, roleId, scope->scopeType(),
                     origin);
        // An empty name and an origin of 0 are stored as null. loadScopes turns a null origin back
        // into 0.
        row.name_ind = nullIf(row.name.empty());
        row.origin_perm_scope_id_ind = nullIf(origin == 0);
        writeScope(action, row);
    }
    // Runs for unchanged scopes too, since an item can have changed while its scope has not. `id`
    // is by now the stored id, also for a new scope.
    if (root)
        saveScopeItem(root.get(), map, id);
    if (backup)
        saveScopeItem(backup.get(), map, id);
}

void SvrScopeStore::saveScopeItem(FwScopeItem *item, FwScopeIdMap &map, int scopeId)
{
    // The walk goes breadth first, so a new parent has its real id in the map before its sub items
    // are written. With a new item -1 over a new item -2, -1 gets 120 first, and the row of -2
    // then names 120 as its parent.
    std::deque<FwScopeItem *> queue{item};
    std::vector<FwScopeItem *> deleted; // in walk order; removed last first
    while (!queue.empty()) {
        FwScopeItem *current = queue.front();
        queue.pop_front();
        for (const std::shared_ptr<FwScopeItem> &sub : current->subScopeItems())
            queue.push_back(sub.get());
        for (int i = 0; i < current->subBackupCount(); ++i)
            queue.push_back(current->subBackup(i).get());

        const char action = current->action();
        // Deletions wait until the walk is over. The sub items were queued above, so those marked
        // for deletion are collected as well.
        if (action == 'D') {
            deleted.push_back(current);
            continue;
        }
        int32_t id = current->id();
        if (action == 'N' || action == 'U') {
            if (action == 'N') {
                id = nextId(sequenceScopeItem);
                map.scopeItemIds[current->id()] = id;
            }
            const int32_t parentId = current->parent() ? storedId(map.scopeItemIds, current->parent()->id()) : 0;
            SqlScopeItem row(m_db, id, scopeId, parentId, current->scopeItemType(),
                             current->typeEx() ? current->typeEx()->id() : 0, current->toClassPos(),
                             current->selectStr(), current->orderByStr(), current->standardTerm(),
                             current->nodePerm(), current->readLimit(), flag(current->iterate()),
                             flag(current->isActive()), flag(current->restrictedToUserOwner()),
                             flag(current->restrictedToGroupOwner()));
            // Id 0 stands for no parent and becomes null; loadScopeItems recognises the root by
            // that null.
            row.parent_scopeitem_id_ind = nullIf(parentId == 0);
            row.select_str_ind = nullIf(row.select_str.empty());
            row.order_by_str_ind = nullIf(row.order_by_str.empty());
            writeItem(action, row);
        }
        saveScopeItemAttr(current->fwRootScopeItemAttr().get(), map, id);
    }
    // Sub items before their parents: the rows refer to their parents.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        saveScopeItemAttr((*it)->fwRootScopeItemAttr().get(), map, (*it)->id());
        SqlScopeItem row(m_db, (*it)->id());
        writeItem('D', row);
    }
}

void SvrScopeStore::saveScopeItemAttr(FwScopeItemAttr *attr, FwScopeIdMap &map, int scopeItemId)
{
    // Works like the item walk: parents before children for writes, so that storedId finds new
    // parents, and the reverse for deletions. `attr` must not be null, as it is used without a
    // test.
    std::deque<FwScopeItemAttr *> queue{attr};
    std::vector<FwScopeItemAttr *> deleted; // in walk order; removed last first
    while (!queue.empty()) {
        FwScopeItemAttr *current = queue.front();
        queue.pop_front();
        for (const std::shared_ptr<FwScopeItemAttr> &sub : current->subScopeItemAttrs())
            queue.push_back(sub.get());

        const char action = current->action();
        if (action == 'D') {
            deleted.push_back(current);
            continue;
        }
        int32_t id = current->id();
        if (action == 'N' || action == 'U') {
            if (action == 'N') {
                id = nextId(sequenceScopeItemAttr);
                map.scopeItemAttrIds[current->id()] = id;
            }
            const int32_t parentId =
                current->parent() ? storedId(map.scopeItemAttrIds, current->parent()->id()) : 0;
            SqlScopeItemAttr row(m_db, id, scopeItemId, parentId, current->typeEx() ? current->typeEx()->id() : 0,
                                 current->whereStr(), flag(current->isActive()));
            row.parent_scopeitem_attr_id_ind = nullIf(parentId == 0);
            row.where_str_ind = nullIf(row.where_str.empty());
            writeAttr(action, row);
        }
        // Runs for unchanged attributes too, because single field permissions can change on their
        // own. It passes the stored id, as a new attribute still carries its temporary one.
        saveFieldPerm(current, id);
    }
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        // The field permission rows name the attribute, so they are handled before its row is
        // deleted.
        saveFieldPerm(*it, (*it)->id());
        SqlScopeItemAttr row(m_db, (*it)->id());
        writeAttr('D', row);
    }
}

void SvrScopeStore::saveFieldPerm(FwScopeItemAttr *attr, int attrId)
{
    auto save = [&](const FwFieldPerm *entry) {
        if (!isWrite(entry->action()))
            return;
        // The row holds only ids and plain values, so it makes no difference whether the entry's
        // field object comes from the old or the new package tree.
        SqlFieldPerm row(m_db, attrId, entry->field() ? entry->field()->id() : 0, entry->typeExType(),
                         entry->fieldPerm(), flag(entry->readHistory()));
        writeFieldPerm(entry->action(), row);
    };
    // Removed entries first: a new entry may take the place of a removed one
    // for the same field.
    for (int i = 0; i < attr->backupFieldPermCount(); ++i)
        save(attr->backupFieldPerm(static_cast<short>(i)));
    for (int i = 0; i < attr->fieldPermCount(); ++i)
        save(attr->fieldPerm(static_cast<short>(i)));
}

// --- Row writes and the access rule -------------------------------------------------

void SvrScopeStore::writeScope(char action, SqlScope &row)
{
    if (m_checking) {
        // A new scope has no stored row to compare with, and its provisional id is negative
        // anyway. Updates and deletes must name a scope the user already has.
        if (action != 'N')
            requireOwned(owned().scopes, row.scope_id, "scope");
        return;
    }
    if (action == 'D') {
        // The object carries the scope being deleted as its origin id. The references to it are
        // cleared before its row goes, so no forwarded scope is left pointing at a missing one.
        SqlScope forwarded(m_db, 0, std::string(), 0, 0, ' ', row.scope_id);
        forwarded.updateOriginScopeIdToNull();
    }
    writeById(action, row);
}

void SvrScopeStore::writeItem(char action, SqlScopeItem &row)
{
    if (m_checking) {
        if (action != 'N')
            requireOwned(owned().items, row.scopeitem_id, "scope item");
        // Besides the item itself, the scope and parent it is written under must belong to the
        // user; otherwise an own item could be hung into another user's tree. A row for deletion
        // carries only its id, so there is nothing more to check.
        if (action != 'D') {
            requireOwned(owned().scopes, row.scope_id, "scope");
            requireOwned(owned().items, row.parent_scopeitem_id, "scope item");
        }
        return;
    }
    writeById(action, row);
}

void SvrScopeStore::writeAttr(char action, SqlScopeItemAttr &row)
{
    if (m_checking) {
        // The same rule one level down: the attribute, then the item and the parent attribute it
        // is written under. A missing parent has id 0 and passes.
        if (action != 'N')
            requireOwned(owned().attrs, row.scopeitem_attr_id, "scope item attribute");
        if (action != 'D') {
            requireOwned(owned().items, row.scopeitem_id, "scope item");
            requireOwned(owned().attrs, row.parent_scopeitem_attr_id, "scope item attribute");
        }
        return;
    }
    writeById(action, row);
}

void SvrScopeStore::writeFieldPerm(char action, SqlFieldPerm &row)
{
    if (m_checking) {
        // A field permission has no id of its own and is reached through its attribute, so that
        // attribute is checked for every action, inserts included.
        requireOwned(owned().attrs, row.scopeitem_attr_id, "scope item attribute");
        return;
    }
    if (action == 'N')
        row.insert();
    else if (action == 'U')
        row.updateByScopeItemAttrAndField();
    else if (action == 'D')
        row.deleteByScopeItemAttrAndField();
}

void SvrScopeStore::requireOwned(const std::set<int> &ids, int id, const char *what)
{
    // 0 means no parent and negative ids come from the checking pass, so neither names a stored
    // row. With {4, 9} owned, 9, 0 and -2 pass, while 5 is refused.
    if (id <= 0 || ids.count(id))
        return;
    throw refused(__LINE__, std::string(what) + " " + std::to_string(id), "belongs to another user");
}

SvrScopeStore::Owned &SvrScopeStore::owned()
{
    if (m_owned)
        return *m_owned;
    // The set is filled in a local object and handed over at the end. If a query throws halfway,
    // m_owned stays empty and the next check reads everything again instead of working with part
    // of the ids.
    auto owned = std::make_unique<Owned>();
    std::vector<SqlScope> scopes;
    // Needs a user: it is reached only from the checking pass, which runs for a restricted user.
    // It costs one query for the scopes, one per scope and one per item.
    SqlScope(m_db, 0, std::string(), 0, m_user->id(), 'F').selectByRoleIdScopeType(scopes);
    for (const SqlScope &scope : scopes) {
        owned->scopes.insert(scope.scope_id);
        std::vector<SqlScopeItem> items;
        SqlScopeItem(m_db, 0, scope.scope_id).selectByScopeId(items);
        for (const SqlScopeItem &item : items) {
            owned->items.insert(item.scopeitem_id);
            std::vector<SqlScopeItemAttr> attrs;
            SqlScopeItemAttr(m_db, 0, item.scopeitem_id).selectByScopeItemId(attrs);
            for (const SqlScopeItemAttr &attr : attrs)
                owned->attrs.insert(attr.scopeitem_attr_id);
        }
    }
    m_owned = std::move(owned);
    return *m_owned;
}

// --- Schema changes -----------------------------------------------------------------

void SvrScopeStore::adaptScopesToSchema(FwPackage *newRoot)
{
    FwScopeV scopes;
    loadScopes(&scopes, -1, ' ');
    // Adapting only marks changes in memory; the rows follow in the second loop. saveScope is
    // called directly, so the checking pass of saveScopes does not run and the scopes, loaded with
    // type ' ', are not refused for it.
    for (int i = 0; i < scopes.scopeCount(); ++i)
        adaptScope(scopes.fwScope(static_cast<size_t>(i)), newRoot);
    FwScopeIdMap map;
    // The role -1 goes into a scope row only for the actions 'N' and 'U'. Scopes are loaded with '
    // ' and deleted ones need just their id, so keep it that way when changing how scopes are
    // adapted here.
    for (int i = 0; i < scopes.scopeCount(); ++i)
        saveScope(scopes.fwScope(static_cast<size_t>(i)), map, -1);
}

void SvrScopeStore::deleteScopesOfClass(int32_t classId)
{
    FwScopeV scopes;
    loadScopes(&scopes, -1, ' ');
    FwScopeIdMap map;
    for (int i = 0; i < scopes.scopeCount(); ++i) {
        FwScope *scope = scopes.fwScope(static_cast<size_t>(i));
        // All scopes are loaded and filtered here by class. A scope whose class does not resolve
        // in the current tree has a null class and is not matched, whatever its stored class id.
        if (scope->clazz() && scope->clazz()->id() == classId) {
            scope->Delete();
            // Saving takes the path for deleted scopes: items with their attributes first, then
            // the origins that point here are cleared, then the scope row goes. The class row may
            // be removed only after this.
            saveScope(scope, map, -1);
        }
    }
}
