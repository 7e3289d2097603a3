// IClassObjectV: the public facade of a class-object collection, the base of
// the generated collection classes.
//
// Each operation copies the facade's node pointer for the call, unwraps
// facade arguments to their nodes and forwards to the FwClassObjectV
// operation of the same name, with its exceptions; nodes come back as shared
// pointers to FwNode.
#pragma once

#include "tessary/graph/inode.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwClassObjectV;
class IClass;
class IClassObject;
class IScope;

/// The facade of a class-object collection. Owner thread of the graph only.
class TESSARY_EXPORT IClassObjectV : public INode {
public:
    explicit IClassObjectV(const std::shared_ptr<FwNode> &node);
    IClassObjectV(const IClassObjectV &other);
    IClassObjectV &operator=(const IClassObjectV &other);
    ~IClassObjectV() override;

    /// An empty collection of the class with that type id; throws IException
    /// kind 0 "Class with type id <id> was not found".
    static std::shared_ptr<FwNode> Create(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId);

    /// Each returns the node that now stands in the collection (not the
    /// argument's). A null facade argument throws IException kind 0 "Object
    /// is null".
    std::shared_ptr<FwNode> Add(const std::shared_ptr<IClassObject> &classObject);
    std::shared_ptr<FwNode> Insert(uint64_t index, const std::shared_ptr<IClassObject> &classObject);
    std::shared_ptr<FwNode> at(uint64_t index) const;
    uint64_t size() const;
    /// npos (all ones) for an empty facade or no match.
    uint64_t indexOf(const std::shared_ptr<IClassObject> &classObject) const;
    void Delete(uint64_t index);
    void DeleteTree(uint64_t index, const std::shared_ptr<IScope> &scope);
    void clear();
    void clearBackup();
    /// The association collection's node of a cache; empty otherwise.
    std::shared_ptr<FwNode> parentAssocV() const;
    uint64_t fetchOffset() const;
    void setFetchOffset(uint64_t fetchOffset);
    IFetchDirection fetchDirection() const;
    void setFetchDirection(IFetchDirection fetchDirection);
    /// The declared class; null when none.
    IClass *clazz() const;
    /// FwClassObjectV::sortByTerms.
    void sortByTerms(const std::string &orderBy);

    /// A new facade when the node is a class-object collection (kind 2),
    /// else empty.
    static std::shared_ptr<IClassObjectV> fromFwNode(const std::shared_ptr<FwNode> &node);

protected:
    std::shared_ptr<FwClassObjectV> collection() const;
};
