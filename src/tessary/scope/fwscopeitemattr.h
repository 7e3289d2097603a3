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

#include "tessary/scope/fwparsedomain.h"
#include "tessary/scope/fwscopepathentry.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/schema/ischema.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class FwField;
class FwFieldPerm;
class FwLogExpr;
class FwScopeItem;
class FwTerm;
class FwTokenizer;
class IServerTask;
class IServiceCtx;
struct FwScopeIdMap;

/// A scope item attribute.
///
/// Where strings: the attribute is the parse domain of its own where
/// string. Each attribute keeps its parsed expression (logExpr) and the
/// conjunction of the expressions from the root attribute down to it
/// (logExprAll), which the server turns into SQL; an attribute whose where
/// string, or an ancestor's, did not parse has no combined expression and
/// makes the permission questions that choose it answer false.
///
/// Exceptions name the source "src/tessary/fwscopeitemattr" and the raising
/// operation ("FwScopeItemAttr::setWhereStr", ...).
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
    /// The scope path entry and one sub attribute for each specialization of the
    /// type whose sub type is a class (each with a new temporary id) are
    /// made as well.
    FwScopeItemAttr(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent, FwScopeItem *owner);
    /// Makes an attribute as the constructor does and attaches it to
    /// `parent` (when not null), whose list then owns it.
    static std::shared_ptr<FwScopeItemAttr> Create(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent,
                                                    FwScopeItem *owner);
    /// Deletes both expressions and all entries, and clears the parent of
    /// every sub attribute.
    ~FwScopeItemAttr() override;
    FwScopeItemAttr(const FwScopeItemAttr &) = delete;
    FwScopeItemAttr &operator=(const FwScopeItemAttr &) = delete;

    // IScopeItemAttr
    FwTypeEx *typeEx() const override { return m_typeEx; }
    int subScopeItemAttrCount() const override { return m_subScopeItemAttrs.count(); }
    std::shared_ptr<IScopeItemAttr> subScopeItemAttr(int index) const override;
    const std::string &whereStr() const override { return m_whereStr; }
    /// Trims `whereStr`; the same text as stored does nothing. Otherwise
    /// stores it (action ' ' becomes 'U'), drops the expression and parses
    /// the text with FwLogExpr::parseLogExpr in the service context of the
    /// owner item's type (of the attribute's own type without owner), this
    /// attribute being the parse domain; an empty text gives no expression.
    /// On success the expression is kept, the where string is valid, the
    /// combined expressions below are rebuilt and
    /// FwMain::notifyScopeItemWhereStrChangedEvent fires with the owner item
    /// (when there is one). Throws IException kind 2 "Character not
    /// expected: " and the character (argument: the tokenizer position)
    /// when text follows the expression, and the parser's errors unchanged;
    /// then the text stays stored without expression, the where string is
    /// invalid, the combined expressions are rebuilt and no event fires.
    void setWhereStr(const std::string &whereStr) override;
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
    /// The parsed where string; null when it is empty or did not parse.
    /// Owned by the attribute.
    const FwLogExpr *logExpr() const { return m_logExpr; }
    /// The conjunction of the expressions of the root attribute and of every
    /// attribute down to this one, root first; null when none of them has
    /// one or when one of them is invalid. Owned by the attribute.
    const FwLogExpr *logExprAll() const { return m_logExprAll; }
    /// The where part of a scope string at the tokenizer's position: when
    /// the next character is '[', the text up to the matching ']' (nested
    /// brackets counted, quotes not considered) is trimmed and set with
    /// setWhereStr, and the ']' is consumed; any other character leaves
    /// everything as it was. Throws IException kind 2 "Where-string is
    /// empty" (argument: the tokenizer position) for brackets enclosing only
    /// white space, the tokenizer's "String not currectly ended" when the
    /// ']' is missing, and what setWhereStr throws.
    void parseWhereStr(FwTokenizer &tokenizer);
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
    /// This attribute or the one below it (depth first, the last sub
    /// attribute first) whose scopePath equals `path` entry by entry; null
    /// when none.
    FwScopeItemAttr *findScopeItemAttrByScopePath(const std::vector<FwScopePathEntry> &path) const;
    /// The path entries of the root attribute, then of each attribute down
    /// to this one.
    std::vector<FwScopePathEntry> scopePath() const;

    /// For an attribute moving from an association-end item to an end-class
    /// item: removes the leading entries whose schema type is not 2 (the
    /// association's fields). When the attribute's action is not 'N' each
    /// of them first gets the action 'D' and moves to the backup entries;
    /// otherwise they are deleted.
    void changeAssocImplicitToEndClass();
    /// For an attribute moving from an end-class item to an association-end
    /// item: inserts at the front one new entry (schema type 4, no bits,
    /// action 'N') per field of the owner item's association including
    /// inherited ones, in the association's field order. Nothing happens
    /// without owner item or association.
    void changeAssocEndClassToImplicit();

    /// Draws new temporary ids and sets the action 'N' on this attribute and
    /// every attribute below it, and 'N' on all their entries. Backup
    /// entries stay as they are.
    void renewIds();
    /// Copies the settings of `other`, a tree of the same shape, pairing sub
    /// attributes and entries by index (as far as both trees reach). Per
    /// attribute: the id; setWhereStr with the other's where string, then
    /// setIsActive with its active flag, an IException of either being
    /// dropped (a failing where string leaves the active flag as it was);
    /// every entry's bits, history flag and action; finally the action.
    /// Fires the where-string events of setWhereStr.
    void copyFrom(const FwScopeItemAttr &other);
    /// Re-points this tree at the schema of `serviceCtx`: each attribute's
    /// type and each entry's field (backups included) are looked up again
    /// by type id in the context's root package, and each where string is
    /// parsed again against the new schema (its action kept). False as soon
    /// as a type or field is missing (the attributes before it are already
    /// re-pointed). Throws what setWhereStr throws for a where string that
    /// no longer parses.
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// Drops this attribute's backup entries; then on this attribute and
    /// every one below it: a new ('N') attribute takes the stored id that
    /// `map` gives for its id, and the action of the attribute and of every
    /// entry becomes ' '. A new attribute whose id the map lacks keeps its
    /// temporary id, and a warning naming it goes to the main log.
    void synchronizeWithDB(const FwScopeIdMap &map);

    /// Writes the record of every attribute of the tree below and including
    /// this one on the task's stream, in stack order: this attribute first,
    /// then the subtrees of its sub attributes from the last to the first.
    /// One attribute's record: id (int), type id of the type (int64; 0
    /// without type), where string, active flag (bool), action (char), the
    /// record of every entry in list order (their number is not written),
    /// the number of backup entries (int) and their records. Throws what the
    /// stream throws.
    void serialize(IServerTask *task) const;
    /// Reads what serialize wrote into this tree, which must have the shape
    /// of the writer's (the item's constructor built it from the reader's
    /// schema), walking it in the same order. Per attribute: the id; the
    /// type by type id in the root package of the task's service context
    /// (the task's own root package without context); setWhereStr with the
    /// text read; the active flag and the action set directly (the action
    /// read replaces the 'U' of setWhereStr); one entry record into each
    /// existing entry; the backup entries as new entries appended to the
    /// backups. Throws IException kind 0 "Type with type id N was not found"
    /// for a type the schema lacks, kind 0 "Scope item attribute record of
    /// type A does not fit the attribute of type B" when the record's type
    /// is not the type of the attribute it is read into (the trees differ
    /// in shape), what FwFieldPerm::deserialize and setWhereStr throw, and
    /// what the stream throws; the tree is then partly read.
    void deserialize(IServerTask *task);

    /// The next temporary attribute id: -1 on the first call of a process,
    /// then -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

