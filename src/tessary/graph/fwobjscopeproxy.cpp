/*
 * Finds the scope id's attribute by searching the type's fields for id -5, then reads or writes it
 * as an ordinary value of the core.
 */
#include "tessary/graph/fwobjscopeproxy.h"

#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwtypeex.h"

namespace {

// Id of the built-in field "scopeID" of "IScopeProxy".
constexpr int SCOPE_ID_FIELD_ID = -5;

} // namespace

FwObjScopeProxy::FwObjScopeProxy() : FwObjCore(0, nullptr) {}

FwObjScopeProxy::FwObjScopeProxy(int64_t id, FwTypeEx *type) : FwObjCore(id, type) {}

FwObjScopeProxy::~FwObjScopeProxy() = default;

int FwObjScopeProxy::scopeIdPos() const
{
    const FwTypeEx *type = typeEx();
    if (!type)
        return -1;
    const std::vector<FwField *> &fields = type->fieldsAll();
    for (size_t pos = 0; pos < fields.size(); ++pos)
        if (fields[pos]->id() == SCOPE_ID_FIELD_ID)
            return static_cast<int>(pos);
    return -1;
}

int FwObjScopeProxy::scopeId() const
{
    const int pos = scopeIdPos();
    // Covers both the missing field (-1) and a core with fewer attributes than its type has
    // fields.
    if (pos < 0 || pos >= attrCount())
        return 0;
    return value(pos).toInt();
}

void FwObjScopeProxy::setScopeId(int scopeId)
{
    // A missing field passes -1 on, and setValue rejects it with an exception.
    setValue(scopeIdPos(), IVariantEx(scopeId));
}
