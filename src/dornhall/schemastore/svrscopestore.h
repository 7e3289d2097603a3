// SvrScopeStore: scopes between the meta tables and memory. A scope is one
// row of tb_scope, its item tree rows of tb_scopeitem, each item's attribute
// tree rows of tb_scopeitem_attr and each attribute's field permissions rows
// of tb_field_perm.
//
// Loading rebuilds scopes of one role, one scope type or all of them against
// the service's package tree and parses the stored select, order-by and where
// strings again; a string that no longer parses is logged and left as the
// failed parse left it. Saving writes what a scope list changed (the actions
// 'N', 'U' and 'D' of scopes, items, attributes and field permissions) and
// reports the stored ids of new elements in an id map. Adapting brings every
// stored scope in line with a changed schema.
//
// Workload: a role holds a handful of scopes, each a few to a few dozen
// items; every element is one statement, so a save costs one statement per
// changed row.
#pragma once

#include "dornhall/dornhall_export.h"

#include <cstdint>
#include <memory>
#include <set>

class FwPackage;
class FwScope;
class FwScopeItem;
class FwScopeItemAttr;
class FwScopeV;
class FwUser;
class Lathwey;
class SqlFieldPerm;
class SqlScope;
class SqlScopeItem;
class SqlScopeItemAttr;
class SvrServiceDb;
struct FwScopeIdMap;

/// The scope store of one server call. One thread; not shared; takes no
/// locks (the id sequences are guarded by the service database). Nothing is
/// committed here: the caller commits or rolls back.
///
/// The acting user decides what a save may touch. Without a user (the
/// server itself) and for an administrator everything is allowed. For any
/// other user every scope of the list must have the scope type 'F', the
/// role id must be the user's own, and every stored scope, scope item and
/// attribute that a save updates, deletes or writes rows under must belong
/// to a stored 'F' scope of that user; otherwise saveScopes throws
/// IException kind 8 (empty message; arguments: 0, 0, the element as text,
/// the reason) before it writes any row.
///
/// Failures of the row classes pass through unchanged (kind 2 with the
/// database's error).
class DORNHALL_EXPORT SvrScopeStore {
public:
    /// A store over `db` (its statements) and `serviceDb` (id sequences;
    /// the package tree of its service context at this moment resolves the
    /// types of loaded scopes). `user` is the acting user, null for the
    /// server itself. None is owned; all outlive the store.
    SvrScopeStore(SvrServiceDb *serviceDb, Lathwey *db, FwUser *user = nullptr);
    ~SvrScopeStore();
    SvrScopeStore(const SvrScopeStore &) = delete;
    SvrScopeStore &operator=(const SvrScopeStore &) = delete;

    // --- Loading ------------------------------------------------------------------

    /// Appends the stored scopes of role `roleId` (-1: all roles) and scope
    /// type `scopeType` (' ': all types) to `scopes`, in the order of their
    /// ids. Each carries `scopeType` (not the stored column), its stored id,
    /// name, class, origin id and item tree, and the action ' '.
    void loadScopes(FwScopeV *scopes, int roleId, char scopeType);
    /// The rebuilt item tree of `scope` (its stored id names the rows); null
    /// when it has no item rows. Sub items stand in the order of their ids.
    /// Every item is linked into the tree before its strings are parsed, so
    /// that terms reaching the parent association parse. Stored strings
    /// that do not parse, and a standard term beyond the select terms, are
    /// logged at level 3 (WARNING) and skipped.
    std::shared_ptr<FwScopeItem> loadScopeItems(FwScope *scope);
    /// Fills the stored id, active flag and where string into the item's
    /// attributes; a row for a type the item has no attribute for is logged
    /// and skipped.
    void loadScopeItemAttrs(FwScopeItem *item);
    /// Fills the stored bits and history flags into the attribute's field
    /// permissions; rows that match none are ignored.
    void loadFieldPerms(FwScopeItemAttr *attr);

    // --- Saving -------------------------------------------------------------------

    /// Writes every change of the list (its scopes, then its removed ones)
    /// under role `roleId`; new scopes, items and attributes get ids from
    /// the sequences 5, 6 and 7, recorded in `map` by their temporary ids.
    /// Deleting a scope clears origin_perm_scope_id in the scopes forwarded
    /// from it. Rows are deleted children first, so the foreign keys between
    /// items and between attributes hold at every step. See the class for
    /// the access rule.
    void saveScopes(FwScopeV *scopes, FwScopeIdMap &map, int roleId);
    /// Writes the item tree from `item` (sub items, then removed sub items,
    /// breadth first) of the scope stored under `scopeId`.
    void saveScopeItem(FwScopeItem *item, FwScopeIdMap &map, int scopeId);
    /// Writes the attribute tree from `attr` of the item stored under
    /// `scopeItemId`.
    void saveScopeItemAttr(FwScopeItemAttr *attr, FwScopeIdMap &map, int scopeItemId);
    /// Writes the attribute's removed field permissions, then its current
    /// ones, under the attribute stored as `attrId`.
    void saveFieldPerm(FwScopeItemAttr *attr, int attrId);

    // --- Schema changes -------------------------------------------------------------

    /// Brings every stored scope in line with `newRoot`, the package tree
    /// after a schema change (this store resolves against the tree before
    /// it): scopes whose class is gone are deleted, items whose type cannot
    /// be reached any more are deleted with their subtrees, attributes and
    /// field permissions follow the classes and fields of the new tree (new
    /// fields get field permissions with no bits). Stored scope rows stay
    /// as they are except for deleted scopes. A step of the server's own
    /// schema save: the acting user's access rule does not apply.
    void adaptScopesToSchema(FwPackage *newRoot);
    /// Deletes the stored scopes of class `classId` (resolved in the current
    /// tree) with their items, attributes and field permissions, and clears
    /// the origin of the scopes forwarded from them. The schema store calls
    /// it before a class row goes, since every scope row refers to its
    /// class; like the adaptation, a step of the server's own.
    void deleteScopesOfClass(int32_t classId);

private:
    struct Owned {
        std::set<int> scopes; // the acting user's stored 'F' scopes
        std::set<int> items;  // their items
        std::set<int> attrs;  // their items' attributes
    };

    bool restricted() const;
    int32_t nextId(int sequence);
    void saveScope(FwScope *scope, FwScopeIdMap &map, int roleId);
    /// Every row change goes through these: under the access rule they
    /// check the ids the row names; in the checking pass of saveScopes they
    /// write nothing.
    void writeScope(char action, SqlScope &row);
    void writeItem(char action, SqlScopeItem &row);
    void writeAttr(char action, SqlScopeItemAttr &row);
    void writeFieldPerm(char action, SqlFieldPerm &row);
    /// Throws the refusal unless `id` is not a stored id (0 or below) or is
    /// in `ids`.
    void requireOwned(const std::set<int> &ids, int id, const char *what);
    Owned &owned();

    SvrServiceDb *m_serviceDb;      // not owned
    FwPackage *m_rootPackage;       // not owned; the tree loaded scopes bind to
    Lathwey *m_db;                  // not owned
    FwUser *m_user;                 // not owned; null for the server itself
    bool m_checking = false;        // true during the checking pass: no rows written
    int32_t m_checkingIds = 0;      // ids handed out in the checking pass: -1, -2, ...
    std::unique_ptr<Owned> m_owned; // read on the first check
};
