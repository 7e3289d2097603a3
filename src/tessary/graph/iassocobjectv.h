// IAssocObjectV: the public facade of an association collection, the base of
// the generated association collection classes.
//
// Each operation copies the facade's node pointer for the call, unwraps
// facade arguments to their nodes and forwards to the FwAssocObjectV
// operation of the same name, with its exceptions; nodes come back as shared
// pointers to FwNode.
#pragma once

#include "tessary/graph/inode.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwAssocObjectV;
class IAssocObject;
class IAssociation;
class IClassObject;

/// The facade of an association collection. Owner thread of the graph only.
class TESSARY_EXPORT IAssocObjectV : public INode {
public:
    explicit IAssocObjectV(const std::shared_ptr<FwNode> &node);
    IAssocObjectV(const IAssocObjectV &other);
    IAssocObjectV &operator=(const IAssocObjectV &other);
    ~IAssocObjectV() override;

    /// Make a new link (new link core) to the class object's node and return
    /// the new association object's node. A null facade argument throws
    /// IException kind 0 "Object is null".
    std::shared_ptr<FwNode> Attach(const std::shared_ptr<IClassObject> &classObject);
    std::shared_ptr<FwNode> AttachAt(uint64_t index, const std::shared_ptr<IClassObject> &classObject);
    void Detach(uint64_t index);
    std::shared_ptr<FwNode> at(uint64_t index) const;
    uint64_t size() const;
    /// npos (all ones) for an empty facade or no match.
    uint64_t indexOf(const std::shared_ptr<IAssocObject> &assocObject) const;
    /// The cache's node.
    std::shared_ptr<FwNode> classObjectV() const;
    void clear();
    void clearBackup();
    short toClassPos() const;
    uint64_t fetchOffset() const;
    void setFetchOffset(uint64_t fetchOffset);
    IFetchDirection fetchDirection() const;
    void setFetchDirection(IFetchDirection fetchDirection);
    /// The association as its IAssociation interface; null when none.
    IAssociation *association() const;
    /// FwAssocObjectV::sortByTerms.
    void sortByTerms(const std::string &orderBy);

    /// A new facade when the node is an association collection (kind 4),
    /// else empty.
    static std::shared_ptr<IAssocObjectV> fromFwNode(const std::shared_ptr<FwNode> &node);

protected:
    std::shared_ptr<FwAssocObjectV> collection() const;
};
