// The whole-graph operations of FwNode that copy or survey a graph: clone,
// the save copy (cloneForSave), collecting the attached files, the volume of
// the attached files and taking over another graph's permissions, with the
// INode facade forwards.
//
// The copy walks go breadth first with three queues taken together: source
// node, copy node and the scope item that governs both. A core that several
// source nodes hold strongly is copied once, by the first node that reaches
// it; the others take that copy. Link cores of association objects are
// always copied anew. Surveys keep visited sets of nodes and cores, so a
// core is looked at once and every walk ends.

#include "tessary/graph/fwnode.h"

#include "tessary/core/fwpointermap.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/scope/iscope.h"
#include "tessary/runtime/iservicectx.h"

#include "cmfile.h"
#include "iexception.h"

#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "src/tessary/fwnode";

// One copy walk (clone or the save copy).
class CopyWalk {
public:
    CopyWalk(bool forSave, std::shared_ptr<IServiceCtx> serviceCtx)
        : m_forSave(forSave), m_serviceCtx(std::move(serviceCtx))
    {
        IPackage *root = m_serviceCtx ? m_serviceCtx->rootPackage() : nullptr;
        m_scopeProxyClass = root ? root->findClassById(-4) : nullptr;
    }

    std::shared_ptr<FwNode> run(const std::shared_ptr<FwNode> &root, const std::shared_ptr<IScopeItem> &rootItem)
    {
        // A reverse association object has nothing of its own to copy.
        if (!m_forSave && root->nodeType() == FW_NODE_ASSOCOBJECT &&
            static_cast<const FwAssocObject *>(root.get())->isWeakRef())
            return nullptr;
        m_result = makeRoot(root);
        push(root, m_result, rootItem);
        while (!m_sources.empty()) {
            const std::shared_ptr<FwNode> source = std::move(m_sources.front());
            const std::shared_ptr<FwNode> copy = std::move(m_copies.front());
            const std::shared_ptr<IScopeItem> item = std::move(m_items.front());
            m_sources.pop_front();
            m_copies.pop_front();
            m_items.pop_front();
            if (!source || !copy)
                continue;
            if (handle(source, copy, item))
                copy->permScopeItems() = source->permScopeItems();
        }
        return m_result;
    }

private:
    void push(std::shared_ptr<FwNode> source, std::shared_ptr<FwNode> copy, std::shared_ptr<IScopeItem> item)
    {
        m_sources.push_back(std::move(source));
        m_copies.push_back(std::move(copy));
        m_items.push_back(std::move(item));
    }

