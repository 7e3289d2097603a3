/*
 * Implements the nodes of a scope tree, each tying a class or an association end to permissions,
 * read settings and a tree of attributes. A parent holds its sub items and backups by shared
 * pointers, while the link back is a plain pointer that insert, remove, clearBackup and the
 * destructor keep up to date. Setters such as setReadLimit record a change through markUpdated,
 * updated looks for changes over the whole tree, and synchronizeWithDB swaps temporary ids for
 * stored ones and clears the actions. Walks over the items use an explicit stack or queue instead
 * of recursion.
 */
#include "fwscopeitem.h"

#include "fwassociation.h"
#include "fwclass.h"
#include "fwfield.h"
#include "fwmain.h"
#include "fwscopeidmap.h"
#include "fwscopeitemattr.h"
#include "iservicectx.h"

#include "iexception.h"

#include <deque>
#include <limits>

IScopeItem::~IScopeItem() = default;

std::atomic<int> FwScopeItem::seq_temp{0};

int FwScopeItem::newId()
{
    return --seq_temp;
}

namespace {

// The class at `end` of `type` when it is an association; null otherwise or
// for an end other than 0 and 1.
FwTypeEx *classAtEnd(const FwTypeEx *type, short end)
{
    // The cast also covers a null type: dynamic_cast of a null pointer gives null, so the function
    // then returns null.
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
        Item *item = stack.back();
        stack.pop_back();
        // The visit comes before the sub items are read, so a parent is handled before its
        // children. For A with subs B and C the order is A, C with all below it, then B.
        visit(item);
        for (const auto &sub : item->subScopeItems())
            stack.push_back(sub.get());
    }
}

} // namespace

FwScopeItem::FwScopeItem(int id, T_SCOPEITEM_TYPE scopeItemType, FwTypeEx *typeEx, short toClassPos,
                         FwScope *ownerScope)
    : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_id(id != 0 ? id : newId()), m_scopeItemType(scopeItemType),
      m_typeEx(typeEx), m_toClassPos(toClassPos), m_ownerScope(ownerScope)
{
    // Reads the type, the end and the item type, so it can run only once the initializer list has
    // set them.
    fillScopePathEntry();
    // An association-end item describes the class at that end, so its attributes start from that
    // class; the other item types start from the type itself.
    FwTypeEx *attrType = scopeItemType == SIT_ASSOCEND ? classAtEnd(typeEx, toClassPos) : typeEx;
    m_rootScopeItemAttr = std::make_shared<FwScopeItemAttr>(FwScopeItemAttr::newId(), attrType, nullptr, this);
    m_selectStr = "ID";
}

FwScopeItem::~FwScopeItem()
{
    // Sub items are shared and may outlive this item, so their plain parent pointer must not keep
    // pointing here. The comparison spares an item that has meanwhile been given another parent,
    // because insert overwrites m_parent without asking the former one.
    for (const std::shared_ptr<FwScopeItem> &sub : m_subScopeItems) {
        if (sub->m_parent == this)
            sub->m_parent = nullptr;
    }
    for (const std::shared_ptr<FwScopeItem> &backup : m_subBackups) {
        if (backup->m_parent == this)
            backup->m_parent = nullptr;
    }
    if (m_tempEndClassScopeItem && m_tempEndClassScopeItem->m_parent == this)
        m_tempEndClassScopeItem->m_parent = nullptr;
    // The attribute tree may outlive the item through a shared pointer
    // handed out by rootScopeItemAttr.
    std::vector<FwScopeItemAttr *> attrs{m_rootScopeItemAttr.get()};
    while (!attrs.empty()) {
        FwScopeItemAttr *attr = attrs.back();
        attrs.pop_back();
        attr->setOwnerScopeItem(nullptr);
        for (const auto &sub : attr->subScopeItemAttrs())
            attrs.push_back(sub.get());
    }
}

