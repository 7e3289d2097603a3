/*
 * Keeps a tree of scope items, each pairing a schema type with select terms, node permissions and
 * a tree of attributes, and answers what may be read or changed through it. Edits are recorded in
 * a one-letter action: 'N' new, 'U' updated, 'D' deleted, ' ' as stored. Delete moves stored sub
 * items to the parent's backups, updated reports both kinds of change, and synchronizeWithDB
 * settles ids and actions after a save. Parent links are raw pointers while the lists hold shared
 * ones, so structural steps take a shared hold first. Tree walks use explicit stacks or queues,
 * not recursion.
 */
#include "tessary/scope/fwscopeitem.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobject.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/query/fwterm.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/iobject.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include <algorithm>
#include <deque>
#include <limits>

IScopeItem::~IScopeItem() = default;

std::atomic<int> FwScopeItem::seq_temp{0};

// The first call gives -1, the next -2; a negative number marks an id as temporary. The atomic
// decrement gives each caller its own number even across threads.
int FwScopeItem::newId()
{
    return --seq_temp;
}

namespace {

// Stores `value` in `field`; true when that changed it (setters then mark
// the item as updated).
template <class T>
bool assignIfChanged(T &field, const T &value)
{
    // An equal value counts as no change, so setting it again leaves a stored item's ' ' action
    // alone.
    if (field == value)
        return false;
    field = value;
    return true;
}

const char *const SOURCE = "src/tessary/fwscopeitem";

// The class at `end` of `type` when it is an association; null otherwise or
// for an end other than 0 and 1.
FwTypeEx *classAtEnd(const FwTypeEx *type, short end)
{
    // A null type passes through the cast as null, and the end is checked before clazz(end) is
    // asked, so callers may hand in an unset type or position.
    const auto *association = dynamic_cast<const FwAssociation *>(type);
    if (!association || (end != 0 && end != 1))
        return nullptr;
    return dynamic_cast<FwClass *>(association->clazz(end));
}

// Every item of the tree below and including `top` (sub items only),
// depth first, the last sub item first.
template <class Item, class Visit>
void forEachItem(Item *top, Visit visit)
{
    std::vector<Item *> stack{top};
    while (!stack.empty()) {
        // The item is taken off before the visit and its sub items are read after it, so sub items
        // a visitor adds or removes count for the walk. Backups are not visited; code that needs
        // them has its own loop, as in setOwnerScope.
        Item *item = stack.back();
        stack.pop_back();
        visit(item);
        for (const auto &sub : item->subScopeItems())
            stack.push_back(sub.get());
    }
}

// Every attribute of the tree below and including `top`, depth first.
template <class Visit>
void forEachAttr(FwScopeItemAttr *top, Visit visit)
{
    std::vector<FwScopeItemAttr *> stack{top};
    while (!stack.empty()) {
        FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        visit(attr);
        for (const auto &sub : attr->subScopeItemAttrs())
            stack.push_back(sub.get());
    }
}

// A node's own bits of a node-permission mask that travel with the
// association between an association-end item and its association-object
// form: attach and detach.
constexpr int ASSOC_PERM_MASK = INP_ATTACH | INP_DETACH;

} // namespace

// An id of 0 draws a temporary id. The new item has no place in a tree yet: insert, clone or
// deserializeHead links it to its parent.
FwScopeItem::FwScopeItem(int id, T_SCOPEITEM_TYPE scopeItemType, FwTypeEx *typeEx, short toClassPos,
                         FwScope *ownerScope)
    : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_id(id != 0 ? id : newId()), m_scopeItemType(scopeItemType),
      m_typeEx(typeEx), m_toClassPos(toClassPos), m_ownerScope(ownerScope)
{
    fillScopePathEntry();
    // An implicit association item stands for the objects at the far end, so its attributes start
    // at that class. An association-object item keeps the association itself as its attribute
    // type.
    FwTypeEx *attrType = scopeItemType == SIT_ASSOCEND ? classAtEnd(typeEx, toClassPos) : typeEx;
    m_rootScopeItemAttr = std::make_shared<FwScopeItemAttr>(FwScopeItemAttr::newId(), attrType, nullptr, this);
    try {
        setSelectStr("ID");
    } catch (const IException &) {
        // Only an item without a (class) type fails here; it keeps "ID"
        // stored and invalid, as setSelectStr leaves it.
    }
}

FwScopeItem::~FwScopeItem()
{
    // Sub items nobody else holds are emptied before they are released, so
    // that a deep tree never unwinds through nested destructors.
    std::vector<std::shared_ptr<FwScopeItem>> pending;
    // Moves the sub items, the backups and the temporary end-class item of one item into the work
    // list. The parent link is cleared just where it still points at this item, because the child
    // may hang under another parent by now.
    auto takeChildren = [&pending](FwScopeItem *item) {
        for (std::shared_ptr<FwScopeItem> &sub : item->m_subScopeItems) {
            if (sub->m_parent == item)
                sub->m_parent = nullptr;
            pending.push_back(std::move(sub));
        }
        item->m_subScopeItems.clear();
        for (std::shared_ptr<FwScopeItem> &backup : item->m_subBackups) {
            if (backup->m_parent == item)
                backup->m_parent = nullptr;
            pending.push_back(std::move(backup));
        }
        item->m_subBackups.clear();
        if (item->m_tempEndClassScopeItem) {
            if (item->m_tempEndClassScopeItem->m_parent == item)
                item->m_tempEndClassScopeItem->m_parent = nullptr;
            pending.push_back(std::move(item->m_tempEndClassScopeItem));
        }
    };
    takeChildren(this);
    while (!pending.empty()) {
        // A count of 1 means the local pointer is the last holder and the item dies at the end of
        // this round, so its children are taken first. An item somebody else still holds keeps its
        // own subtree and merely loses its parent.
        std::shared_ptr<FwScopeItem> item = std::move(pending.back());
        pending.pop_back();
        if (item.use_count() == 1)
            takeChildren(item.get());
    }
    // The attribute tree may outlive the item through a shared pointer
    // handed out by rootScopeItemAttr.
    forEachAttr(m_rootScopeItemAttr.get(), [](FwScopeItemAttr *attr) { attr->setOwnerScopeItem(nullptr); });
}