    std::shared_ptr<FwNode> makeRoot(const std::shared_ptr<FwNode> &source) const
    {
        IServiceCtx *context = m_serviceCtx.get();
        switch (source->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            return std::make_shared<FwClassObject>(context, static_cast<FwClassObject *>(source.get())->clazz());
        case FW_NODE_CLASSOBJECTV:
            return FwClassObjectV::Create(m_serviceCtx, static_cast<FwClassObjectV *>(source.get())->clazz());
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(source.get());
            auto copy = FwAssocObject::makeShared(context, link->association(), link->toClassPos());
            copy->setParentId(link->parentId());
            return copy;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *links = static_cast<FwAssocObjectV *>(source.get());
            auto copy = FwAssocObjectV::makeShared(context, links->association(), links->toClassPos());
            copy->setParentId(links->parentId());
            return copy;
        }
        default:
            return nullptr;
        }
    }

    // A new core with the id and type of `source`. The core of an object of
    // the scope-proxy class (or below) is a scope-proxy core; its copy is
    // one too and shares the scope and copies the id map.
    std::shared_ptr<FwObjCore> newCore(const std::shared_ptr<FwObjCore> &source) const
    {
        if (m_scopeProxyClass && source->typeEx() && m_scopeProxyClass->parentFrom(source->typeEx()) >= 0) {
            const auto *proxy = static_cast<const FwObjScopeProxy *>(source.get());
            auto copy = std::make_shared<FwObjScopeProxy>(source->id(), source->typeEx());
            copy->setScope(proxy->scope());
            copy->setScopeIdMap(proxy->scopeIdMap());
            return copy;
        }
        return FwObjCore::makeShared(source->id(), source->typeEx());
    }

    // The copy of a core that class objects may share: the one made before,
    // or a new one, bound by `bind`, filled and its sub nodes queued.
    template <class Bind>
    void copySharedCore(const std::shared_ptr<FwObjCore> &source, const std::shared_ptr<IScopeItem> &item,
                        Bind bind)
    {
        if (auto it = m_copied.find(source.get()); it != m_copied.end()) {
            bind(it->second.second);
            return;
        }
        std::shared_ptr<FwObjCore> copy = newCore(source);
        bind(copy);
        copyFields(copy, source);
        m_copied.emplace(source.get(), std::make_pair(source, copy));
        noteCopy(copy);
        pushScopedSubAssocNodes(copy, source, item, m_copies, m_sources, m_items);
    }

    // A link core: always a new copy.
    template <class Bind>
    void copyLinkCore(const std::shared_ptr<FwObjCore> &source, const std::shared_ptr<IScopeItem> &item, Bind bind)
    {
        std::shared_ptr<FwObjCore> copy = FwObjCore::makeShared(source->id(), source->typeEx());
        bind(copy);
        copyFields(copy, source);
        noteCopy(copy);
        pushScopedSubAssocNodes(copy, source, item, m_copies, m_sources, m_items);
    }

    // The fields of `source` into `copy`. History lists stay behind, but in
    // the save copy a changed field whose history is shown gets an empty
    // one: the server then hands back the field's history as the change
    // leaves it, and the graph saved takes it over.
    void copyFields(const std::shared_ptr<FwObjCore> &copy, const std::shared_ptr<FwObjCore> &source) const
    {
        copy->copyFields(source);
        if (!m_forSave)
            return;
        for (short pos = 0; pos < copy->attrCount(); ++pos) {
            const FwAttribute *from = source->attribute(pos);
            if (from->action() == 'U' && from->attrHistList())
                copy->attribute(pos)->setAttrHistList(std::make_shared<FwAttrHistList>());
        }
    }

    // Counts a core made for the copy under its id. Every such core is bound
    // into the copy at once, so the copy holds exactly the cores counted.
    void noteCopy(const std::shared_ptr<FwObjCore> &copy)
    {
        auto [it, added] = m_copiesById.try_emplace(copy->id(), copy, 1);
        if (!added)
            ++it->second.second;
    }

    // The copy's core with the id of `source`, as far as the copy goes. When
    // the copy holds one core of that id it is the one; only when it holds
    // several does the walk over the copy decide which comes first.
    std::shared_ptr<FwObjCore> copiedById(const std::shared_ptr<FwObjCore> &source) const
    {
        if (!source)
            return nullptr;
        const auto it = m_copiesById.find(source->id());
        if (it == m_copiesById.end())
            return nullptr;
        if (it->second.second == 1)
            return it->second.first;
        return findObjCoreById(std::shared_ptr<const FwNode>(m_result), source->id());
    }

    // Handles one entry; false when the copy must not take the source's
    // permission scope items.
    bool handle(const std::shared_ptr<FwNode> &sourceNode, const std::shared_ptr<FwNode> &copyNode,
                const std::shared_ptr<IScopeItem> &item)
    {
        switch (sourceNode->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *source = static_cast<FwClassObject *>(sourceNode.get());
            auto *copy = static_cast<FwClassObject *>(copyNode.get());
            copy->setTypeEx(source->typeEx());
            const auto *scopeItem = static_cast<const FwScopeItem *>(item.get());
            const std::shared_ptr<FwScopeItem> classItem = scopeItem ? scopeItem->getClassScopeItem() : nullptr;
            if (source->isWeakRef()) {
                copy->setWeakObjCore(copiedById(source->weakObjCore()));
            } else if (const std::shared_ptr<FwObjCore> core = source->activeObjCore();
                       core && (m_forSave || !item || classItem)) {
                copySharedCore(core, classItem, [copy](const std::shared_ptr<FwObjCore> &c) { copy->setObjCore(c); });
                if (!m_forSave)
                    if (const std::shared_ptr<FwAssocObject> parent = copy->parentAssoc())
                        parent->addInverseAssocObject();
            }
            if (const std::shared_ptr<FwObjCore> backup = source->backupObjCore())
                copySharedCore(backup, item,
                               [copy](const std::shared_ptr<FwObjCore> &c) { copy->setBackupObjCore(c); });
            return true;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *source = static_cast<FwClassObjectV *>(sourceNode.get());
            auto *copy = static_cast<FwClassObjectV *>(copyNode.get());
            for (const auto &object : source->items()) {
                auto made = std::make_shared<FwClassObject>(m_serviceCtx.get(), object->clazz());
                made->permScopeItems() = object->permScopeItems();
                copy->add(made);
                push(object, made, item);
            }
            for (const auto &object : source->backups()) {
                auto made = std::make_shared<FwClassObject>(m_serviceCtx.get(), object->clazz());
                made->permScopeItems() = object->permScopeItems();
                copy->addBackup(made);
                push(object, made, item);
            }
            return true;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *source = static_cast<FwAssocObject *>(sourceNode.get());
            auto *copy = static_cast<FwAssocObject *>(copyNode.get());
            if (source->isWeakRef()) {
                if (!m_forSave)
                    return false;
                copy->setWeakObjCore(copiedById(source->weakObjCore()));
            }
            if (const std::shared_ptr<FwObjCore> core = source->objCore())
                copyLinkCore(core, item, [copy](const std::shared_ptr<FwObjCore> &c) { copy->setObjCore(c); });
            if (const std::shared_ptr<FwObjCore> backup = source->backupObjCore())
                copyLinkCore(backup, item,
                             [copy](const std::shared_ptr<FwObjCore> &c) { copy->setBackupObjCore(c); });
            push(source->classObject(), copy->classObject(), item);
            return true;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *source = static_cast<FwAssocObjectV *>(sourceNode.get());
            auto *copy = static_cast<FwAssocObjectV *>(copyNode.get());
            for (const auto &link : source->items()) {
                if (!m_forSave && link->isWeakRef())
                    continue;
                auto made = FwAssocObject::makeShared(m_serviceCtx.get(), link->association(), link->toClassPos());
                made->permScopeItems() = link->permScopeItems();
                copy->add(made);
                push(link, made, item);
            }
            for (const auto &link : source->backups()) {
                auto made = FwAssocObject::makeShared(m_serviceCtx.get(), link->association(), link->toClassPos());
                made->permScopeItems() = link->permScopeItems();
                copy->addBackup(made);
                push(link, made, item);
            }
            return true;
        }
        default:
            return true;
        }
    }

    bool m_forSave;                                  // the save copy's rules
    std::shared_ptr<IServiceCtx> m_serviceCtx;       // held for the walk
    const IClass *m_scopeProxyClass = nullptr;       // "IScopeProxy"; null when the schema lacks it
    std::shared_ptr<FwNode> m_result;                // the copy's root
    // Source cores copied so far (held, so that addresses stay unique), by
    // identity, with their copies.
    std::unordered_map<const FwObjCore *, std::pair<std::shared_ptr<FwObjCore>, std::shared_ptr<FwObjCore>>>
        m_copied;
    // The cores made for the copy by id: one of them and how many.
    std::unordered_map<int64_t, std::pair<std::shared_ptr<FwObjCore>, int>> m_copiesById;
    std::deque<std::shared_ptr<FwNode>> m_sources;   // source nodes still to handle
    std::deque<std::shared_ptr<FwNode>> m_copies;    // their copies
    std::deque<std::shared_ptr<IScopeItem>> m_items; // their scope items
};

