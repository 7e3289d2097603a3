/*
 * Routes evaluation, writes and history look-ups made through the public term interface to the
 * framework's own term classes. Each call picks the concrete term by run-time type and hands it
 * the graph object behind the facade, which may be null. Any framework term can give a value,
 * while writing and history need a path term.
 */
#include "tessary/query/iterm.h"

#include "tessary/graph/fwobject.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/query/fwterm.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/graph/iobject.h"

#include "iexception.h"

namespace {

const char *const SRC = "src/tessary/iterm";

// The object behind a facade; null for an empty facade or a node that is
// not an object.
std::shared_ptr<FwObject> objectOf(const std::shared_ptr<IObject> &object)
{
    if (!object)
        return nullptr;
    return std::dynamic_pointer_cast<FwObject>(object->getNode$());
}

// The path term behind `term`, or null for the other kinds.
const FwPathTerm *pathTermOf(const ITerm *term)
{
    const auto *fwTerm = dynamic_cast<const FwTerm *>(term);
    if (!fwTerm || fwTerm->fwType() != T_PATH_TERM)
        return nullptr;
    // The static cast rests on the kind code alone, so only FwPathTerm or a class derived from it
    // may report T_PATH_TERM.
    return static_cast<const FwPathTerm *>(fwTerm);
}

} // namespace

ITerm::~ITerm() = default;

IVariantEx ITerm::value(const std::shared_ptr<IObject> &object) const
{
    const auto *fwTerm = dynamic_cast<const FwTerm *>(this);
    // A term that is not an FwTerm yields an empty value here, whereas setValue and attrHistList
    // throw for it.
    if (!fwTerm)
        return IVariantEx();
    return fwTerm->value(objectOf(object));
}

bool ITerm::setValue(const std::shared_ptr<IObject> &object, const IVariantEx &value) const
{
    const FwPathTerm *path = pathTermOf(this);
    if (!path)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "ITerm::setValue", "Not supported");
    return path->setValue(objectOf(object), value);
}

std::shared_ptr<IAttrHistList> ITerm::attrHistList(const std::shared_ptr<IObject> &object) const
{
    const FwPathTerm *path = pathTermOf(this);
    if (!path)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "ITerm::attrHistList", "Not supported");
    return path->attrHistList(objectOf(object));
}
