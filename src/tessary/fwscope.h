// FwScope: a named tree of scope items rooted at one class.
//
// A scope says which objects a read brings into a node graph and, as a
// permission scope of a role, what that role may do with them. It keeps its
// change action and, after its stored root item was deleted, that item as a
// backup until the next save.
#pragma once

#include "fwclass.h"
#include "iscope.h"
#include "tessary_export.h"

#include "idatetime.h"

#include <atomic>
#include <memory>
#include <string>

class FwScopeItem;
class IScopeItem;
struct FwScopeIdMap;

/// A scope. Always owned through a std::shared_ptr. The class and the origin
/// scope are not owned; the root and backup items are shared.
///
/// Setters marked "U" store a changed value and turn the action ' ' into
/// 'U'; "plain" setters change no action.
///
/// Threading: owner thread only; newId may be called from any thread.
class TESSARY_EXPORT FwScope : public IScope {
public:
    /// A scope with `id` (0 draws a new temporary id), `name`, `clazz` (may
    /// be null) and `scopeType` ('F' or 'P'); action 'N', origin 0 and
    /// null, date-time zero, no root and no backup item.
    FwScope(int id, const std::string &name, FwClass *clazz, char scopeType);
    ~FwScope() override;
    FwScope(const FwScope &) = delete;
    FwScope &operator=(const FwScope &) = delete;

    // IScope
    std::shared_ptr<IScopeItem> rootScopeItem() const override { return m_rootScopeItem; }
    const std::string &name() const override { return m_name; }
    /// The class the scope starts from; null when unset.
    FwClass *clazz() const override { return m_clazz; }
    void setName(const std::string &name) override; ///< U
    std::shared_ptr<IScope> clone() const override;
    void ReCreate() override;
    IDateTime dateTime() const override { return m_dateTime; }
    void setDateTime(const IDateTime &dateTime) override { m_dateTime = dateTime; } ///< plain

    int id() const { return m_id; }
    void setId(int id) { m_id = id; } ///< plain
    void setClass(FwClass *clazz) { m_clazz = clazz; } ///< plain
    char action() const { return m_action; }
    void setAction(char action) { m_action = action; } ///< plain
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
    /// A copy of the name.
    std::string toString() const { return m_name; }

    /// The item of the root's tree whose id is `id`; null without a root or
    /// when none has it.
    IScopeItem *findScopeItemByScopeItemId(int id) const;
    /// Takes over the stored ids after a save: only a new ('N') scope takes
    /// the stored id the map gives for its id, and a negative origin id is
    /// replaced the same way (ids the map lacks are kept). Then the action
    /// becomes ' ', the backup item is dropped and the root item's tree
    /// takes over its ids from the same map.
    void synchronizeWithDB(const FwScopeIdMap &map);

    /// The next temporary scope id: -1 on the first call of a process, then
    /// -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

private:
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
