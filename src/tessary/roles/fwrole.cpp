/*
 * Holds the permission scope list common to users and groups and searches, copies and streams it.
 * The list pointer is replaced as a whole and never becomes null, so the searches and serialize
 * use it without a test. Readers and other roles may share the same list, and a change inside it
 * shows in each of them; clonePermScopes gives an independent one.
 */
#include "tessary/roles/fwrole.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "ivariant.h"

FwRole::FwRole(IServiceCtx *serviceCtx, int id, const std::string &name, bool localCopy)
    : FwSchema(serviceCtx, id, IST_ROLE, name, localCopy), m_permScopes(std::make_shared<FwScopeV>())
{
}

FwRole::~FwRole() = default;

std::shared_ptr<IScopeV> FwRole::permScopes() const
{
    return m_permScopes;
}

void FwRole::setPermScopes(std::shared_ptr<FwScopeV> permScopes)
{
    m_permScopes = permScopes ? std::move(permScopes) : std::make_shared<FwScopeV>();
}

std::shared_ptr<FwScopeV> FwRole::clonePermScopes() const
{
    auto copy = std::dynamic_pointer_cast<FwScopeV>(m_permScopes->clone());
    // A clone that is not an FwScopeV is dropped and an empty list returned, so callers need no
    // null test.
    return copy ? copy : std::make_shared<FwScopeV>();
}

void FwRole::collectPermScopeItems(std::vector<FwScopeItem *> &items) const
{
    const int count = m_permScopes->scopeCount();
    for (int i = 0; i < count; ++i) {
        const std::shared_ptr<IScope> scope = m_permScopes->scope(static_cast<size_t>(i));
        if (!scope)
            continue;
        // The vector receives bare pointers that do not keep the items alive; they are good while
        // the scopes keep their root items.
        if (auto *root = dynamic_cast<FwScopeItem *>(scope->rootScopeItem().get()))
            items.push_back(root);
    }
}

FwScopeItem *FwRole::findScopeItemByScopeItemId(int id) const
{
    const int count = m_permScopes->scopeCount();
    for (int i = 0; i < count; ++i) {
        auto *scope = dynamic_cast<FwScope *>(m_permScopes->scope(static_cast<size_t>(i)).get());
        if (!scope)
            continue;
        if (auto *item = dynamic_cast<FwScopeItem *>(scope->findScopeItemByScopeItemId(id)))
            return item;
    }
    return nullptr;
}

void FwRole::serialize(IServerTask *task) const
{
    FwSchema::serialize(task);
    m_permScopes->serialize(task);
}

void FwRole::deserialize(IServerTask *task)
{
    // Reading the frame overwrites the kind, so the role's own kind is saved first and put back
    // before the throw. The scope list is still the old one at that point.
    const ISchemaType expected = fwType();
    FwSchema::deserialize(task);
    if (fwType() != expected) {
        const int read = fwType();
        setFwType(expected);
        throw IException(IEX_INTERNAL, "src/tessary/fwrole", __LINE__, "FwRole::deserialize",
                         "Role record carries element kind " + std::to_string(read) +
                             " where kind " + std::to_string(static_cast<int>(expected)) +
                             " was expected",
                         {IVariant(read)});
    }
    // The new list is read completely before it replaces the old one, so a stream failure here
    // leaves the old list in place.
    setPermScopes(FwScopeV::deserialize(task));
}
