/*
 * Holds a schema as a tree of packages and finds, copies, writes and reads what hangs in it. A
 * package owns its classes and sub packages and keeps a flat list of its descendants, which
 * updateSubPackagesAll rebuilds from the changed package up to the root. Searches share a few
 * walks that stop at the first match. Copying, writing and reading go in the same order, packages
 * with their classes, then associations, then generalizations, because the later elements are tied
 * to their ends by looking these up in the tree built so far.
 */
#include "tessary/schema/fwpackage.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

const char *const SOURCE = "src/tessary/fwpackage";

// Depth-first walk of the packages below (and including) `start`: a package
// is visited before its sub packages, and the sub packages are pushed in
// order, so the last one's subtree comes first. `visit` returns true to stop.
template <class Visit>
bool walkPackages(const FwPackage *start, Visit visit)
{
    std::vector<const FwPackage *> stack{start};
    // Holds the packages already pushed, so a package listed twice is visited once and a loop
    // cannot keep the walk running. With sub packages A and B the order is the start, B with its
    // subtree, then A with its own.
    std::unordered_set<const FwPackage *> seen{start};
    while (!stack.empty()) {
        const FwPackage *p = stack.back();
        stack.pop_back();
        if (visit(p))
            return true;
        for (FwPackage *sub : p->subPackages())
            if (seen.insert(sub).second)
                stack.push_back(sub);
    }
    return false;
}

// The associations hanging on `association` (its own association list, and
// theirs), depth first with a stack, the last listed first; `association`
// itself is not visited. Cycles of end-0 links end the walk.
template <class Visit>
bool walkHangingAssociations(FwAssociation *association, Visit visit)
{
    std::vector<FwAssociation *> stack;
    // The start is in the set from the beginning, so a chain that leads back to it does not visit
    // it.
    std::unordered_set<const FwAssociation *> seen{association};
    for (FwAssociation *x : association->associations())
        if (seen.insert(x).second)
            stack.push_back(x);
    while (!stack.empty()) {
        FwAssociation *x = stack.back();
        stack.pop_back();
        if (visit(x))
            return true;
        for (FwAssociation *y : x->associations())
            if (seen.insert(y).second)
                stack.push_back(y);
    }
    return false;
}

// Every association reachable from the class: each of its association list
// in order, each followed by the associations hanging on it.
template <class Visit>
bool walkClassAssociations(const FwClass *c, Visit visit)
{
    // Duplicates are filtered within each hanging walk but not across them, so an association
    // reached by two ways is visited twice. A search does not mind; a caller that gathers has to
    // filter for itself.
    for (FwAssociation *x : c->associations()) {
        if (visit(x))
            return true;
        if (walkHangingAssociations(x, visit))
            return true;
    }
    return false;
}

template <class Result, class Match>
Result *findClass(const FwPackage *start, Match match)
{
    // Among several matches the first in walk order wins: a package's own classes come before
    // those of its sub packages, and a later sub package's before an earlier one's. Without a
    // match the result stays null.
    Result *result = nullptr;
    walkPackages(start, [&](const FwPackage *p) {
        for (FwClass *c : p->classes())
            if (match(c)) {
                result = c;
                return true;
            }
        return false;
    });
    return result;
}

template <class Match>
FwTypeEx *findType(const FwPackage *start, Match match)
{
    FwTypeEx *result = nullptr;
    walkPackages(start, [&](const FwPackage *p) {
        for (FwClass *c : p->classes()) {
            if (match(c)) {
                result = c;
                return true;
            }
            // The class itself has been tested before its associations. The inner true ends the
            // association walk, and passing it on ends the package walk as well.
            if (walkClassAssociations(c, [&](FwAssociation *x) {
                    if (!match(x))
                        return false;
                    result = x;
                    return true;
                }))
                return true;
        }
        return false;
    });
    return result;
}

