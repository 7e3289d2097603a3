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

/// Marks the tree of a class object deleted.
void deleteTree(FwClassObject &object)
{
    object.DeleteTree(nullptr);
}

/// Marks deleted the tree of the class object a link leads to.
void deleteTree(FwAssocObject &link)
{
    if (std::shared_ptr<FwClassObject> target = link.classObject())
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
        // Per named item that is not null: its tree read under its own id
        // filter, and what that read added marked deleted.
        auto deleteItems = [&](auto &collection) {
            const uint64_t named = collection.size();
            for (uint64_t i = 0; i < named; ++i) {
                if (collection.at(i)->isNull())
                    continue;
                addIdFilter(attr, collection.at(i)->id(), where);
                const uint64_t before = collection.size();
                readNode(node, scope);
                for (uint64_t k = before; k < collection.size(); ++k)
                    deleteTree(*collection.at(k));
            }
        };
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
        case FW_NODE_ASSOCOBJECT: {
            auto &object = static_cast<FwObject &>(*node);
            if (object.isNull())
                break;
            addIdFilter(attr, object.id(), where);
            readNode(node, scope);
            if (node->nodeType() == FW_NODE_CLASSOBJECT)
                deleteTree(static_cast<FwClassObject &>(*node));
            else
                deleteTree(static_cast<FwAssocObject &>(*node));
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            deleteItems(static_cast<FwClassObjectV &>(*node));
            break;
        default:
            deleteItems(static_cast<FwAssocObjectV &>(*node));
            break;
        }
        saveNode(node);
    } catch (const IException &e) {
        rethrowLogged(e, __LINE__, "SvrObject::deleteNode");
    }
}
