// Applying schema change records: packages, classes, associations,
// generalizations and fields, with their meta-table rows, the DDL of the
// per-type tables and views, the checks that protect stored objects, the
// server ids of new elements and the update of the store's package tree.

#include "dornhall/schemastore/svrschema.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/schemastore/svrscopestore.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "sommbase/sqlschemarows.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "ivariant.h"
#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

const char *const sourceFile = "src/dornhall/svrpackage";

/// Sequences of the element kinds.
constexpr int sequencePackage = 1;
// Classes and associations draw from this one sequence, so an id names one type of either kind.
// That lets both share m_newTypeIds and the table names, which dbObjectName builds from the id and
// "TB_OBJECT" without the kind.
constexpr int sequenceTypeEx = 2;
constexpr int sequenceGeneralization = 3;
constexpr int sequenceField = 4;

using svrddl::flag;
using svrddl::nullIf;

// Empty code gives a null buffer and not one of length zero; saveClass tests the pointer to write
// SQL NULL into the code column.
std::shared_ptr<IByteBuffer> codeBuffer(const std::string &code)
{
    return code.empty() ? nullptr : IByteBuffer::Create(code.data(), code.size());
}

// Goes from an interface pointer to the implementation class that has setId. The result is null
// for a null element as well as for one of another implementation, so callers that allow a missing
// owner need only one test.
FwSchema *asSchema(ISchema *element)
{
    return element ? dynamic_cast<FwSchema *>(element) : nullptr;
}

// Builds the exception without throwing it, so that the throw stays visible at the call. The line
// number it carries is the one in this helper; `function` is what tells the callers apart.
IException notFound(const char *function, const std::string &what, int64_t typeId)
{
    return IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                      what + " with type id " + std::to_string(typeId) + " was not found");
}

/// Runs `body`; every IException becomes kind 3 of `function` with it
/// attached.
template <class F>
void wrapped(const char *function, F &&body)
{
    // Refusals raised inside `body` are converted too, not only database errors: a reference that
    // cannot be found in saveClass reaches the caller as a step failure with the "was not found"
    // exception attached. Exceptions of other types pass through unchanged.
    try {
        body();
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
}

/// Whether changing `old` into `changed` needs the stored links checked: history
/// switched off or a maximum lowered (unbounded, -1, is the largest).
bool needsLinkCheck(const FwAssociation *old, const FwAssociation *changed)
{
    // Without an old element there is nothing to compare and no check is asked for. Each end is
    // compared on its own: lowering the maximum of end 1 from 5 to 3 needs the check even if end 0
    // stays the same, while raising it from 3 to 5 does not.
    return old && ((old->withHistory() && !changed->withHistory()) ||
                   changed->multiplicity(0).maxAssoc() < old->multiplicity(0).maxAssoc() ||
                   changed->multiplicity(1).maxAssoc() < old->multiplicity(1).maxAssoc());
}

IException linkCheckFailure(const char *function, const FwAssociation *association)
{
    // Shared by checkSchemaEntries and saveAssociation, so the same violation reads the same
    // whether it is found before the changes are applied or while they are.
    return IException(IEX_DATABASE, sourceFile, __LINE__, function,
                      "Constraint violation on association " + association->role(0) + " -> " + association->role(1) +
                          ".\n Available data on the database causes a violation on the new constraint of this "
                          "association");
}

/// A temporary id mapped through `ids` (0 when the map lacks it); other ids
/// as they are.
int mapped(const std::map<int, int> &ids, int id)
{
    // Temporary ids start at -11. With a map of -11 to 57, the id -11 gives 57, -12 gives 0, and
    // 42, 0, -1 and -10 come back untouched. This keeps -1 usable as the mark for "no parent
    // package".
    if (id >= -10)
        return id;
    auto found = ids.find(id);
    return found == ids.end() ? 0 : found->second;
}

} // namespace

SvrSchema::SvrSchema(SvrServiceDb *serviceDb, Lathwey *db, FwPackage *rootPackage, FwUser *user)
    : m_db(db)
    , m_user(user)
    , m_serviceDb(serviceDb)
    , m_rootPackage(rootPackage)
{
}

SvrSchema::~SvrSchema() = default;

// Takes the next number of the given sequence from the service database and narrows it to the 32
// bits of the id columns. Each call uses up a number, so it is called once per new element.
int32_t SvrSchema::nextId(int sequence)
{
    return static_cast<int32_t>(m_serviceDb->getNextSequenceId(m_db, sequence));
}

