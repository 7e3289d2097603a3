// IClassObject: the public facade of a class object, the base of the model
// classes generated for an application schema; and IScopeProxy, the facade
// of a scope proxy.
//
// Each operation copies the facade's node pointer for the call and forwards
// to the FwClassObject operation of the same name, with its exceptions.
// Nodes come back as shared pointers to FwNode; classes as their IClass
// interface (null when there is none).
#pragma once

#include "tessary/graph/iobject.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class FwClassObject;
class IClass;
class IScope;
class IServiceCtx;

/// The facade of a class object. Owner thread of the graph only.
class TESSARY_EXPORT IClassObject : public IObject {
public:
    explicit IClassObject(const std::shared_ptr<FwNode> &node);
    IClassObject(const IClassObject &other);
    IClassObject &operator=(const IClassObject &other);
    ~IClassObject() override;

    /// A new object of the class with that type id; throws IException kind 0
    /// "Class with type id <id> was not found".
    static std::shared_ptr<FwNode> Create(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId);
    /// A null object of the class with that type id; throws as Create does.
    static std::shared_ptr<FwNode> CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId);

    void Delete();
    void DeleteTree(const std::shared_ptr<IScope> &scope);
    void ReCreate(const std::shared_ptr<IScope> &scope);
    /// The class of the object (of its core, else the declared class).
    IClass *instanceClass() const;
    /// The declared class.
    IClass *clazz() const;
    bool instanceOf(int64_t typeId) const;
    /// The parent association object's node; empty when none.
    std::shared_ptr<FwNode> parentAssoc() const;

    /// A new facade when the node is a class object (kind 1), else empty.
    static std::shared_ptr<IClassObject> fromFwNode(const std::shared_ptr<FwNode> &node);

protected:
    std::shared_ptr<FwClassObject> classObject() const;
};

/// The facade of a scope proxy; adds no operation.
class TESSARY_EXPORT IScopeProxy : public IClassObject {
public:
    explicit IScopeProxy(const std::shared_ptr<FwNode> &node);
    ~IScopeProxy() override;
};
