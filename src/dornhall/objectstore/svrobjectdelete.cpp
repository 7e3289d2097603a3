// Deleting node graphs: the stored tree below each named object is read with
// the caller's scope, marked deleted in memory and saved, so that every
// deletion passes the save's permission checks.
#include "dornhall/objectstore/svrobject.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

#include "iexception.h"

namespace {

const char *const sourceFile = "src/dornhall/svrobject";

/// Marks deleted the class objects the last read appended to `collection`
/// (the items from index `from` on).
void deleteReadItems(FwClassObjectV &collection, uint64_t from)
{
    for (uint64_t i = from; i < collection.size(); ++i)
        collection.at(i)->DeleteTree(nullptr);
}

void deleteReadLinks(FwAssocObjectV &collection, uint64_t from)
{
    for (uint64_t i = from; i < collection.size(); ++i)
        if (std::shared_ptr<FwClassObject> target = collection.at(i)->classObject())
            target->DeleteTree(nullptr);
}

} // namespace

void SvrObject::addIdFilter(FwScopeItemAttr &attr, int64_t objectId, const std::string &whereStr)
{
    const std::string filter = "ID == " + std::to_string(objectId);
    attr.setWhereStr(whereStr.empty() ? filter : filter + " && (" + whereStr + ")");
}

void SvrObject::deleteNode(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope)
{
    try {
        std::shared_ptr<FwScopeItem> root = scope ? scope->fwRootScopeItem() : nullptr;
        if (!root || !node)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrObject::deleteNode",
                             root ? "Node is null" : "RootScopeItem is null");
        FwScopeItemAttr &attr = *root->fwRootScopeItemAttr();
        const std::string where = attr.whereStr();
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto object = std::static_pointer_cast<FwClassObject>(node);
            if (object->isNull())
                break;
            addIdFilter(attr, object->id(), where);
            readNode(node, scope);
            object->DeleteTree(nullptr);
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto &collection = static_cast<FwClassObjectV &>(*node);
            const uint64_t named = collection.size();
            for (uint64_t i = 0; i < named; ++i) {
                if (collection.at(i)->isNull())
                    continue;
                addIdFilter(attr, collection.at(i)->id(), where);
                const uint64_t before = collection.size();
                readNode(node, scope);
                deleteReadItems(collection, before);
            }
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto &link = static_cast<FwAssocObject &>(*node);
            if (link.isNull())
                break;
            addIdFilter(attr, link.id(), where);
            readNode(node, scope);
            if (std::shared_ptr<FwClassObject> target = link.classObject())
                target->DeleteTree(nullptr);
            break;
        }
        default: {
            auto &collection = static_cast<FwAssocObjectV &>(*node);
            const uint64_t named = collection.size();
            for (uint64_t i = 0; i < named; ++i) {
                if (collection.at(i)->isNull())
                    continue;
                addIdFilter(attr, collection.at(i)->id(), where);
                const uint64_t before = collection.size();
                readNode(node, scope);
                deleteReadLinks(collection, before);
            }
            break;
        }
        }
        saveNode(node);
    } catch (const IException &e) {
        rethrowLogged(e, __LINE__, "SvrObject::deleteNode");
    }
}
