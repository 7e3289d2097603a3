#include "tessary/graph/fwclassobject.h"

#include "tessary/core/fwsmallvector.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace {

const char *const kSource = "src/tessary/fwclassobject";

FwClass *findClass(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId, const char *function,
                   int line)
{
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    auto *clazz = root ? dynamic_cast<FwClass *>(root->findClassByTypeId(typeId)) : nullptr;
    if (!clazz)
        throw IException(IEX_INTERNAL, kSource, line, function,
                         "Class with type id " + LongToStringF(typeId, false) + " was not found",
                         {IVariant(static_cast<long long>(typeId))});
    return clazz;
}

// The root scope item of `scope` as the framework class; empty for an empty
// scope or a scope without root item.
std::shared_ptr<FwScopeItem> rootItemOf(const std::shared_ptr<IScope> &scope)
{
    if (!scope)
        return {};
    return std::dynamic_pointer_cast<FwScopeItem>(scope->rootScopeItem());
}

} // namespace

FwClassObject::FwClassObject(IServiceCtx *serviceCtx, FwClass *clazz)
    : FwObject(serviceCtx, FW_NODE_CLASSOBJECT, clazz)
{
}

FwClassObject::~FwClassObject() = default;

std::shared_ptr<FwAssocObject> FwClassObject::parentAssoc() const
{
    // The pointer is set only while the association object lives under a
    // shared pointer and cleared by its destructor; while a derived part of
    // that destructor runs its share count is already zero, and the answer
    // is then none, as for an association object that is gone.
    if (!m_parentAssoc)
        return nullptr;
    return std::static_pointer_cast<FwAssocObject>(m_parentAssoc->weak_from_this().lock());
}

bool FwClassObject::hasParentAssoc() const
{
    return m_parentAssoc != nullptr;
}

std::shared_ptr<FwClassObject> FwClassObject::Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                     FwClass *clazz)
{
    auto object = std::make_shared<FwClassObject>(serviceCtx.get(), clazz);
    object->setObjCore(FwObjCore::makeShared(FwObjCore::newId(), clazz));
    return object;
}

std::shared_ptr<FwClassObject> FwClassObject::Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                     int64_t typeId)
{
    return Create(serviceCtx, findClass(serviceCtx, typeId, "FwClassObject::Create", __LINE__));
}

std::shared_ptr<FwClassObject> FwClassObject::CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                        FwClass *clazz)
{
    return std::make_shared<FwClassObject>(serviceCtx.get(), clazz);
}

std::shared_ptr<FwClassObject> FwClassObject::CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                        int64_t typeId)
{
    return CreateRef(serviceCtx, findClass(serviceCtx, typeId, "FwClassObject::CreateRef", __LINE__));
}

FwClass *FwClassObject::clazz() const
{
    return static_cast<FwClass *>(typeEx());
}

FwClass *FwClassObject::instanceClass() const
{
    if (auto core = activeObjCore())
        if (auto *clazz = dynamic_cast<FwClass *>(core->typeEx()))
            return clazz;
    return clazz();
}

bool FwClassObject::instanceOf(int64_t typeId) const
{
    const std::shared_ptr<FwObjCore> core = activeObjCore();
    if (!core || !serviceCtxPtr() || !serviceCtxPtr()->rootPackage())
        return false;
    // Follows the single generalization upwards, comparing each class's type
    // id: the classes of an object's chain are its schema's, so this is the
    // class the root package would find by that id, without searching the
    // packages for it (views sort and editors walk trees by this). A schema
    // cannot loop, but the bound keeps the walk finite whatever it holds.
    constexpr int kDeepest = 1024;
    int depth = 0;
    for (const FwTypeEx *type = core->typeEx(); type && depth < kDeepest; type = type->parentTypeEx(), ++depth) {
        if (type->typeId() == typeId && type->fwType() == IST_CLASS)
            return true;
    }
    return false;
}

bool FwClassObject::isObjCoreReferencedOnParent(const std::shared_ptr<FwObjCore> &core) const
{
    const std::shared_ptr<FwAssocObject> parent = parentAssoc();
    if (!parent)
        return false;
    return isObjCoreAtOrAbove(parent->parentObjCore().get(), core.get());
}