// Turns the reference held by a new element into the id its row must store. A temporary id is
// looked up among the packages saved so far, and a positive one is replaced by the id the tree has
// for the same type id. Values from -10 to 0 stay as they are. A type id unknown to the tree
// throws.
int SvrSchema::resolvePackage(FwPackage *reference, const char *function)
{
    int id = reference->id();
    if (id < -10) {
        id = mapped(m_newPackageIds, id);
    } else if (id > 0) {
        const FwPackage *package = m_rootPackage->findPackageByTypeId(reference->typeId());
        if (!package)
            throw notFound(function, "Package", reference->typeId());
        id = package->id();
    }
    // The id is written back into the change record as well as returned, because the later call to
    // synchronize gets that record and must see the real id, not the temporary one.
    reference->setId(id);
    return id;
}

// The counterpart of resolvePackage for classes and associations. With `classOnly` a positive
// reference must lead to a class; otherwise an association will do too. The restriction applies to
// the tree lookup alone: a temporary id is mapped without regard to its kind. `reference` must not
// be null.
int SvrSchema::resolveTypeEx(ITypeEx *reference, bool classOnly, const char *function)
{
    FwSchema *element = asSchema(reference);
    int id = reference->id();
    if (id < -10) {
        id = mapped(m_newTypeIds, id);
    } else if (id > 0) {
        const ITypeEx *type = classOnly ? m_rootPackage->findClassByTypeId(reference->typeId())
                                        : m_rootPackage->findTypeExByTypeId(reference->typeId());
        if (!type)
            throw notFound(function, classOnly ? "Class" : "TypeEx", reference->typeId());
        id = type->id();
    }
    // As in resolvePackage, the record's own reference is changed so that the tree update works
    // with the resolved id.
    element->setId(id);
    return id;
}

// Applies one package record: the meta-table row first, then the tree, so an exception from the
// row statement leaves the tree without the change. The record must have the element its action
// needs, since the casts are not tested; checkEntryShapes enforces that. Actions other than 'N',
// 'U' and 'D' do nothing.
void SvrSchema::savePackage(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::savePackage";
    const char action = syncEntry->action();
    if (action == 'N') {
        auto *package = dynamic_cast<FwPackage *>(syncEntry->newSchema());
        const int32_t id = nextId(sequencePackage);
        // The temporary id has to be read here, before setId overwrites it. Later records refer to
        // the package by that number: if -11 becomes 57, a class owned by -11 is stored with
        // package id 57.
        m_newPackageIds[package->id()] = id;
        package->setId(id);
        FwPackage *parent = package->parent();
        const int32_t parentId = parent ? resolvePackage(parent, function) : -1;
        SqlPackage row(m_db, id, package->name(), parentId);
        // A package without a parent carries -1 in memory but NULL in the table; the indicator
        // makes the difference.
        row.parent_id_ind = nullIf(parentId == -1);
        row.insert();
        // The tree gives its new element a type id, which is copied back to the record so that
        // whoever holds the record can refer to the stored package.
        if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
            package->setTypeId(stored->typeId());
    } else if (action == 'U') {
        auto *package = dynamic_cast<FwPackage *>(syncEntry->newSchema());
        FwPackage *parent = package->parent();
        int32_t parentId = -1;
        if (parent) {
            // A change maps only temporary ids and takes a positive parent id as it stands, unlike
            // 'N', which looks the parent up by type id.
            parentId = mapped(m_newPackageIds, parent->id());
            parent->setId(parentId);
        }
        SqlPackage row(m_db, package->id(), package->name(), parentId);
        row.parent_id_ind = nullIf(parentId == -1);
        row.updateById();
        m_rootPackage->synchronize(syncEntry);
    } else if (action == 'D') {
        SqlPackage(m_db, syncEntry->oldSchema()->id()).deleteById();
        m_rootPackage->synchronize(syncEntry);
    }
}