protected:
    /// The entry of the field named `fieldName` (see fieldPerm).
    FwFieldPerm *getFieldPermByFieldName(const std::string &fieldName) const;
    /// Rebuilds logExprAll and whereValidAll of this attribute and of every
    /// attribute below it from the chains of their ancestors.
    void createLogExprAll();
    /// Refuses an expression that reaches into a subclass of the
    /// attribute's type: walks connections, relations and boolean terms and
    /// checks each term with checkWhereTermsNoDownCast. A null expression
    /// passes. Nothing in the framework calls it; setWhereStr does not.
    void checkWhereTerms(const FwLogExpr *logExpr) const;
    /// Walks `term` through operator terms into both operands; in every
    /// path term, step by step, the class in context is the attribute's
    /// type for the first step and afterwards the previous step's
    /// association when it reads association objects, else the class it
    /// reached. A field step whose field a strict subclass of the class in
    /// context declares, or an association step whose association starts
    /// from a strict subclass of it (at the end opposite to the one it
    /// reaches; "parentAssoc" steps start from no class and are not
    /// checked), throws IException kind 2 "No downcasting is allowed in
    /// where terms" with the argument 0 (int). Literals, CASE, function and
    /// method steps pass.
    void checkWhereTermsNoDownCast(const FwTerm *term) const;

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
    FwLogExpr *m_logExpr = nullptr;                                    // parsed where string; owned
    FwLogExpr *m_logExprAll = nullptr;                                 // conjunction root to here; owned
    std::string m_name;                                                // free name
    fwvector<std::shared_ptr<FwScopeItemAttr>, short> m_subScopeItemAttrs; // one per direct subclass
    char m_action = 'N';                                               // ' ', 'N', 'U' or 'D'
    bool m_isActive = true;                                            // active flag
    std::vector<std::unique_ptr<FwFieldPerm>> m_fieldPerms;            // entries, owned
    std::vector<std::unique_ptr<FwFieldPerm>> m_backupFieldPerms;      // removed stored entries, owned
    FwScopePathEntry m_scopePathEntry;                                 // step in a scope path
};