template <class Match>
FwAssociation *findAssociation(const FwPackage *start, Match match)
{
    FwAssociation *result = nullptr;
    walkPackages(start, [&](const FwPackage *p) {
        for (FwClass *c : p->classes())
            if (walkClassAssociations(c, [&](FwAssociation *x) {
                    if (!match(x))
                        return false;
                    result = x;
                    return true;
                }))
                return true;
        return false;
    });
    return result;
}

// The associations whose end 0 is `c`, each followed by the associations
// hanging on it, appended in walk order (each once).
void collectOwnedAssociations(const FwClass *c, std::vector<FwAssociation *> &out,
                              std::unordered_set<const FwAssociation *> &seen)
{
    for (FwAssociation *x : c->associations()) {
        // An association can be listed by classes at both of its ends; taking it only where the
        // class is end 0 gives it one place in the result.
        if (x->endTypeEx(0) != c)
            continue;
        std::vector<FwAssociation *> stack{x};
        while (!stack.empty()) {
            FwAssociation *a = stack.back();
            stack.pop_back();
            // Duplicates are dropped when popped, and `seen` is the caller's, so it holds across
            // classes. An association is appended before those hanging on it; clone depends on
            // this, because it looks up the copy of end 0 when it makes the next copy.
            if (!seen.insert(a).second)
                continue;
            out.push_back(a);
            for (FwAssociation *y : a->associations())
                stack.push_back(y);
        }
    }
}

} // namespace

FwPackage::FwPackage(IServiceCtx *serviceCtx, int id, const std::string &name, FwPackage *parent,
                     bool localCopy)
    : FwSchema(serviceCtx, id, IST_PACKAGE, name, localCopy)
{
    if (!parent)
        return;
    if (localCopy) {
        auto *copy = new FwPackage(parent->serviceCtx(), parent->id(), parent->name(), nullptr, false);
        copy->setTypeId(parent->typeId());
        parent = copy;
        m_ownsParent = true;
    }
    m_parent = parent;
    m_parent->addSubPackage(this);
}

FwPackage::~FwPackage()
{
    if (FwPackage *parent = m_parent) {
        m_parent = nullptr;
        // The parent must drop this package from its list before it is deleted; otherwise its
        // destructor would delete this package a second time.
        parent->removeSubPackage(this);
        if (m_ownsParent)
            delete parent;
    }
    // Members are detached before they are deleted, so that none reaches
    // back into this package while it goes away.
    while (!m_classes.empty()) {
        FwClass *c = m_classes.back();
        m_classes.pop_back();
        // With the owner cleared, the class destructor has no link back to this package. A class
        // that names another package as its owner keeps that link.
        if (c->m_ownerPackage == this)
            c->m_ownerPackage = nullptr;
        delete c;
    }
    // Sub packages are taken off the tree level by level and deleted one by
    // one with nothing below them, so that a deep tree does not nest the
    // destructors.
    std::vector<FwPackage *> detached;
    std::vector<std::pair<FwPackage *, FwPackage *>> level; // sub package, the package listing it
    for (FwPackage *sub : m_subPackages)
        level.emplace_back(sub, this);
    m_subPackages.clear();
    while (!level.empty()) {
        // Taken from the back: with A and B below this package and B1 below B, `detached` becomes
        // B, B1, A.
        auto [sub, owner] = level.back();
        level.pop_back();
        // Only the link to the package that lists it is cut. A sub package whose parent is some
        // other package still unlinks itself from that one in its destructor.
        if (sub->m_parent == owner) {
            sub->m_parent = nullptr;
            sub->m_ownsParent = false;
        }
        for (FwPackage *below : sub->m_subPackages)
            level.emplace_back(below, sub);
        sub->m_subPackages.clear();
        sub->m_subPackagesAll.clear();
        detached.push_back(sub);
    }
    // Going backwards deletes lower packages before the ones that held them, in the example above
    // A, B1, B.
    for (auto it = detached.rbegin(); it != detached.rend(); ++it)
        delete *it;
    m_subPackagesAll.clear();
}

int FwPackage::classCount() const
{
    return static_cast<int>(m_classes.size());
}

