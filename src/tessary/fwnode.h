// FwNode: the common base of the four node kinds of an object graph: class
// object (1), class-object collection (2), association object (3) and
// association-object collection (4).
//
// A node knows its service context, its kind, its type (a class for kinds 1
// and 2, an association for kinds 3 and 4) and the permission scope items
// that apply to it. The permission walks below pass those items down the
// graph whenever it grows (attaching, inserting) and take them away when it
// shrinks (detaching, deleting new objects).
//
// Graphs are small to medium (a read of one screen, a playlist with its
// items, up to some thousand nodes); walks are linear with an explicit work
// list, never recursive, so deep graphs cannot exhaust the stack.
#pragma once

#include "tessary_export.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class FwObjCore;
class FwScopeItem;
class FwTypeEx;
class IScopeItem;
class IServiceCtx;

/// Node kinds as nodeType() returns them.
enum FwNodeType : char {
    FW_NODE_CLASSOBJECT = 1,   ///< FwClassObject
    FW_NODE_CLASSOBJECTV = 2,  ///< FwClassObjectV
    FW_NODE_ASSOCOBJECT = 3,   ///< FwAssocObject
    FW_NODE_ASSOCOBJECTV = 4,  ///< FwAssocObjectV
};

/// Direction of paged reading of a collection; with the fetch offset the
/// paging state of class-object and association-object collections.
enum class IFetchDirection : int {
    Forward = 0,
    Backwards = 1,
};

/// A node of an object graph. Always made with std::make_shared and held by
/// shared pointers (graph operations use shared_from_this). Owner thread
/// only: a graph is used by one thread at a time.
///
/// The service context, the type and the permission scope items are plain
/// pointers to objects owned elsewhere (the service, its schema, the scopes
/// of the user's role); they must outlive the node's use of them.
class TESSARY_EXPORT FwNode : public std::enable_shared_from_this<FwNode> {
public:
    FwNode(IServiceCtx *serviceCtx, char nodeType, FwTypeEx *typeEx);
    /// Frees the list of permission scope items, not the items.
    virtual ~FwNode();

    FwNode(const FwNode &) = delete;
    FwNode &operator=(const FwNode &) = delete;

    /// The node kind (FwNodeType).
    char nodeType() const { return m_nodeType; }
    /// The class or association of the node; null when it has none.
    FwTypeEx *typeEx() const { return m_typeEx; }
    void setTypeEx(FwTypeEx *typeEx) { m_typeEx = typeEx; }

    /// The service context as a shared pointer, made from the context's own
    /// weak self-reference. Throws std::bad_weak_ptr when the context no
    /// longer lives (or is not held by a shared pointer); an empty pointer
    /// when the node has none.
    std::shared_ptr<IServiceCtx> serviceCtx() const;
    /// The service context as the plain pointer the node keeps; may be null.
    IServiceCtx *serviceCtxPtr() const { return m_serviceCtx; }
    void setServiceCtx(IServiceCtx *serviceCtx) { m_serviceCtx = serviceCtx; }

    /// The permission scope items that apply to this node, in the order they
    /// were added; callers edit the list in place. Two entries are the same
    /// when their scope item ids are equal.
    std::vector<IScopeItem *> &permScopeItems() { return m_permScopeItems; }
    const std::vector<IScopeItem *> &permScopeItems() const { return m_permScopeItems; }

    /// Whether the node or anything below it carries a change to save.
    virtual bool updated() const = 0;
    /// Bytes of attached file content the node accounts for.
    virtual uint64_t dataSize() const = 0;

    /// Passes this node's permission scope items down to every node below
    /// it, depth first: class objects and association objects hand their
    /// entries to the sub-association nodes of their own core; collections
    /// append theirs to each item (unless an entry with the same id is
    /// there); an association object also gives its linked class object the
    /// class scope item of each entry. Entries are never removed; backup
    /// items and backup cores are not visited. Throws std::bad_weak_ptr when
    /// the node is not held by a shared pointer.
    void forwardPermissionsToSubNodes();
    /// Undoes forwardPermissionsToSubNodes for this node's current entries:
    /// every node below loses the first entry with the id of an entry its
    /// parent passed down. The node's own list stays. Throws std::bad_weak_ptr
    /// when the node is not held by a shared pointer.
    void removePermissionsFromSubNodes();

    /// The association end (toClassPos) of an association object or
    /// association collection; -1 for other kinds and for a null node.
    static short assocEnd(const FwNode *node);
    /// Sets the parent id of an association object or association collection
    /// (kinds 3 and 4); other kinds and a null node are left alone.
    static void setNodeParentId(FwNode *node, int64_t parentId);

    /// The sub-node expansion step of the scoped tree walks. For each
    /// sub-association node of `core` in index order: without `scopeItem`
    /// the node is appended to `nodes` with an empty entry in `items`; with
    /// one, the candidates are the item itself when it iterates, else its
    /// parent when the item is an end-class item (kind 2) and that parent
    /// iterates, then the item's sub items in order; the first candidate
    /// whose type is the node's association and whose end is the node's end
    /// is appended together with the node. A node that no candidate matches
    /// is not appended. A null core appends nothing. Throws std::bad_weak_ptr
    /// when a parent scope item no longer lives.
    static void expandSubNodes(const std::shared_ptr<FwObjCore> &core,
                               const std::shared_ptr<FwScopeItem> &scopeItem,
                               std::deque<std::shared_ptr<FwNode>> &nodes,
                               std::deque<std::shared_ptr<FwScopeItem>> &items);

    /// The scope item behind a list entry (null for a null entry).
    static FwScopeItem *asFwScopeItem(IScopeItem *item);
    /// Whether `list` holds an entry whose scope item id equals `id`.
    static bool containsScopeItemId(const std::vector<IScopeItem *> &list, int id);
    /// Appends `item` unless the list already holds an entry with its id;
    /// a null item is not appended.
    static void appendScopeItemUnique(std::vector<IScopeItem *> &list, IScopeItem *item);
    /// Removes the first entry whose id equals `id`; nothing when none has.
    static void removeFirstScopeItemId(std::vector<IScopeItem *> &list, int id);

private:
    IServiceCtx *m_serviceCtx = nullptr;        // not owned
    char m_nodeType = 0;                        // FwNodeType
    FwTypeEx *m_typeEx = nullptr;               // not owned
    std::vector<IScopeItem *> m_permScopeItems; // not owned, in the order added
};