// Whether an association object holds a core of its own or a backup core.
bool holdsCore(const FwAssocObject &link)
{
    return link.objCore() || link.backupObjCore();
}

// Drops from a save copy the file contents and byte buffers that need not
// travel: those of unchanged attributes of active cores, all of backup
// cores. Depth first from the copy's root.
void stripSaveCopy(FwNode *root)
{
    std::vector<FwNode *> stack{root};
    FwPointerMap<FwNode, bool> visited;

    auto stripCores = [&stack](const std::shared_ptr<FwObjCore> &active, const std::shared_ptr<FwObjCore> &backup) {
        if (active)
            active->resetUnchangedFileInfosAndByteBuffers();
        if (backup)
            backup->resetAllFileInfosAndByteBuffers();
        for (const std::shared_ptr<FwObjCore> &core : {active, backup}) {
            if (!core)
                continue;
            const int count = core->subAssocNodeCount();
            for (int i = 0; i < count; ++i) {
                const std::shared_ptr<FwNode> sub = core->subAssocNode(i);
                if (!sub)
                    continue;
                if (sub->nodeType() == FW_NODE_ASSOCOBJECT) {
                    if (holdsCore(static_cast<const FwAssocObject &>(*sub)))
                        stack.push_back(sub.get());
                } else if (sub->nodeType() == FW_NODE_ASSOCOBJECTV) {
                    const auto &links = static_cast<const FwAssocObjectV &>(*sub);
                    for (const auto &link : links.items())
                        if (holdsCore(*link))
                            stack.push_back(link.get());
                    for (const auto &link : links.backups())
                        stack.push_back(link.get());
                }
            }
        }
    };

    while (!stack.empty()) {
        FwNode *node = stack.back();
        stack.pop_back();
        if (!visited.insert(node))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<FwClassObject *>(node);
            stripCores(object->objCore(), object->backupObjCore());
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *objects = static_cast<FwClassObjectV *>(node);
            for (const auto &object : objects->items())
                stack.push_back(object.get());
            for (const auto &object : objects->backups())
                stack.push_back(object.get());
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<FwAssocObject *>(node);
            if (!holdsCore(*link))
                break;
            stripCores(link->objCore(), link->backupObjCore());
            stack.push_back(link->classObject().get());
            break;
        }
        default:
            break;
        }
    }
}

