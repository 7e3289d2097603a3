// FwScopeItem: one node of a scope's tree.
//
// A scope item says which class or association is read at one step of a
// scope, which node permissions a role has there, how many objects are read
// at once and which sub items follow; its attribute tree (FwScopeItemAttr)
// holds the per-class where strings, activity and field permissions. The
// same tree serves the object store (reading), node views (pairing each
// loaded node with the item that produced it) and the permission checks of
// clients and server. Scope trees are small: a handful to a few dozen
// items.
#pragma once

#include "fwparsedomain.h"
#include "fwscopepathentry.h"
#include "fwtypeex.h"
#include "iscopeitem.h"
#include "iscopeitemattr.h"
#include "tessary_export.h"

#include "fwvector"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class FwField;
class FwNode;
class FwScope;
class FwScopeItemAttr;
class FwTerm;
class IServiceCtx;
struct FwScopeIdMap;

/// A scope item.
///
/// Always owned through a std::shared_ptr (its parent's list, a scope's root
/// or backup slot, a node view or a caller); operations that need the item's
/// own shared pointer fail with std::bad_weak_ptr on an item not so owned.
/// The type, the parent and the owner scope are not owned. Nodes of the
/// object graph keep plain pointers to the items that grant them
/// permissions.
///
/// Threading: owner thread only; events go synchronously through
/// FwMain::instance() on the calling thread. newId may be called from any
/// thread.
class TESSARY_EXPORT FwScopeItem : public IScopeItem,
                                   public FwParseDomain,
                                   public std::enable_shared_from_this<FwScopeItem> {
public:
    /// A free-standing item of kind `scopeItemType` for `typeEx` (class for
    /// kinds 1 and 2, association for kinds 3 and 4; may be null) reaching
    /// the association end `toClassPos` (-1 for a class item), owned by
    /// `ownerScope` (may be null). An id of 0 draws a new temporary id.
    /// Action 'N', select string "ID", empty order-by string, both valid;
    /// read limit 0, not iterating, standard term 0, node permissions 0,
    /// visible node actions 31, active, not collapsed, no owner
    /// restriction, applied permissions mode 1; no parent. Fills the scope
    /// path entry and builds the root attribute (a new temporary attribute
    /// id) for the item's type, or for kind 4 the class at `toClassPos`.
    /// Raises no event.
    FwScopeItem(int id, T_SCOPEITEM_TYPE scopeItemType, FwTypeEx *typeEx, short toClassPos, FwScope *ownerScope);
    /// Clears the parent of every sub item and backup and the owner item of
    /// every attribute; releases what it owns.
    ~FwScopeItem() override;
    FwScopeItem(const FwScopeItem &) = delete;
    FwScopeItem &operator=(const FwScopeItem &) = delete;

    // IScopeItem
    std::shared_ptr<IScopeItemAttr> rootScopeItemAttr() const override;
    std::string derivedName() const override;
    /// The class or association; null when the item has none. Also the
    /// answer of the parse domain.
    FwTypeEx *typeEx() const override { return m_typeEx; }
    int subScopeItemCount() const override { return m_subScopeItems.count(); }
    std::shared_ptr<IScopeItem> subScopeItem(int index) const override;
    int readLimit() const override { return m_readLimit; }
    void setReadLimit(int readLimit) override;
    bool iterate() const override { return m_iterate; }
    void setIterate(bool iterate) override;
    const std::string &selectStr() const override { return m_selectStr; }
    const std::string &orderByStr() const override { return m_orderByStr; }
    int standardTerm() const override { return m_standardTerm; }
    INodePerm nodePerm() const override { return m_nodePerm; }
    void setNodePerm(INodePerm nodePerm) override;
    std::shared_ptr<FwNode> scopedClassObjects() const override { return m_scopedClassObjects; }
    bool collapsed() const override { return m_collapsed; }
    void setCollapsed(bool collapsed) override { m_collapsed = collapsed; }
    bool isActive() const override { return m_isActive; }
    void setIsActive(bool isActive) override;
    bool restrictedToUserOwner() const override { return m_restrictedToUserOwner; }
    void setRestrictedToUserOwner(bool restricted) override;
    bool restrictedToGroupOwner() const override { return m_restrictedToGroupOwner; }
    void setRestrictedToGroupOwner(bool restricted) override;
    INodeAction visibleNodeActions() const override { return m_visibleNodeActions; }
    void setVisibleNodeActions(INodeAction actions) override { m_visibleNodeActions = actions; }
    IAppliedPermissionsMode appliedPermissionsMode() const override { return m_appliedPermissionsMode; }
    void setAppliedPermissionsMode(IAppliedPermissionsMode mode, bool recursive) override;

    // FwParseDomain
    /// Kinds 1 and 2: the type; kinds 3 and 4: the class at toClassPos of
    /// the association. Null when there is none.
    FwClass *clazz() const override;
    /// End-class item: the parent's association (null without parent);
    /// kinds 3 and 4: the type; a class item: null.
    FwAssociation *association() const override;
    short toClassPos() const override { return m_toClassPos; }
    T_SCOPEITEM_TYPE scopeItemType() const override { return m_scopeItemType; }

    int id() const { return m_id; }
    void setId(int id) { m_id = id; } ///< plain
    void setScopeItemType(T_SCOPEITEM_TYPE type) { m_scopeItemType = type; } ///< plain
    char action() const { return m_action; }
    void setAction(char action) { m_action = action; } ///< the char only
    /// The parent item; null for a root item.
    FwScopeItem *parent() const { return m_parent; }
    /// The scope the item belongs to (not owned); may be null.
    FwScope *ownerScope() const { return m_ownerScope; }
    /// Sets the owner scope on the item, its sub items and its backups,
    /// down the whole tree.
    void setOwnerScope(FwScope *scope);
    /// The step that addresses this item in a scope path.
    const FwScopePathEntry &scopePathEntry() const { return m_scopePathEntry; }
    bool selectValid() const { return m_selectValid; }
    bool orderByValid() const { return m_orderByValid; }
    /// The root attribute as the framework class; never empty.
    const std::shared_ptr<FwScopeItemAttr> &fwRootScopeItemAttr() const { return m_rootScopeItemAttr; }
    /// The sub items in order.
    const fwvector<std::shared_ptr<FwScopeItem>, short> &subScopeItems() const { return m_subScopeItems; }
    int subBackupCount() const { return m_subBackups.count(); }
    /// The backup item at `index`; null outside the list.
    std::shared_ptr<FwScopeItem> subBackup(int index) const;
    /// Drops all backups (their parent is cleared).
    void clearBackup();
    /// The item's index among its parent's sub items; -1 for a root item.
    int position() const;

    /// Inserts `item` into the sub items so that it stands at `position`,
    /// makes this item its parent and fires
    /// FwMain::notifyScopeItemInsertedEvent (this item, position). Throws
    /// IException kind 0 "bad index" (from the array) for a position outside
    /// 0 to count; nothing changes then. A null item is ignored. No action
    /// changes.
    void insert(int position, const std::shared_ptr<FwScopeItem> &item);
    /// Removes and returns the sub item at `index`, clears its parent and
    /// fires FwMain::notifyScopeItemRemovedEvent (this item, index). The
    /// removed item does not go to the backups. An index outside the list
    /// returns null and fires nothing. No action changes.
    std::shared_ptr<FwScopeItem> remove(int index);

    /// Kinds 1, 2 and 4: the item itself (std::bad_weak_ptr when it is not
    /// held by a shared pointer); kind 3: its first sub item whose type is a
    /// class, or empty; empty for any other kind.
    std::shared_ptr<FwScopeItem> getClassScopeItem() const;
    /// The temporary end-class item set by the object store; may be empty.
    const std::shared_ptr<FwScopeItem> &getTempEndClassScopeItem() const { return m_tempEndClassScopeItem; }
    /// Stores `item` (may be empty) as the temporary end-class item, makes
    /// this item its parent and gives it this item's scope. It is not a sub
    /// item.
    void setTempEndClassScopeItem(const std::shared_ptr<FwScopeItem> &item);

    /// The item or a descendant (depth first, the last sub item first;
    /// backups are not searched) whose id is `id`; null when none.
    FwScopeItem *findScopeItemByScopeItemId(int id) const;

    /// Whether the item's node permissions and `perm` share a bit.
    bool hasNodePerm(INodePerm perm) const;
    /// Node permission for an object of `typeEx`: without a type as the
    /// first form. Otherwise the attribute asked is the root attribute for
    /// an association, else the attribute of that class in the tree; it
    /// must exist, be active and it and its ancestors must have valid where
    /// strings, else false. Then as the first form.
    bool hasNodePerm(const FwTypeEx *typeEx, INodePerm perm) const;
    /// Field permission `perm` on `field` (not null) of a type of schema
    /// kind `typeExType` (2 class, 4 association). The built-in fields ID
    /// (-1), user_owner_id (-7) and group_owner_id (-8) allow reading only:
    /// true exactly when `perm` is read (1). Otherwise the attribute asked
    /// is, for a class field, the root attribute when the field's class is
    /// the root attribute's class or one of its ancestors, else the
    /// attribute of the field's class in the tree; for an association field
    /// the root attribute. No such attribute, or an invalid where string on
    /// it or an ancestor, gives false; then the attribute answers
    /// (FwScopeItemAttr::hasFieldPerm, whose "Field not found: " exception
    /// passes on).
    bool hasFieldPerm(IFieldPerm perm, const FwField *field, ISchemaType typeExType) const;

    /// Re-points the item's subtree (sub items, backups and, for the item
    /// it is called on, the temporary end-class item) at the schema of
    /// `serviceCtx`: each item's type and its attribute tree are looked up
    /// again by type id in the context's root package. False as soon as a
    /// type or field is missing there (the items before it are already
    /// re-pointed); true when all are done.
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);

    /// Draws new temporary item ids and sets the action 'N' on the item and
    /// every sub item below it, and renews the ids of their attribute trees
    /// (FwScopeItemAttr::renewIds). Backups are left as they are.
    void renewIds();
    /// A deep copy of the subtree for `scope`, breadth first: each copy has
    /// the source's id, kind, type and end position, its standard term,
    /// node permissions, read limit, iterate flag, owner restrictions,
    /// select and order-by strings, attribute settings and action; its
    /// backups are copied the same way. Each sub item copy is inserted into
    /// its parent copy (firing the Inserted event). Active flag, collapsed
    /// flag, visible node actions, applied permissions mode, scoped class
    /// objects and the temporary end-class item take the constructor's
    /// defaults.
    std::shared_ptr<FwScopeItem> clone(FwScope *scope) const;
    /// Takes over the server's ids after a save, for the item and every sub
    /// item below it (backups are not visited): a new ('N') item takes the
    /// stored id that `map` gives for its id (kept when the map has none),
    /// the action becomes ' ', the backups are dropped, and the root
    /// attribute synchronizes with the map.
    void synchronizeWithDB(const FwScopeIdMap &map);
    /// Whether anything in the subtree needs saving: an item whose action is
    /// not ' ', an item with backups, or a changed attribute tree.
    bool updated() const;
    /// Sets `action` on the item and every sub item below it (backups are
    /// not visited), and on their attribute trees.
    void setActionRec(char action);

    /// The next temporary item id: -1 on the first call of a process, then
    /// -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

