/*
 * Ties a class to its package, searches the sub classes below it, derives its names, and copies or
 * streams it. The package's class list and m_ownerPackage refer to each other, so constructor,
 * setPackage, deserialize and destructor change both. The local copy flag decides ownership: a
 * local copy deletes its private package, an ordinary class leaves the shared one alive. The tree
 * walks follow specialization links and keep a set of visited classes.
 */
#include "tessary/schema/fwclass.h"

#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmtext.h"
#include "iistream.h"
#include "ivariant.h"

#include <deque>
#include <memory>
#include <unordered_set>

namespace {

FwPackage *asPackage(IPackage *package)
{
    return static_cast<FwPackage *>(package);
}

// Appends the sub classes of `type`'s specializations in list order;
// sub associations are skipped.
template <class Out>
void appendSubClasses(const FwTypeEx *type, Out &out)
{
    for (FwGeneralization *g : type->specializations()) {
        FwTypeEx *sub = g->subTypeEx();
        if (sub && sub->fwType() == IST_CLASS)
            out.push_back(static_cast<FwClass *>(sub));
    }
}

} // namespace

FwClass::FwClass(IServiceCtx *serviceCtx, int id, const std::string &name, bool notPersistent,
                 const std::string &code, bool isModule, IPackage *ownerPackage, bool localCopy)
    : FwTypeEx(serviceCtx, id, name, notPersistent, localCopy), m_code(code), m_isModule(isModule)
{
    setTypeKind(IST_CLASS);
    m_associationAllAbsoluteCount = 0;
    FwPackage *package = asPackage(ownerPackage);
    if (!package)
        return;
    // The caller's package is only read; addClass below then changes the private copy instead of
    // the shared class list.
    if (localCopy) {
        auto *copy = new FwPackage(package->serviceCtx(), package->id(), package->name(), nullptr,
                                   false);
        copy->setTypeId(package->typeId());
        package = copy;
    }
    package->addClass(this);
    m_ownerPackage = package;
}

FwClass::~FwClass()
{
    // Unlisting comes before the delete because a package owns the classes it lists, this one
    // included.
    if (m_ownerPackage) {
        m_ownerPackage->removeClass(this);
        if (localCopy())
            delete m_ownerPackage;
        m_ownerPackage = nullptr;
    }
    // setClazz(nullptr) has to leave m_methods alone: pop_back drops the entry only after the
    // delete, and would otherwise take out a method not yet deleted.
    while (!m_methods.empty()) {
        FwMethod *method = m_methods.back();
        method->setClazz(nullptr);
        delete method;
        m_methods.pop_back();
    }
    m_methodsAll.clear();
}

IPackage *FwClass::ownerPackage() const
{
    return m_ownerPackage;
}

int FwClass::position() const
{
    if (!m_ownerPackage)
        return -1;
    const std::vector<FwClass *> &list = m_ownerPackage->classes();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
            return static_cast<int>(i);
    return -1;
}

void FwClass::setPackage(IPackage *package)
{
    if (m_ownerPackage) {
        m_ownerPackage->removeClass(this);
        if (localCopy())
            delete m_ownerPackage;
        m_ownerPackage = nullptr;
    }
    FwPackage *target = asPackage(package);
    if (target)
        target->addClass(this);
    m_ownerPackage = target;
}

bool FwClass::isBuiltIn() const
{
    return id() >= -4 && id() <= -1;
}

// The queue gives level order: with sub classes B and C, and D below B, taking B puts D behind C,
// so B, C, D are appended. The seen set starts with the class itself, which ends cycles and
// reports a class reached over two links once.
void FwClass::collectSubClasses(std::vector<FwClass *> &classes) const
{
    std::deque<FwClass *> queue;
    appendSubClasses(this, queue);
    std::unordered_set<const FwClass *> seen{this};
    while (!queue.empty()) {
        FwClass *c = queue.front();
        queue.pop_front();
        if (!seen.insert(c).second)
            continue;
        classes.push_back(c);
        appendSubClasses(c, queue);
    }
}