// Applies one class record. A new class gets a meta-table row and its own object table; a changed
// one has its row updated and, if renamed, its named view replaced; a deleted one loses its
// scopes, row and table. In each case the tree follows the database, and a failure in any step
// surfaces as a step failure of this method.
void SvrSchema::saveClass(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveClass";
    wrapped(function, [&] {
        const char action = syncEntry->action();
        if (action == 'N' || action == 'U') {
            auto *clazz = dynamic_cast<FwClass *>(syncEntry->newSchema());
            int32_t id = clazz->id();
            if (action == 'N') {
                id = nextId(sequenceTypeEx);
                // Recorded under the temporary id before setId replaces it, so that later
                // associations, generalizations and fields in the list can find the class.
                m_newTypeIds[clazz->id()] = id;
                clazz->setId(id);
            }
            FwSchema *owner = asSchema(clazz->ownerPackage());
            int32_t ownerId = -1;
            // Only a new class resolves its owner through the tree. For a changed class a positive
            // owner id is used as given and just a temporary one is mapped. Without an owner the
            // id stays -1, which is stored as NULL.
            if (owner && action == 'N') {
                ownerId = resolvePackage(dynamic_cast<FwPackage *>(owner), function);
            } else if (owner) {
                ownerId = mapped(m_newPackageIds, owner->id());
                owner->setId(ownerId);
            }
            SqlClass row(m_db, id, clazz->name(), flag(clazz->notPersistent()), codeBuffer(clazz->code()),
                         flag(clazz->isModule()), ownerId);
            row.name_ind = nullIf(clazz->name().empty());
            row.code_ind = nullIf(!row.code);
            row.package_id_ind = nullIf(ownerId == -1);
            if (action == 'N') {
                row.insert();
                svrddl::exec(m_db, objectTableSql(m_db->dbType, id));
                if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
                    clazz->setTypeId(stored->typeId());
                // Leaves the lambda only. A new class has no earlier name, so the renaming work of
                // syncChangedType does not apply to it.
                return;
            }
            row.updateById();
            syncChangedType(syncEntry);
        } else if (action == 'D') {
            const int32_t id = syncEntry->oldSchema()->id();
            // The scopes rooted at the class go first: their rows refer to it.
            SvrScopeStore(m_serviceDb, m_db).deleteScopesOfClass(id);
            SqlClass(m_db, id).deleteById();
            svrddl::exec(m_db, "DROP TABLE " + dbObjectName(id, "TB_OBJECT"));
            m_rootPackage->synchronize(syncEntry);
        }
    });
}

// Applies one association record much as saveClass does for a class, sharing the id sequence, the
// id map and the kind of object table. In addition it resolves both ends and, for a change that
// tightens the constraints, makes sure that the stored links still fit before the row is updated.
void SvrSchema::saveAssociation(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveAssociation";
    wrapped(function, [&] {
        const char action = syncEntry->action();
        if (action == 'N' || action == 'U') {
            auto *association = dynamic_cast<FwAssociation *>(syncEntry->newSchema());
            const auto *old = dynamic_cast<const FwAssociation *>(syncEntry->oldSchema());
            int32_t id = association->id();
            int32_t endIds[2] = {0, 0};
            if (action == 'N') {
                id = nextId(sequenceTypeEx);
                m_newTypeIds[association->id()] = id;
                association->setId(id);
                for (short end = 0; end < 2; ++end) {
                    // The two ends follow different rules: end 0 may be a class or an association,
                    // while end 1 must be a class when it refers to a stored type. An end without
                    // a type is stored as 0. checkSchemaEntries applies the same distinction.
                    if (ITypeEx *type = association->typeEx(end))
                        endIds[end] = resolveTypeEx(type, /*classOnly=*/end == 1, function);
                }
            } else {
                // Must come before updateById. checkSchemaEntries asks the same question ahead of
                // the whole list, but here the answer reflects the records applied since then.
                if (needsLinkCheck(old, association) && !chkConstrAssoc(association))
                    throw linkCheckFailure(function, association);
                for (short end = 0; end < 2; ++end) {
                    if (FwSchema *type = asSchema(association->typeEx(end))) {
                        endIds[end] = mapped(m_newTypeIds, type->id());
                        type->setId(endIds[end]);
                    }
                }
            }
            const FwMultiplicity &m0 = association->multiplicity(0);
            const FwMultiplicity &m1 = association->multiplicity(1);
            SqlAssociation row(m_db, id, association->name(), flag(association->notPersistent()), endIds[0],
                               association->role(0), m0.minAssoc(), m0.maxAssoc(),
                               flag(association->onDeleteCascade(0)), endIds[1], association->role(1), m1.minAssoc(),
                               m1.maxAssoc(), flag(association->onDeleteCascade(1)),
                               flag(association->withHistory()));
            row.name_ind = nullIf(association->name().empty());
            if (action == 'N') {
                row.insert();
                svrddl::exec(m_db, objectTableSql(m_db->dbType, id));
                if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
                    association->setTypeId(stored->typeId());
                return;
            }
            row.updateById();
            syncChangedType(syncEntry);
        } else if (action == 'D') {
            const int32_t id = syncEntry->oldSchema()->id();
            SqlAssociation(m_db, id).deleteById();
            svrddl::exec(m_db, "DROP TABLE " + dbObjectName(id, "TB_OBJECT"));
            m_rootPackage->synchronize(syncEntry);
        }
    });
}

