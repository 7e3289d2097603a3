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

#include "tessary/scope/fwparsedomain.h"
#include "tessary/scope/fwscopepathentry.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class FwField;
class FwNode;
class FwPathTerm;
class FwScope;
class FwScopeItemAttr;
class FwTerm;
class FwTokenizer;
class IIStream;
class IScope;
class IServerTask;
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
/// The scope-string grammar (parseScopeItem and its steps) lives in
/// fwscopeparser.cpp. Parse errors are IException kind 2 whose one argument
/// is the tokenizer position (unsigned int) in the text being read; the
/// source named is "src/tessary/fwscopeitem".
///
/// Threading: owner thread only; events go synchronously through
/// FwMain::instance() on the calling thread. newId may be called from any
/// thread.
class TESSARY_EXPORT FwScopeItem : public IScopeItem,
                                   public FwParseDomain,
                                   public std::enable_shared_from_this<FwScopeItem> {
public:
    /// One order-by term: the term (owned by the item) and its direction.
    struct OrderByItem {
        std::unique_ptr<FwTerm> term; ///< never null in an item's list
        int32_t direction = 0;        ///< 0 ascending, 1 descending
    };

    /// A free-standing item of kind `scopeItemType` for `typeEx` (class for
    /// kinds 1 and 2, association for kinds 3 and 4; may be null) reaching
    /// the association end `toClassPos` (-1 for a class item), owned by
    /// `ownerScope` (may be null). An id of 0 draws a new temporary id.
    /// Action 'N', empty order-by string, both strings valid; read limit 0,
    /// not iterating, standard term 0, node permissions 0, visible node
    /// actions 31, active, not collapsed, no owner restriction, applied
    /// permissions mode 1; no parent. Fills the scope path entry, builds the
    /// root attribute (a new temporary attribute id) for the item's type,
    /// or for kind 4 the class at `toClassPos`, and sets the select string
    /// "ID" through setSelectStr, which fires TermsAboutToBeRemoved and
    /// TermsInserted for the new item. Never throws for a parse error: an
    /// item without a type keeps "ID" unparsed (selectValid false).
    FwScopeItem(int id, T_SCOPEITEM_TYPE scopeItemType, FwTypeEx *typeEx, short toClassPos, FwScope *ownerScope);
    /// Clears the parent of every sub item and backup and the owner item of
    /// every attribute; releases what it owns. Subtrees that nobody else
    /// holds are released one item at a time, without recursion.
    ~FwScopeItem() override;
    FwScopeItem(const FwScopeItem &) = delete;
    FwScopeItem &operator=(const FwScopeItem &) = delete;

    // IScopeItem
    std::shared_ptr<IScopeItemAttr> rootScopeItemAttr() const override;
    std::string derivedName() const override;
    /// The class or association; null when the item has none. Also the
    /// answer of the parse domain.
    FwTypeEx *typeEx() const override { return m_typeEx; }
    void Delete() override;
    int subScopeItemCount() const override { return m_subScopeItems.count(); }
    std::shared_ptr<IScopeItem> subScopeItem(int index) const override;
    int readLimit() const override { return m_readLimit; }
    void setReadLimit(int readLimit) override;
    bool iterate() const override { return m_iterate; }
    void setIterate(bool iterate) override;
    const std::string &selectStr() const override { return m_selectStr; }
    /// Errors name "FwScopeItem::parseSelectTerms".
    void setSelectStr(const std::string &selectStr) override;
    const std::string &orderByStr() const override { return m_orderByStr; }
    /// Errors name "FwScopeItem::setOrderByStr" (the term check
    /// "FwScopeItem::checkOrderByTerms", argument the int 0).
    void setOrderByStr(const std::string &orderByStr) override;
    int selectTermCount() const override { return m_selectTerms.count(); }
    std::shared_ptr<ITerm> selectTerm(int index) const override;
    /// Drops the select terms from the last down to the second, leaving the
    /// first. The node views call it between announcing and ending the
    /// removal of columns 1 to n - 1 while setSelectStr replaces the terms,
    /// so that a model sees one column at the end of the removal. No event.
    void removeSelectTermsAfterFirst();
    int standardTerm() const override { return m_standardTerm; }
    void setStandardTerm(int standardTerm) override;
    INodePerm nodePerm() const override { return m_nodePerm; }
    void setNodePerm(INodePerm nodePerm) override;
    int indexOfTermByName(const std::string &name) const override;
    int indexOfTermByAlias(const std::string &alias) const override;
    std::shared_ptr<ITerm> getTermByName(const std::string &name) const override;
    std::shared_ptr<ITerm> getTermByAlias(const std::string &alias) const override;
    std::shared_ptr<FwNode> scopedClassObjects() const override { return m_scopedClassObjects; }
    void setScopedClassObjects(const std::shared_ptr<IClassObjectV> &objects) override;
    bool contains(const std::shared_ptr<IObject> &object) const override;
    std::shared_ptr<IScopeItemAttr> findScopeItemAttrByClassName(const std::string &className) const override;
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
    /// Whether the stored select string parsed.
    bool selectValid() const { return m_selectValid; }
    /// Whether the stored order-by string parsed and passed the term check.
    bool orderByValid() const { return m_orderByValid; }
    /// The parsed select terms in order.
    const fwvector<std::shared_ptr<FwTerm>, short> &selectTerms() const { return m_selectTerms; }
    /// The parsed order-by terms in text order, read by the server's query
    /// translation and by node-view sorting.
    const std::vector<OrderByItem> &orderByTerms() const { return m_orderByTerms; }
    /// Parses `text` as a select string of this item (the loop behind
    /// setSelectStr, without trimming, star expansion or events) and
    /// appends the terms read to `terms`, each named by its trimmed source
    /// text and carrying its alias. Terms are resolved against this item as
    /// parse domain and the service context of its type. On an IException
    /// (kind 2, "FwScopeItem::parseSelectTerms"; see setSelectStr) nothing
    /// is appended.
    void parseSelectTerms(fwvector<std::shared_ptr<FwTerm>, short> &terms, const std::string &text);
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

    /// Turns an association-end item into an association-object item with
    /// this item, retyped as its end-class item, as its first sub item: the
    /// new item (new temporary id, this item's association and end, scope)
    /// replaces this item in the parent (Removed, Inserted; then Inserted
    /// with the new item and 0), takes the attach and detach bits of the
    /// node permissions and the iterate flag (this item keeps its other
    /// bits, stops iterating through setIterate) and the permissions of the
    /// association's fields; this item's root attribute gives those entries
    /// up. A stored item becomes 'U'. Returns the new item. Throws
    /// IException kind 0 unless the item is an association-end item with a
    /// parent (nothing changes then), std::bad_weak_ptr when it or its
    /// parent is not held by a shared pointer.
    std::shared_ptr<FwScopeItem> changeAssocToExplicit();
    /// The reverse of changeAssocToExplicit on an association-object item:
    /// its end-class sub item E becomes an association-end item of the
    /// association, takes the attach and detach bits and the iterate flag
    /// and gains entries for the association's fields with this item's
    /// permissions; E leaves this item (Removed), this item is deleted
    /// (Delete) and E takes its place in the parent (Inserted). A stored E
    /// becomes 'U'. Returns E. Throws IException kind 0 unless the item is
    /// an association-object item with a parent and an end-class sub item
    /// (nothing changes then), std::bad_weak_ptr when it or its parent is
    /// not held by a shared pointer.
    std::shared_ptr<FwScopeItem> changeAssocToImplicit();

    /// The item or a descendant (depth first, the last sub item first;
    /// backups are not searched) whose id is `id`; null when none.
    FwScopeItem *findScopeItemByScopeItemId(int id) const;
    /// The item or a descendant (same order) whose scopePath equals `path`
    /// entry by entry; null when none.
    FwScopeItem *findScopeItemByScopePath(const std::vector<FwScopePathEntry> &path) const;
    /// The item a path term leads to from this item: association steps
    /// are followed to the first sub item with the step's association and
    /// end (from an association-object sub item on to its end-class item
    /// unless the step reads association objects); "parentAssoc" stays at
    /// an association item, goes up from an end-class item (one level more
    /// without association-object access) and fails at a class item; the
    /// first field or method step ends the walk. Null when a step finds no
    /// item or for a null path.
    FwScopeItem *findScopeItemByPathTerm(const FwPathTerm *pathTerm) const;
    /// The attribute of the tree whose type has the id `typeExId`; null
    /// when none.
    FwScopeItemAttr *findScopeItemAttrByTypeExId(int typeExId) const;
    /// The scope path entries from the tree's root item down to this item.
    std::vector<FwScopePathEntry> scopePath() const;
    /// The derived names from the tree's root item down to this item,
    /// joined by ".".
    std::string nodePath() const;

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
    /// Field permission `perm` on everything `term` (may not be null)
    /// reads: operator terms, literals and functions allow reading only
    /// (their operands are asked as well); a path term asks the item it
    /// leads to about its final field, a final method step allows reading
    /// only and its arguments are asked, a final association step or a
    /// path that leads to no item refuses; a CASE term asks its results.
    /// The "Field not found: " exception of the attribute passes on.
    bool hasFieldPerm(IFieldPerm perm, const FwTerm *term) const;
    /// True when any attribute of the tree allows reading the history of
    /// `field`.
    bool isReadFieldHistory(const FwField *field) const;

    /// Re-points the item's subtree (sub items, backups and, for the item
    /// it is called on, the temporary end-class item) at the schema of
    /// `serviceCtx`: each item's type and its attribute tree are looked up
    /// again by type id in the context's root package, and the select and
    /// order-by strings are parsed again (the action is kept). False as
    /// soon as a type or field is missing there (the items before it are
    /// already re-pointed); true when all are done. The scoped class
    /// objects are re-pointed with FwNode::relinkSchemaReferences. Parse
    /// errors of where, select and order-by strings pass on (IException
    /// kind 2).
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);

    /// Draws new temporary item ids and sets the action 'N' on the item and
    /// every sub item below it, and renews the ids of their attribute trees
    /// (FwScopeItemAttr::renewIds). Backups are left as they are.
    void renewIds();
    /// A deep copy of the subtree for `scope`, breadth first: each copy has
    /// the source's id, kind, type and end position, its standard term,
    /// node permissions, read limit, iterate flag, owner restrictions and
    /// attribute settings, its select and order-by strings set through
    /// setSelectStr and setOrderByStr (a parse error is dropped: a failing
    /// select string leaves the copy without terms and with an empty
    /// order-by string), and its action; its backups are copied the same
    /// way. Each sub item copy is inserted into its parent copy (firing the
    /// Inserted event). Active flag, collapsed flag, visible node actions,
    /// applied permissions mode, scoped class objects and the temporary
    /// end-class item take the constructor's defaults.
    std::shared_ptr<FwScopeItem> clone(FwScope *scope) const;
    /// Takes over the server's ids after a save, for the item and every sub
    /// item below it (backups are not visited): a new ('N') item takes the
    /// stored id that `map` gives for its id, the action becomes ' ', the
    /// backups are dropped, and the root attribute synchronizes with the
    /// map. A new item whose id the map lacks keeps its temporary id, and a
    /// warning naming the id goes to the main log.
    void synchronizeWithDB(const FwScopeIdMap &map);
    /// Whether anything in the subtree needs saving: an item whose action is
    /// not ' ', an item with backups, or a changed attribute tree.
    bool updated() const;
    /// Sets `action` on the item and every sub item below it (backups are
    /// not visited), and on their attribute trees.
    void setActionRec(char action);

    /// Writes the item record of the subtree on the task's stream: id,
    /// kind, type present and type id, end, select and order-by strings as
    /// stored, read limit, iterate flag, standard term, node permissions,
    /// active flag, owner restrictions, action, whether scoped class
    /// objects follow and their node graph record (written with a core list
    /// of its own), the attribute tree record, then the sub items and the
    /// backups, each list as a count and the items' records, depth first.
    /// IExceptions of the stream and of the node graph record pass on.
    void serialize(IServerTask *task) const;
    /// Reads an item record (see serialize) from the task's stream and
    /// returns the new subtree, every item owned by `scope` (may be null).
    /// Types are looked up by type id in the root package of the task's
    /// service context (the task's own root package without context). Each item is made by the constructor, then
    /// setSelectStr, setOrderByStr, setReadLimit, setIterate,
    /// setStandardTerm, setNodePerm, setIsActive and the owner restrictions
    /// run with the values read and the action read is set; sub items and
    /// backups join their parent without events, before their strings are
    /// parsed (terms through "parentAssoc" need it); scoped class objects are
    /// read as a node graph record and stored without the class test of
    /// setScopedClassObjects. Throws IException kind 0 for a record without
    /// a type or with a type id the schema does not know; the setters'
    /// exceptions and those of the stream and the node graph record pass
    /// on. Nothing is returned then.
    static std::shared_ptr<FwScopeItem> deserialize(IServerTask *task, FwScope *scope);

    /// Node views keep count of the views that show a node under this item,
    /// as their scope item or as the scope item of the collection they leave
    /// out (+1 when a view takes it, -1 when it lets go). Thread-safe.
    void addShowingView(int delta) { m_showingViews.fetch_add(delta, std::memory_order_relaxed); }
    /// Whether some node view shows a node under this item. Thread-safe.
    bool shownByViews() const { return m_showingViews.load(std::memory_order_relaxed) > 0; }

    /// The next temporary item id: -1 on the first call of a process, then
    /// -2, and so on. Thread-safe.
    static int newId();
    /// The counter behind newId; starts at 0.
    static std::atomic<int> seq_temp;

