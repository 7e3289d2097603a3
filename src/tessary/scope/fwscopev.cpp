/*
 * Keeps a list of scopes and, beside it, backups of those removed by Delete whose action is not
 * 'N' afterwards. The backups make the list count as updated, go along with clones and the stream,
 * and let forward repeat the removals on another list, until clear or synchronizeWithDB drops
 * them. Matching goes by id in synchronize, whereas forward finds a target scope by the origin id
 * stored in it. The casts to FwScope are static, so a scope put in the list must be one.
 */
#include "tessary/scope/fwscopev.h"

#include "tessary/scope/fwscope.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>

IScopeV::~IScopeV() = default;

std::shared_ptr<IScopeV> IScopeV::Create()
{
    return std::make_shared<FwScopeV>();
}

namespace {

const char *const kSource = "src/tessary/fwscopev";

FwScope *asScope(const std::shared_ptr<IScope> &scope)
{
    return static_cast<FwScope *>(scope.get());
}

std::shared_ptr<FwScope> asFwScope(const std::shared_ptr<IScope> &scope)
{
    return std::static_pointer_cast<FwScope>(scope);
}

// The index of the first scope of `scopes` for which `match` holds; -1 when
// none.
template <class Match>
int indexOf(const std::vector<std::shared_ptr<IScope>> &scopes, Match match)
{
    for (size_t i = 0; i < scopes.size(); ++i) {
        if (match(*asScope(scopes[i])))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

FwScopeV::FwScopeV() = default;

FwScopeV::~FwScopeV() = default;

std::shared_ptr<IScope> FwScopeV::scope(size_t index) const
{
    if (index >= m_scopes.size())
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwScopeV::scope", "");
    return m_scopes[index];
}

FwScope *FwScopeV::fwScope(size_t index) const
{
    if (index >= m_scopes.size())
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwScopeV::scope", "");
    return asScope(m_scopes[index]);
}

void FwScopeV::addScope(const std::shared_ptr<IScope> &scope)
{
    m_scopes.push_back(scope);
}

void FwScopeV::addScopes(const std::shared_ptr<IScopeV> &scopes)
{
    if (!scopes)
        return;
    // Counted first: the list may be this one.
    const int count = scopes->scopeCount();
    for (int i = 0; i < count; ++i)
        m_scopes.push_back(scopes->scope(static_cast<size_t>(i)));
}

void FwScopeV::Delete(size_t index)
{
    if (index >= m_scopes.size())
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwScopeV::Delete", "");
    const std::shared_ptr<IScope> scope = m_scopes[index];
    // Delete runs first because the action tested next is the one it leaves behind. A scope whose
    // action is then 'N' goes without a backup, so forward will not look for it in a target.
    scope->Delete();
    if (asScope(scope)->action() != 'N')
        m_backups.push_back(scope);
    m_scopes.erase(m_scopes.begin() + static_cast<std::ptrdiff_t>(index));
}

void FwScopeV::clear()
{
    m_scopes.clear();
    m_backups.clear();
}

FwScope *FwScopeV::backup(size_t index) const
{
    if (index >= m_backups.size())
        throw IException(IEX_BAD_INDEX, kSource, __LINE__, "FwScopeV::backup", "");
    return asScope(m_backups[index]);
}

std::shared_ptr<IScopeV> FwScopeV::clone() const
{
    auto copy = std::make_shared<FwScopeV>();
    for (const std::shared_ptr<IScope> &scope : m_scopes)
        copy->m_scopes.push_back(scope->clone());
    for (const std::shared_ptr<IScope> &backup : m_backups)
        copy->m_backups.push_back(backup->clone());
    return copy;
}

bool FwScopeV::updated() const
{
    // A removal counts as a change even when the remaining scopes are untouched or none are left.
    if (!m_backups.empty())
        return true;
    return std::any_of(m_scopes.begin(), m_scopes.end(),
                       [](const std::shared_ptr<IScope> &scope) { return asScope(scope)->updated(); });
}

void FwScopeV::synchronize(const std::shared_ptr<FwScopeV> &other)
{
    static const std::vector<std::shared_ptr<IScope>> none;
    // A null list counts as an empty one, so every scope here is then deleted; `none` is static
    // because `others` may refer to it.
    const std::vector<std::shared_ptr<IScope>> &others = other ? other->m_scopes : none;
    size_t i = 0;
    while (i < m_scopes.size()) {
        const int id = asScope(m_scopes[i])->id();
        const int match = indexOf(others, [id](const FwScope &s) { return s.id() == id; });
        if (match < 0) {
            // Delete moves the next scope to index i, so i must not advance here. With own ids 1,
            // 2, 3 against 2, 4, scopes 1 and 3 go, 2 is synchronized and 4 is appended below.
            Delete(i);
            continue;
        }
        asScope(m_scopes[i])->synchronize(asFwScope(others[static_cast<size_t>(match)]));
        ++i;
    }
    for (const std::shared_ptr<IScope> &scope : others) {
        const int id = asScope(scope)->id();
        // Cloning keeps the two lists from sharing a scope; clones go to the end, so the other
        // list's order is not taken over.
        if (indexOf(m_scopes, [id](const FwScope &s) { return s.id() == id; }) < 0)
            m_scopes.push_back(scope->clone());
    }
}

void FwScopeV::synchronizeWithDB(const FwScopeIdMap &map)
{
    for (const std::shared_ptr<IScope> &scope : m_scopes)
        asScope(scope)->synchronizeWithDB(map);
    m_backups.clear();
}

void FwScopeV::forward(const std::shared_ptr<FwScopeV> &target, const std::shared_ptr<FwScopeV> &old) const
{
    if (!target || !old)
        return;
    for (const std::shared_ptr<IScope> &entry : m_scopes) {
        const FwScope &scope = *asScope(entry);
        if (!scope.updated())
            continue;
        const int id = scope.id();
        if (scope.action() == 'N') {
            auto copy = asFwScope(scope.clone());
            copy->ReCreate();
            // The copy keeps the source id as its origin, which is how a later forward finds it
            // again in the target.
            copy->setOriginPermScopeId(id);
            copy->setOriginPermScope(nullptr);
            target->m_scopes.push_back(copy);
            continue;
        }
        const int copyIndex = indexOf(target->m_scopes, [id](const FwScope &s) { return s.originPermScopeId() == id; });
        const int oldIndex = indexOf(old->m_scopes, [id](const FwScope &s) { return s.id() == id; });
        // A changed scope needs both partners: for id 7, the target scope whose origin id is 7 and
        // the scope with id 7 in `old`. If either is missing it is passed over.
        if (copyIndex < 0 || oldIndex < 0)
            continue;
        scope.forward(asFwScope(target->m_scopes[static_cast<size_t>(copyIndex)]),
                      asFwScope(old->m_scopes[static_cast<size_t>(oldIndex)]));
    }
    // Removals are repeated through the target's own Delete, so the target makes its own backups
    // and can pass the removal on.
    for (const std::shared_ptr<IScope> &removed : m_backups) {
        const int id = asScope(removed)->id();
        const int copyIndex = indexOf(target->m_scopes, [id](const FwScope &s) { return s.originPermScopeId() == id; });
        if (copyIndex >= 0)
            target->Delete(static_cast<size_t>(copyIndex));
    }
}

void FwScopeV::serialize(IServerTask *task) const
{
    // Each list is preceded by its own count, and the backups follow the scopes; deserialize
    // relies on exactly this order.
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(static_cast<unsigned long long>(m_scopes.size())).serialize(stream);
    for (const std::shared_ptr<IScope> &scope : m_scopes)
        asScope(scope)->serialize(task);
    IVariant(static_cast<unsigned long long>(m_backups.size())).serialize(stream);
    for (const std::shared_ptr<IScope> &backup : m_backups)
        asScope(backup)->serialize(task);
}

std::shared_ptr<FwScopeV> FwScopeV::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    auto list = std::make_shared<FwScopeV>();
    const int count = IVariant::deserialize(stream).toInt();
    for (int i = 0; i < count; ++i)
        list->m_scopes.push_back(FwScope::deserialize(task));
    const int backups = IVariant::deserialize(stream).toInt();
    for (int i = 0; i < backups; ++i)
        list->m_backups.push_back(FwScope::deserialize(task));
    return list;
}
