// FwScope: a named tree of scope items rooted at one class.
//
// A scope says which objects a read brings into a node graph and, as a
// permission scope of a role, what that role may do with them. It keeps its
// change action and, after its stored root item was deleted, that item as a
// backup until the next save. Scopes are merged with changed copies of
// themselves (synchronize), take over the ids the server stored them under
// (synchronizeWithDB), and a group's permission scopes are forwarded into
// the copies its members hold (forward). Trees are small: a handful to a
// few dozen items.
#pragma once

#include "tessary/schema/fwclass.h"
#include "tessary/scope/iscope.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <atomic>
#include <memory>
#include <string>

class FwScopeItem;
class IScopeItem;
class IServerTask;
class IServiceCtx;
struct FwScopeIdMap;

/// A scope. Always owned through a std::shared_ptr. The class and the origin
/// scope are not owned; the root and backup items are shared.
///
/// Setters marked "U" store a changed value and turn the action ' ' into
/// 'U'; "plain" setters change no action.
///
/// Exceptions name the source "src/tessary/fwscope" and the raising
/// operation ("FwScope::findScopeItemByPath", ...). Exceptions of the item
/// and attribute setters that synchronize and forward call pass on; what was
/// merged before stays merged.
///
/// Threading: owner thread only; newId may be called from any thread.
class TESSARY_EXPORT FwScope : public IScope {
public:
    /// A scope with `id` (0 draws a new temporary id), `name`, `clazz` (may
    /// be null) and `scopeType` ('F' or 'P'); action 'N', origin 0 and
    /// null, date-time zero, no root and no backup item.
    FwScope(int id, const std::string &name, FwClass *clazz, char scopeType);
    /// Items of the root and backup trees that outlive the scope get no
    /// owner scope.
    ~FwScope() override;
    FwScope(const FwScope &) = delete;
    FwScope &operator=(const FwScope &) = delete;

