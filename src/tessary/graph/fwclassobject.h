// FwClassObject: the node of one object of a schema class in an object graph
// (node kind 1), and FwScopeProxy, the class object of the built-in class
// "IScopeProxy" whose core carries a scope.
//
// A class object's declared class is the class the node was made for; the
// core it is bound to may be of that class or of a sub class. A class object
// linked by an association object points back to it (its parent
// association); that is how a graph is climbed towards its root.
//
// The tree walks DeleteTree and ReCreate visit the objects below a class
// object that a scope covers, with an explicit work list: DeleteTree depth
// first (a stack), ReCreate breadth first (a queue).
#pragma once

#include "tessary/graph/fwobject.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class FwAssocObject;
class FwClass;
class IScope;

/// A class object. Owner thread only; always made with std::make_shared and
/// held by shared pointers. The parent association is referred to weakly and
/// never kept alive by this node.
class TESSARY_EXPORT FwClassObject : public FwObject {
public:
    /// A null class object of `clazz` (no core, no parent association).
    FwClassObject(IServiceCtx *serviceCtx, FwClass *clazz);
    ~FwClassObject() override;

    /// A new object of `clazz`: a new core with the next temporary id
    /// (counting down from -1), one attribute per field and one
    /// sub-association node per association end. No event.
    static std::shared_ptr<FwClassObject> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                 FwClass *clazz);
    /// The same for the class with that type id in the service's root
    /// package. A type id that names no class throws IException kind 0
    /// "Class with type id <id> was not found"; nothing is made.
    static std::shared_ptr<FwClassObject> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                 int64_t typeId);
    /// A null class object of `clazz`, bound to an object later.
    static std::shared_ptr<FwClassObject> CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                    FwClass *clazz);
    /// The same by type id; throws as Create does.
    static std::shared_ptr<FwClassObject> CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                    int64_t typeId);

    /// Deletes this object: detaches the parent association, keeps a stored
    /// core as backup, unbinds the node, detaches the object's new links and
    /// raises the node's changed event last. A null object: nothing. Throws
    /// IException kind 0, changing nothing, for an object reached through a
    /// reverse association object ("This object is a attached at least on
    /// one weak association reference and cannot be deleted.") and for a
    /// weak reference ("This object is pointing to a parent in the object
    /// hierarchy and cannot be deleted").
    void Delete();
    /// Deletes the tree below this object that `scope` covers (an empty
    /// scope covers everything), depth first, this object first. Links to
    /// objects outside the scope are cut, not followed. A scope whose root
    /// item does not fit this node throws before anything changes; an
    /// exception of a Delete inside the walk ends it, keeping what was
    /// deleted before.
    void DeleteTree(const std::shared_ptr<IScope> &scope);
    /// Turns the covered tree into new objects, breadth first: each covered
    /// core gets a new temporary id, empty validity and action 'N' on every
    /// attribute, file info and byte buffer. Objects outside the scope keep
    /// their identity. No event. Scope mismatch throws before any change.
    void ReCreate(const std::shared_ptr<IScope> &scope);

    /// The class of the active core, else the declared class.
    FwClass *instanceClass() const;
    /// Whether the object is an instance of the class with that type id or
    /// of a sub class of it. False for a null object and for a type id that
    /// names no class.
    bool instanceOf(int64_t typeId) const;
    /// The declared class.
    FwClass *clazz() const;

    /// The association object whose linked class object this node is; empty
    /// when there is none or it no longer lives.
    std::shared_ptr<FwAssocObject> parentAssoc() const;
    /// Makes `parentAssoc` (an association object held by a shared pointer,
    /// whose linked class object this node is, or null) the parent
    /// association. The association object clears it when it goes, so that
    /// the plain pointer never outlives it.
    void setParentAssoc(FwAssocObject *parentAssoc) { m_parentAssoc = parentAssoc; }

    /// Whether `core` belongs to the parent object or to one of its
    /// ancestors: climbs from the parent core through the reverse association
    /// objects, breadth first, looking at each core once (so cycles end).
    /// False without parent association.
    bool isObjCoreReferencedOnParent(const std::shared_ptr<FwObjCore> &core) const;
    /// The climb of isObjCoreReferencedOnParent from the core `first` (null:
    /// false): whether `core` is `first` or a core above it. The cores met
    /// belong to the graph, which the calling thread keeps alive.
    static bool isObjCoreAtOrAbove(const FwObjCore *first, const FwObjCore *core);
    /// Whether the parent association still lives; takes no share of it.
    bool hasParentAssoc() const;

    /// Gives `core` a new temporary id, empty validity and action 'N' on
    /// every attribute, and on the file info or byte buffer an attribute
    /// holds. Owners, backups and values stay; no event.
    static void renewCore(FwObjCore *core);

private:
    // The association object linking this node: it owns this node and
    // clears the pointer when it goes, so no weak reference is needed (a
    // node of every object and link pays for this field).
    FwAssocObject *m_parentAssoc = nullptr;
};

/// A class object of the built-in class "IScopeProxy", bound to an
/// FwObjScopeProxy core that carries a scope. Owner thread only.
class TESSARY_EXPORT FwScopeProxy : public FwClassObject {
public:
    FwScopeProxy(IServiceCtx *serviceCtx, FwClass *clazz);
    ~FwScopeProxy() override;

    /// The scope of the bound core, which must be an FwObjScopeProxy; empty
    /// when the node is null.
    std::shared_ptr<IScope> scope() const;
};
