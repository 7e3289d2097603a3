// FwScopeItemAttr: the per-class part of a scope item.
//
// A scope item reads the objects of one class or association, and those
// objects may belong to subclasses. Every scope item therefore carries a
// tree of attributes: one for the item's own type and one below it for each
// subclass, following the specialization tree of the schema. Each attribute
// holds an active flag, a where string and one field permission entry per
// field. The tree is built from the schema when the item is made, so it
// mirrors the schema of that moment; trees have one attribute per class of
// a hierarchy and one entry per field, tens to a few hundred entries.
#pragma once

#include "fwparsedomain.h"
#include "fwscopepathentry.h"
#include "fwtypeex.h"
#include "iscopeitemattr.h"
#include "ischema.h"
#include "tessary_export.h"

#include "fwvector"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class FwField;
class FwFieldPerm;
class FwScopeItem;
class IServiceCtx;
struct FwScopeIdMap;

/// A scope item attribute.
///
/// Ownership: the root attribute is owned by its scope item, every sub
/// attribute by its parent's list (shared pointers); the field permission
/// entries and backup entries are owned by the attribute. The type, the
/// fields, the parent and the owner item are not owned.
///
/// Threading: owner thread only; newId may be called from any thread.
class TESSARY_EXPORT FwScopeItemAttr : public IScopeItemAttr,
                                       public FwParseDomain,
                                       public std::enable_shared_from_this<FwScopeItemAttr> {
public:
    /// An attribute for `typeEx` (may be null) of the scope item `owner`.
    /// An id of 0 draws a new temporary id. Where string empty and valid,
    /// active, action 'N'. `parent` is recorded as the parent; to join the
    /// parent's list the new attribute must then be attached with setParent
    /// (Create does both).
    ///
    /// Entries, each without bits, history and with action 'N': for an
    /// association-object owner one per field of the type including
    /// inherited ones (schema type 4); for a sub attribute one per field the
    /// type itself declares (2); for a root attribute, when the owner is an
    /// association-end item, first one per field of its association
    /// including inherited ones (4), then one per field of the type
    /// including inherited ones (2).
    ///
    /// The scope path entry and one sub attribute per specialization of the
    /// type whose sub type is a class (each with a new temporary id) are
    /// made as well.
    FwScopeItemAttr(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent, FwScopeItem *owner);
    /// Makes an attribute as the constructor does and attaches it to
    /// `parent` (when not null), whose list then owns it.
    static std::shared_ptr<FwScopeItemAttr> Create(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent,
                                                    FwScopeItem *owner);
    /// Deletes all entries and clears the parent of every sub attribute.
    ~FwScopeItemAttr() override;
    FwScopeItemAttr(const FwScopeItemAttr &) = delete;
    FwScopeItemAttr &operator=(const FwScopeItemAttr &) = delete;

    // IScopeItemAttr
    FwTypeEx *typeEx() const override { return m_typeEx; }
    int subScopeItemAttrCount() const override { return m_subScopeItemAttrs.count(); }
    std::shared_ptr<IScopeItemAttr> subScopeItemAttr(int index) const override;
    const std::string &whereStr() const override { return m_whereStr; }
    IFieldPerm fieldPerm(const std::string &fieldName) const override;
    void setFieldPerm(const std::string &fieldName, IFieldPerm perm) override;
    bool isActive() const override { return m_isActive; }
    void setIsActive(bool isActive) override;
    const std::string &name() const override { return m_name; }
    void setName(const std::string &name) override { m_name = name; }

    // FwParseDomain
    /// The type when it is a class, otherwise the owner item's class.
    FwClass *clazz() const override;
    /// The type when it is an association, otherwise the owner item's
    /// association.
    FwAssociation *association() const override;
    /// The owner item's end; -1 without owner.
    short toClassPos() const override;
    /// The owner item's kind; 0 without owner.
    T_SCOPEITEM_TYPE scopeItemType() const override;

    void setTypeEx(FwTypeEx *typeEx) { m_typeEx = typeEx; } ///< plain
    int id() const { return m_id; }
    void setId(int id) { m_id = id; } ///< plain
    char action() const { return m_action; }
    void setAction(char action) { m_action = action; } ///< the char only
    FwScopeItemAttr *parent() const { return m_parent; }
    FwScopeItem *ownerScopeItem() const { return m_ownerScopeItem; }
    void setOwnerScopeItem(FwScopeItem *owner) { m_ownerScopeItem = owner; }
    /// Whether the where string parsed.
    bool whereValid() const { return m_whereValid; }
    /// Whether this attribute and every attribute above it have valid where
    /// strings.
    bool whereValidAll() const { return m_whereValidAll; }
    /// The step that addresses this attribute in a scope path.
    const FwScopePathEntry &scopePathEntry() const { return m_scopePathEntry; }
    /// Index among the parent's sub attributes; -1 for a root attribute.
    int position() const;
    /// The sub attributes in schema order.
    const fwvector<std::shared_ptr<FwScopeItemAttr>, short> &subScopeItemAttrs() const
    {
        return m_subScopeItemAttrs;
    }

    int fieldPermCount() const { return static_cast<int>(m_fieldPerms.size()); }
    /// The entry at `index`. Throws std::out_of_range outside the list.
    FwFieldPerm *fieldPerm(short index) const { return m_fieldPerms.at(static_cast<size_t>(index)).get(); }
    int backupFieldPermCount() const { return static_cast<int>(m_backupFieldPerms.size()); }
    /// The backup entry at `index`. Throws std::out_of_range outside the list.
    FwFieldPerm *backupFieldPerm(short index) const
    {
        return m_backupFieldPerms.at(static_cast<size_t>(index)).get();
    }
    /// Appends `fieldPerm` to the entries, taking ownership; null is ignored.
    void addFieldPerm(FwFieldPerm *fieldPerm);

    /// Sets `parent` (may be null) and appends this attribute to the
    /// parent's sub attributes, which then own it; an attribute standing in
    /// another parent's list is taken out of it first. Returns the attribute
    /// as a shared pointer. Throws std::bad_weak_ptr when the attribute is
    /// not held by one.
    std::shared_ptr<FwScopeItemAttr> setParent(FwScopeItemAttr *parent);

    /// Sets `action` on this attribute, every attribute below it and all
    /// their entries (not on backup entries).
    void setActionRec(char action);
    /// True when this attribute or one below it, or one of their entries,
    /// has an action other than ' '. Backup entries are not looked at.
    bool updated() const;

    /// The entry of `field` with the schema type `typeExType`. Throws
    /// IException kind 0 "Field not found: " and the field's name when
    /// there is none. `field` must not be null.
    FwFieldPerm *getFieldPermByField(const FwField *field, ISchemaType typeExType) const;
    /// Whether the attribute grants any of `perm` on `field`: for the
    /// built-in field ID (-1) exactly when `perm` is read (1); otherwise the
    /// entry of getFieldPermByField decides (its exception passes on).
    bool hasFieldPerm(const FwField *field, ISchemaType typeExType, IFieldPerm perm) const;
    /// True when an entry of this attribute for `field` allows reading its
    /// history.
    bool isReadFieldHistory(const FwField *field) const;

    /// This attribute or the one below it (depth first) whose type is
    /// `typeEx`; null when none.
    FwScopeItemAttr *findScopeItemAttrByTypeEx(const FwTypeEx *typeEx) const;
    /// The path entries of the root attribute, then of each attribute down
    /// to this one.
    std::vector<FwScopePathEntry> scopePath() const;

    /// Draws new temporary ids and sets the action 'N' on this attribute and
    /// every attribute below it, and 'N' on all their entries. Backup
    /// entries stay as they are.
    void renewIds();
    /// Copies the settings of `other`, a tree of the same shape, pairing sub
    /// attributes and entries by index over this tree's counts: id, where
    /// string, active flag, every entry's bits, history flag and action, and
    /// finally the action.
    void copyFrom(const FwScopeItemAttr &other);
    /// Re-points this tree at the schema of `serviceCtx`: each attribute's
    /// type and each entry's field (backups included) are looked up again
    /// by type id in the context's root package. False as soon as one is
    /// missing (the attributes before it are already re-pointed).
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// Drops this attribute's backup entries; then on this attribute and
    /// every one below it: a new ('N') attribute takes the stored id that
    /// `map` gives for its id (kept when the map has none), and the action of
    /// the attribute and of every entry becomes ' '.
    void synchronizeWithDB(const FwScopeIdMap &map);

    /// The next temporary attribute id: -1 on the first call of a process,
    /// then -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

protected:
    /// The entry of the field named `fieldName` (see fieldPerm).
    FwFieldPerm *getFieldPermByFieldName(const std::string &fieldName) const;

private:
    void addEntries(FwTypeEx *type, bool allFields, ISchemaType typeExType);
    void fillScopePathEntry();
    void addSubAttributes();

    int m_id;                                                          // temporary (negative) or stored
    FwTypeEx *m_typeEx;                                                // not owned
    std::string m_whereStr;                                            // trimmed; empty at construction
    bool m_whereValid = true;                                          // where string parsed
    bool m_whereValidAll = true;                                       // this and every attribute above valid
    FwScopeItemAttr *m_parent;                                         // not owned; null for a root
    FwScopeItem *m_ownerScopeItem;                                     // not owned
    std::string m_name;                                                // free name
    fwvector<std::shared_ptr<FwScopeItemAttr>, short> m_subScopeItemAttrs; // one per direct subclass
    char m_action = 'N';                                               // ' ', 'N', 'U' or 'D'
    bool m_isActive = true;                                            // active flag
    std::vector<std::unique_ptr<FwFieldPerm>> m_fieldPerms;            // entries, owned
    std::vector<std::unique_ptr<FwFieldPerm>> m_backupFieldPerms;      // removed stored entries, owned
    FwScopePathEntry m_scopePathEntry;                                 // step in a scope path
};