protected:
    friend class IScope;
    friend class FwScope;

    /// Parses a whole scope string from `tokenizer` (at its start) and
    /// returns the root item, every item owned by `scope` (an FwScope; may
    /// be null), whose class becomes the class the string starts from. The
    /// root is a class of the service's root package named by the whole
    /// qualified name, or a role (or role followed by "Assoc") of the class
    /// named by its prefix. Throws IException kind 2 "Type not found: " and
    /// the name, "Scope string was not properly ended" and the errors of the
    /// steps below ("FwScopeItem::parseScopeItem"); nothing is returned
    /// then.
    static std::shared_ptr<FwScopeItem> parseScopeItem(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                                       IScope *scope);
    /// Reads the flags after an item's name: "-" (inactive) for class and
    /// end-class items, "*" (iterate) for association-object items, up to
    /// two of either for association-end items. Anything else is left.
    void parseExtraFlags(FwTokenizer &tokenizer);
    /// Reads an optional "(" select string ")" (quotes are not looked at
    /// when the parentheses are matched) and sets it, or sets the empty
    /// select string when none is written. Throws IException kind 2
    /// "Select-string is empty" ("FwScopeItem::parseSelectStr"), the
    /// tokenizer's "String not currectly ended" and the select string's
    /// errors.
    void parseSelectStr(FwTokenizer &tokenizer);
    /// Reads subclass parts: qualified names of the item's parse-domain
    /// class or its descendants, each with an optional "-" (the attribute
    /// becomes inactive) and an optional where part for that class's
    /// attribute. Throws IException kind 2 "Class not found: " and the name,
    /// "Subclass part on an association-object item: " and the name
    /// ("FwScopeItem::parseScopeItemAttrs"), and the where part's errors.
    void parseScopeItemAttrs(FwTokenizer &tokenizer);
    /// Reads an optional "{" sub item list "}" and everything inside it,
    /// appending each sub item (Inserted event) before its select part and
    /// deeper parts are read. Throws IException kind 2 "Type not found: "
    /// and the name, "Sub ScopeItem expression was not properly ended"
    /// ("FwScopeItem::parseSubScopeItem") and the errors of the steps.
    void parseSubScopeItem(FwTokenizer &tokenizer);
    /// Refuses order-by terms other than fields, parentAssoc.field in an
    /// association-end item, literals, CASE and function terms and
    /// arithmetic over them: IException kind 2 "field or parentAssoc.field
    /// terms are allowed as order by terms", argument the int 0.
    void checkOrderByTerms() const;