// The entry is what findScopeItemByScopePath compares. For an association leading to end 1, the
// from id is taken from end 0 and the to id from end 1. With an end other than 0 or 1 it is
// treated like a plain type, with both ids 0.
void FwScopeItem::fillScopePathEntry()
{
    if (!m_typeEx) {
        m_scopePathEntry = FwScopePathEntry(0, IST_TYPEEX, 0, 0, m_toClassPos, m_scopeItemType);
        return;
    }
    const auto *association = dynamic_cast<const FwAssociation *>(m_typeEx);
    if (association && (m_toClassPos == 0 || m_toClassPos == 1)) {
        const ITypeEx *from = association->typeEx(static_cast<short>(1 - m_toClassPos));
        const IClass *to = association->clazz(m_toClassPos);
        m_scopePathEntry = FwScopePathEntry(association->id(), IST_ASSOCIATION, from ? from->id() : 0,
                                            to ? to->id() : 0, m_toClassPos, m_scopeItemType);
        return;
    }
    m_scopePathEntry = FwScopePathEntry(m_typeEx->id(), m_typeEx->fwType(), 0, 0, m_toClassPos, m_scopeItemType);
}

// Only ' ' turns into 'U': a new item stays 'N', so that synchronizeWithDB still looks up its
// stored id, and a deleted one stays 'D'.
void FwScopeItem::markUpdated()
{
    if (m_action == ' ')
        m_action = 'U';
}

std::shared_ptr<IScopeItemAttr> FwScopeItem::rootScopeItemAttr() const
{
    return m_rootScopeItemAttr;
}

// A class item is named after its class, an association item after the role at the end it leads
// to. Without a type, or for an association with an end other than 0 and 1, the name is empty.
std::string FwScopeItem::derivedName() const
{
    if (!m_typeEx)
        return std::string();
    if (m_typeEx->fwType() == IST_CLASS)
        return m_typeEx->name();
    const auto *association = dynamic_cast<const FwAssociation *>(m_typeEx);
    if (association && (m_toClassPos == 0 || m_toClassPos == 1))
        return association->role(m_toClassPos);
    return std::string();
}

std::shared_ptr<IScopeItem> FwScopeItem::subScopeItem(int index) const
{
    // The range is checked on the full int before the cast to the array's 16-bit index; 65536 cast
    // first would wrap to 0 and return the first sub item.
    if (index < 0 || index >= m_subScopeItems.count())
        throw IException(IEX_BAD_INDEX, SOURCE, __LINE__, "FwScopeItem::subScopeItem", "");
    return m_subScopeItems[static_cast<short>(index)];
}

void FwScopeItem::setReadLimit(int readLimit)
{
    if (assignIfChanged(m_readLimit, readLimit))
        markUpdated();
}

void FwScopeItem::setIterate(bool iterate)
{
    if (assignIfChanged(m_iterate, iterate))
        markUpdated();
}

void FwScopeItem::setNodePerm(INodePerm nodePerm)
{
    if (assignIfChanged(m_nodePerm, nodePerm))
        markUpdated();
}

void FwScopeItem::setIsActive(bool isActive)
{
    if (assignIfChanged(m_isActive, isActive))
        markUpdated();
}

void FwScopeItem::setRestrictedToUserOwner(bool restricted)
{
    if (assignIfChanged(m_restrictedToUserOwner, restricted))
        markUpdated();
}

void FwScopeItem::setRestrictedToGroupOwner(bool restricted)
{
    if (assignIfChanged(m_restrictedToGroupOwner, restricted))
        markUpdated();
}

void FwScopeItem::setAppliedPermissionsMode(IAppliedPermissionsMode mode, bool recursive)
{
    // The mode is not part of the stored record and changes no action. The recursive form reaches
    // the sub items but not the backups.
    if (!recursive) {
        m_appliedPermissionsMode = mode;
        return;
    }
    forEachItem(this, [mode](FwScopeItem *item) { item->m_appliedPermissionsMode = mode; });
}

// ---- Select terms ---------------------------------------------------------------------

std::shared_ptr<ITerm> FwScopeItem::selectTerm(int index) const
{
    if (index < 0 || index >= m_selectTerms.count())
        throw IException(IEX_BAD_INDEX, SOURCE, __LINE__, "FwScopeItem::selectTerm", "");
    return m_selectTerms[static_cast<short>(index)];
}

void FwScopeItem::setStandardTerm(int standardTerm)
{
    // An unchanged index returns before the range checks, so setting 0 over 0 passes even when the
    // item has no terms. Otherwise three terms allow 0 to 2, and a refused index leaves the old
    // one in place.
    if (standardTerm == m_standardTerm)
        return;
    if (standardTerm < 0)
        throw IException(IEX_BAD_INDEX, SOURCE, __LINE__, "FwScopeItem::setStandardTerm", "standard_term < 0");
    if (standardTerm >= m_selectTerms.count())
        throw IException(IEX_BAD_INDEX, SOURCE, __LINE__, "FwScopeItem::setStandardTerm",
                         "standard_term >= selectTermCount()");
    m_standardTerm = standardTerm;
    if (m_action != 'N')
        m_action = 'U';
}

int FwScopeItem::indexOfTermByName(const std::string &name) const
{
    // The first match wins when two terms share a name; -1 says there is none, which getTermByName
    // turns into null.
    for (short i = 0; i < m_selectTerms.count(); ++i) {
        if (m_selectTerms[i]->name() == name)
            return i;
    }
    return -1;
}

int FwScopeItem::indexOfTermByAlias(const std::string &alias) const
{
    for (short i = 0; i < m_selectTerms.count(); ++i) {
        if (m_selectTerms[i]->alias() == alias)
            return i;
    }
    return -1;
}

std::shared_ptr<ITerm> FwScopeItem::getTermByName(const std::string &name) const
{
    const int index = indexOfTermByName(name);
    if (index < 0)
        return nullptr;
    return m_selectTerms[static_cast<short>(index)];
}

std::shared_ptr<ITerm> FwScopeItem::getTermByAlias(const std::string &alias) const
{
    const int index = indexOfTermByAlias(alias);
    if (index < 0)
        return nullptr;
    return m_selectTerms[static_cast<short>(index)];
}

// ---- Parse domain ----------------------------------------------------------------------