// Updates the tree for a changed class or association and keeps its named view in step with the
// name. The view is touched only if the name differs between the old and the new element, so other
// changes cost no DDL here.
void SvrSchema::syncChangedType(FwSyncEntry *syncEntry)
{
    const FwSchema *old = syncEntry->oldSchema();
    const FwSchema *changed = syncEntry->newSchema();
    const bool renamed = old && old->name() != changed->name();
    if (renamed) {
        // The old view must go before synchronize: dropNamedView works from the stored element,
        // which still has the old name at this point. After the update that name could no longer
        // be read from the tree.
        if (auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(old->id())))
            dropNamedView(stored);
    }
    m_rootPackage->synchronize(syncEntry);
    if (renamed) {
        // Looked up afresh, since the tree has been updated in between; the element found now has
        // the new name, and the view is made from it.
        if (auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(changed->id())))
            createNamedView(stored);
    }
}

// Returns whether the stored links satisfy the changed association. Each statement from
// assocCheckSql counts violations, and the first count other than 0 settles the matter. A
// statement that fails throws and is not reported as false, so a database error is never mistaken
// for a broken constraint.
bool SvrSchema::chkConstrAssoc(const FwAssociation *association)
{
    try {
        for (const std::string &sql : assocCheckSql(association)) {
            if (svrddl::selectCount(m_db, sql) != 0)
                return false;
        }
        return true;
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrSchema::chkConstrAssoc", e);
    }
}

// Applies one generalization record. Adding or removing one changes what the sub type inherits, so
// besides the row and the tree it handles the foreign key to the parent's table and the views of
// the sub type. Changing one updates only the row and the tree.
void SvrSchema::saveGeneralization(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveGeneralization";
    wrapped(function, [&] {
        const char action = syncEntry->action();
        const bool sqlite = m_db->dbType == DB_SQLITE;
        if (action == 'N') {
            auto *generalization = dynamic_cast<FwGeneralization *>(syncEntry->newSchema());
            // A stored parent must be a class, while the sub type may also be an association. Both
            // are resolved before an id is drawn, so a reference that cannot be found uses up no
            // sequence number.
            const int32_t parentId = generalization->parent()
                                         ? resolveTypeEx(generalization->parent(), /*classOnly=*/true, function)
                                         : 0;
            const int32_t subId =
                generalization->sub() ? resolveTypeEx(generalization->sub(), /*classOnly=*/false, function) : 0;
            const int32_t id = nextId(sequenceGeneralization);
            generalization->setId(id);
            SqlGeneralization row(m_db, id, generalization->name(), parentId, subId);
            row.name_ind = nullIf(generalization->name().empty());
            row.insert();
            // SQLite's ALTER TABLE cannot add a foreign key to an existing table, so the key is
            // left out there. The delete branch has the matching condition and does not try to
            // drop a key that was not added.
            if (!sqlite)
                svrddl::exec(m_db, addParentKeySql(subId, parentId));
            if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
                generalization->setTypeId(stored->typeId());
            // These calls receive only the type's id, so the tree has to know the new parent
            // first; hence they follow synchronize.
            createTypeExViews(subId);
            createNamedViews(subId);
        } else if (action == 'U') {
            auto *generalization = dynamic_cast<FwGeneralization *>(syncEntry->newSchema());
            const ISchema *parent = generalization->parent();
            const ISchema *sub = generalization->sub();
            SqlGeneralization row(m_db, generalization->id(), generalization->name(),
                                  parent ? mapped(m_newTypeIds, parent->id()) : 0,
                                  sub ? mapped(m_newTypeIds, sub->id()) : 0);
            row.name_ind = nullIf(generalization->name().empty());
            row.updateById();
            m_rootPackage->synchronize(syncEntry);
        } else if (action == 'D') {
            const auto *generalization = dynamic_cast<const FwGeneralization *>(syncEntry->oldSchema());
            const ITypeEx *sub = generalization->sub();
            const int32_t subId = sub ? sub->id() : 0;
            // Comes before any statement of this branch, so that a refusal leaves the row, the
            // key, the tree and the views as they were.
            refuseSubTypeWithEntries(generalization, function);
            SqlGeneralization(m_db, generalization->id()).deleteById();
            if (!sqlite)
                svrddl::exec(m_db, dropParentKeySql(subId));
            m_rootPackage->synchronize(syncEntry);
            dropTypeExViews(subId);
            dropNamedViews(subId);
            // Remembered for saveField: if the list goes on to delete fields of this type, its
            // views are already gone and must be neither dropped again nor rebuilt there.
            m_deletedSubTypeId = subId;
        }
    });
}

void SvrSchema::dropViews(int typeId)
{
    dropTypeExViews(typeId);
    dropNamedViews(typeId);
}