void FwScopeItem::fillScopePathEntry()
{
    if (!m_typeEx) {
        m_scopePathEntry = FwScopePathEntry(0, IST_TYPEEX, 0, 0, m_toClassPos, m_scopeItemType);
        return;
    }
    const auto *association = dynamic_cast<const FwAssociation *>(m_typeEx);
    if (association && (m_toClassPos == 0 || m_toClassPos == 1)) {
        // The source is the opposite end: for m_toClassPos 1 it is end 1 - 1 = 0, and for 0 it is
        // end 1. A missing end is entered as id 0.
        const ITypeEx *from = association->typeEx(static_cast<short>(1 - m_toClassPos));
        const IClass *to = association->clazz(m_toClassPos);
        m_scopePathEntry = FwScopePathEntry(association->id(), IST_ASSOCIATION, from ? from->id() : 0,
                                            to ? to->id() : 0, m_toClassPos, m_scopeItemType);
        return;
    }
    m_scopePathEntry = FwScopePathEntry(m_typeEx->id(), m_typeEx->fwType(), 0, 0, m_toClassPos, m_scopeItemType);
}

void FwScopeItem::markUpdated()
{
    // Only an unchanged item becomes 'U'. A new item keeps 'N', which synchronizeWithDB needs to
    // see before it exchanges the id.
    if (m_action == ' ')
        m_action = 'U';
}

std::shared_ptr<IScopeItemAttr> FwScopeItem::rootScopeItemAttr() const
{
    return m_rootScopeItemAttr;
}

// A class item is named after its class, an association item after the role at its target end.
// Without a type or a valid end the name is empty.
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
    // A bad index throws here, whereas subBackup and remove answer one with null.
    if (index < 0 || index >= m_subScopeItems.count())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwscopeitem", __LINE__, "FwScopeItem::subScopeItem", "");
    return m_subScopeItems[static_cast<short>(index)];
}

void FwScopeItem::setReadLimit(int readLimit)
{
    // Setting the value already held must not mark the item, or an unchanged tree would report
    // itself as updated. The setters below follow the same pattern.
    if (readLimit == m_readLimit)
        return;
    m_readLimit = readLimit;
    markUpdated();
}

void FwScopeItem::setIterate(bool iterate)
{
    if (iterate == m_iterate)
        return;
    m_iterate = iterate;
    markUpdated();
}

void FwScopeItem::setNodePerm(INodePerm nodePerm)
{
    if (nodePerm == m_nodePerm)
        return;
    m_nodePerm = nodePerm;
    markUpdated();
}

void FwScopeItem::setIsActive(bool isActive)
{
    if (isActive == m_isActive)
        return;
    m_isActive = isActive;
    markUpdated();
}

void FwScopeItem::setRestrictedToUserOwner(bool restricted)
{
    if (restricted == m_restrictedToUserOwner)
        return;
    m_restrictedToUserOwner = restricted;
    markUpdated();
}

void FwScopeItem::setRestrictedToGroupOwner(bool restricted)
{
    if (restricted == m_restrictedToGroupOwner)
        return;
    m_restrictedToGroupOwner = restricted;
    markUpdated();
}

void FwScopeItem::setAppliedPermissionsMode(IAppliedPermissionsMode mode, bool recursive)
{
    // The mode is not treated as a change to save: neither branch touches the action. The
    // recursive form reaches sub items but not backups.
    if (!recursive) {
        m_appliedPermissionsMode = mode;
        return;
    }
    forEachItem(this, [mode](FwScopeItem *item) { item->m_appliedPermissionsMode = mode; });
}

FwClass *FwScopeItem::clazz() const
{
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
        // An end-class item carries the class as its type, so the association has to come from the
        // item above it; without a parent there is none.
        return m_parent ? m_parent->association() : nullptr;
    case SIT_ASSOCOBJECT:
    case SIT_ASSOCEND:
        return dynamic_cast<FwAssociation *>(m_typeEx);
    case SIT_CLASS:
        break;
    }
    return nullptr;
}

