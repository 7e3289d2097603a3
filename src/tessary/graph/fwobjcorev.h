// FwObjCoreV: a plain list of object cores, used to find cores by identity or
// by id (the node stream's shared cores, the server's read and save lists).
//
// Lists hold the cores of one graph or one request, some to some thousand;
// look-ups are linear.
#pragma once

#include "tessary/core/fwvector"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class FwObjCore;

/// An ordered list of shared cores, in insertion order. Holds its cores
/// strongly. One thread at a time.
class TESSARY_EXPORT FwObjCoreV {
public:
    /// The value indexOf gives when the list does not hold the core.
    static constexpr uint64_t npos = ~uint64_t(0);

    FwObjCoreV();
    ~FwObjCoreV();
    FwObjCoreV(const FwObjCoreV &other);
    FwObjCoreV &operator=(const FwObjCoreV &other);

    /// Appends `core` (also an empty pointer). Throws IException kind 0
    /// "Cannot allocate memory" when the list cannot grow.
    void add(const std::shared_ptr<FwObjCore> &core);
    /// The number of cores.
    uint64_t count() const { return m_cores.count(); }
    /// The core at `index`. An index not below count() throws IException
    /// kind 5, empty message, function "FwObjCoreV::at".
    std::shared_ptr<FwObjCore> at(uint64_t index) const;
    /// `core` itself when the list holds it (by identity), else empty. An
    /// empty pointer gives an empty pointer.
    std::shared_ptr<FwObjCore> find(const std::shared_ptr<FwObjCore> &core) const;
    /// The first core in list order with that id, else empty.
    std::shared_ptr<FwObjCore> find(int64_t id) const;
    /// The index of `core` (by identity), or npos when the list does not
    /// hold it.
    uint64_t indexOf(const std::shared_ptr<FwObjCore> &core) const;

private:
    fwvector<std::shared_ptr<FwObjCore>, uint64_t> m_cores; // in insertion order
};
