// FwObjScopeProxy: the object core of a scope-proxy object, an object of the
// built-in class "IScopeProxy" that stands for a scope of the permission
// model. Besides the data of any core it carries the scope and the id map
// returned when the scope was saved.
#pragma once

#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class FwTypeEx;
class IScope;

/// A scope-proxy core. Made with its own constructor and then held by a
/// shared pointer, so its sub-association nodes get no parent core. Owner
/// thread only.
///
/// The scope id lives in the attribute of the field "scopeID" (id -5), which
/// "IScopeProxy" adds after the three inherited fields of "IObject"; its
/// position is looked up in the type's all-fields list.
class TESSARY_EXPORT FwObjScopeProxy : public FwObjCore {
public:
    /// A core with id 0 and no type.
    FwObjScopeProxy();
    /// A core as FwObjCore(id, type).
    FwObjScopeProxy(int64_t id, FwTypeEx *type);
    ~FwObjScopeProxy();

    std::shared_ptr<IScope> scope() const { return m_scope; }
    void setScope(std::shared_ptr<IScope> scope) { m_scope = std::move(scope); }
    FwScopeIdMap &scopeIdMap() { return m_scopeIdMap; }
    const FwScopeIdMap &scopeIdMap() const { return m_scopeIdMap; }
    /// Copies `map` into the core.
    void setScopeIdMap(const FwScopeIdMap &map) { m_scopeIdMap = map; }

    /// The value of the "scopeID" attribute as int; 0 when the type has no
    /// such field.
    int scopeId() const;
    /// Sets the "scopeID" attribute (FwObjCore::setValue, which raises the
    /// changed event when it changes). A type without that field throws
    /// IException kind 5, empty message, function "FwObjCore::attribute".
    void setScopeId(int scopeId);

    /// The position of the field with id -5 in the type's all-fields list;
    /// -1 when there is none or no type.
    int scopeIdPos() const;

private:
    std::shared_ptr<IScope> m_scope; // the scope the proxy object stands for
    FwScopeIdMap m_scopeIdMap;       // temporary to stored ids of its last save
};
