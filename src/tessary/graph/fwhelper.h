// Graph look-ups and the scope step of the scoped graph walks.
//
// These free functions serve the operations that walk a node graph under a
// scope (deleting and renewing trees, setting owners, cloning,
// synchronizing) and the making of node views over a graph and a scope:
// checking that a scope's root item fits the node a walk starts from,
// pairing the sub-association nodes of two cores under a scope item, and
// finding an object core by id.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <deque>
#include <memory>

class FwNode;
class FwNodeV;
class FwObjCore;
class IScopeItem;

/// Returns when `scopeItem` fits `node` and throws otherwise; changes
/// nothing. An empty item fits every node. For a class object or class-object
/// collection the item's type must be a class that is the node's class or
/// one of its ancestors; for an association object or association-object
/// collection it must be the node's association, with the item's end equal
/// to the node's end. Other node kinds pass.
///
/// Throws IException kind 0 "Scope doesn't represent a class", "Scope class
/// must be equal to or a parent of the node class. scope class: <scope
/// class> node class: <node class>", "Scope doesn't represent an
/// association" or "Scope association and direction must be equal to that
/// of node. scope association : <scope role> node association: <node
/// role>" (the roles at the item's and the node's ends). `node` must not be
/// null. Every IScopeItem is an FwScopeItem.
TESSARY_EXPORT void checkNodeScopeCompatibility(const std::shared_ptr<FwNode> &node,
                                                const std::shared_ptr<IScopeItem> &scopeItem);

/// The scope step of the scoped walks over two cores of the same type. For
/// each sub-association node index i of `source`, in index order: without
/// `scopeItem`, appends target node i, source node i and an empty item to
/// the three queues. With one, the candidates are the item itself when it
/// iterates (else its parent, when the item is an end-class item whose
/// parent iterates), then all its sub items in order; the first candidate
/// whose type is the association of source node i and whose end is that
/// node's end is appended with both nodes; no candidate: nothing for i.
/// Source slots without a node are passed over.
///
/// Throws std::bad_weak_ptr when a parent item taken as candidate is not
/// held by a shared pointer, and IException kind 5 when `target` has fewer
/// sub-association nodes than `source`. A null source core appends nothing.
TESSARY_EXPORT void pushScopedSubAssocNodes(const std::shared_ptr<FwObjCore> &target,
                                            const std::shared_ptr<FwObjCore> &source,
                                            const std::shared_ptr<IScopeItem> &scopeItem,
                                            std::deque<std::shared_ptr<FwNode>> &targetNodes,
                                            std::deque<std::shared_ptr<FwNode>> &sourceNodes,
                                            std::deque<std::shared_ptr<IScopeItem>> &scopeItems);

/// The first object core with `id` in the graph below `node`, walked depth
/// first with a stack: a class object looks at its own core, then its
/// backup core, pushing each core's sub-association nodes in index order; a
/// collection pushes its items, then its backups; an association object
/// looks at its cores like a class object and then pushes its linked class
/// object. A class object or association object that holds its core only
/// weakly is passed over with everything below it, so every core is found
/// at the node that owns it. Empty when none has the id or `node` is empty.
/// Never throws.
TESSARY_EXPORT std::shared_ptr<FwObjCore> findObjCoreById(const std::shared_ptr<const FwNode> &node, int64_t id);

/// The same over each root node of `nodes` in list order; the first core
/// found. Empty when none holds one or `nodes` is empty.
TESSARY_EXPORT std::shared_ptr<FwObjCore> findObjCoreById(const std::shared_ptr<const FwNodeV> &nodes, int64_t id);
