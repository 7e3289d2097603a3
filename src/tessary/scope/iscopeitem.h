// IScopeItem: the exported interface of a scope item, one node of a scope's
// tree, and the small value types that scopes and their users share.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwNode;
class IClassObjectV;
class IObject;
class IScopeItemAttr;
class ITerm;
class ITypeEx;

/// The kind of a scope item.
enum T_SCOPEITEM_TYPE : int32_t {
    SIT_CLASS = 1,       ///< class item; only as a root
    SIT_ENDCLASS = 2,    ///< the class objects linked by the association objects of its parent
    SIT_ASSOCOBJECT = 3, ///< association objects, reached by a role written with "Assoc" behind it
    SIT_ASSOCEND = 4,    ///< class objects reached through an association by a role
};

/// Node permissions of a scope item: a bit mask.
enum INodePerm : int32_t {
    INP_NONE = 0,
    INP_NEW = 1,
    INP_ATTACH = 2,
    INP_DELETE = 4,
    INP_DETACH = 8,
};

/// Actions viewers offer for objects of a scope item: a bit mask.
enum INodeAction : int32_t {
    INA_NONE = 0,
    INA_NEW = 1,     ///< the New menu
    INA_ATTACH = 2,
    INA_DELETE = 4,
    INA_DETACH = 8,
    INA_SHOW = 16,   ///< the Show menu that chooses the standard term
    INA_ALL = 31,
};

/// How viewers decide the permissions for objects of a scope item.
enum IAppliedPermissionsMode : int32_t {
    IAPPLIED_PERMISSIONS_USER = 0,  ///< the permission scope items attached to each node
    IAPPLIED_PERMISSIONS_SCOPE = 1, ///< the scope item's own permissions
    IAPPLIED_PERMISSIONS_NONE = 2,  ///< everything allowed
};

/// A node of a scope tree, as the signage client and the Java bridge see it.
/// Implemented by FwScopeItem; held by shared pointers. Owner thread only.
///
/// Setters marked "U" store a changed value and turn the action ' ' into
/// 'U' (any other action stays); "plain" setters change no action.
///
/// Parse errors of select and order-by strings are IException kind 2 whose
/// one argument is the position (unsigned int) in the string being read.
class TESSARY_EXPORT IScopeItem {
public:
    virtual ~IScopeItem();

