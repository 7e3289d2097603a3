// The two operations of FwPackage that connect a package tree with change
// records: the export of a whole schema as 'N' entries with fresh temporary
// ids, and the application of one entry to the tree.

#include "tessary/schema/fwpackage.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/schema/fwtypeex.h"

#include "iexception.h"
#include "ivariant.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

/// Old id to new id; a missing id yields 0 and is recorded with 0.
using IdMap = std::map<int, int>;

/// The element behind an interface pointer, for changing the id of a
/// reference copy; null for null.
FwSchema *asSchema(ISchema *element)
{
    // dynamic_cast is needed because the element arrives through its ISchema interface, while
    // setId is called on the FwSchema behind it. An object that is not an FwSchema also gives
    // null, so callers test the result before they use it.
    return element ? dynamic_cast<FwSchema *>(element) : nullptr;
}

// Wraps `copy` in an 'N' entry without an old element and adds it to `entries`. The caller gives
// up ownership with release() in the call itself and must not touch the copy afterwards.
void appendNew(FwSyncEntries &entries, FwSchema *copy)
{
    // Ownership moves in two steps. The copy is held here until the entry that takes it is built,
    // and the entry is held until add() has returned, so an exception at either step frees what
    // has not yet been handed over.
    std::unique_ptr<FwSchema> owned(copy);
    auto entry = std::make_unique<FwSyncEntry>(nullptr, owned.get(), 'N', 1);
    owned.release();
    entries.add(entry.get());
    entry.release();
}

/// Appends `start` and the associations hanging on it (depth first, with a
/// stack) to `associations`, their own fields to `fields` and their
/// generalizations to `generalizations`. `visited` keeps every walk finite
/// and every association collected once.
void collectAssociationTree(FwAssociation *start, std::set<const FwAssociation *> &visited,
                            std::vector<FwAssociation *> &associations,
                            std::vector<FwGeneralization *> &generalizations,
                            std::vector<FwField *> &fields)
{
    std::vector<FwAssociation *> stack{start};
    while (!stack.empty()) {
        FwAssociation *association = stack.back();
        stack.pop_back();
        // The mark is set when an association is popped, not when it is pushed, so one may wait on
        // the stack twice but is recorded once. The caller passes the same set to each walk, which
        // also rules out repeats between classes.
        if (!visited.insert(association).second)
            continue;
        associations.push_back(association);
        // Only the pointers are gathered here. The fields cannot be exported yet, because their
        // entries need the new id of the owning association, which is assigned later.
        fields.insert(fields.end(), association->fields().begin(), association->fields().end());
        if (FwGeneralization *generalization = association->generalizationLink())
            generalizations.push_back(generalization);
        // Hanging associations are pushed after their host was recorded, so a host stands before
        // them in `associations`. The export relies on this order when it looks up the new id of
        // an end.
        for (FwAssociation *hanging : association->associations())
            stack.push_back(hanging);
    }
}

/// Whether `candidate` is `package` or lies below it.
bool isSameOrBelow(const FwPackage *candidate, const FwPackage *package)
{
    // Climbs from the candidate towards the root, so the cost is the depth of the candidate and
    // not the size of the subtree. A null candidate gives false.
    for (const FwPackage *p = candidate; p; p = p->parent()) {
        if (p == package)
            return true;
    }
    return false;
}

} // namespace

