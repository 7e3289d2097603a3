// IAssocObject: the public facade of an association object, the base of the
// generated association classes.
//
// Each operation copies the facade's node pointer for the call and forwards
// to the FwAssocObject operation of the same name, with its exceptions.
#pragma once

#include "tessary/graph/iobject.h"
#include "tessary/core/tessary_export.h"

#include <memory>

class FwAssocObject;
class IAssociation;
class IClassObject;

/// The facade of an association object. Owner thread of the graph only.
class TESSARY_EXPORT IAssocObject : public IObject {
public:
    explicit IAssocObject(const std::shared_ptr<FwNode> &node);
    IAssocObject(const IAssocObject &other);
    IAssocObject &operator=(const IAssocObject &other);
    ~IAssocObject() override;

    /// Links the class object's node. With `other`, the link core is the own
    /// core of other's node (re-pointing when it is this node's); empty
    /// makes a new link. Throws as FwAssocObject::Attach; a null
    /// `classObject` throws IException kind 0 "Object is null".
    void Attach(const std::shared_ptr<IClassObject> &classObject,
                const std::shared_ptr<IAssocObject> &other);
    /// Cuts the link together with the link core's own links.
    void Detach();
    /// The linked class object's node.
    std::shared_ptr<FwNode> classObject() const;
    /// The association as its IAssociation interface; null when none.
    IAssociation *association() const;
    short toClassPos() const;

    /// A new facade when the node is an association object (kind 3), else
    /// empty.
    static std::shared_ptr<IAssocObject> fromFwNode(const std::shared_ptr<FwNode> &node);

protected:
    std::shared_ptr<FwAssocObject> assocObject() const;
};