FwClass *FwScopeItem::clazz() const
{
    // For class and end-class items the type itself is the class; for both association forms it is
    // the class at m_toClassPos. The result is null when the type is unset or of another sort.
    switch (m_scopeItemType) {
    case SIT_CLASS:
    case SIT_ENDCLASS:
        return dynamic_cast<FwClass *>(m_typeEx);
    case SIT_ASSOCOBJECT:
    case SIT_ASSOCEND:
        return dynamic_cast<FwClass *>(classAtEnd(m_typeEx, m_toClassPos));
    }
    return nullptr;
}

FwAssociation *FwScopeItem::association() const
{
    switch (m_scopeItemType) {
    case SIT_ENDCLASS:
        // An end-class item holds just the class, so the association comes from its parent, the
        // association-object item that changeAssocToExplicit puts above it.
        return m_parent ? m_parent->association() : nullptr;
    case SIT_ASSOCOBJECT:
    case SIT_ASSOCEND:
        return dynamic_cast<FwAssociation *>(m_typeEx);
    case SIT_CLASS:
        break;
    }
    return nullptr;
}

// ---- Structure -------------------------------------------------------------------------

void FwScopeItem::setOwnerScope(FwScope *scope)
{
    // Backups are walked along with the sub items, because they too carry the owner pointer and
    // would otherwise keep pointing at the former scope.
    std::vector<FwScopeItem *> stack{this};
    while (!stack.empty()) {
        FwScopeItem *item = stack.back();
        stack.pop_back();
        item->m_ownerScope = scope;
        for (const auto &sub : item->m_subScopeItems)
            stack.push_back(sub.get());
        for (const auto &backup : item->m_subBackups)
            stack.push_back(backup.get());
    }
}

std::shared_ptr<FwScopeItem> FwScopeItem::subBackup(int index) const
{
    if (index < 0 || index >= m_subBackups.count())
        return nullptr;
    return m_subBackups[static_cast<short>(index)];
}

void FwScopeItem::clearBackup()
{
    // Somebody else may still hold a backup, and it must not keep a raw pointer to this item, so
    // the link is cleared before the list lets go of it.
    for (const std::shared_ptr<FwScopeItem> &backup : m_subBackups) {
        if (backup->m_parent == this)
            backup->m_parent = nullptr;
    }
    m_subBackups.clear();
}

int FwScopeItem::position() const
{
    if (!m_parent)
        return -1;
    // Items do not store their index, so it is searched each time. A deleted stored item still
    // points to its parent but sits among the backups, so it gives -1 here, which remove answers
    // with null.
    const auto &siblings = m_parent->m_subScopeItems;
    for (short i = 0; i < siblings.count(); ++i) {
        if (siblings[i].get() == this)
            return i;
    }
    return -1;
}

// A null item is ignored without an event. Only the parent link is set here; the owner scope stays
// as it was, so callers create the item with the right scope. The event goes out last, when the
// item can already be found under its parent.
void FwScopeItem::insert(int position, const std::shared_ptr<FwScopeItem> &item)
{
    if (!item)
        return;
    // A position beyond the 16-bit index range is handed on as -1, which
    // the array refuses like any other bad position.
    const bool fits = position >= std::numeric_limits<short>::min() && position <= std::numeric_limits<short>::max();
    m_subScopeItems.insert(fits ? static_cast<short>(position) : short(-1), item);
    item->m_parent = this;
    FwMain::instance().notifyScopeItemInsertedEvent(this, static_cast<size_t>(position));
}

std::shared_ptr<FwScopeItem> FwScopeItem::remove(int index)
{
    if (index < 0 || index >= m_subScopeItems.count())
        return nullptr;
    // The local pointer keeps the item alive once the array drops it, since the array may have
    // been its last holder. The event names the index the item had.
    std::shared_ptr<FwScopeItem> item = m_subScopeItems[static_cast<short>(index)];
    m_subScopeItems.remove(static_cast<short>(index));
    item->m_parent = nullptr;
    FwMain::instance().notifyScopeItemRemovedEvent(this, static_cast<size_t>(index));
    return item;
}

void FwScopeItem::Delete()
{
    // Taking the item out of the list or the scope may drop the last other shared pointer to it,
    // so this hold must come first.
    std::shared_ptr<FwScopeItem> self = shared_from_this();
    // Read before setActionRec turns the action into 'D'. A new item has nothing stored to
    // remember, and an item already 'D' is not put among the backups a second time.
    const bool stored = m_action == ' ' || m_action == 'U';
    if (FwScopeItem *parent = m_parent) {
        parent->remove(position());
        // remove has cleared the parent link; it is set again so that a backup still knows its
        // former parent and scopePath still gives its full path.
        if (stored) {
            parent->m_subBackups.insert(parent->m_subBackups.count(), self);
            m_parent = parent;
        }
    } else if (m_ownerScope && m_ownerScope->rootScopeItem().get() == static_cast<IScopeItem *>(this)) {
        if (stored)
            m_ownerScope->setBackupScopeItem(self);
        m_ownerScope->setRootScopeItem(nullptr);
    }
    // The mark goes to the sub items and attributes too, but not to the backups below, which got
    // their 'D' when they were deleted themselves.
    setActionRec('D');
    FwMain::instance().notifyScopeItemResetIfRootEvent(this);
}

std::shared_ptr<FwScopeItem> FwScopeItem::getClassScopeItem() const
{
    switch (m_scopeItemType) {
    case SIT_CLASS:
    case SIT_ENDCLASS:
    case SIT_ASSOCEND:
        return std::const_pointer_cast<FwScopeItem>(shared_from_this());
    case SIT_ASSOCOBJECT:
        // An association-object item stands for the link, so its class is found in the first sub
        // item with a class type. Without one the result is null, which changeAssocToImplicit
        // treats as an error.
        for (const std::shared_ptr<FwScopeItem> &sub : m_subScopeItems) {
            if (sub->m_typeEx && sub->m_typeEx->fwType() == IST_CLASS)
                return sub;
        }
        break;
    }
    return nullptr;
}

void FwScopeItem::setTempEndClassScopeItem(const std::shared_ptr<FwScopeItem> &item)
{
    // The item hangs below this one by its parent link alone. It is not in the sub item list, so
    // position() gives -1 for it and walks along the lists pass it by.
    m_tempEndClassScopeItem = item;
    if (item) {
        item->m_parent = this;
        item->setOwnerScope(m_ownerScope);
    }
}