// Works in passes ordered by dependency: packages with their classes, then associations,
// generalizations and fields. An element's new id is in a map before an entry that refers to it is
// built. The ids are changed on the local copies and their reference copies, so the tree itself
// keeps its old ids.
void FwPackage::schemaToSyncEntries(FwSyncEntries &syncEntries) const
{
    IdMap packageIds;
    // Classes and associations share this map, because an association end, the sub type of a
    // generalization and the owner of a field can be either of them. Their old ids must therefore
    // not overlap.
    IdMap typeIds;
    std::vector<FwAssociation *> associations;
    std::vector<FwGeneralization *> generalizations;
    std::vector<FwField *> fields;
    std::set<const FwAssociation *> visited;

    // A queue gives breadth-first order, so a package is exported before its sub packages and its
    // new id is known when they ask for it.
    std::deque<const FwPackage *> queue{this};
    while (!queue.empty()) {
        const FwPackage *package = queue.front();
        queue.pop_front();
        for (const FwPackage *sub : package->subPackages())
            queue.push_back(sub);

        // The container gets no entry and no new id. References to it keep id -1, by which
        // findPackageById can find the container of the tree the entries are applied to.
        if (!package->isContainer()) {
            std::unique_ptr<FwPackage> copy(package->cloneLocal());
            const int newId = FwSchema::newId();
            packageIds[package->id()] = newId;
            copy->setId(newId);
            // The parent here is the reference copy owned by `copy`, so the real parent is
            // untouched. Its old id is read before it is overwritten: if package 7 lies under
            // package 5 and 5 was given 901, the reference changes from 5 to 901.
            if (FwPackage *parentRef = copy->parent(); parentRef && !parentRef->isContainer())
                parentRef->setId(packageIds[parentRef->id()]);
            appendNew(syncEntries, copy.release());
        }

        for (FwClass *clazz : package->classes()) {
            // A class with id 0 or below is left out together with its fields, its generalization
            // and the associations that start at it. It also gets no entry in `typeIds`.
            if (clazz->id() <= 0)
                continue;
            std::unique_ptr<FwClass> copy(clazz->cloneLocal());
            const int newId = FwSchema::newId();
            typeIds[clazz->id()] = newId;
            copy->setId(newId);
            // The owner package was handled just above in the same round, so its new id is already
            // in `packageIds`.
            IPackage *packageRef = copy->ownerPackage();
            if (packageRef && !packageRef->isContainer())
                asSchema(packageRef)->setId(packageIds[packageRef->id()]);
            appendNew(syncEntries, copy.release());

            fields.insert(fields.end(), clazz->fields().begin(), clazz->fields().end());
            if (FwGeneralization *generalization = clazz->generalizationLink())
                generalizations.push_back(generalization);
            for (FwAssociation *association : clazz->associations()) {
                // Starts from the class at end 0, so an association is not taken up again from the
                // class at its other end. An association whose end 0 is another association is
                // reached through the walk over the hanging ones.
                if (association->endTypeEx(0) == clazz)
                    collectAssociationTree(association, visited, associations, generalizations,
                                           fields);
            }
        }
    }

    // Runs after the queue is empty, because end 1 may be a class in a package that comes later
    // than the one where the association was found.
    for (const FwAssociation *association : associations) {
        std::unique_ptr<FwAssociation> copy(association->cloneLocal());
        const int newId = FwSchema::newId();
        copy->setId(newId);
        // Recorded for later lookups: an association hanging on this one, a generalization with it
        // as sub type, and its fields refer to it by this id.
        typeIds[association->id()] = newId;
        for (short end = 0; end < 2; ++end) {
            if (FwSchema *endRef = asSchema(copy->typeEx(end)))
                endRef->setId(typeIds[endRef->id()]);
        }
        appendNew(syncEntries, copy.release());
    }

    // Follows the associations because the sub type can be one. The new id of a generalization is
    // not recorded, since no later entry looks it up.
    for (const FwGeneralization *generalization : generalizations) {
        std::unique_ptr<FwGeneralization> copy(generalization->cloneLocal());
        copy->setId(FwSchema::newId());
        if (FwSchema *parentRef = asSchema(copy->parent())) {
            const int parentId = parentRef->id();
            // Parents with id -2 or -3 keep their id. Classes with ids of 0 or below are not in
            // `typeIds`, so a lookup would turn the reference into 0 and lose the parent.
            if (parentId != -2 && parentId != -3)
                parentRef->setId(typeIds[parentId]);
        }
        if (FwSchema *subRef = asSchema(copy->sub()))
            subRef->setId(typeIds[subRef->id()]);
        appendNew(syncEntries, copy.release());
    }

    // The fields of classes and associations come last, when the new ids of both kinds of owner
    // are known.
    for (const FwField *field : fields) {
        std::unique_ptr<FwField> copy(field->cloneLocal());
        copy->setId(FwSchema::newId());
        if (FwSchema *ownerRef = asSchema(copy->ownerTypeEx()))
            ownerRef->setId(typeIds[ownerRef->id()]);
        appendNew(syncEntries, copy.release());
    }
}