void SvrSchema::buildViews(int typeId)
{
    createTypeExViews(typeId);
    createNamedViews(typeId);
}

// Applies one field record. A field's values live either in an ordinary column or in history
// storage, and the with-history flag decides which. The owner's views are dropped and rebuilt
// around the change, and the rebuild comes after the tree update because buildViews gets nothing
// but the owner's id.
void SvrSchema::saveField(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveField";
    const char action = syncEntry->action();
    if (action == 'N') {
        auto *field = dynamic_cast<FwField *>(syncEntry->newSchema());
        const int32_t id = nextId(sequenceField);
        field->setId(id);
        ITypeEx *owner = field->ownerTypeEx();
        const int32_t ownerId = owner ? resolveTypeEx(owner, /*classOnly=*/false, function) : 0;
        SqlField(m_db, id, field->name(), field->type(), field->typeSize(), flag(field->withHistory()), ownerId)
            .insert();
        // A new field has no earlier values, so its history storage is filled with empty ones. The
        // other call of fillFieldToHistory, in the 'U' branch, passes false to carry existing
        // values over.
        if (field->withHistory()) {
            addFieldWithHistory(field);
            fillFieldToHistory(syncEntry, /*emptyValues=*/true);
        } else {
            addField(field);
        }
        if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
            field->setTypeId(stored->typeId());
        dropViews(ownerId);
        buildViews(ownerId);
    } else if (action == 'U') {
        auto *field = dynamic_cast<FwField *>(syncEntry->newSchema());
        const auto *old = dynamic_cast<const FwField *>(syncEntry->oldSchema());
        // Type and size are refused before the row is written, since none of the steps below
        // converts stored values. What remains changeable is the name, the history flag and the
        // owner reference.
        refuseFieldTypeChange(old, field, function);
        FwSchema *owner = asSchema(field->ownerTypeEx());
        int32_t ownerId = 0;
        if (owner) {
            ownerId = mapped(m_newTypeIds, owner->id());
            owner->setId(ownerId);
        }
        SqlField(m_db, field->id(), field->name(), field->type(), field->typeSize(), flag(field->withHistory()),
                 ownerId)
            .updateById();
        // The views go before the storage of the field is altered and come back after synchronize,
        // so that they do not refer to a column that is being removed.
        dropViews(ownerId);
        // Switching history goes through three steps in a fixed order: make the new storage, copy
        // the values, remove the old storage. Removing first would lose the values. If the flag is
        // the same in both elements, neither branch runs and the storage stays as it is.
        if (old && old->withHistory() && !field->withHistory()) {
            addField(field);
            fillFieldFromHistory(syncEntry);
            dropFieldWithHistory(old);
        } else if (old && !old->withHistory() && field->withHistory()) {
            addFieldWithHistory(field);
            fillFieldToHistory(syncEntry, /*emptyValues=*/false);
            dropField(syncEntry);
        }
        m_rootPackage->synchronize(syncEntry);
        buildViews(ownerId);
    } else if (action == 'D') {
        const auto *old = dynamic_cast<const FwField *>(syncEntry->oldSchema());
        const ITypeEx *owner = old->ownerTypeEx();
        const int32_t ownerId = owner ? owner->id() : 0;
        SqlField(m_db, old->id()).deleteById();
        // True if the generalization of the owner was deleted last, as m_deletedSubTypeId keeps
        // one id. Example: after a generalization with sub type 57 is deleted, deleting a field of
        // type 57 skips both the drop and the rebuild, while a field of type 60 still gets both.
        const bool ownerViewsGone = ownerId == m_deletedSubTypeId;
        if (!ownerViewsGone)
            dropViews(ownerId);
        if (old->withHistory())
            dropFieldWithHistory(old);
        else
            dropField(syncEntry);
        if (old->type() == IV_FILEINFO) {
            // The stored field is looked up before synchronize takes it out of the tree. The
            // element from the record serves only if the tree has none.
            const auto *stored = dynamic_cast<const FwField *>(m_rootPackage->findFieldById(old->id()));
            deleteFieldFiles(m_serviceDb, stored ? stored : old);
        }
        m_rootPackage->synchronize(syncEntry);
        if (!ownerViewsGone)
            buildViews(ownerId);
    }
}

void SvrSchema::fillFieldToHistory(const FwSyncEntry *syncEntry, bool emptyValues)
{
    const auto *field = dynamic_cast<const FwField *>(syncEntry->newSchema());
    try {
        svrddl::exec(m_db, fillToHistorySql(field, emptyValues));
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrSchema::fillFieldToHistory", e);
    }
}