// Puts a new association-object item in this item's place and hangs this item below it as the end
// class: parent > end becomes parent > association > end. This item keeps its id and sub items,
// and the new one is returned. One Removed and two Inserted events go out.
std::shared_ptr<FwScopeItem> FwScopeItem::changeAssocToExplicit()
{
    std::shared_ptr<FwScopeItem> self = shared_from_this();
    FwScopeItem *parent = m_parent;
    if (m_scopeItemType != SIT_ASSOCEND || !parent)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwScopeItem::changeAssocToExplicit",
                         "Scope item " + std::to_string(m_id) + " is no association-end item with a parent");
    std::shared_ptr<FwScopeItem> parentHold = parent->shared_from_this();

    auto assocItem = std::make_shared<FwScopeItem>(0, SIT_ASSOCOBJECT, m_typeEx, m_toClassPos, m_ownerScope);
    // The index is taken while the item is still in the list; inserting at the same index after
    // the removal gives the new item the same place among its siblings.
    const int at = position();
    parent->remove(at);
    parent->insert(at, assocItem);
    assocItem->insert(0, self);

    // Attach and detach concern the link and move to the association item, while the other bits
    // stay here. A mask of new and attach ends as attach above and new below.
    assocItem->m_nodePerm = INodePerm(m_nodePerm & ASSOC_PERM_MASK);
    assocItem->m_iterate = m_iterate;
    m_nodePerm = INodePerm(m_nodePerm & ~ASSOC_PERM_MASK);
    setIterate(false);

    // The end class is derived from the association, so it must be read before m_typeEx is
    // overwritten.
    FwTypeEx *endClass = classAtEnd(m_typeEx, m_toClassPos);
    m_scopeItemType = SIT_ENDCLASS;
    m_typeEx = endClass;
    m_scopePathEntry = FwScopePathEntry(endClass ? endClass->id() : 0, IST_CLASS, 0, 0, m_toClassPos, SIT_ENDCLASS);

    FwScopeItemAttr *from = m_rootScopeItemAttr.get();
    FwScopeItemAttr *to = assocItem->m_rootScopeItemAttr.get();
    // Field permissions are paired by index, and the smaller count keeps the loop within both
    // lists. They are copied before changeAssocImplicitToEndClass, while this item's root
    // attribute is still in its association-end form.
    const int count = std::min(to->fieldPermCount(), from->fieldPermCount());
    for (int i = 0; i < count; ++i) {
        const FwFieldPerm *source = from->fieldPerm(static_cast<short>(i));
        FwFieldPerm *target = to->fieldPerm(static_cast<short>(i));
        target->setFieldPerm(source->fieldPerm());
        target->setReadHistory(source->readHistory());
    }
    from->changeAssocImplicitToEndClass();

    markUpdated();
    return assocItem;
}

// The reverse of changeAssocToExplicit: the end-class item takes over the association and this
// item's place below the parent, and this item is deleted. Callers must go on with the returned
// item, because this one is no longer among the parent's sub items.
std::shared_ptr<FwScopeItem> FwScopeItem::changeAssocToImplicit()
{
    std::shared_ptr<FwScopeItem> self = shared_from_this();
    FwScopeItem *parent = m_parent;
    std::shared_ptr<FwScopeItem> endItem =
        m_scopeItemType == SIT_ASSOCOBJECT ? getClassScopeItem() : std::shared_ptr<FwScopeItem>();
    if (!parent || !endItem)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwScopeItem::changeAssocToImplicit",
                         "Scope item " + std::to_string(m_id) +
                             " is no association-object item with a parent and an end-class item");
    std::shared_ptr<FwScopeItem> parentHold = parent->shared_from_this();

    endItem->m_typeEx = m_typeEx;
    endItem->m_scopeItemType = SIT_ASSOCEND;
    // The association id and the two class ids come from this item's own entry, which
    // fillScopePathEntry took from the association, so the classes need not be looked up again.
    endItem->m_scopePathEntry = FwScopePathEntry(m_scopePathEntry.elementId, IST_ASSOCIATION,
                                                 m_scopePathEntry.fromClassId, m_scopePathEntry.toClassId,
                                                 endItem->m_toClassPos, SIT_ASSOCEND);
    // The link's bits are added to those of the end item: new on the end item and attach on the
    // association item give new and attach.
    endItem->m_nodePerm = INodePerm(endItem->m_nodePerm | (m_nodePerm & ASSOC_PERM_MASK));
    endItem->setIterate(m_iterate);

    FwScopeItemAttr *to = endItem->m_rootScopeItemAttr.get();
    // Here the root attribute changes its form before the field permissions are copied, the
    // reverse of the order in changeAssocToExplicit, so the copy goes into the implicit form.
    to->changeAssocEndClassToImplicit();
    const FwScopeItemAttr *from = m_rootScopeItemAttr.get();
    const int count = std::min(to->fieldPermCount(), from->fieldPermCount());
    for (int i = 0; i < count; ++i) {
        const FwFieldPerm *source = from->fieldPerm(static_cast<short>(i));
        FwFieldPerm *target = to->fieldPerm(static_cast<short>(i));
        target->setFieldPerm(source->fieldPerm());
        target->setReadHistory(source->readHistory());
    }

    // The order counts. The end item must leave this item before Delete, or setActionRec would
    // mark it 'D' as well. Delete then frees this item's index: with a, association, c and index 1
    // the list becomes a, c and after the insert a, end, c.
    const int at = position();
    remove(endItem->position());
    Delete();
    parent->insert(at, endItem);

    // The type, kind and node permission bits were assigned directly, without the setters, so the
    // change is marked here.
    endItem->markUpdated();
    return endItem;
}

// ---- Searches --------------------------------------------------------------------------

FwScopeItem *FwScopeItem::findScopeItemByScopeItemId(int id) const
{
    std::vector<const FwScopeItem *> stack{this};
    while (!stack.empty()) {
        // The search covers this item and the sub items below it but not the backups, so the id of
        // a deleted item is not found.
        const FwScopeItem *item = stack.back();
        stack.pop_back();
        if (item->m_id == id)
            return const_cast<FwScopeItem *>(item);
        for (const auto &sub : item->m_subScopeItems)
            stack.push_back(sub.get());
    }
    return nullptr;
}