    /// The root of the item's attribute tree; never empty.
    virtual std::shared_ptr<IScopeItemAttr> rootScopeItemAttr() const = 0;
    /// The class name when the type is a class, the role at toClassPos when
    /// it is an association, empty otherwise.
    virtual std::string derivedName() const = 0;
    /// The class (kinds 1 and 2) or association (kinds 3 and 4); null when
    /// the item has no type.
    virtual ITypeEx *typeEx() const = 0;
    /// Takes the item out of its tree: its parent removes it (Removed event)
    /// and keeps it among its backups when it is stored (action ' ' or
    /// 'U'); a root item leaves its scope, which keeps a stored one as its
    /// backup item. The item and every sub item below it (not the backups)
    /// get the action 'D', also on their attribute trees; then the
    /// ResetIfRoot event fires for the item. Throws std::bad_weak_ptr when
    /// the item is not held by a shared pointer.
    virtual void Delete() = 0;
    /// The number of sub items.
    virtual int subScopeItemCount() const = 0;
    /// The sub item at `index`. Throws IException kind 5 with an empty
    /// message outside 0 to count - 1.
    virtual std::shared_ptr<IScopeItem> subScopeItem(int index) const = 0;
    /// Page size for reading through the item; 0 reads everything.
    virtual int readLimit() const = 0;
    virtual void setReadLimit(int readLimit) = 0; ///< U
    /// Whether the item applies again below the objects it covers.
    virtual bool iterate() const = 0;
    virtual void setIterate(bool iterate) = 0; ///< U
    /// The select string as stored.
    virtual const std::string &selectStr() const = 0;
    /// Stores the trimmed text (empty: "ID") and parses it into the select
    /// terms: a comma-separated list of terms, each with an optional alias
    /// (a bare word, a double-quoted text kept with its quotes, or a
    /// single-quoted text that loses its quotes); the lone text "*" selects
    /// every column of the item's kind. A text equal to the stored one
    /// changes nothing. Otherwise the TermsAboutToBeRemoved event fires, the
    /// old terms go, and on success the new terms stand in order, a standard
    /// term no longer below their count becomes 0, the action ' ' becomes
    /// 'U' and the TermsInserted event fires. On a parse error the new text
    /// stays stored with no terms and selectValid false, and the
    /// IException (kind 2: "No valid term specified", "Invalid enclosed
    /// character", "Character not expected: ", or an error of the term
    /// parser) is raised again.
    virtual void setSelectStr(const std::string &selectStr) = 0;
    /// The order-by string as stored.
    virtual const std::string &orderByStr() const = 0;
    /// Stores the trimmed text and parses it into the order-by terms: a
    /// comma-separated list of terms, each optionally followed by ASC or
    /// DESC (any letter case; none means ascending). Every path met in a
    /// term must end in a field and have one step, or two steps starting
    /// with parentAssoc in an association-end item. A text equal to the
    /// stored one changes nothing; the empty text leaves no terms. On
    /// success the action ' ' becomes 'U'. On an error all order-by terms
    /// go, the text stays stored with orderByValid false, and the
    /// IException (kind 2: "No valid term specified", "Expected ASC or
    /// DESC, found: ", "Character not expected: ", "field or
    /// parentAssoc.field terms are allowed as order by terms", or an error
    /// of the term parser) is raised again. No event fires.
    virtual void setOrderByStr(const std::string &orderByStr) = 0;
    /// The number of select terms.
    virtual int selectTermCount() const = 0;
    /// The select term at `index`. Throws IException kind 5 with an empty
    /// message outside 0 to count - 1.
    virtual std::shared_ptr<ITerm> selectTerm(int index) const = 0;
    /// Index of the select term that labels an object in lists and trees.
    virtual int standardTerm() const = 0;
    /// The same value changes nothing. Throws IException kind 5
    /// "standard_term < 0" or "standard_term >= selectTermCount()" for an
    /// index outside the select terms (the item stays unchanged); otherwise
    /// sets it and turns any action but 'N' into 'U'. No event fires.
    virtual void setStandardTerm(int standardTerm) = 0;
    virtual INodePerm nodePerm() const = 0;
    virtual void setNodePerm(INodePerm nodePerm) = 0; ///< U
    /// Index of the first select term whose name (its text as written,
    /// without alias) equals `name` exactly; -1 when none.
    virtual int indexOfTermByName(const std::string &name) const = 0;
    /// Index of the first select term whose alias equals `alias` exactly;
    /// -1 when none.
    virtual int indexOfTermByAlias(const std::string &alias) const = 0;
    /// The first select term with that name; empty when none.
    virtual std::shared_ptr<ITerm> getTermByName(const std::string &name) const = 0;
    /// The first select term with that alias; empty when none.
    virtual std::shared_ptr<ITerm> getTermByAlias(const std::string &alias) const = 0;
    /// The collection of class objects offered as choices; may be empty.
    virtual std::shared_ptr<FwNode> scopedClassObjects() const = 0;
    /// Plain. Stores the collection's node; an empty pointer removes it.
    /// Throws IException kind 0 "Class type of IClassObjectV is not
    /// compatible with the class of this scope item" unless the
    /// collection's class is the item's class or a descendant of it.
    virtual void setScopedClassObjects(const std::shared_ptr<IClassObjectV> &objects) = 0;
    /// Whether `object` belongs to the item's selection: an object without
    /// a live core belongs; otherwise the attribute of its type must exist
    /// with valid where strings from the root down, and the combined where
    /// condition, if any, must hold on it. A collection node, or an empty
    /// pointer, does not belong. IExceptions of the condition propagate.
    virtual bool contains(const std::shared_ptr<IObject> &object) const = 0;
    /// The attribute of the class named `className` (a qualified name: one
    /// name for the item's class or a descendant of that name, several for
    /// a strict descendant); empty when none. Throws IException kind 0
    /// "Scope item refers explicitly to an association where a class was
    /// expected." on an association-object item.
    virtual std::shared_ptr<IScopeItemAttr> findScopeItemAttrByClassName(const std::string &className) const = 0;
    virtual bool collapsed() const = 0;
    virtual void setCollapsed(bool collapsed) = 0; ///< plain
    virtual bool isActive() const = 0;
    virtual void setIsActive(bool isActive) = 0; ///< U
    virtual bool restrictedToUserOwner() const = 0;
    virtual void setRestrictedToUserOwner(bool restricted) = 0; ///< U
    virtual bool restrictedToGroupOwner() const = 0;
    virtual void setRestrictedToGroupOwner(bool restricted) = 0; ///< U
    virtual INodeAction visibleNodeActions() const = 0;
    virtual void setVisibleNodeActions(INodeAction actions) = 0; ///< plain
    virtual IAppliedPermissionsMode appliedPermissionsMode() const = 0;
    /// Plain; with `recursive` also on every item of the subtree below.
    virtual void setAppliedPermissionsMode(IAppliedPermissionsMode mode, bool recursive) = 0;

protected:
    IScopeItem() = default;
    IScopeItem(const IScopeItem &) = default;
    IScopeItem &operator=(const IScopeItem &) = default;
};