void FwScopeItem::setOwnerScope(FwScope *scope)
{
    // Has its own walk because forEachItem follows sub items only, and backups must get the new
    // owner too.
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
    // The links are cut before the array lets go of the items, since a backup still held elsewhere
    // would otherwise keep a pointer to this item.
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
    // Searches by identity, so the cost grows with the number of siblings. A backup or a temporary
    // end-class item has a parent but is not in this list, and gets -1 like a root.
    const auto &siblings = m_parent->m_subScopeItems;
    for (short i = 0; i < siblings.count(); ++i) {
        if (siblings[i].get() == this)
            return i;
    }
    return -1;
}

void FwScopeItem::insert(int position, const std::shared_ptr<FwScopeItem> &item)
{
    if (!item)
        return;
    // A position beyond the 16-bit index range is handed on as -1, which
    // the array refuses like any other bad position.
    const bool fits = position >= std::numeric_limits<short>::min() && position <= std::numeric_limits<short>::max();
    m_subScopeItems.insert(fits ? static_cast<short>(position) : short(-1), item);
    // The link is set before the event goes out, so a listener finds the item already in its
    // place. The owner scope is not changed here; clone passes it to the constructor instead.
    item->m_parent = this;
    FwMain::instance().notifyScopeItemInsertedEvent(this, static_cast<size_t>(position));
}

std::shared_ptr<FwScopeItem> FwScopeItem::remove(int index)
{
    if (index < 0 || index >= m_subScopeItems.count())
        return nullptr;
    // This local pointer keeps the item alive once the array has dropped it, so that it can be
    // unlinked and returned to the caller.
    std::shared_ptr<FwScopeItem> item = m_subScopeItems[static_cast<short>(index)];
    m_subScopeItems.remove(static_cast<short>(index));
    item->m_parent = nullptr;
    FwMain::instance().notifyScopeItemRemovedEvent(this, static_cast<size_t>(index));
    return item;
}