FwScopeItem *FwScopeItem::findScopeItemByScopePath(const std::vector<FwScopePathEntry> &path) const
{
    std::vector<const FwScopeItem *> stack{this};
    while (!stack.empty()) {
        const FwScopeItem *item = stack.back();
        stack.pop_back();
        // scopePath runs from the topmost item, so the searched path must start there too, even
        // when the search begins further down.
        if (item->scopePath() == path)
            return const_cast<FwScopeItem *>(item);
        for (const auto &sub : item->m_subScopeItems)
            stack.push_back(sub.get());
    }
    return nullptr;
}

FwScopeItem *FwScopeItem::findScopeItemByPathTerm(const FwPathTerm *pathTerm) const
{
    if (!pathTerm)
        return nullptr;
    const FwScopeItem *current = this;
    // Follows the association steps of the term and returns the item it arrives at. The first step
    // of another kind, such as a field, ends the walk, so b.c.name gives the item for c, and a
    // term with no association step gives this item.
    for (int i = 0; i < pathTerm->count(); ++i) {
        const FwPathTermItem *step = pathTerm->pathTermItem(i);
        if (step->fwType() != T_ASSOC_PATHTERM_ITEM)
            break;
        const auto *assoc = static_cast<const FwAssocPathTermItem *>(step);
        if (assoc->isParentAccess()) {
            const FwScopeItem *up = nullptr;
            // The two association forms need a different number of steps up. An implicit item is
            // link and end in one, so access to the association stays on it. From an end-class
            // item the association is one level up and the parent object two. From a class item
            // the walk cannot go up.
            switch (current->m_scopeItemType) {
            case SIT_CLASS:
                return nullptr;
            case SIT_ASSOCEND:
            case SIT_ASSOCOBJECT:
                up = assoc->isAssocAccess() ? current : current->m_parent;
                break;
            case SIT_ENDCLASS:
                up = current->m_parent;
                if (up && !assoc->isAssocAccess())
                    up = up->m_parent;
                break;
            }
            if (!up)
                return nullptr;
            current = up;
            continue;
        }
        const FwScopeItem *next = nullptr;
        for (const auto &sub : current->m_subScopeItems) {
            // Associations are compared by address, so the term and the scope must refer to the
            // same loaded schema.
            if (sub->m_typeEx == assoc->association() && sub->m_toClassPos == assoc->toClassPos()) {
                next = sub.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        // In the explicit form the step first reaches the association item. Unless the term asks
        // for the association itself, the walk goes on to the end class below it, so a path gives
        // the end's item in both forms.
        if (next->m_scopeItemType == SIT_ASSOCOBJECT && !assoc->isAssocAccess()) {
            const FwScopeItem *endClass = nullptr;
            for (const auto &sub : next->m_subScopeItems) {
                if (sub->m_typeEx && sub->m_typeEx->fwType() == IST_CLASS) {
                    endClass = sub.get();
                    break;
                }
            }
            if (!endClass)
                return nullptr;
            next = endClass;
        }
        current = next;
    }
    return const_cast<FwScopeItem *>(current);
}

FwScopeItemAttr *FwScopeItem::findScopeItemAttrByTypeExId(int typeExId) const
{
    FwScopeItemAttr *found = nullptr;
    // The walk cannot be stopped early, so the test on found keeps the first hit and ignores later
    // ones.
    forEachAttr(m_rootScopeItemAttr.get(), [&found, typeExId](FwScopeItemAttr *attr) {
        if (!found && attr->typeEx() && attr->typeEx()->id() == typeExId)
            found = attr;
    });
    return found;
}

std::vector<FwScopePathEntry> FwScopeItem::scopePath() const
{
    std::vector<FwScopePathEntry> path;
    // Collected from this item upwards and then reversed, so index 0 is the topmost item.
    for (const FwScopeItem *item = this; item; item = item->m_parent)
        path.push_back(item->m_scopePathEntry);
    return {path.rbegin(), path.rend()};
}

std::string FwScopeItem::nodePath() const
{
    // Names run from the top down, joined by dots. With class A and role b leading to class B, the
    // implicit form gives A.b and the explicit one A.b.B, because the end-class item adds its
    // class name.
    std::vector<const FwScopeItem *> chain;
    for (const FwScopeItem *item = this; item; item = item->m_parent)
        chain.push_back(item);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            path += '.';
        path += (*it)->derivedName();
    }
    return path;
}

std::shared_ptr<IScopeItemAttr> FwScopeItem::findScopeItemAttrByClassName(const std::string &className) const
{
    // The name is looked up below a class, so an item whose attributes start at an association is
    // refused with an exception, whereas an unknown name or a class without an attribute here
    // gives null.
    const FwTypeEx *rootType = m_rootScopeItemAttr->typeEx();
    if (rootType && rootType->fwType() == IST_ASSOCIATION)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwScopeItem::findScopeItemAttrByClassName",
                         "Scope item refers explicitly to an association where a class was expected.");
    const auto *rootClass = dynamic_cast<const FwClass *>(rootType);
    if (!rootClass)
        return nullptr;
    const FwClass *found = rootClass->findSubClassByQualifiedName(FwQToken::fromString(className));
    if (!found)
        return nullptr;
    FwScopeItemAttr *attr = m_rootScopeItemAttr->findScopeItemAttrByTypeEx(found);
    if (!attr)
        return nullptr;
    return attr->shared_from_this();
}

void FwScopeItem::setScopedClassObjects(const std::shared_ptr<IClassObjectV> &objects)
{
    if (!objects) {
        m_scopedClassObjects.reset();
        return;
    }
    std::shared_ptr<FwNode> node = objects->getNode$();
    const auto *collection = dynamic_cast<const FwClassObjectV *>(node.get());
    const FwClass *collectionClass = collection ? collection->clazz() : nullptr;
    // clazz() is compared instead of m_typeEx, so for an association item the class at its far end
    // counts. The exception comes before the assignment, so a refused collection leaves the former
    // one in place.
    const FwClass *ownClass = clazz();
    if (!collectionClass || !ownClass || ownClass->parentFrom(collectionClass) < 0)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwScopeItem::setScopedClassObjects",
                         "Class type of IClassObjectV is not compatible with the class of this scope item");
    m_scopedClassObjects = node;
}

// ---- Permission questions ----------------------------------------------------------------

bool FwScopeItem::hasNodePerm(INodePerm perm) const
{
    // One common bit is enough: asking for attach and detach together gives true when just one of
    // them is set.
    return (m_nodePerm & perm) != 0;
}