int FwPackage::subPackageCount() const
{
    return static_cast<int>(m_subPackages.size());
}

int FwPackage::subPackageAllCount() const
{
    return static_cast<int>(m_subPackagesAll.size());
}

// `at` throws std::out_of_range for a bad index. A negative one becomes a huge size_t and is
// refused in the same way, here and in the two accessors below.
IClass *FwPackage::clazz(int index) const
{
    return m_classes.at(static_cast<size_t>(index));
}

FwPackage *FwPackage::subPackage(int index) const
{
    return m_subPackages.at(static_cast<size_t>(index));
}

FwPackage *FwPackage::subPackageAll(int index) const
{
    return m_subPackagesAll.at(static_cast<size_t>(index));
}

void FwPackage::addClass(IClass *clazz)
{
    // Only the list changes; the class's owner package is not set here. The list must not hold a
    // class twice, since the destructor deletes each entry.
    auto *c = static_cast<FwClass *>(clazz);
    if (std::find(m_classes.begin(), m_classes.end(), c) == m_classes.end())
        m_classes.push_back(c);
}

void FwPackage::removeClass(IClass *clazz)
{
    auto it = std::find(m_classes.begin(), m_classes.end(), static_cast<FwClass *>(clazz));
    if (it != m_classes.end())
        m_classes.erase(it);
}

// Links downwards only: the constructor and setParent set m_parent before they call this. That
// order matters, because the rebuild climbs through m_parent. A package already listed is left
// where it is and costs no rebuild.
void FwPackage::addSubPackage(IPackage *package)
{
    auto *p = static_cast<FwPackage *>(package);
    if (std::find(m_subPackages.begin(), m_subPackages.end(), p) != m_subPackages.end())
        return;
    m_subPackages.push_back(p);
    updateSubPackagesAll();
}

void FwPackage::removeSubPackage(IPackage *package)
{
    auto it = std::find(m_subPackages.begin(), m_subPackages.end(), static_cast<FwPackage *>(package));
    if (it == m_subPackages.end())
        return;
    // The package is unlinked but not deleted, so it no longer goes away with this one.
    m_subPackages.erase(it);
    updateSubPackagesAll();
}

void FwPackage::updateSubPackagesAll()
{
    std::unordered_set<const FwPackage *> rebuilt;
    // A change below a package alters the descendant lists of all its ancestors, so each one up to
    // the root is rebuilt in turn. The set ends the climb should the parent links form a loop.
    for (FwPackage *p = this; p && rebuilt.insert(p).second; p = p->m_parent) {
        p->m_subPackagesAll.clear();
        // Pushing in reverse makes the first sub package come off first. With A (holding A1) and B
        // the list becomes A, A1, B, each package directly followed by its own descendants.
        std::vector<FwPackage *> stack(p->m_subPackages.rbegin(), p->m_subPackages.rend());
        std::unordered_set<const FwPackage *> seen{p};
        while (!stack.empty()) {
            FwPackage *q = stack.back();
            stack.pop_back();
            if (!seen.insert(q).second)
                continue;
            p->m_subPackagesAll.push_back(q);
            stack.insert(stack.end(), q->m_subPackages.rbegin(), q->m_subPackages.rend());
        }
    }
}

void FwPackage::setParent(FwPackage *parent)
{
    if (FwPackage *old = m_parent) {
        m_parent = nullptr;
        // As in the destructor, the old parent has to forget this package before it may be
        // deleted, or it would take this package with it.
        old->removeSubPackage(this);
        if (m_ownsParent)
            delete old;
    }
    m_ownsParent = false;
    m_parent = parent;
    if (parent)
        parent->addSubPackage(this);
}

