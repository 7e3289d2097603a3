/*
 * Keeps the data of one scope and hands work on its tree to the root scope item: cloning, fresh
 * ids, lookup by id and the id exchange after a save. The scope's own change action starts at 'N',
 * goes from ' ' to 'U' in setName and setOriginPermScopeId, and returns to ' ' in
 * synchronizeWithDB. Attaching a root or backup item makes this scope the owner of that item's
 * tree.
 */
#include "fwscope.h"

#include "fwscopeidmap.h"
#include "fwscopeitem.h"

IScope::~IScope() = default;

std::atomic<int> FwScope::seq_temp{0};

int FwScope::newId()
{
    return --seq_temp;
}

FwScope::FwScope(int id, const std::string &name, FwClass *clazz, char scopeType)
    : m_id(id != 0 ? id : newId()), m_name(name), m_clazz(clazz), m_scopeType(scopeType),
      m_dateTime(IDateTime::fromMsec(0))
{
}

FwScope::~FwScope() = default;

void FwScope::setName(const std::string &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_action == ' ')
        m_action = 'U';
}

void FwScope::setOriginPermScopeId(int id)
{
    if (id == m_originPermScopeId)
        return;
    m_originPermScopeId = id;
    if (m_action == ' ')
        m_action = 'U';
}

std::shared_ptr<FwScopeItem> FwScope::fwRootScopeItem() const
{
    return std::static_pointer_cast<FwScopeItem>(m_rootScopeItem);
}

void FwScope::setRootScopeItem(const std::shared_ptr<IScopeItem> &item)
{
    m_rootScopeItem = item;
    if (item)
        static_cast<FwScopeItem *>(item.get())->setOwnerScope(this);
}

void FwScope::setBackupScopeItem(const std::shared_ptr<IScopeItem> &item)
{
    m_backupScopeItem = item;
    if (item)
        static_cast<FwScopeItem *>(item.get())->setOwnerScope(this);
}

std::shared_ptr<IScope> FwScope::clone() const
{
    // Id and action are kept, so the copy stands for the same scope; ReCreate is the step that
    // makes a scope new.
    auto copy = std::make_shared<FwScope>(m_id, m_name, m_clazz, m_scopeType);
    copy->m_originPermScopeId = m_originPermScopeId;
    copy->m_originPermScope = m_originPermScope;
    copy->m_action = m_action;
    if (m_rootScopeItem)
        copy->setRootScopeItem(fwRootScopeItem()->clone(copy.get()));
    return copy;
}

void FwScope::ReCreate()
{
    m_action = 'N';
    m_id = newId();
    if (m_rootScopeItem)
        fwRootScopeItem()->renewIds();
}

IScopeItem *FwScope::findScopeItemByScopeItemId(int id) const
{
    if (!m_rootScopeItem)
        return nullptr;
    return fwRootScopeItem()->findScopeItemByScopeItemId(id);
}

void FwScope::synchronizeWithDB(const FwScopeIdMap &map)
{
    if (m_action == 'N') {
        auto it = map.scopeIds.find(m_id);
        if (it != map.scopeIds.end())
            m_id = it->second;
        // With a map entry from -3 to 41, an origin of -3 becomes 41; 0 and positive ids are not
        // looked up.
        if (m_originPermScopeId < 0) {
            auto origin = map.scopeIds.find(m_originPermScopeId);
            if (origin != map.scopeIds.end())
                m_originPermScopeId = origin->second;
        }
    }
    // Must follow the test for 'N' above, which decides whether ids are exchanged.
    m_action = ' ';
    m_backupScopeItem.reset();
    if (m_rootScopeItem)
        fwRootScopeItem()->synchronizeWithDB(map);
}