// Appends the file infos held by the attributes of `core`, in index order.
void appendFileInfos(const FwObjCore &core, std::vector<std::shared_ptr<IFileInfo>> &fileInfos)
{
    const int count = core.attrCount();
    for (int pos = 0; pos < count; ++pos) {
        const IVariantEx &value = core.value(pos);
        if (value.type() != IV_FILEINFO)
            continue;
        if (std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo())
            fileInfos.push_back(std::move(fileInfo));
    }
}

// The sizes on disk of the files attached to `core` that have a path.
uint64_t fileVolume(const FwObjCore &core)
{
    uint64_t total = 0;
    const int count = core.attrCount();
    for (int pos = 0; pos < count; ++pos) {
        const IVariantEx &value = core.value(pos);
        if (value.type() != IV_FILEINFO)
            continue;
        const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo();
        if (!fileInfo)
            continue;
        const std::string path = fileInfo->filePath();
        if (path.empty())
            continue;
        const int64_t size = getFileSize(path);
        if (size > 0)
            total += static_cast<uint64_t>(size);
    }
    return total;
}

std::shared_ptr<IScopeItem> rootItemOf(const std::shared_ptr<IScope> &scope)
{
    return scope ? scope->rootScopeItem() : nullptr;
}

std::shared_ptr<FwNode> copyOf(const FwNode &node, const std::shared_ptr<IScope> &scope, bool forSave)
{
    // The walk reads the source through the same queues that carry the
    // copy's nodes; it never changes a source node.
    const std::shared_ptr<FwNode> self = std::const_pointer_cast<FwNode>(node.shared_from_this());
    const std::shared_ptr<IScopeItem> rootItem = rootItemOf(scope);
    checkNodeScopeCompatibility(self, rootItem);
    CopyWalk walk(forSave, node.serviceCtx());
    return walk.run(self, rootItem);
}

std::shared_ptr<FwNode> requireNode(const std::shared_ptr<FwNode> &node, const char *function)
{
    if (!node)
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, function, "Object is null");
    return node;
}

} // namespace

std::shared_ptr<FwNode> FwNode::clone(const std::shared_ptr<IScope> &scope) const
{
    return copyOf(*this, scope, /*forSave=*/false);
}

std::shared_ptr<FwNode> FwNode::cloneForSave(const std::shared_ptr<IScope> &scope) const
{
    std::shared_ptr<FwNode> copy = copyOf(*this, scope, /*forSave=*/true);
    if (copy)
        stripSaveCopy(copy.get());
    return copy;
}