private:
    std::atomic<int> m_showingViews{0}; // node views showing a node under this item

    void fillScopePathEntry();
    void markUpdated();
    /// The text "*" stands for in a select string of this item.
    std::string starExpansion() const;
    /// Writes or reads values 1 to 18 of one item's record. The reader
    /// appends the item to `parent`'s sub items (or, with `backup`, its
    /// backups) before it parses the item's strings, since terms through
    /// "parentAssoc" resolve against the parent item; null `parent` for a
    /// root.
    void serializeHead(const std::shared_ptr<IIStream> &stream, IServerTask *task) const;
    static std::shared_ptr<FwScopeItem> deserializeHead(const std::shared_ptr<IIStream> &stream,
                                                        IServerTask *task, FwScope *scope,
                                                        FwScopeItem *parent, bool backup);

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
    std::vector<OrderByItem> m_orderByTerms;                      // parsed order-by terms
    FwScopePathEntry m_scopePathEntry;                            // step in a scope path
    INodeAction m_visibleNodeActions = INA_ALL;                   // actions viewers offer
    bool m_collapsed = false;                                     // collections shown without a view of their own
    bool m_isActive = true;                                       // inactive items make no views
    bool m_restrictedToUserOwner = false;                         // only objects of the session's user
    bool m_restrictedToGroupOwner = false;                        // only objects of the user's groups
    IAppliedPermissionsMode m_appliedPermissionsMode = IAPPLIED_PERMISSIONS_SCOPE;
    std::shared_ptr<FwScopeItem> m_tempEndClassScopeItem;         // set by the object store only
};
