// INodeV: the public face of a list of root nodes (FwNodeV).
#pragma once

#include "tessary/core/tessary_export.h"

#include <memory>

/// A list of root nodes; see FwNodeV.
class TESSARY_EXPORT INodeV {
public:
    INodeV() = default;
    INodeV(const INodeV &) = default;
    INodeV &operator=(const INodeV &) = default;
    virtual ~INodeV();

    /// A new empty FwNodeV.
    static std::shared_ptr<INodeV> Create();
};