FwClass *FwClass::findSubClassByQualifiedName(const FwQToken &token) const
{
    if (token.count() == 1) {
        const std::string name = token.firstToken();
        // Taking from the back makes this depth first: with sub classes A and B pushed in that
        // order, B and its whole subtree are tried before A. Only the plain name is compared, not
        // the package.
        std::vector<FwClass *> stack{const_cast<FwClass *>(this)};
        std::unordered_set<const FwClass *> seen;
        while (!stack.empty()) {
            FwClass *c = stack.back();
            stack.pop_back();
            if (!seen.insert(c).second)
                continue;
            if (c->name() == name)
                return c;
            appendSubClasses(c, stack);
        }
        return nullptr;
    }
    if (token.count() < 1 || !m_ownerPackage)
        return nullptr;
    IClass *found = m_ownerPackage->rootPackage()->findClassByQualifiedName(token.toString());
    if (!found)
        return nullptr;
    auto *c = static_cast<FwClass *>(found);
    // A distance above 0 is required, which leaves out the class itself; the one-name search above
    // does accept it.
    return parentFrom(c) > 0 ? c : nullptr;
}

FwClass *FwClass::getCastedClass(FwQToken token) const
{
    FwTypeEx *type = getCastedTypeEx(std::move(token));
    if (!type || type->fwType() != IST_CLASS)
        return nullptr;
    return static_cast<FwClass *>(type);
}

std::string FwClass::path() const
{
    std::string result = qualifiedName();
    replaceAll(result, "::", "/");
    return result + "/";
}

std::string FwClass::javaQualifiedName() const
{
    // Tested first, so a built-in class keeps this prefix whatever package holds it: id -2 gives
    // "itessary.IClassObject".
    if (isBuiltIn())
        return "itessary." + name();
    if (m_ownerPackage && m_ownerPackage->isContainer())
        return "def." + name();
    std::string result = qualifiedName();
    replaceAll(result, "::", ".");
    return result;
}

// The package needs its qualified name before this runs, since it is the prefix here. The own name
// is applied before FwTypeEx::prepare because each field prefixes its name with that of its owner.
void FwClass::prepare()
{
    applyQualifiedName(
        joinQualifiedName(m_ownerPackage ? m_ownerPackage->qualifiedName() : std::string(), name()));
    FwTypeEx::prepare();
}

FwClass *FwClass::cloneLocal() const
{
    return new FwClass(serviceCtx(), id(), name(), notPersistent(), m_code, m_isModule,
                       m_ownerPackage, true);
}

void FwClass::serialize(IServerTask *task) const
{
    FwTypeEx::serialize(task);
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(m_code).serialize(stream);
    IVariant(m_isModule).serialize(stream);
    IVariant(m_ownerPackage ? m_ownerPackage->id() : 0).serialize(stream);
    IVariant(m_ownerPackage ? m_ownerPackage->typeId() : int64_t(0)).serialize(stream);
}

FwClass *FwClass::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    // Starts as an ordinary class without package; the unique_ptr deletes it if a read throws. The
    // local copy flag is known only once the type part has been read.
    std::unique_ptr<FwClass> c(new FwClass(p->serviceCtx(), 0, "", false, "", false, nullptr, false));
    c->FwTypeEx::deserialize(task);
    const std::shared_ptr<IIStream> stream = p->istream();
    c->m_code = IVariant::deserialize(stream).toString();
    c->m_isModule = IVariant::deserialize(stream).toBool();
    const int packageId = IVariant::deserialize(stream).toInt();
    const int64_t packageTypeId = IVariant::deserialize(stream).toInt64();
    if (c->localCopy()) {
        auto *copy = new FwPackage(p->serviceCtx(), packageId, "", nullptr, false);
        copy->setTypeId(packageTypeId);
        copy->addClass(c.get());
        c->m_ownerPackage = copy;
    } else if (IPackage *root = p->rootPackage()) {
        // An unknown id leaves the class without package; setPackage also enters it in the
        // package's list.
        if (IPackage *package = root->findPackageById(packageId))
            c->setPackage(package);
    }
    return c.release();
}