void SvrSchema::fillFieldFromHistory(const FwSyncEntry *syncEntry)
{
    const auto *field = dynamic_cast<const FwField *>(syncEntry->newSchema());
    try {
        svrddl::exec(m_db, fillFromHistorySql(field));
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, "SvrSchema::fillFieldFromHistory", e);
    }
}

// Refuses to detach a sub type that still has stored objects. The question is put to the element
// in the tree, not to the reference in the record; if the tree has no such type there is nothing
// to protect and the call returns.
void SvrSchema::refuseSubTypeWithEntries(const FwGeneralization *generalization, const char *function)
{
    const ITypeEx *sub = generalization->sub();
    auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(sub ? sub->id() : 0));
    if (!stored || !typeExHasEntries(stored))
        return;
    const IClass *parent = generalization->parent();
    throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                     "Specialization " + (parent ? parent->name() : std::string()) + " -> " + sub->name() +
                         ": Sub class has entries.");
}

// Throws if type or size differs, and does nothing without an old element. Called both ahead of
// the list and again from saveField, so the rule also holds for records applied without the
// earlier pass.
void SvrSchema::refuseFieldTypeChange(const FwField *old, const FwField *changed, const char *function)
{
    if (old && (old->type() != changed->type() || old->typeSize() != changed->typeSize()))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "Type and size of the stored field " + changed->name() + " cannot be changed");
}

