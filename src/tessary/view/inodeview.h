// INodeView: the exported interface of a node view, the tree in which user
// interfaces show a loaded object graph.
//
// Each element of the tree pairs one node of the graph with the scope item
// that selected it. The rows under a node view are its sub node views, in
// order; its columns are the select terms of its scope item. The widget kit,
// the Java bridge and the signage client read trees only through this
// interface; the operations are listed in slot order, which is binding.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstddef>
#include <memory>
#include <string>

class FwNode;
class INode;
class IScope;
class IScopeItem;

/// A node view as user interfaces see it. Implemented by FwNodeView; held by
/// shared pointers. Owner thread only (see FwNodeView for the rules when
/// another thread raises graph events at the same time).
class TESSARY_EXPORT INodeView {
public:
    virtual ~INodeView();

    /// The graph node shown; empty only for a view made without scope.
    virtual std::shared_ptr<FwNode> node() const = 0;
    /// The scope item that selected the node; empty only for a view made
    /// without scope.
    virtual std::shared_ptr<IScopeItem> scopeItem() const = 0;
    /// The collection left out under this view because its scope item is
    /// collapsed (its elements are this view's sub views); empty when there
    /// is none.
    virtual std::shared_ptr<FwNode> collapsedNode() const = 0;
    /// The collapsed scope item belonging to collapsedNode; empty when there
    /// is none.
    virtual std::shared_ptr<IScopeItem> collapsedScopeItem() const = 0;
    /// The view whose rows hold this one; empty for a root. Throws
    /// std::bad_weak_ptr when the parent is not held by a shared pointer
    /// (trees made by FwNodeView never have such views).
    virtual std::shared_ptr<INodeView> parent() const = 0;
    /// This view's row under its parent; size_t(-1) for a root.
    virtual size_t position() const = 0;
    /// The number of rows.
    virtual size_t subNodeViewCount() const = 0;
    /// The sub view in row `index`; empty when `index` is not below
    /// subNodeViewCount.
    virtual std::shared_ptr<INodeView> subNodeView(size_t index) const = 0;
    /// Reorders the rows of a collection view by an order-by text (see
    /// FwNodeView::sortByTerms for the rules and exceptions).
    virtual void sortByTerms(const std::string &orderBy) = 0;
    /// The first view of this tree, depth first with later rows searched
    /// first, that shows `node`: a collection by identity, an object by its
    /// active object core. Empty when none does or `node` is empty. Never
    /// throws.
    virtual std::shared_ptr<INodeView> findNodeViewByNode(const std::shared_ptr<INode> &node) const = 0;

    /// FwNodeView::Create over the node held by the facade (none for an
    /// empty facade or an empty pointer). Results and exceptions as there.
    static std::shared_ptr<INodeView> Create(const std::shared_ptr<INode> &node,
                                             const std::shared_ptr<IScope> &scope);

protected:
    INodeView() = default;
    INodeView(const INodeView &) = default;
    INodeView &operator=(const INodeView &) = default;
};