bool FwClassObject::isObjCoreAtOrAbove(const FwObjCore *first, const FwObjCore *core)
{
    if (!first)
        return false;
    if (first == core)
        return true;
    // The climb below meets only cores that link down to the one before
    // (through the reverse links those links keep): a core without a link
    // of its own, as every core is when a read first meets it, is not met.
    if (!core || !core->mayLinkDown())
        return false;
    // Cores met on the way up. Attaching asks this for every link, and most
    // walks meet a few cores: those stay in place and are scanned for the
    // visited check; a longer walk takes a hash set. No allocation for the
    // common walk.
    constexpr size_t kScanned = 16;
    FwSmallVector<const FwObjCore *, kScanned> queue;
    queue.push_back(first);
    std::unordered_set<const FwObjCore *> seenMany;
    auto firstVisit = [&](size_t index) {
        const FwObjCore *const *met = queue.data();
        if (index < kScanned)
            return std::find(met, met + index, met[index]) == met + index;
        if (seenMany.empty())
            seenMany.insert(met, met + kScanned);
        return seenMany.insert(met[index]).second;
    };

    // Reverse links may form cycles (two objects linked both ways); each core
    // is looked at once. The cores met are owned by the graph above this
    // object, which outlives the call.
    auto follow = [&](const FwAssocObject *reverse, const FwObjCore *current) {
        if (!reverse || !reverse->isWeakRef())
            return;
        std::shared_ptr<FwObjCore> above = reverse->classObject()->weakObjCore();
        if (above && above.get() != current)
            queue.push_back(above.get());
    };

    for (size_t next = 0; next < queue.size(); ++next) {
        const FwObjCore *current = queue[next];
        if (current == core)
            return true;
        if (!firstVisit(next))
            continue;
        const int count = current->subAssocNodeCount();
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<FwNode> &node = current->subAssocNode(i);
            if (!node)
                continue;
            if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
                follow(static_cast<const FwAssocObject *>(node.get()), current);
            } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
                // Only reverse items lead up; most collections hold none.
                const auto *collection = static_cast<const FwAssocObjectV *>(node.get());
                if (!collection->mayHoldReverseItems())
                    continue;
                for (const auto &item : collection->items())
                    follow(item.get(), current);
            }
        }
    }
    return false;
}

void FwClassObject::Delete()
{
    const std::shared_ptr<FwAssocObject> parent = parentAssoc();
    if (parent && parent->isWeakRef())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwClassObject::Delete",
                         "This object is a attached at least on one weak association reference and "
                         "cannot be deleted.");
    if (isWeakRef())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwClassObject::Delete",
                         "This object is pointing to a parent in the object hierarchy and cannot be "
                         "deleted");
    const std::shared_ptr<FwObjCore> core = objCore();
    if (!core)
        return;
    // Keeps this node alive while detaching the parent link drops the
    // parent's hold on it.
    const std::shared_ptr<FwNode> self = shared_from_this();

    if (parent)
        parent->Detach(true);
    if (core->id() > 0)
        setBackupObjCore(core);
    setObjCore(nullptr);

    const int count = core->subAssocNodeCount();
    for (int i = 0; i < count; ++i) {
        const std::shared_ptr<FwNode> node = core->subAssocNode(i);
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            auto *link = static_cast<FwAssocObject *>(node.get());
            const std::shared_ptr<FwObjCore> linkCore = link->objCore();
            if (linkCore && linkCore->id() < 0)
                link->Detach(true);
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
            auto *collection = static_cast<FwAssocObjectV *>(node.get());
            uint64_t index = 0;
            while (index < collection->size()) {
                const std::shared_ptr<FwObjCore> linkCore = collection->at(index)->objCore();
                if (linkCore && linkCore->id() < 0)
                    collection->Detach(index);
                else
                    ++index;
            }
        }
    }
    FwMain::instance().notifyNodeChangedEvent(this);
}