int FwPackage::position() const
{
    // -1 stands both for a package without a parent and for one its parent does not list.
    if (!m_parent)
        return -1;
    const auto &list = m_parent->m_subPackages;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int FwPackage::positionAll(const IPackage *package) const
{
    if (!package)
        return -1;
    // Looks in the flat list, so the number also counts deeper packages. With A (holding A1) and B
    // below the root, B has position 1 but position 2 among all descendants.
    const auto *p = static_cast<const FwPackage *>(package);
    const auto &list = p->m_subPackagesAll;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

FwPackage *FwPackage::rootPackage() const
{
    const FwPackage *p = this;
    std::unordered_set<const FwPackage *> seen{p};
    // Stops at the package without a parent; if the parent links form a loop, it stops at the last
    // package before one would repeat.
    while (p->m_parent && seen.insert(p->m_parent).second)
        p = p->m_parent;
    return const_cast<FwPackage *>(p);
}

void FwPackage::collectPackages(std::vector<IPackage *> &packages) const
{
    // Goes level by level, unlike the other walks: A (holding A1) and B below this package give
    // this, A, B, A1. The result is appended, so whatever the vector already holds stays in front.
    std::deque<const FwPackage *> queue{this};
    std::unordered_set<const FwPackage *> seen{this};
    while (!queue.empty()) {
        const FwPackage *p = queue.front();
        queue.pop_front();
        packages.push_back(const_cast<FwPackage *>(p));
        for (FwPackage *sub : p->m_subPackages)
            if (seen.insert(sub).second)
                queue.push_back(sub);
    }
}

FwPackage *FwPackage::findPackageById(int id) const
{
    const FwPackage *result = nullptr;
    walkPackages(this, [&](const FwPackage *p) {
        if (p->id() != id)
            return false;
        result = p;
        return true;
    });
    return const_cast<FwPackage *>(result);
}

FwPackage *FwPackage::findPackageByTypeId(int64_t typeId) const
{
    const FwPackage *result = nullptr;
    walkPackages(this, [&](const FwPackage *p) {
        if (p->typeId() != typeId)
            return false;
        result = p;
        return true;
    });
    return const_cast<FwPackage *>(result);
}

IClass *FwPackage::findClassById(int id) const
{
    return findClass<FwClass>(this, [id](const FwClass *c) { return c->id() == id; });
}

IClass *FwPackage::findClassByTypeId(int64_t typeId) const
{
    return findClass<FwClass>(this, [typeId](const FwClass *c) { return c->typeId() == typeId; });
}

IClass *FwPackage::findClassByQualifiedName(const std::string &qualifiedName)
{
    return findClass<FwClass>(
        this, [&](const FwClass *c) { return c->qualifiedName() == qualifiedName; });
}

ITypeEx *FwPackage::findTypeExById(int id) const
{
    return findType(this, [id](const FwTypeEx *t) { return t->id() == id; });
}

ITypeEx *FwPackage::findTypeExByTypeId(int64_t typeId) const
{
    return findType(this, [typeId](const FwTypeEx *t) { return t->typeId() == typeId; });
}

ITypeEx *FwPackage::findTypeExByRef(const ITypeEx *type) const
{
    if (!type)
        return nullptr;
    // Compares addresses only and never reads through `type`. The cast matters because the
    // interface part of an object need not lie at the object's own address.
    return findType(this, [type](const FwTypeEx *t) { return static_cast<const ITypeEx *>(t) == type; });
}

IAssociation *FwPackage::findAssociationById(int id) const
{
    return findAssociation(this, [id](const FwAssociation *a) { return a->id() == id; });
}

IAssociation *FwPackage::findAssociationByTypeId(int64_t typeId) const
{
    return findAssociation(this, [typeId](const FwAssociation *a) { return a->typeId() == typeId; });
}

IAssociation *FwPackage::findAssociationByQualifiedName(const std::string &qualifiedName)
{
    return findAssociation(
        this, [&](const FwAssociation *a) { return a->qualifiedName() == qualifiedName; });
}

IGeneralization *FwPackage::findGeneralizationById(int id) const
{
    IGeneralization *result = nullptr;
    walkPackages(this, [&](const FwPackage *p) {
        for (FwClass *c : p->classes())
            if ((result = c->findGeneralizationById(id)))
                return true;
        return false;
    });
    return result;
}

IField *FwPackage::findFieldById(int id) const
{
    IField *result = nullptr;
    walkPackages(this, [&](const FwPackage *p) {
        for (FwClass *c : p->classes()) {
            // A class's own lookup comes before its associations', so it wins when both would find
            // the id.
            if ((result = c->findFieldById(id)))
                return true;
            for (FwAssociation *x : c->associations())
                if ((result = x->findFieldById(id)))
                    return true;
        }
        return false;
    });
    return result;
}

IField *FwPackage::findFieldByTypeId(int64_t typeId) const
{
    IField *result = nullptr;
    walkPackages(this, [&](const FwPackage *p) {
        for (FwClass *c : p->classes()) {
            if ((result = c->findFieldByTypeId(typeId)))
                return true;
            for (FwAssociation *x : c->associations())
                if ((result = x->findFieldByTypeId(typeId)))
                    return true;
        }
        return false;
    });
    return result;
}

void FwPackage::assignQualifiedName()
{
    if (isContainer()) {
        // A container has an empty qualified name and adds nothing to the names below it.
        applyQualifiedName(std::string());
        return;
    }
    std::string result = name();
    std::unordered_set<const FwPackage *> seen{this};
    // Builds the name from plain names upwards, so it does not depend on the parents having been
    // prepared. In a container holding A, which holds B, package B gets "A::B"; the climb ends at
    // the container.
    for (const FwPackage *p = m_parent; p && !p->isContainer() && seen.insert(p).second; p = p->m_parent)
        result = p->name() + "::" + result;
    applyQualifiedName(result);
}

void FwPackage::prepare()
{
    // A generalization's name starts with its parent class's, which may lie
    // in a package prepared later: the links are prepared after all types.
    std::vector<FwGeneralization *> generalizations;
    // Prepares a type at once but only notes the link to its parent class, which is prepared at
    // the end.
    auto prepareType = [&generalizations](FwTypeEx *t) {
        t->prepare();
        if (FwGeneralization *g = t->generalizationLink())
            generalizations.push_back(g);
    };
    walkPackages(this, [&](const FwPackage *cp) {
        auto *p = const_cast<FwPackage *>(cp);
        p->assignQualifiedName();
        for (FwClass *c : p->m_classes) {
            prepareType(c);
            for (FwAssociation *x : c->associations()) {
                // The same association can turn up under the class at its other end; it is
                // prepared only from end 0.
                if (x->endTypeEx(0) != c)
                    continue;
                prepareType(x);
                walkHangingAssociations(x, [&](FwAssociation *y) {
                    prepareType(y);
                    // False keeps the walk going, so that all hanging associations are reached.
                    return false;
                });
            }
        }
        return false;
    });
    for (FwGeneralization *g : generalizations)
        g->prepare();
}

FwPackage *FwPackage::cloneLocal() const
{
    return new FwPackage(serviceCtx(), id(), name(), m_parent, true);
}

FwPackage *FwPackage::clone() const
{
    std::vector<FwAssociation *> associations;
    std::unordered_set<const FwAssociation *> seenAssociations;
    std::vector<FwGeneralization *> generalizations;
    // The new field is not kept here; it is reachable only through the type given to its
    // constructor.
    auto copyFields = [](const FwTypeEx *from, FwTypeEx *to) {
        for (FwField *f : from->fields())
            new FwField(f->serviceCtx(), f->id(), f->name(), f->type(), f->typeSize(),
                        f->withHistory(), to, false);
    };

    FwPackage *result = nullptr;
    std::unique_ptr<FwPackage> guard;
    // Pre-order, sub packages in their order: push them from the last.
    std::vector<std::pair<const FwPackage *, FwPackage *>> stack{{this, nullptr}};
    std::unordered_set<const FwPackage *> seen{this};
    while (!stack.empty()) {
        auto [source, parentCopy] = stack.back();
        stack.pop_back();
        auto *copy = new FwPackage(source->serviceCtx(), source->id(), source->name(), parentCopy, false);
        if (!result) {
            result = copy;
            // The top copy is guarded as soon as it exists. Later packages are linked below it by
            // their constructor, so an exception on the way frees the whole partial tree.
            guard.reset(copy);
        }
        for (FwClass *c : source->m_classes) {
            auto *classCopy = new FwClass(c->serviceCtx(), c->id(), c->name(), c->notPersistent(),
                                          c->code(), c->isModule(), copy, false);
            copyFields(c, classCopy);
            if (FwGeneralization *g = c->generalizationLink())
                generalizations.push_back(g);
            std::vector<FwAssociation *> owned;
            // Associations are only noted here, since an end may lie in a package that has not
            // been copied yet.
            collectOwnedAssociations(c, owned, seenAssociations);
            for (FwAssociation *x : owned) {
                associations.push_back(x);
                if (FwGeneralization *g = x->generalizationLink())
                    generalizations.push_back(g);
            }
        }
        for (auto it = source->m_subPackages.rbegin(); it != source->m_subPackages.rend(); ++it)
            if (seen.insert(*it).second)
                stack.emplace_back(*it, copy);
    }

    for (FwAssociation *x : associations) {
        const FwTypeEx *end0 = x->endTypeEx(0);
        const FwTypeEx *end1 = x->endTypeEx(1);
        // Ends are found by id in the copy, never taken from the source, so the two trees share no
        // elements. An end outside the copied subtree is not found and becomes null.
        auto *copy = new FwAssociation(
            x->serviceCtx(), x->id(), x->name(), x->notPersistent(),
            end0 ? result->findTypeExById(end0->id()) : nullptr, x->role(0), x->multiplicity(0),
            x->onDeleteCascade(0), end1 ? result->findClassById(end1->id()) : nullptr, x->role(1),
            x->multiplicity(1), x->onDeleteCascade(1), x->withHistory(), false);
        copyFields(x, copy);
    }
    // These come last because a sub type may be an association, whose copy exists only after the
    // loop above. The constructor links each new generalization to the ends it is given.
    for (FwGeneralization *g : generalizations) {
        const FwClass *parent = g->parentClass();
        const FwTypeEx *sub = g->subTypeEx();
        new FwGeneralization(g->serviceCtx(), g->id(), g->name(),
                             parent ? result->findClassById(parent->id()) : nullptr,
                             sub ? result->findTypeExById(sub->id()) : nullptr, false);
    }
    // Qualified names are worked out afresh, since the copied top has no parent and its names may
    // therefore be shorter than in the source.
    result->prepare();
    return guard.release();
}

void FwPackage::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    std::vector<FwAssociation *> associations;
    std::unordered_set<const FwAssociation *> collected;
    std::vector<FwGeneralization *> generalizations;

    std::vector<const FwPackage *> stack{this};
    while (!stack.empty()) {
        const FwPackage *p = stack.back();
        stack.pop_back();
        p->writeFrame(stream);
        // deserialize reads these two values under the same condition, so the flag and their order
        // have to agree on both sides.
        if (p->localCopy()) {
            IVariant(p->m_parent ? p->m_parent->id() : 0).serialize(stream);
            IVariant(p->m_parent ? p->m_parent->typeId() : int64_t(0)).serialize(stream);
        }
        IVariant(static_cast<int>(p->m_classes.size())).serialize(stream);
        for (FwClass *c : p->m_classes) {
            c->serialize(task);
            for (FwAssociation *x : c->associations())
                if (collected.insert(x).second)
                    associations.push_back(x);
            if (FwGeneralization *g = c->generalizationLink())
                generalizations.push_back(g);
        }
        IVariant(static_cast<int>(p->m_subPackages.size())).serialize(stream);
        for (FwPackage *sub : p->m_subPackages)
            stack.push_back(sub);
    }

    // An association on an association is read back by resolving its end 0
    // in the tree read so far, so each one is written after the association
    // it hangs on (when that one is written at all).
    std::vector<FwAssociation *> ordered;
    std::unordered_set<const FwAssociation *> placed;
    for (FwAssociation *x : associations) {
        std::vector<FwAssociation *> chain;
        std::unordered_set<const FwAssociation *> inChain;
        // Climbs from x through end 0 until it meets an association already placed, one that is
        // not being written, or a loop. If z hangs on y and y on x, starting at z gives the chain
        // z, y, x, which is placed in reverse as x, y, z; the later turns of x and y then find an
        // empty chain.
        for (FwAssociation *a = x; a && !placed.count(a) && collected.count(a) && inChain.insert(a).second;) {
            chain.push_back(a);
            FwTypeEx *end0 = a->endTypeEx(0);
            a = end0 && end0->fwType() == IST_ASSOCIATION ? static_cast<FwAssociation *>(end0) : nullptr;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            placed.insert(*it);
            ordered.push_back(*it);
        }
    }

    IVariant(static_cast<int>(ordered.size())).serialize(stream);
    for (FwAssociation *x : ordered) {
        x->serialize(task);
        if (FwGeneralization *g = x->generalizationLink())
            generalizations.push_back(g);
    }
    IVariant(static_cast<int>(generalizations.size())).serialize(stream);
    // Written last, when a reader already has every class and association of the record in its
    // tree and can resolve both ends.
    for (FwGeneralization *g : generalizations)
        g->serialize(task);
}

namespace {

// Restores the task's root package and frees a partly read tree unless the
// read completes.
class ReadGuard {
public:
    ReadGuard(IServerTaskPrivate *task, FwPackage *top)
        : m_task(task), m_previousRoot(task->rootPackage()), m_top(top)
    {
    }
    ~ReadGuard()
    {
        if (!m_top)
            return;
        // The root goes back first, so the task does not keep pointing at the tree that is deleted
        // next.
        m_task->setRootPackage(m_previousRoot);
        delete m_top;
    }
    // Two guards on one tree would delete it twice.
    ReadGuard(const ReadGuard &) = delete;
    ReadGuard &operator=(const ReadGuard &) = delete;

    IPackage *previousRoot() const { return m_previousRoot; }
    // Clearing m_top disarms the destructor, which then leaves the task's root as it is.
    FwPackage *release() { return std::exchange(m_top, nullptr); }

private:
    IServerTaskPrivate *m_task;
    IPackage *m_previousRoot;
    FwPackage *m_top;
};

// Only the top package of a record may be a local copy. The throw leaves the cleanup to the
// caller's guards, which free the element and the partial tree.
void refuseLocalCopy(const FwSchema *element, const char *what)
{
    throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwPackage::deserialize",
                     std::string("Local copy not allowed inside a schema record: ") + what + " " +
                         element->name(),
                     {IVariant(element->id())});
}

} // namespace