// Goes through the list in order before it is applied and throws at the first record that could
// not be. The local sets play the part of the tree updates that earlier records would have made.
// The records must already satisfy checkEntryShapes: elements are used without null tests and cast
// by kind. Messages carry the name of the method that would apply the record.
void SvrSchema::checkSchemaEntries(const FwSyncEntries &entries)
{
    // Temporary ids of the packages and types the list makes so far: a
    // reference to one must come after the entry that makes it.
    std::set<int> madePackages;
    std::set<int> madeTypes;
    const auto notMade = [](const char *function, const char *what, int id) {
        return IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                          std::string(what) + " with temporary id " + std::to_string(id) +
                              " is not made by an earlier change");
    };
    // A missing parent is accepted, as is an id from -10 to 0. A temporary id must have been seen
    // in an earlier 'N' record: a package under -11 that comes before the record making -11 is
    // refused.
    const auto checkPackage = [&](const IPackage *reference, const char *function) {
        if (!reference)
            return;
        const int id = reference->id();
        if (id < -10 && !madePackages.count(id))
            throw notMade(function, "Package", id);
        if (id > 0 && !m_rootPackage->findPackageByTypeId(reference->typeId()) &&
            !m_rootPackage->findPackageById(id))
            throw notFound(function, "Package", reference->typeId());
    };
    // The same rules for a class or association used as an end, parent, sub type or field owner.
    // madeTypes does not record the kind, so `classOnly` matters just for stored references.
    const auto checkType = [&](const ITypeEx *reference, bool classOnly, const char *function) {
        if (!reference)
            return;
        const int id = reference->id();
        if (id < -10 && !madeTypes.count(id))
            throw notMade(function, "TypeEx", id);
        if (id <= 0)
            return;
        const bool found = classOnly ? m_rootPackage->findClassByTypeId(reference->typeId()) ||
                                           m_rootPackage->findClassById(id)
                                     : m_rootPackage->findTypeExByTypeId(reference->typeId()) ||
                                           m_rootPackage->findTypeExById(id);
        if (!found)
            throw notFound(function, classOnly ? "Class" : "TypeEx", reference->typeId());
    };
    // A new package or class takes a name that its parent does not hold yet,
    // neither stored nor made earlier in the list: a second element of the
    // same qualified name (a schema file imported twice) would leave the
    // name naming two elements and the second without its named view.
    // Names made by the list, by the parent's id (stored, temporary or -1).
    // A stored package or class deleted earlier in the list gives its name
    // up (deleted and made again in one list).
    std::map<int, std::set<std::string>> madeNames;
    std::map<int, std::string> madePackageNames; // by temporary id
    // Ids join these two sets when the loop reaches the 'D' record, so order counts: deleting
    // class 40 named Order and then adding a new Order passes, while adding first is refused.
    std::set<int> deletedPackages;
    std::set<int> deletedClasses;
    const auto checkNewName = [&](const IPackage *parent, const std::string &name, bool isPackage,
                                  const char *function) {
        if (!parent)
            return;
        // The container package stands for the root itself and needs no lookup. A parent with a
        // temporary id leaves `stored` null, because its contents can only be names made by this
        // list.
        const FwPackage *stored = parent->isContainer() ? m_rootPackage : nullptr;
        if (!stored && parent->id() > 0) {
            stored = m_rootPackage->findPackageByTypeId(parent->typeId());
            if (!stored)
                stored = m_rootPackage->findPackageById(parent->id());
        }
        const auto holds = [&](const auto &elements, const std::set<int> &deleted) {
            return std::any_of(elements.begin(), elements.end(), [&](const auto *element) {
                return element->name() == name && !deleted.count(element->id());
            });
        };
        const bool taken = stored && (holds(stored->classes(), deletedClasses) ||
                                      (isPackage && holds(stored->subPackages(), deletedPackages)));
        const int key = stored ? stored->id() : parent->id();
        // insert reports false if the name is already in the set, which catches the second of two
        // equal names within the list. Two classes Order under the temporary package -11 share the
        // key -11: the first is recorded, the second falls through to the exception.
        if (!taken && madeNames[key].insert(name).second)
            return;
        // A reference carries no name: the parent's is the stored one's or
        // the one its entry made.
        const std::string parentName = stored ? stored->name() : madePackageNames[key];
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         std::string(isPackage ? "Package " : "Class ") + name + " already exists in " +
                             (parent->isContainer() ? std::string("the root package") : "package " + parentName));
    };
    // A changed or deleted stored element must be in the tree.
    const auto checkStored = [&](const FwSchema *element, const void *stored, const char *what,
                                 const char *function) {
        // `stored` is a plain pointer because only its presence matters, which lets one helper
        // serve packages, types, generalizations and fields. An element whose id is not positive
        // is let through.
        if (element->id() > 0 && !stored)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             std::string(what) + " with id " + std::to_string(element->id()) + " was not found");
    };

    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        const char action = entry->action();
        // Records with action 'M', which checkEntryShapes accepts, have no element checks here and
        // are passed over.
        if (action != 'N' && action != 'U' && action != 'D')
            continue;
        // The element a 'U' or 'D' names in the tree.
        const FwSchema *named = action == 'D' ? entry->oldSchema() : entry->newSchema();
        const int id = named->id();
        switch (entry->fwType()) {
        case IST_PACKAGE: {
            static constexpr const char *function = "SvrSchema::savePackage";
            if (action == 'N') {
                const auto *package = static_cast<const FwPackage *>(named);
                // The parent is checked before the package's own id is added, so a package cannot
                // count as its own parent.
                checkPackage(package->parent(), function);
                checkNewName(package->parent(), package->name(), /*isPackage=*/true, function);
                madePackages.insert(id);
                madePackageNames[id] = package->name();
            } else {
                checkStored(named, m_rootPackage->findPackageById(id), "Package", function);
                if (action == 'D')
                    deletedPackages.insert(id);
            }
            break;
        }
        case IST_CLASS: {
            static constexpr const char *function = "SvrSchema::saveClass";
            // Kept outside `wrapped`, so that a name clash reaches the caller directly, with the
            // same form as for packages, and not as the attachment of a step failure.
            if (action == 'N')
                checkNewName(static_cast<const FwClass *>(named)->ownerPackage(), named->name(), /*isPackage=*/false,
                             function);
            wrapped(function, [&] {
                if (action == 'N') {
                    checkPackage(static_cast<const FwClass *>(named)->ownerPackage(), function);
                    madeTypes.insert(id);
                } else {
                    checkStored(named, m_rootPackage->findClassById(id), "Class", function);
                    if (action == 'D')
                        deletedClasses.insert(id);
                }
            });
            break;
        }
        case IST_ASSOCIATION: {
            static constexpr const char *function = "SvrSchema::saveAssociation";
            wrapped(function, [&] {
                const auto *association = static_cast<const FwAssociation *>(named);
                if (action == 'N') {
                    checkType(association->typeEx(0), /*classOnly=*/false, function);
                    checkType(association->typeEx(1), /*classOnly=*/true, function);
                    // An association counts as a type from here on, so later records may use it as
                    // end 0 of another association, as a sub type or as the owner of a field.
                    madeTypes.insert(id);
                    return;
                }
                checkStored(named, m_rootPackage->findAssociationById(id), "Association", function);
                const auto *old = static_cast<const FwAssociation *>(entry->oldSchema());
                // The query is worth running only for an association already in the database,
                // which a positive id indicates. needsLinkCheck comes first, so that an ordinary
                // change does not cost a search through the links.
                if (action == 'U' && id > 0 && needsLinkCheck(old, association) && !chkConstrAssoc(association))
                    throw linkCheckFailure(function, association);
            });
            break;
        }
        case IST_GENERALIZATION: {
            static constexpr const char *function = "SvrSchema::saveGeneralization";
            wrapped(function, [&] {
                const auto *generalization = static_cast<const FwGeneralization *>(named);
                if (action == 'N') {
                    checkType(generalization->parent(), /*classOnly=*/true, function);
                    checkType(generalization->sub(), /*classOnly=*/false, function);
                    return;
                }
                checkStored(named, m_rootPackage->findGeneralizationById(id), "Generalization", function);
                // Asked here as well as in saveGeneralization, so that a sub type with stored
                // objects stops the list before its first record has been applied.
                if (action == 'D')
                    refuseSubTypeWithEntries(generalization, function);
            });
            break;
        }
        case IST_FIELD: {
            static constexpr const char *function = "SvrSchema::saveField";
            const auto *field = static_cast<const FwField *>(named);
            if (action == 'N') {
                checkType(field->ownerTypeEx(), /*classOnly=*/false, function);
                break;
            }
            checkStored(named, m_rootPackage->findFieldById(id), "Field", function);
            if (action == 'U')
                refuseFieldTypeChange(static_cast<const FwField *>(entry->oldSchema()), field, function);
            break;
        }
        default:
            break;
        }
    }
}

