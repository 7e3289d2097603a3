/*
 * Serves a list of scopes and a separate list of removed ones by checked index, and deep-copies
 * both when cloned.
 */
#include "fwscopev.h"

#include "fwscope.h"

#include "iexception.h"

IScopeV::~IScopeV() = default;

FwScopeV::FwScopeV() = default;

FwScopeV::~FwScopeV() = default;

std::shared_ptr<IScope> FwScopeV::scope(size_t index) const
{
    // The index is unsigned, so a caller's -1 arrives as a huge value and fails this one check
    // too.
    if (index >= m_scopes.size())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwscopev", __LINE__, "FwScopeV::scope", "");
    return m_scopes[index];
}

void FwScopeV::addScope(const std::shared_ptr<IScope> &scope)
{
    m_scopes.push_back(scope);
}

FwScope *FwScopeV::backup(size_t index) const
{
    if (index >= m_backups.size())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwscopev", __LINE__, "FwScopeV::backup", "");
    // The cast is unchecked and relies on each entry being an FwScope; the caller gets no share in
    // ownership.
    return static_cast<FwScope *>(m_backups[index].get());
}

std::shared_ptr<IScopeV> FwScopeV::clone() const
{
    auto copy = std::make_shared<FwScopeV>();
    // Each scope is cloned rather than shared, so the copy has its own scope objects in the same
    // order.
    for (const std::shared_ptr<IScope> &scope : m_scopes)
        copy->m_scopes.push_back(scope->clone());
    for (const std::shared_ptr<IScope> &backup : m_backups)
        copy->m_backups.push_back(backup->clone());
    return copy;
}