FwPackage *FwPackage::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    IServiceCtx *ctx = p->serviceCtx();
    auto *top = new FwPackage(ctx, 0, "", nullptr, false);
    ReadGuard guard(p, top);
    // The readers called below resolve ids in the task's root package, so the unfinished tree has
    // to be the root while they run.
    p->setRootPackage(top);

    // The writer puts a package's sub packages on a stack, so the last one's
    // subtree comes first. Each package is made when its record begins and
    // linked without rebuilding any descendant list; the lists are put in
    // order and rebuilt once at the end.
    struct Pending {
        FwPackage *parent; // the package whose sub packages are being read
        int left;          // how many of them are still to come
    };
    // The innermost package with sub packages still to come is at the back. If top has A and B and
    // B has B1, the records arrive as top, B, B1, A: reading B puts its entry above top's, and A
    // follows once B's entry is used up.
    std::vector<Pending> pending;
    std::vector<FwPackage *> packages; // pre-order, each after its parent
    for (FwPackage *package = top; package;) {
        packages.push_back(package);
        package->readOwnFrame(stream, SOURCE, "FwPackage::deserialize", "Package");
        if (package->localCopy()) {
            if (package != top)
                refuseLocalCopy(package, "package");
            const int parentId = IVariant::deserialize(stream).toInt();
            const int64_t parentTypeId = IVariant::deserialize(stream).toInt64();
            auto *parentCopy = new FwPackage(ctx, parentId, "", nullptr, false);
            parentCopy->setTypeId(parentTypeId);
            package->setParent(parentCopy);
            package->m_ownsParent = true;
        }
        const int classCount = readCount(stream, SOURCE, "FwPackage::deserialize", "Class");
        for (int i = 0; i < classCount; ++i) {
            std::unique_ptr<FwClass> c(FwClass::deserialize(task));
            if (c->localCopy())
                refuseLocalCopy(c.get(), "class");
            // The class record names its package, which the class reader
            // looks up; the class belongs where its record stands.
            if (c->m_ownerPackage != package) {
                // A class attached to another package is moved; one attached to none has nothing
                // to leave and is entered directly. Once it belongs to this package, the
                // unique_ptr can let go of it.
                if (c->m_ownerPackage) {
                    c->setPackage(package);
                } else {
                    c->m_ownerPackage = package;
                    package->m_classes.push_back(c.get());
                }
            }
            c.release();
        }
        const int subCount = readCount(stream, SOURCE, "FwPackage::deserialize", "Sub package");
        if (subCount > 0)
            pending.push_back({package, subCount});
        package = nullptr;
        if (!pending.empty()) {
            Pending &next = pending.back();
            package = new FwPackage(ctx, 0, "", nullptr, false);
            package->m_parent = next.parent;
            // Linked to the tree before its record is read, so that lookups from the root can
            // reach it and the guard frees it if reading fails.
            next.parent->m_subPackages.push_back(package);
            if (--next.left == 0)
                pending.pop_back();
        }
    }
    // The records arrive last sub package first, so each list was filled backwards, for example B,
    // A, and is turned round to A, B.
    for (FwPackage *package : packages)
        std::reverse(package->m_subPackages.begin(), package->m_subPackages.end());
    // Children before parents: each descendant list is the concatenation of
    // its sub packages' lists, each preceded by the sub package.
    for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
        FwPackage *package = *it;
        for (FwPackage *sub : package->m_subPackages) {
            package->m_subPackagesAll.push_back(sub);
            package->m_subPackagesAll.insert(package->m_subPackagesAll.end(), sub->m_subPackagesAll.begin(),
                                             sub->m_subPackagesAll.end());
        }
    }
    if (top->m_parent)
        top->m_parent->updateSubPackagesAll();

    const int associationCount = readCount(stream, SOURCE, "FwPackage::deserialize", "Association");
    for (int i = 0; i < associationCount; ++i) {
        // The unique_ptr holds the association until a link to an end is confirmed, so a refused
        // or unlinked one is freed.
        std::unique_ptr<FwAssociation> a(FwAssociation::deserialize(task));
        if (a->localCopy())
            refuseLocalCopy(a.get(), "association");
        // Linked to its ends (or to none, when they were not found): owned by
        // the tree or freed here.
        if (a->endTypeEx(0) || a->endTypeEx(1))
            a.release();
    }
    const int generalizationCount =
        readCount(stream, SOURCE, "FwPackage::deserialize", "Generalization");
    // Both classes and associations are in the tree by now, so either kind of sub type can be
    // found. A link that found neither end belongs to nothing and is freed by its unique_ptr.
    for (int i = 0; i < generalizationCount; ++i) {
        std::unique_ptr<FwGeneralization> g(FwGeneralization::deserialize(task));
        if (g->localCopy())
            refuseLocalCopy(g.get(), "generalization");
        if (g->parentClass() || g->subTypeEx())
            g.release();
    }

    // A full tree stays the task's root after the read. A local copy was the root only for the
    // lookups, so the earlier root is put back.
    if (top->localCopy())
        p->setRootPackage(guard.previousRoot());
    return guard.release();
}