namespace {

/// Whether `element` is an element of `kind`, by its class as well as by the
/// kind it carries.
bool isOfKind(const FwSchema *element, int kind)
{
    // Both tests are needed. checkSchemaEntries picks a static_cast by the kind, which is valid
    // only if the object really has that class; the kind number alone would not prove it. A kind
    // without a case below counts as a mismatch.
    if (static_cast<int>(element->fwType()) != kind)
        return false;
    switch (kind) {
    case IST_PACKAGE: return dynamic_cast<const FwPackage *>(element) != nullptr;
    case IST_CLASS: return dynamic_cast<const FwClass *>(element) != nullptr;
    case IST_FIELD: return dynamic_cast<const FwField *>(element) != nullptr;
    case IST_ASSOCIATION: return dynamic_cast<const FwAssociation *>(element) != nullptr;
    case IST_GENERALIZATION: return dynamic_cast<const FwGeneralization *>(element) != nullptr;
    case IST_GROUP: return dynamic_cast<const FwGroup *>(element) != nullptr;
    case IST_USER: return dynamic_cast<const FwUser *>(element) != nullptr;
    case IST_GROUPUSER: return dynamic_cast<const FwGroupUser *>(element) != nullptr;
    case IST_GROUPGROUP: return dynamic_cast<const FwGroupGroup *>(element) != nullptr;
    case IST_SCHEDTASK: return dynamic_cast<const FwSchedTask *>(element) != nullptr;
    default: return false;
    }
}

} // namespace

// Establishes what the other methods take for granted: a known action, the elements that action
// needs, and elements of the record's kind. 'N' needs the new element, 'D' the old one, 'U' and
// 'M' both. An element that is present but not needed must still be of the right kind. The first
// record that breaks a rule throws, and nothing is changed.
void SvrSchema::checkEntryShapes(const FwSyncEntries &entries, std::initializer_list<int> kinds, const char *function)
{
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *entry = entries.syncEntry(i);
        const int kind = entry->fwType();
        const char action = entry->action();
        // The cast to unsigned char is required because isprint is undefined for negative values
        // other than EOF. A printable action appears in quotes, any other as its number, so a zero
        // byte reads as 0 and does not cut the message short.
        const std::string actionText = std::isprint(static_cast<unsigned char>(action))
                                           ? "'" + std::string(1, action) + "'"
                                           : std::to_string(static_cast<int>(action));
        const auto refuse = [&](const std::string &problem) {
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             "Change record " + std::to_string(i) + " of kind " + std::to_string(kind) +
                                 " with action " + actionText + " " + problem,
                             {IVariant(i), IVariant(kind)});
        };
        // An empty `kinds` means no restriction by the caller; isOfKind below still turns away
        // elements of kinds it does not know.
        if (kinds.size() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            refuse("is of a kind this change does not apply");
        // Stands before the tests for missing elements, because those treat anything but 'N' or
        // 'D' as needing both and would otherwise complain about a missing element where the
        // action itself is unknown.
        if (action != 'N' && action != 'U' && action != 'D' && action != 'M')
            refuse("has an unknown action");
        const FwSchema *older = entry->oldSchema();
        const FwSchema *newer = entry->newSchema();
        if (!older && action != 'N')
            refuse("lacks its old element");
        if (!newer && action != 'D')
            refuse("lacks its new element");
        if (older && !isOfKind(older, kind))
            refuse("has an old element of kind " + std::to_string(static_cast<int>(older->fwType())));
        if (newer && !isOfKind(newer, kind))
            refuse("has a new element of kind " + std::to_string(static_cast<int>(newer->fwType())));
    }
}
