// The text dump of a node graph, FwNode::toString and its facade: one line
// per node, indented by depth, with the object ids, the attribute values and
// the permission scope item ids. It is for people reading logs and debug
// output; nothing parses it.
//
// The walk is depth first with an explicit stack of (node, indentation)
// pairs. A core that is shared by several objects is shown below each of
// them, as the graph is a tree from the reader's point of view; a core met
// again below itself (a cycle of strong links) is shown without its sub
// nodes, so that the text is finite.
#include "tessary/graph/fwnode.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/graph/inode.h"

#include "iexception.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

/// Blanks added per level below a core's object.
constexpr int kCoreStep = 4;
/// Blanks added before the items of a class-object collection.
constexpr int kItemStep = 2;

std::string nameOf(const FwTypeEx *type)
{
    return type ? type->name() : std::string();
}

class GraphDump {
public:
    std::string run(const FwNode *root)
    {
        m_pending.push_back({root, 0, nullptr});
        while (!m_pending.empty()) {
            const Pending next = m_pending.back();
            m_pending.pop_back();
            if (!next.node) {
                m_onPath.erase(next.leave);
                continue;
            }
            dumpNode(next.node, next.indent);
        }
        return std::move(m_text);
    }

private:
    // A node to print with its indentation, or (node null) the end of the
    // sub nodes of a core, which is then no longer on the current path.
    struct Pending {
        const FwNode *node;
        int indent;
        const FwObjCore *leave;
    };

    void dumpNode(const FwNode *node, int indent)
    {
        m_text += '\n';
        m_text.append(static_cast<size_t>(indent), ' ');
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            const auto *object = static_cast<const FwClassObject *>(node);
            const std::shared_ptr<FwObjCore> active = object->activeObjCore();
            const std::shared_ptr<FwObjCore> backup = object->backupObjCore();
            const FwTypeEx *type = active ? active->typeEx() : backup ? backup->typeEx() : node->typeEx();
            const std::string name = nameOf(type);
            m_text += name;
            dumpCores(*object, indent, indent + static_cast<int>(name.size()));
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            const auto *collection = static_cast<const FwClassObjectV *>(node);
            m_text += nameOf(node->typeEx()) + " count " + std::to_string(collection->size());
            dumpBackupCount(collection->backupSize(), indent);
            pushItems(collection->items(), collection->backups(), indent, kItemStep);
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            const auto *object = static_cast<const FwAssocObject *>(node);
            const std::string header = endName(object->association(), object->toClassPos(), "Assoc");
            m_text += header;
            indent = dumpCores(*object, indent, indent + static_cast<int>(header.size()));
            if (const std::shared_ptr<FwClassObject> linked = object->classObject())
                m_pending.push_back({linked.get(), indent + kCoreStep, nullptr});
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            const auto *collection = static_cast<const FwAssocObjectV *>(node);
            m_text += endName(collection->association(), collection->toClassPos(), "AssocV") + " count " +
                      std::to_string(collection->size());
            dumpBackupCount(collection->backupSize(), indent);
            pushItems(collection->items(), collection->backups(), indent, kCoreStep);
            break;
        }
        default:
            break;
        }
        dumpPermissions(*node);
    }

    // The role name at `end` with `suffix`, and the name of the type at
    // that end in parentheses when it differs from the role name.
    static std::string endName(const FwAssociation *association, short end, const char *suffix)
    {
        if (!association || (end != 0 && end != 1))
            return suffix;
        const std::string &role = association->role(end);
        const std::string type = nameOf(association->endTypeEx(end));
        std::string text = role + suffix;
        if (role != type)
            text += " (" + type + ")";
        return text;
    }

    // The active core (or ", Null") and the backup core on a line of its own
    // starting at `column`. Returns the indentation as the core texts left
    // it.
    int dumpCores(const FwObject &object, int indent, int column)
    {
        const bool weak = object.isWeakRef();
        if (const std::shared_ptr<FwObjCore> active = object.activeObjCore())
            indent = dumpCore(*active, weak, /*backup=*/false, indent);
        else
            m_text += ", Null";
        if (const std::shared_ptr<FwObjCore> backup = object.backupObjCore()) {
            m_text += '\n';
            m_text.append(static_cast<size_t>(column), ' ');
            indent = dumpCore(*backup, weak, /*backup=*/true, indent);
        }
        return indent;
    }

    // The core text; unless the node is a weak reference the indentation
    // grows and the core's sub nodes are pushed with it.
    int dumpCore(const FwObjCore &core, bool weak, bool backup, int indent)
    {
        if (weak)
            m_text += ", weak";
        if (backup)
            m_text += ", backup";
        m_text += ", ID: " + std::to_string(core.id()) + ", Attributes: ";
        const FwTypeEx *type = core.typeEx();
        const int fieldCount = type ? type->fieldAllCount() : 0;
        for (short pos = 0; pos < core.attrCount(); ++pos) {
            if (pos > 0)
                m_text += ' ';
            if (pos < fieldCount)
                m_text += type->fieldAll(pos)->name();
            m_text += ": " + core.value(pos).toString();
        }
        if (weak)
            return indent;
        indent += kCoreStep;
        if (!m_onPath.insert(&core).second)
            return indent;
        m_pending.push_back({nullptr, 0, &core});
        for (int i = core.subAssocNodeCount() - 1; i >= 0; --i)
            if (const std::shared_ptr<FwNode> sub = core.subAssocNode(i))
                m_pending.push_back({sub.get(), indent, nullptr});
        return indent;
    }

    void dumpBackupCount(uint64_t backupCount, int indent)
    {
        if (backupCount == 0)
            return;
        m_text += '\n';
        m_text.append(static_cast<size_t>(indent), ' ');
        m_text += "Backup count " + std::to_string(backupCount);
    }

    // Items at `indent` + `itemStep`, backup items 4 deeper still; both
    // pushed last first, so they come out in index order, backups first.
    template <class Items>
    void pushItems(const Items &items, const Items &backups, int indent, int itemStep)
    {
        if (items.count() > 0) {
            indent += itemStep;
            for (uint64_t i = items.count(); i-- > 0;)
                if (items[i])
                    m_pending.push_back({items[i].get(), indent, nullptr});
        }
        if (backups.count() > 0) {
            indent += kCoreStep;
            for (uint64_t i = backups.count(); i-- > 0;)
                if (backups[i])
                    m_pending.push_back({backups[i].get(), indent, nullptr});
        }
    }

    void dumpPermissions(const FwNode &node)
    {
        m_text += ", PermIDs [";
        bool first = true;
        for (IScopeItem *entry : node.permScopeItems()) {
            if (!first)
                m_text += ',';
            first = false;
            const FwScopeItem *item = FwNode::asFwScopeItem(entry);
            m_text += std::to_string(item ? item->id() : 0);
        }
        m_text += ']';
    }

    std::string m_text;
    std::vector<Pending> m_pending;                 // last in, first out
    std::unordered_set<const FwObjCore *> m_onPath; // cores whose sub nodes are being shown
};

} // namespace

std::string FwNode::toString() const
{
    return GraphDump().run(this);
}

std::string INode::toString() const
{
    if (!m_node)
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, "INode::toString", "Object is null");
    const std::shared_ptr<FwNode> node = m_node;
    return node->toString();
}