std::shared_ptr<FwScopeItem> FwScopeItem::getClassScopeItem() const
{
    switch (m_scopeItemType) {
    case SIT_CLASS:
    case SIT_ENDCLASS:
    case SIT_ASSOCEND:
        // shared_from_this requires that the item is already held by a shared pointer, so this
        // must not be called on one that is not.
        return std::const_pointer_cast<FwScopeItem>(shared_from_this());
    case SIT_ASSOCOBJECT:
        // Only direct sub items are examined, and the first one with a class type wins.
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
    // The item gets a parent but does not join m_subScopeItems, so searches by id and the
    // forEachItem walks do not meet it.
    m_tempEndClassScopeItem = item;
    if (item) {
        item->m_parent = this;
        item->setOwnerScope(m_ownerScope);
    }
}

FwScopeItem *FwScopeItem::findScopeItemByScopeItemId(int id) const
{
    // Covers this item and its sub items at every depth, not the backups. If an id occurs twice,
    // the match met first is returned, and later siblings are searched before earlier ones.
    std::vector<const FwScopeItem *> stack{this};
    while (!stack.empty()) {
        const FwScopeItem *item = stack.back();
        stack.pop_back();
        if (item->m_id == id)
            return const_cast<FwScopeItem *>(item);
        for (const auto &sub : item->m_subScopeItems)
            stack.push_back(sub.get());
    }
    return nullptr;
}

bool FwScopeItem::hasNodePerm(INodePerm perm) const
{
    // One shared bit is enough: a stored mask of 1 answers true for a request of 3, since 1 & 3 is
    // 1. A request of 0 is always refused.
    return (m_nodePerm & perm) != 0;
}

bool FwScopeItem::hasNodePerm(const FwTypeEx *typeEx, INodePerm perm) const
{
    if (!typeEx)
        return hasNodePerm(perm);
    // For an association the root attribute decides; any other type has to be found in the
    // attribute tree. A type that is not found, is inactive or has an invalid condition is refused
    // before the item's own mask is asked.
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
    // These three field ids bypass the attributes altogether: reading is granted and every other
    // permission refused.
    if (fieldId == -1 || fieldId == -7 || fieldId == -8)
        return perm == IFP_READ;

    const FwScopeItemAttr *attr = nullptr;
    if (typeExType == IST_CLASS) {
        const FwTypeEx *declaring = field->ownerType();
        const FwTypeEx *rootType = m_rootScopeItemAttr->typeEx();
        // A class field is first matched against the root attribute's type through parentFrom;
        // only if that gives a negative result is the attribute tree searched for the declaring
        // type. A field without an owner type finds no attribute and is refused.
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

bool FwScopeItem::relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    if (!root)
        return false;
    // Backups are relinked along with the sub items, but a temporary end-class item is added only
    // for the item the call starts on.
    std::vector<FwScopeItem *> work{this};
    if (m_tempEndClassScopeItem)
        work.push_back(m_tempEndClassScopeItem.get());
    while (!work.empty()) {
        FwScopeItem *item = work.back();
        work.pop_back();
        if (!item->m_typeEx)
            return false;
        // The new type is looked up by the type id of the old one, so the old schema objects must
        // still be alive during this call. A false result part way leaves the items handled so far
        // on the new types, so the caller must not use the tree as if it were wholly relinked.
        auto *type = dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(item->m_typeEx->typeId()));
        if (!type)
            return false;
        item->m_typeEx = type;
        if (!item->m_rootScopeItemAttr->relinkSchemaReferences(serviceCtx))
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
    forEachItem(this, [](FwScopeItem *item) {
        // The new id and 'N' belong together: a later synchronizeWithDB looks up an id only for
        // items with that action.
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
        // A plain pointer is enough, because each copy is held by its parent copy, and the top one
        // by result, before its children are taken from the queue.
        FwScopeItem *targetParent;
        bool backup;
    };
    std::shared_ptr<FwScopeItem> result;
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
            // Appending at the end, together with the first-in first-out queue, keeps the sub
            // items in the order of the source. The insert event goes out before the settings
            // below are copied.
            step.targetParent->insert(step.targetParent->m_subScopeItems.count(), copy);
        }

        // The members are assigned directly, because the setters would call markUpdated; the
        // action is then taken from the source, so copying does not count as a change.
        copy->m_standardTerm = source->m_standardTerm;
        copy->m_nodePerm = source->m_nodePerm;
        copy->m_readLimit = source->m_readLimit;
        copy->m_iterate = source->m_iterate;
        copy->m_restrictedToUserOwner = source->m_restrictedToUserOwner;
        copy->m_restrictedToGroupOwner = source->m_restrictedToGroupOwner;
        // The strings are taken as stored together with their validity; the
        // items hold no parsed terms that would have to be rebuilt.
        copy->m_selectStr = source->m_selectStr;
        copy->m_selectValid = source->m_selectValid;
        copy->m_orderByStr = source->m_orderByStr;
        copy->m_orderByValid = source->m_orderByValid;
        copy->m_rootScopeItemAttr->copyFrom(*source->m_rootScopeItemAttr);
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
        // Must be tested before the action is reset below. With a map entry from -5 to 120, a new
        // item -5 becomes 120; an id the map lacks stays as it is.
        if (item->m_action == 'N') {
            auto it = map.scopeItemIds.find(item->m_id);
            if (it != map.scopeItemIds.end())
                item->m_id = it->second;
        }
        item->m_action = ' ';
        // The save is done, so the deleted items kept for it are no longer needed; left in place,
        // they would make updated return true.
        item->clearBackup();
        item->m_rootScopeItemAttr->synchronizeWithDB(map);
    });
}

bool FwScopeItem::updated() const
{
    bool changed = false;
    forEachItem(this, [&changed](const FwScopeItem *item) {
        // A backup counts as a change even if the item itself is unchanged, as it stands for a
        // deletion not yet saved. The walk does not stop at the first hit.
        if (item->m_action != ' ' || item->m_subBackups.count() > 0 || item->m_rootScopeItemAttr->updated())
            changed = true;
    });
    return changed;
}

void FwScopeItem::setActionRec(char action)
{
    forEachItem(this, [action](FwScopeItem *item) {
        // Overwrites whatever action is there, unlike markUpdated, which only replaces ' '.
        // Backups keep their own action.
        item->m_action = action;
        item->m_rootScopeItemAttr->setActionRec(action);
    });
}