void FwClassObject::DeleteTree(const std::shared_ptr<IScope> &scope)
{
    const std::shared_ptr<FwScopeItem> rootItem = rootItemOf(scope);
    if (rootItem)
        checkNodeScopeCompatibility(shared_from_this(), rootItem);

    std::deque<std::shared_ptr<FwNode>> nodes{shared_from_this()};
    std::deque<std::shared_ptr<FwScopeItem>> items{rootItem};
    while (!nodes.empty()) {
        const std::shared_ptr<FwNode> node = std::move(nodes.back());
        const std::shared_ptr<FwScopeItem> item = std::move(items.back());
        nodes.pop_back();
        items.pop_back();
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node.get());
            const std::shared_ptr<FwObjCore> core = object->objCore();
            if (!core)
                break;
            object->Delete();
            FwNode::expandSubNodes(core, item ? item->getClassScopeItem() : nullptr, nodes, items);
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node.get());
            const std::shared_ptr<FwObjCore> linkCore = link->objCore();
            if (link->isWeakRef() || !linkCore)
                break;
            const std::shared_ptr<FwClassObject> linked = link->classObject();
            if (!linked->objCore() || (item && !item->getClassScopeItem())) {
                link->Detach(false);
            } else {
                nodes.push_back(linked);
                items.push_back(item);
            }
            FwNode::expandSubNodes(linkCore, item, nodes, items);
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node.get());
            for (const auto &link : collection->items()) {
                nodes.push_back(link);
                items.push_back(item);
            }
            break;
        }
        default:
            break;
        }
    }
}

void FwClassObject::renewCore(FwObjCore *core)
{
    core->setId(FwObjCore::newId());
    // Set through the attributes rather than the core's setters, which would
    // report a change: renewing raises no event.
    const IVariantEx noTime{IDateTime()};
    if (core->attrCount() > 0)
        core->attribute(0)->setValue(noTime);
    if (core->attrCount() > 1)
        core->attribute(1)->setValue(noTime);
    const int count = core->attrCount();
    for (int pos = 0; pos < count; ++pos) {
        FwAttribute *attribute = core->attribute(pos);
        attribute->setAction('N');
        const IVariantEx &value = attribute->value();
        if (value.type() == IV_FILEINFO) {
            if (auto fileInfo = value.toFileInfo())
                fileInfo->setAction('N');
        } else if (value.type() == IV_BYTEBUFFER) {
            if (auto buffer = value.toByteBuffer())
                buffer->setAction('N');
        }
    }
}

void FwClassObject::ReCreate(const std::shared_ptr<IScope> &scope)
{
    const std::shared_ptr<FwScopeItem> rootItem = rootItemOf(scope);
    if (rootItem)
        checkNodeScopeCompatibility(shared_from_this(), rootItem);

    std::deque<std::shared_ptr<FwNode>> nodes{shared_from_this()};
    std::deque<std::shared_ptr<FwScopeItem>> items{rootItem};
    // A core reached again through a second node over it keeps the id it
    // got first.
    std::unordered_set<const FwObjCore *> renewed;
    while (!nodes.empty()) {
        const std::shared_ptr<FwNode> node = std::move(nodes.front());
        const std::shared_ptr<FwScopeItem> item = std::move(items.front());
        nodes.pop_front();
        items.pop_front();
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node.get());
            const std::shared_ptr<FwObjCore> core = object->objCore();
            if (!core)
                break;
            const std::shared_ptr<FwScopeItem> classItem = item ? item->getClassScopeItem() : nullptr;
            if (item && !classItem)
                break;
            if (!renewed.insert(core.get()).second)
                break;
            renewCore(core.get());
            FwNode::expandSubNodes(core, classItem, nodes, items);
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node.get());
            if (link->isWeakRef())
                break;
            const std::shared_ptr<FwObjCore> linkCore = link->objCore();
            if (!linkCore || !renewed.insert(linkCore.get()).second)
                break;
            renewCore(linkCore.get());
            nodes.push_back(link->classObject());
            items.push_back(item);
            FwNode::expandSubNodes(linkCore, item, nodes, items);
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<FwAssocObjectV *>(node.get());
            for (const auto &link : collection->items()) {
                nodes.push_back(link);
                items.push_back(item);
            }
            break;
        }
        default:
            break;
        }
    }
}

FwScopeProxy::FwScopeProxy(IServiceCtx *serviceCtx, FwClass *clazz)
    : FwClassObject(serviceCtx, clazz)
{
}

FwScopeProxy::~FwScopeProxy() = default;

std::shared_ptr<IScope> FwScopeProxy::scope() const
{
    const std::shared_ptr<FwObjCore> core = activeObjCore();
    if (!core)
        return {};
    return static_cast<const FwObjScopeProxy *>(core.get())->scope();
}