void FwNode::collectFileInfos(std::vector<std::shared_ptr<IFileInfo>> &fileInfos) const
{
    std::vector<const FwNode *> stack{this};
    FwPointerMap<FwNode, bool> visited;
    FwPointerMap<FwObjCore, bool> listed;
    while (!stack.empty()) {
        const FwNode *node = stack.back();
        stack.pop_back();
        if (!visited.insert(node))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            const auto *object = static_cast<const FwClassObject *>(node);
            const std::shared_ptr<FwObjCore> core = object->isWeakRef() ? nullptr : object->activeObjCore();
            if (!core || !listed.insert(core.get()))
                break;
            appendFileInfos(*core, fileInfos);
            const int count = core->subAssocNodeCount();
            for (int i = 0; i < count; ++i)
                if (const std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                    stack.push_back(sub.get());
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            for (const auto &object : static_cast<const FwClassObjectV *>(node)->items())
                stack.push_back(object.get());
            break;
        case FW_NODE_ASSOCOBJECT: {
            const auto *link = static_cast<const FwAssocObject *>(node);
            const std::shared_ptr<FwObjCore> core = link->isWeakRef() ? nullptr : link->activeObjCore();
            if (!core)
                break;
            if (listed.insert(core.get()))
                appendFileInfos(*core, fileInfos);
            stack.push_back(link->classObject().get());
            break;
        }
        case FW_NODE_ASSOCOBJECTV:
            for (const auto &link : static_cast<const FwAssocObjectV *>(node)->items())
                stack.push_back(link.get());
            break;
        default:
            break;
        }
    }
}

void FwNode::copyPermissionsFrom(const std::shared_ptr<FwNode> &other)
{
    const FwTypeEx *own = typeEx();
    const FwTypeEx *theirs = other ? other->typeEx() : nullptr;
    bool compatible = own && theirs && own->fwType() == theirs->fwType();
    if (compatible && own->fwType() == IST_CLASS)
        compatible = own->subFrom(theirs) != -1;
    else if (compatible && own->fwType() == IST_ASSOCIATION)
        compatible = own == theirs;
    if (!compatible)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwNode::copyPermissionsFrom", "Nodes are not compatible");

    // Taken before the lists are emptied: `other` may lie in this graph.
    const FwScopeItemList entries = other->permScopeItems();
    nodeIterator([](FwNode *node) { node->permScopeItems().clear(); });
    m_permScopeItems = entries;
    forwardPermissionsToSubNodes();
}

uint64_t FwNode::dataVolume() const
{
    std::deque<const FwNode *> queue{this};
    FwPointerMap<FwNode, bool> visited;
    FwPointerMap<FwObjCore, bool> counted;
    uint64_t total = 0;

    // Counts a core once and queues its sub nodes.
    auto countCore = [&](const std::shared_ptr<FwObjCore> &core) {
        if (!core || !counted.insert(core.get()))
            return;
        total += fileVolume(*core);
        const int count = core->subAssocNodeCount();
        for (int i = 0; i < count; ++i)
            if (const std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                queue.push_back(sub.get());
    };

    while (!queue.empty()) {
        const FwNode *node = queue.front();
        queue.pop_front();
        if (!visited.insert(node))
            continue;
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            countCore(static_cast<const FwClassObject *>(node)->objCore());
            break;
        case FW_NODE_CLASSOBJECTV:
            for (const auto &object : static_cast<const FwClassObjectV *>(node)->items())
                queue.push_back(object.get());
            break;
        case FW_NODE_ASSOCOBJECT: {
            const auto *link = static_cast<const FwAssocObject *>(node);
            if (const std::shared_ptr<FwObjCore> core = link->objCore()) {
                countCore(core);
                queue.push_back(link->classObject().get());
            }
            break;
        }
        case FW_NODE_ASSOCOBJECTV:
            for (const auto &link : static_cast<const FwAssocObjectV *>(node)->items())
                queue.push_back(link.get());
            break;
        default:
            break;
        }
    }
    return total;
}

std::shared_ptr<FwNode> INode::clone(const std::shared_ptr<IScope> &scope) const
{
    return requireNode(m_node, "INode::clone")->clone(scope);
}

void INode::copyPermissionsFrom(const std::shared_ptr<INode> &other)
{
    const std::shared_ptr<FwNode> node = requireNode(m_node, "INode::copyPermissionsFrom");
    node->copyPermissionsFrom(requireNode(other ? other->getNode$() : nullptr, "INode::copyPermissionsFrom"));
}