private:
    void fillScopePathEntry();
    void markUpdated();

    int m_id;                                                     // temporary (negative) or stored
    T_SCOPEITEM_TYPE m_scopeItemType;                             // 1 to 4
    FwTypeEx *m_typeEx;                                           // not owned
    short m_toClassPos;                                           // association end reached; -1 for a class item
    bool m_iterate = false;                                       // applies again below its objects
    std::string m_selectStr;                                      // as stored
    bool m_selectValid = true;                                    // select string parsed
    std::string m_orderByStr;                                     // as stored
    bool m_orderByValid = true;                                   // order-by string parsed
    int m_standardTerm = 0;                                       // labelling select term
    INodePerm m_nodePerm = INP_NONE;                              // 1 new, 2 attach, 4 delete, 8 detach
    std::shared_ptr<FwNode> m_scopedClassObjects;                 // optional choices; may be empty
    FwScopeItem *m_parent = nullptr;                              // not owned; null for a root
    FwScope *m_ownerScope;                                        // not owned
    std::shared_ptr<FwScopeItemAttr> m_rootScopeItemAttr;         // root of the attribute tree
    fwvector<std::shared_ptr<FwTerm>, short> m_selectTerms;       // parsed select terms
    int m_readLimit = 0;                                          // page size; 0 reads everything
    fwvector<std::shared_ptr<FwScopeItem>, short> m_subScopeItems; // children in order
    fwvector<std::shared_ptr<FwScopeItem>, short> m_subBackups;   // removed stored children
    char m_action = 'N';                                          // ' ', 'N', 'U' or 'D'
    FwScopePathEntry m_scopePathEntry;                            // step in a scope path
    INodeAction m_visibleNodeActions = INA_ALL;                   // actions viewers offer
    bool m_collapsed = false;                                     // collections shown without a view of their own
    bool m_isActive = true;                                       // inactive items make no views
    bool m_restrictedToUserOwner = false;                         // only objects of the session's user
    bool m_restrictedToGroupOwner = false;                        // only objects of the user's groups
    IAppliedPermissionsMode m_appliedPermissionsMode = IAPPLIED_PERMISSIONS_SCOPE;
    std::shared_ptr<FwScopeItem> m_tempEndClassScopeItem;         // set by the object store only
};