    // IScope
    std::shared_ptr<IScopeItem> rootScopeItem() const override { return m_rootScopeItem; }
    const std::string &name() const override { return m_name; }
    /// The class the scope starts from; null when unset.
    FwClass *clazz() const override { return m_clazz; }
    void setName(const std::string &name) override; ///< U
    /// ' ' and 'U' become 'D' ('N' stays); then the root item is deleted
    /// (FwScopeItem::Delete, with its events), which clears the root and,
    /// when the item was stored, makes it the backup item.
    void Delete() override;
    std::shared_ptr<IScope> clone() const override;
    void ReCreate() override;
    IDateTime dateTime() const override { return m_dateTime; }
    void setDateTime(const IDateTime &dateTime) override { m_dateTime = dateTime; } ///< plain
    /// See IScope. The path becomes a scope string (A->b->c gives
    /// A{b{c}}), parsed in the service context of the scope's class into a
    /// temporary scope; from the roots, which must have the same type, both
    /// trees are walked down together, taking at each level this scope's
    /// first sub item whose type, end and kind equal the temporary one's.
    /// Null without a class or root item, or when a level has no such item.
    std::shared_ptr<IScopeItem> findScopeItemByPath(const std::string &path) const override;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; } ///< plain
    void setClass(FwClass *clazz) { m_clazz = clazz; } ///< plain
    char action() const { return m_action; }
    void setAction(char action) { m_action = action; } ///< plain
    /// Sets `action` on the scope and on every item, attribute and field
    /// permission of the root item's tree; the backup item is not touched.
    void setActionRec(char action);
    /// 'F' for a scope kept for reading data, 'P' for a permission scope.
    char scopeType() const { return m_scopeType; }
    void setScopeType(char scopeType) { m_scopeType = scopeType; } ///< plain
    /// The id of the group permission scope this scope was forwarded from;
    /// 0 when none.
    int originPermScopeId() const { return m_originPermScopeId; }
    void setOriginPermScopeId(int id); ///< U
    /// The group scope itself, set by editors that hold both; not owned.
    FwScope *originPermScope() const { return m_originPermScope; }
    void setOriginPermScope(FwScope *scope) { m_originPermScope = scope; } ///< plain
    /// The former root item after a stored root was deleted; may be empty.
    std::shared_ptr<IScopeItem> backupScopeItem() const { return m_backupScopeItem; }
    /// Store the item (every IScopeItem is an FwScopeItem; may be empty) and
    /// make this scope the owner of the item's whole tree. No action change.
    void setRootScopeItem(const std::shared_ptr<IScopeItem> &item);
    void setBackupScopeItem(const std::shared_ptr<IScopeItem> &item);
    /// The root item as the framework class; may be empty.
    std::shared_ptr<FwScopeItem> fwRootScopeItem() const;
    /// The backup item as the framework class; may be empty.
    std::shared_ptr<FwScopeItem> fwBackupScopeItem() const;
    /// A copy of the name.
    std::string toString() const { return m_name; }
    /// True when the action is not ' ', a backup item exists, or the root
    /// item's tree reports a change (FwScopeItem::updated).
    bool updated() const;

    /// The item of the root's tree whose id is `id`; null without a root or
    /// when none has it.
    IScopeItem *findScopeItemByScopeItemId(int id) const;

    /// Brings this scope up to the state of `other`, another copy of it,
    /// through the setters (so actions and events follow their rules):
    /// the name; then the roots: a root only `other` has, or one of another
    /// type or kind, gives this scope a new root (new temporary id, the
    /// other's kind, type and end) after deleting its own; a root only this
    /// scope has is deleted and nothing more happens. Then, pair by pair
    /// from the roots down: an association item of the other form is turned
    /// explicit or implicit first; select string, order-by string, node
    /// permissions, read limit, iterate flag, standard term and both owner
    /// restrictions are set; the attribute trees are walked together by
    /// index (where string, active flag, name, and per entry the bits and
    /// the history flag); sub items the other lacks (same type and end) are
    /// deleted; sub items only the other has are appended as new items
    /// (Inserted event). A null `other` does nothing.
    void synchronize(const std::shared_ptr<FwScope> &other);
    /// Takes over the stored ids after a save: only a new ('N') scope takes
    /// the stored id the map gives for its id, and a negative origin id is
    /// replaced the same way. Then the action becomes ' ', the backup item
    /// is dropped and the root item's tree takes over its ids from the same
    /// map. An id the map lacks stays as it is, and a warning naming it goes
    /// to the main log.
    void synchronizeWithDB(const FwScopeIdMap &map);
    /// Forwards the edit of this group permission scope (compared with
    /// `old`, the same scope before the edit) into `target`, a member's copy
    /// of it. A changed name is taken. Roots: without a root here, the
    /// target's root is deleted when `old` had one; with a root of the same
    /// type as the old root the three trees are walked together; otherwise
    /// the target's root is deleted and replaced by a new root of this
    /// root's kind, type and end, which then takes all of this root's
    /// permissions. Per triple of items: association items of another form
    /// are turned explicit or implicit in `old` and `target` first; node
    /// permission bits (new, attach, delete, detach) that changed between
    /// `old` and this scope are set or cleared in the target, the other
    /// target bits stay; the iterate flag is taken; owner restrictions are
    /// taken where they changed; attributes are walked by index: where
    /// string and name taken, active flag where it changed, field
    /// permission bits (read, write, initial write) merged like node bits,
    /// history flag taken. Sub items the edit removed are deleted from the
    /// target; sub items the edit added are appended to the target as new
    /// items; a sub item the target lacks, or a root the target lacks while
    /// the old and the new root have the same type, is not forwarded. Null
    /// arguments do nothing.
    void forward(const std::shared_ptr<FwScope> &target, const std::shared_ptr<FwScope> &old) const;

    /// Writes the scope record on the task's stream: id (int), name, type
    /// id of the class (int64; 0 without class), action (char), scope type
    /// (char), origin id (int), then 1 and the root item's record or 0, then
    /// 1 and the backup item's record or 0. Throws what the stream and the
    /// item writer throw.
    void serialize(IServerTask *task) const;
    /// Reads a scope record: a new scope with the id, name, class (looked up
    /// by type id in the root package of the task's service context, the
    /// task's own root package without context; type id 0 gives none) and
    /// scope type read, whose action and origin id are set directly, then
    /// the root and backup items (FwScopeItem::deserialize). No origin scope
    /// and a zero date-time. Throws IException kind 0 "Class with type id N
    /// was not found" for a class the schema lacks, and what the stream and
    /// the item reader throw; nothing is returned then.
    static std::shared_ptr<FwScope> deserialize(IServerTask *task);

    /// The next temporary scope id: -1 on the first call of a process, then
    /// -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

private:
    friend class IScope;
    /// A new scope of type 'F' made from `scopeString` (IScope::Create).
    static std::shared_ptr<FwScope> createFromString(IServiceCtx *serviceCtx, const std::string &scopeString);

    int m_id;                                      // temporary (negative) or stored
    std::string m_name;                            // free name
    FwClass *m_clazz;                              // not owned; may be null
    char m_action = 'N';                           // ' ', 'N', 'U' or 'D'
    char m_scopeType;                              // 'F' or 'P'
    int m_originPermScopeId = 0;                   // forwarding group scope; 0 when none
    FwScope *m_originPermScope = nullptr;          // not owned
    IDateTime m_dateTime;                          // zero at construction
    std::shared_ptr<IScopeItem> m_rootScopeItem;   // may be empty
    std::shared_ptr<IScopeItem> m_backupScopeItem; // deleted stored root; may be empty
};