bool FwScopeItem::hasNodePerm(const FwTypeEx *typeEx, INodePerm perm) const
{
    if (!typeEx)
        return hasNodePerm(perm);
    // For an association the root attribute decides, for another type the attribute found for it.
    // It must exist, be active and pass whereValidAll before the item's own bits count.
    const FwScopeItemAttr *attr = typeEx->fwType() == IST_ASSOCIATION
                                      ? m_rootScopeItemAttr.get()
                                      : m_rootScopeItemAttr->findScopeItemAttrByTypeEx(typeEx);
    if (!attr || !attr->isActive() || !attr->whereValidAll())
        return false;
    return hasNodePerm(perm);
}

bool FwScopeItem::hasFieldPerm(IFieldPerm perm, const FwField *field, ISchemaType typeExType) const
{
    const int fieldId = field->id();
    // Fields with these ids bypass the attribute tree and the where check: reading is granted and
    // other permissions are refused.
    if (fieldId == -1 || fieldId == -7 || fieldId == -8)
        return perm == IFP_READ;

    const FwScopeItemAttr *attr = nullptr;
    if (typeExType == IST_CLASS) {
        const FwTypeEx *declaring = field->ownerType();
        const FwTypeEx *rootType = m_rootScopeItemAttr->typeEx();
        // When parentFrom relates the declaring class to the root type, the root attribute answers
        // for the field. Otherwise the declaring class needs an attribute of its own, and a
        // missing one means no permission.
        if (declaring && rootType && declaring->parentFrom(rootType) >= 0)
            attr = m_rootScopeItemAttr.get();
        else if (declaring)
            attr = m_rootScopeItemAttr->findScopeItemAttrByTypeEx(declaring);
    } else {
        attr = m_rootScopeItemAttr.get();
    }
    if (!attr || !attr->whereValidAll())
        return false;
    return attr->hasFieldPerm(field, typeExType, perm);
}

bool FwScopeItem::hasFieldPerm(IFieldPerm perm, const FwTerm *term) const
{
    const bool readOnly = perm == IFP_READ;
    // Each part of the term that the loop reaches must grant the permission; one refusal ends the
    // check. Operators, methods and terms of other kinds yield computed values, so they pass for
    // IFP_READ alone.
    std::vector<const FwTerm *> stack{term};
    while (!stack.empty()) {
        const FwTerm *current = stack.back();
        stack.pop_back();
        if (!current)
            continue;
        switch (current->fwType()) {
        case T_OPERATOR_TERM: {
            if (!readOnly)
                return false;
            const auto *op = static_cast<const FwOperatorTerm *>(current);
            stack.push_back(op->left());
            stack.push_back(op->right());
            break;
        }
        case T_PATH_TERM: {
            const auto *path = static_cast<const FwPathTerm *>(current);
            // The path is walked from this item to the one that holds the last step, and that item
            // is asked about the field. A path that leaves the scope finds no such item and is
            // refused.
            const FwScopeItem *target = findScopeItemByPathTerm(path);
            const FwPathTermItem *last = path->pathTermItem(path->count() - 1);
            if (!target || !last)
                return false;
            if (last->fwType() == T_FIELD_PATHTERM_ITEM) {
                const auto *fieldStep = static_cast<const FwFieldPathTermItem *>(last);
                if (!fieldStep->field() || !target->hasFieldPerm(perm, fieldStep->field(), fieldStep->typeExType()))
                    return false;
            } else if (last->fwType() == T_METHOD_PATHTERM_ITEM) {
                if (!readOnly)
                    return false;
                const auto *method = static_cast<const FwMethodPathTermItem *>(last);
                // A method can be read only when its arguments can, so each argument goes on the
                // stack as a term of its own.
                for (int i = 0; i < method->argumentCount(); ++i)
                    stack.push_back(method->argument(i));
            } else {
                return false;
            }
            break;
        }
        case T_CASE_TERM: {
            const auto *caseTerm = static_cast<const FwCaseTerm *>(current);
            // The same permission is asked of each possible result, so a case term with the
            // results x and y needs it for both.
            for (int i = 0; i < caseTerm->count(); ++i)
                stack.push_back(caseTerm->caseAt(i).result);
            stack.push_back(caseTerm->caseElse());
            break;
        }
        default:
            if (!readOnly)
                return false;
            break;
        }
    }
    return true;
}

bool FwScopeItem::isReadFieldHistory(const FwField *field) const
{
    bool found = false;
    // One attribute that reports the field is enough, at whatever depth of the tree it sits.
    forEachAttr(m_rootScopeItemAttr.get(), [&found, field](FwScopeItemAttr *attr) {
        if (!found && attr->isReadFieldHistory(field))
            found = true;
    });
    return found;
}

bool FwScopeItem::contains(const std::shared_ptr<IObject> &object) const
{
    std::shared_ptr<FwNode> node = object ? object->getNode$() : nullptr;
    if (!node || (node->nodeType() != FW_NODE_CLASSOBJECT && node->nodeType() != FW_NODE_ASSOCOBJECT))
        return false;
    auto fwObject = std::static_pointer_cast<FwObject>(node);
    // A null object counts as contained before its type or a condition is looked at. The cast
    // above relies on the node type check, which lets through class and association objects only.
    if (fwObject->isNull())
        return true;
    const FwScopeItemAttr *attr = m_rootScopeItemAttr->findScopeItemAttrByTypeEx(node->typeEx());
    if (!attr || !attr->whereValidAll())
        return false;
    // Without a condition each object of a type found in the attribute tree is in scope; otherwise
    // the object's own values decide.
    const FwLogExpr *condition = attr->logExprAll();
    if (!condition)
        return true;
    return condition->evaluate(fwObject);
}

// ---- Relinking, copies and synchronisation -----------------------------------------------

