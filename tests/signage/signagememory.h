// A service context holding the signage schema in memory, for the client's
// widget tests and benchmarks that need model objects but no server: the
// objects are made with the generated classes' factories and live only in
// memory (negative ids unless a test gives them stored ones).
#pragma once

#include "signageschema.h"

#include "support/schemafixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwservicectx.h"

#include <memory>

namespace signagememory {

struct SignageCtx {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> fwCtx = schemafixture::makeServiceCtx("SignageMemory");
    std::shared_ptr<IServiceCtx> ctx = fwCtx;

    SignageCtx() { signageschema::build(fwCtx->fwRootPackage()); }
};

/// Gives the object behind `object` the id a stored object has.
template <class T>
void setStoredId(const std::shared_ptr<T> &object, int64_t id)
{
    std::static_pointer_cast<FwClassObject>(object->getNode$())->objCore()->setId(id);
}

} // namespace signagememory