// The elements in the entry serve as descriptions: they are read, and their ids are looked up in
// this tree, but they are not linked into it. The method is const because it changes the tree
// through the pointers the finders return, not through members of this package.
FwSchema *FwPackage::synchronize(const FwSyncEntry *syncEntry) const
{
    if (!syncEntry)
        return nullptr;
    FwSchema *oldElement = syncEntry->oldSchema();
    FwSchema *newElement = syncEntry->newSchema();
    const char action = syncEntry->action();
    // Stays null for deletions, for ids that are not found and for actions a kind does not handle,
    // such as 'M' on a field. Null therefore does not tell the caller which of these happened.
    FwSchema *result = nullptr;

    switch (syncEntry->fwType()) {
    case IST_PACKAGE: {
        auto *oldPackage = dynamic_cast<FwPackage *>(oldElement);
        auto *newPackage = dynamic_cast<FwPackage *>(newElement);
        if (action == 'N' && newPackage) {
            FwPackage *parent =
                newPackage->parent() ? findPackageById(newPackage->parent()->id()) : nullptr;
            // The id is taken over from the entry, so later entries can find this package by it.
            // Entries must thus be applied with parents before children, the order in which the
            // export writes them. With localCopy false the constructor adds the package to
            // `parent`, so no separate call is needed.
            result = new FwPackage(newPackage->serviceCtx(), newPackage->id(), newPackage->name(),
                                   parent, false);
        } else if (action == 'U' && newPackage) {
            if (FwPackage *package = findPackageById(newPackage->id())) {
                package->setName(newPackage->name());
                result = package;
            }
        } else if (action == 'M' && oldPackage && newPackage) {
            FwPackage *package = findPackageById(oldPackage->id());
            FwPackage *target =
                newPackage->parent() ? findPackageById(newPackage->parent()->id()) : nullptr;
            // A move needs a target in the tree that is not the package itself or
            // below it: anything else would cut the package off the tree or close
            // a cycle.
            if (package && target && !isSameOrBelow(target, package)) {
                package->setParent(target);
                result = package;
            }
        } else if (action == 'D' && oldPackage) {
            // The top of the tree belongs to the caller and is never deleted here.
            FwPackage *package = findPackageById(oldPackage->id());
            // An unknown id gives null, which passes this test, and deleting null does nothing.
            // For a package that is found, the destructor detaches it and deletes what it holds.
            if (package != this)
                delete package;
        }
        break;
    }
    case IST_CLASS: {
        auto *oldClass = dynamic_cast<FwClass *>(oldElement);
        auto *newClass = dynamic_cast<FwClass *>(newElement);
        if (action == 'N' && newClass) {
            IPackage *owner = newClass->ownerPackage()
                                  ? findPackageById(newClass->ownerPackage()->id())
                                  : nullptr;
            result = new FwClass(newClass->serviceCtx(), newClass->id(), newClass->name(),
                                 newClass->notPersistent(), newClass->code(), newClass->isModule(),
                                 owner, false);
        } else if (action == 'U' && oldClass && newClass) {
            // The class is looked up by the id of the old element, whereas packages and
            // associations are updated by the id of the new one. The owner package is not compared
            // or changed here; that takes an 'M' entry.
            if (auto *clazz = dynamic_cast<FwClass *>(findClassById(oldClass->id()))) {
                clazz->setName(newClass->name());
                clazz->setNotPersistent(newClass->notPersistent());
                clazz->setCode(newClass->code());
                clazz->setIsModule(newClass->isModule());
                result = clazz;
            }
        } else if (action == 'M' && oldClass && newClass) {
            auto *clazz = dynamic_cast<FwClass *>(findClassById(oldClass->id()));
            FwPackage *target = newClass->ownerPackage()
                                    ? findPackageById(newClass->ownerPackage()->id())
                                    : nullptr;
            // Without a target in the tree the class would be cut off the tree.
            if (clazz && target) {
                clazz->setPackage(target);
                result = clazz;
            }
        } else if (action == 'D' && oldClass) {
            delete dynamic_cast<FwClass *>(findClassById(oldClass->id()));
        }
        break;
    }
    case IST_FIELD: {
        auto *oldField = dynamic_cast<FwField *>(oldElement);
        auto *newField = dynamic_cast<FwField *>(newElement);
        if (action == 'N' && newField) {
            // The owner may be a class or an association, hence the lookup over both kinds of
            // type.
            ITypeEx *owner = newField->ownerTypeEx()
                                 ? findTypeExById(newField->ownerTypeEx()->id())
                                 : nullptr;
            result = new FwField(newField->serviceCtx(), newField->id(), newField->name(),
                                 newField->type(), newField->typeSize(), newField->withHistory(),
                                 owner, false);
        } else if (action == 'U' && oldField && newField) {
            ITypeEx *owner = oldField->ownerTypeEx()
                                 ? findTypeExById(oldField->ownerTypeEx()->id())
                                 : nullptr;
            // The search is confined to the owner named by the old element, so a field with the
            // same id under another type is not changed. The id itself comes from the new element.
            auto *field = owner ? dynamic_cast<FwField *>(owner->findFieldById(newField->id()))
                                : nullptr;
            if (field) {
                field->setName(newField->name());
                field->setType(newField->type());
                field->setTypeSize(newField->typeSize());
                field->setWithHistory(newField->withHistory());
                result = field;
            }
        } else if (action == 'D' && oldField) {
            // Unlike the update, this searches the whole tree by field id and does not need the
            // owner.
            delete dynamic_cast<FwField *>(findFieldById(oldField->id()));
        }
        break;
    }
    case IST_ASSOCIATION: {
        auto *oldAssociation = dynamic_cast<FwAssociation *>(oldElement);
        auto *newAssociation = dynamic_cast<FwAssociation *>(newElement);
        if (action == 'N' && newAssociation) {
            // End 0 can be a class or an association and is looked up among both, while end 1 has
            // to be a class.
            ITypeEx *end0 = newAssociation->typeEx(0)
                                ? findTypeExById(newAssociation->typeEx(0)->id())
                                : nullptr;
            IClass *end1 = newAssociation->typeEx(1)
                               ? findClassById(newAssociation->typeEx(1)->id())
                               : nullptr;
            result = new FwAssociation(
                newAssociation->serviceCtx(), newAssociation->id(), newAssociation->name(),
                newAssociation->notPersistent(), end0, newAssociation->role(0),
                newAssociation->multiplicity(0), newAssociation->onDeleteCascade(0), end1,
                newAssociation->role(1), newAssociation->multiplicity(1),
                newAssociation->onDeleteCascade(1), newAssociation->withHistory(), false);
        } else if (action == 'U' && newAssociation) {
            // An update covers the name, the flags, and the role, multiplicity and cascade setting
            // of each end. The types at the ends stay as they are, even if the entry names others.
            if (auto *association = dynamic_cast<FwAssociation *>(
                    findAssociationById(newAssociation->id()))) {
                association->setName(newAssociation->name());
                association->setNotPersistent(newAssociation->notPersistent());
                association->setRole(0, newAssociation->role(0));
                association->setMultiplicity(0, newAssociation->multiplicity(0));
                association->setRole(1, newAssociation->role(1));
                association->setMultiplicity(1, newAssociation->multiplicity(1));
                association->setWithHistory(newAssociation->withHistory());
                association->setOnDeleteCascade(0, newAssociation->onDeleteCascade(0));
                association->setOnDeleteCascade(1, newAssociation->onDeleteCascade(1));
                result = association;
            }
        } else if (action == 'D' && oldAssociation) {
            delete dynamic_cast<FwAssociation *>(findAssociationById(oldAssociation->id()));
        }
        break;
    }
    case IST_GENERALIZATION: {
        auto *oldGeneralization = dynamic_cast<FwGeneralization *>(oldElement);
        auto *newGeneralization = dynamic_cast<FwGeneralization *>(newElement);
        if (action == 'N' && newGeneralization) {
            IClass *parent = newGeneralization->parent()
                                 ? findClassById(newGeneralization->parent()->id())
                                 : nullptr;
            ITypeEx *sub = newGeneralization->sub()
                               ? findTypeExById(newGeneralization->sub()->id())
                               : nullptr;
            // Checked before the link is created, so the exception leaves the tree as it was. A
            // type has at most one generalization, and replacing it takes a 'D' entry before the
            // 'N'.
            if (sub && sub->generalization())
                throw IException(IEX_INTERNAL, "src/tessary/fwpackage", __LINE__,
                                 "FwPackage::synchronize",
                                 "Type " + sub->name() + " already has a generalization",
                                 {IVariant(sub->id())});
            // A link with neither end in the tree would belong to nobody.
            if (parent || sub)
                result = new FwGeneralization(newGeneralization->serviceCtx(),
                                              newGeneralization->id(), newGeneralization->name(),
                                              parent, sub, false);
        } else if (action == 'D' && oldGeneralization) {
            delete dynamic_cast<FwGeneralization *>(
                findGeneralizationById(oldGeneralization->id()));
        }
        break;
    }
    default:
        break;
    }

    // Done last, when name and place in the tree are final, because setParent does not prepare.
    // After a package is renamed or moved, this also renews the qualified names below it.
    if (result)
        result->prepare();
    return result;
}