bool FwScopeItem::relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    if (!root)
        return false;
    // Each item is pointed at the new schema by type id. The loop stops at the first failure, and
    // items handled before keep their new references, so a tree that returned false may be partly
    // relinked.
    std::vector<FwScopeItem *> work{this};
    if (m_tempEndClassScopeItem)
        work.push_back(m_tempEndClassScopeItem.get());
    while (!work.empty()) {
        FwScopeItem *item = work.back();
        work.pop_back();
        if (!item->m_typeEx)
            return false;
        // The type id is read from the old type object, so the former schema must still be loaded
        // during this call.
        auto *type = dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(item->m_typeEx->typeId()));
        if (!type)
            return false;
        item->m_typeEx = type;
        if (!item->m_rootScopeItemAttr->relinkSchemaReferences(serviceCtx))
            return false;

        // The stored strings are cleared first so that even an unchanged
        // text is parsed again against the new schema.
        const char action = item->m_action;
        const std::string selectStr = item->m_selectStr;
        const std::string orderByStr = item->m_orderByStr;
        item->m_selectStr.clear();
        item->setSelectStr(selectStr);
        item->m_orderByStr.clear();
        item->m_orderByTerms.clear();
        item->setOrderByStr(orderByStr);
        // Relinking is no edit, so the action from before the setter calls is put back.
        item->m_action = action;

        if (item->m_scopedClassObjects && !item->m_scopedClassObjects->relinkSchemaReferences(serviceCtx))
            return false;
        for (const auto &sub : item->m_subScopeItems)
            work.push_back(sub.get());
        for (const auto &backup : item->m_subBackups)
            work.push_back(backup.get());
    }
    return true;
}

void FwScopeItem::renewIds()
{
    // clone keeps the ids of its source, so a copy that is to be stored beside it needs this call.
    // With 'N' on each item, synchronizeWithDB will look up a stored id for it.
    forEachItem(this, [](FwScopeItem *item) {
        item->m_id = newId();
        item->m_action = 'N';
        item->m_rootScopeItemAttr->renewIds();
    });
}

std::shared_ptr<FwScopeItem> FwScopeItem::clone(FwScope *scope) const
{
    // Breadth first over one queue of (source, target parent, backup flag):
    // a backup copy joins its parent copy's backups without an event, every
    // other copy is inserted into its parent copy.
    struct Step {
        const FwScopeItem *source;
        FwScopeItem *targetParent;
        bool backup;
    };
    std::shared_ptr<FwScopeItem> result;
    // Siblings leave the queue in the order they were pushed and are appended one by one, so the
    // copy keeps their order.
    std::deque<Step> queue{{this, nullptr, false}};
    while (!queue.empty()) {
        const Step step = queue.front();
        queue.pop_front();
        const FwScopeItem *source = step.source;

        auto copy = std::make_shared<FwScopeItem>(source->m_id, source->m_scopeItemType, source->m_typeEx,
                                                  source->m_toClassPos, scope);
        if (!step.targetParent) {
            result = copy;
        } else if (step.backup) {
            copy->m_parent = step.targetParent;
            step.targetParent->m_subBackups.insert(step.targetParent->m_subBackups.count(), copy);
        } else {
            step.targetParent->insert(step.targetParent->m_subScopeItems.count(), copy);
        }

        // Assigned directly, since setStandardTerm checks the index against the select terms, and
        // the copy gets its select string only further down.
        copy->m_standardTerm = source->m_standardTerm;
        copy->m_nodePerm = source->m_nodePerm;
        copy->m_readLimit = source->m_readLimit;
        copy->m_iterate = source->m_iterate;
        copy->m_restrictedToUserOwner = source->m_restrictedToUserOwner;
        copy->m_restrictedToGroupOwner = source->m_restrictedToGroupOwner;
        try {
            copy->setSelectStr(source->m_selectStr);
            copy->setOrderByStr(source->m_orderByStr);
        } catch (const IException &) {
            // A copy keeps what parsed; the strings stay stored as invalid.
        }
        copy->m_rootScopeItemAttr->copyFrom(*source->m_rootScopeItemAttr);
        // Copied after the setters above, which may have changed the action of the copy.
        copy->m_action = source->m_action;

        for (const std::shared_ptr<FwScopeItem> &backup : source->m_subBackups)
            queue.push_back({backup.get(), copy.get(), true});
        for (const std::shared_ptr<FwScopeItem> &sub : source->m_subScopeItems)
            queue.push_back({sub.get(), copy.get(), false});
    }
    return result;
}

void FwScopeItem::synchronizeWithDB(const FwScopeIdMap &map)
{
    forEachItem(this, [&map](FwScopeItem *item) {
        // Tested before the action is reset below, since only a new item has an id to replace.
        // With -5 mapped to 812, a new item -5 becomes 812, while a changed stored item keeps its
        // id.
        if (item->m_action == 'N') {
            auto it = map.scopeItemIds.find(item->m_id);
            if (it != map.scopeItemIds.end())
                item->m_id = it->second;
            else
                CM_LOG(ILOG_WARNING, "FwScopeItem::synchronizeWithDB: no stored id for the new scope item "
                                         << item->m_id << "; it keeps its temporary id");
        }
        item->m_action = ' ';
        // The backups must go together with the action, because updated() counts a backup as a
        // change.
        item->clearBackup();
        item->m_rootScopeItemAttr->synchronizeWithDB(map);
    });
}

bool FwScopeItem::updated() const
{
    bool changed = false;
    forEachItem(this, [&changed](const FwScopeItem *item) {
        // A deleted stored sub item is no longer in the list the walk follows, so the backup count
        // is what reveals the deletion.
        if (item->m_action != ' ' || item->m_subBackups.count() > 0 || item->m_rootScopeItemAttr->updated())
            changed = true;
    });
    return changed;
}

void FwScopeItem::setActionRec(char action)
{
    forEachItem(this, [action](FwScopeItem *item) {
        item->m_action = action;
        item->m_rootScopeItemAttr->setActionRec(action);
    });
}

// ---- Records ---------------------------------------------------------------------------

void FwScopeItem::serializeHead(const std::shared_ptr<IIStream> &stream, IServerTask *task) const
{
    // deserializeHead reads these values by position, so order and types must change in both
    // places together. A 1 or 0 ahead of an optional part tells the reader whether it follows.
    IVariant(m_id).serialize(stream);
    IVariant(static_cast<int>(m_scopeItemType)).serialize(stream);
    IVariant(m_typeEx ? 1 : 0).serialize(stream);
    if (m_typeEx)
        IVariant(static_cast<int64_t>(m_typeEx->typeId())).serialize(stream);
    IVariant(m_toClassPos).serialize(stream);
    IVariant(m_selectStr).serialize(stream);
    IVariant(m_orderByStr).serialize(stream);
    IVariant(m_readLimit).serialize(stream);
    IVariant(m_iterate).serialize(stream);
    IVariant(m_standardTerm).serialize(stream);
    IVariant(static_cast<int>(m_nodePerm)).serialize(stream);
    IVariant(m_isActive).serialize(stream);
    IVariant(m_restrictedToUserOwner).serialize(stream);
    IVariant(m_restrictedToGroupOwner).serialize(stream);
    IVariant(m_action).serialize(stream);
    IVariant(m_scopedClassObjects ? 1 : 0).serialize(stream);
    if (m_scopedClassObjects)
        m_scopedClassObjects->serialize(task, nullptr);
    m_rootScopeItemAttr->serialize(task);
}

