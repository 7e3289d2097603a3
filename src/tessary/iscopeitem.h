// IScopeItem: the exported interface of a scope item, one node of a scope's
// tree, and the small value types that scopes and their users share.
#pragma once

#include "tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwNode;
class IScopeItemAttr;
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
    /// The order-by string as stored.
    virtual const std::string &orderByStr() const = 0;
    /// Index of the select term that labels an object in lists and trees.
    virtual int standardTerm() const = 0;
    virtual INodePerm nodePerm() const = 0;
    virtual void setNodePerm(INodePerm nodePerm) = 0; ///< U
    /// The collection of class objects offered as choices; may be empty.
    virtual std::shared_ptr<FwNode> scopedClassObjects() const = 0;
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