void FwScopeItem::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    // Depth first, pre-order, with an explicit stack: each frame is an item
    // whose sub items (then backups) are being written.
    struct Frame {
        const FwScopeItem *item;
        bool backups;
        short next;
    };
    // The layout is an item's head, its sub item count, the full record of each sub item, its
    // backup count and the full record of each backup. An item with one plain sub item and no
    // backups gives head, 1, head, 0, 0, 0.
    serializeHead(stream, task);
    IVariant(static_cast<int>(m_subScopeItems.count())).serialize(stream);
    std::vector<Frame> stack{{this, false, 0}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const auto &list = frame.backups ? frame.item->m_subBackups : frame.item->m_subScopeItems;
        if (frame.next < list.count()) {
            // next is advanced before the push_back below, which may move the frames and leave the
            // reference dangling.
            const FwScopeItem *child = list[frame.next++].get();
            child->serializeHead(stream, task);
            IVariant(static_cast<int>(child->m_subScopeItems.count())).serialize(stream);
            stack.push_back({child, false, 0});
        } else if (!frame.backups) {
            // After the last sub item the same frame starts over on the backups, and it is popped
            // once both lists are written.
            frame.backups = true;
            frame.next = 0;
            IVariant(static_cast<int>(frame.item->m_subBackups.count())).serialize(stream);
        } else {
            stack.pop_back();
        }
    }
}

std::shared_ptr<FwScopeItem> FwScopeItem::deserializeHead(const std::shared_ptr<IIStream> &stream,
                                                          IServerTask *task, FwScope *scope,
                                                          FwScopeItem *parent, bool backup)
{
    static const char *const FUNCTION = "FwScopeItem::deserialize";
    const int id = IVariant::deserialize(stream).toInt();
    const auto kind = static_cast<T_SCOPEITEM_TYPE>(IVariant::deserialize(stream).toInt());
    const bool typePresent = IVariant::deserialize(stream).toInt() != 0;
    if (!typePresent)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, FUNCTION,
                         "Scope item record " + std::to_string(id) + " carries no type");
    const int64_t typeId = IVariant::deserialize(stream).toInt64();
    IServiceCtx *serviceCtx = task->p()->serviceCtx();
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : task->p()->rootPackage();
    auto *type = root ? dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(typeId)) : nullptr;
    if (!type)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, FUNCTION,
                         "Type of scope item " + std::to_string(id) + " not found: type id " +
                             std::to_string(typeId));
    const short toClassPos = IVariant::deserialize(stream).toShort();
    const std::string selectStr = IVariant::deserialize(stream).toString();
    const std::string orderByStr = IVariant::deserialize(stream).toString();
    const int readLimit = IVariant::deserialize(stream).toInt();
    const bool iterate = IVariant::deserialize(stream).toBool();
    const int standardTerm = IVariant::deserialize(stream).toInt();
    const auto nodePerm = static_cast<INodePerm>(IVariant::deserialize(stream).toInt());
    const bool isActive = IVariant::deserialize(stream).toBool();
    const bool userOwner = IVariant::deserialize(stream).toBool();
    const bool groupOwner = IVariant::deserialize(stream).toBool();
    const char action = IVariant::deserialize(stream).toChar();

    auto item = std::make_shared<FwScopeItem>(id, kind, type, toClassPos, scope);
    if (parent) {
        auto &list = backup ? parent->m_subBackups : parent->m_subScopeItems;
        // Linked by hand instead of through insert, so that reading a record sends no Inserted
        // events. The parent's list now holds the item, which is why the frames in deserialize can
        // use plain pointers.
        list.insert(list.count(), item);
        item->m_parent = parent;
    }
    // The select string comes before the standard term, whose setter checks the index against the
    // select terms.
    item->setSelectStr(selectStr);
    item->setOrderByStr(orderByStr);
    item->setReadLimit(readLimit);
    item->setIterate(iterate);
    item->setStandardTerm(standardTerm);
    item->setNodePerm(nodePerm);
    item->setIsActive(isActive);
    item->setRestrictedToUserOwner(userOwner);
    item->setRestrictedToGroupOwner(groupOwner);
    // The setters above change the action by their own rules, so the one read from the record is
    // set after them.
    item->m_action = action;

    if (IVariant::deserialize(stream).toInt() != 0)
        item->m_scopedClassObjects = FwNode::deserialize(task, nullptr);
    // The constructor has already made the root attribute, so the record fills that one.
    item->m_rootScopeItemAttr->deserialize(task);
    return item;
}

std::shared_ptr<FwScopeItem> FwScopeItem::deserialize(IServerTask *task, FwScope *scope)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    // Pre-order with an explicit stack: each frame is an item with the
    // number of sub items (then backups) still to read.
    struct Frame {
        FwScopeItem *item;
        bool backups;
        int left;
    };
    std::shared_ptr<FwScopeItem> root = deserializeHead(stream, task, scope, nullptr, false);
    std::vector<Frame> stack{{root.get(), false, IVariant::deserialize(stream).toInt()}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.left > 0) {
            // Counted down before the push_back below, which may move the frames. A count of 0 or
            // less reads no item and goes straight on to the backups.
            --frame.left;
            std::shared_ptr<FwScopeItem> child =
                deserializeHead(stream, task, scope, frame.item, frame.backups);
            const int subCount = IVariant::deserialize(stream).toInt();
            stack.push_back({child.get(), false, subCount});
        } else if (!frame.backups) {
            frame.backups = true;
            // The backup count follows the last sub item's record; from here on this frame makes
            // deserializeHead add to the backup list.
            frame.left = IVariant::deserialize(stream).toInt();
        } else {
            stack.pop_back();
        }
    }
    return root;
}
