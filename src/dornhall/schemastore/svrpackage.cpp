// Applying schema change records: packages, classes, associations,
// generalizations and fields, with their meta-table rows, the DDL of the
// per-type tables and views, the checks that protect stored objects, the
// server ids of new elements and the update of the store's package tree.

#include "dornhall/schemastore/svrschema.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/schemastore/svrscopestore.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentry.h"

#include "sommbase/sqlschemarows.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

namespace {

const char *const sourceFile = "src/dornhall/svrpackage";

/// Sequences of the element kinds.
constexpr int sequencePackage = 1;
constexpr int sequenceTypeEx = 2;
constexpr int sequenceGeneralization = 3;
constexpr int sequenceField = 4;

using svrddl::flag;
using svrddl::nullIf;

std::shared_ptr<IByteBuffer> codeBuffer(const std::string &code)
{
    return code.empty() ? nullptr : IByteBuffer::Create(code.data(), code.size());
}

FwSchema *asSchema(ISchema *element)
{
    return element ? dynamic_cast<FwSchema *>(element) : nullptr;
}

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
    try {
        body();
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
}

/// A temporary id mapped through `ids` (0 when the map lacks it); other ids
/// as they are.
int mapped(const std::map<int, int> &ids, int id)
{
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

int32_t SvrSchema::nextId(int sequence)
{
    return static_cast<int32_t>(m_serviceDb->getNextSequenceId(m_db, sequence));
}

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
    reference->setId(id);
    return id;
}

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
    element->setId(id);
    return id;
}

void SvrSchema::savePackage(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::savePackage";
    const char action = syncEntry->action();
    if (action == 'N') {
        auto *package = dynamic_cast<FwPackage *>(syncEntry->newSchema());
        const int32_t id = nextId(sequencePackage);
        m_newPackageIds[package->id()] = id;
        package->setId(id);
        FwPackage *parent = package->parent();
        const int32_t parentId = parent ? resolvePackage(parent, function) : -1;
        SqlPackage row(m_db, id, package->name(), parentId);
        row.parent_id_ind = nullIf(parentId == -1);
        row.insert();
        if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
            package->setTypeId(stored->typeId());
    } else if (action == 'U') {
        auto *package = dynamic_cast<FwPackage *>(syncEntry->newSchema());
        FwPackage *parent = package->parent();
        int32_t parentId = -1;
        if (parent) {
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
                m_newTypeIds[clazz->id()] = id;
                clazz->setId(id);
            }
            FwSchema *owner = asSchema(clazz->ownerPackage());
            int32_t ownerId = -1;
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
                    if (ITypeEx *type = association->typeEx(end))
                        endIds[end] = resolveTypeEx(type, /*classOnly=*/end == 1, function);
                }
            } else {
                if (old && ((old->withHistory() && !association->withHistory()) ||
                            association->multiplicity(0).maxAssoc() < old->multiplicity(0).maxAssoc() ||
                            association->multiplicity(1).maxAssoc() < old->multiplicity(1).maxAssoc())) {
                    if (!chkConstrAssoc(association))
                        throw IException(IEX_DATABASE, sourceFile, __LINE__, function,
                                         "Constraint violation on association " + association->role(0) + " -> " +
                                             association->role(1) +
                                             ".\n Available data on the database causes a violation on the new "
                                             "constraint of this association");
                }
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

void SvrSchema::syncChangedType(FwSyncEntry *syncEntry)
{
    const FwSchema *old = syncEntry->oldSchema();
    const FwSchema *changed = syncEntry->newSchema();
    const bool renamed = old && old->name() != changed->name();
    if (renamed) {
        if (auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(old->id())))
            dropNamedView(stored);
    }
    m_rootPackage->synchronize(syncEntry);
    if (renamed) {
        if (auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(changed->id())))
            createNamedView(stored);
    }
}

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

void SvrSchema::saveGeneralization(FwSyncEntry *syncEntry)
{
    static constexpr const char *function = "SvrSchema::saveGeneralization";
    wrapped(function, [&] {
        const char action = syncEntry->action();
        const bool sqlite = m_db->dbType == DB_SQLITE;
        if (action == 'N') {
            auto *generalization = dynamic_cast<FwGeneralization *>(syncEntry->newSchema());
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
            if (!sqlite)
                svrddl::exec(m_db, addParentKeySql(subId, parentId));
            if (FwSchema *stored = m_rootPackage->synchronize(syncEntry))
                generalization->setTypeId(stored->typeId());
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
            if (auto *stored = dynamic_cast<FwTypeEx *>(m_rootPackage->findTypeExById(subId));
                stored && typeExHasEntries(stored)) {
                const IClass *parent = generalization->parent();
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                                 "Specialization " + (parent ? parent->name() : std::string()) + " -> " +
                                     sub->name() + ": Sub class has entries.");
            }
            SqlGeneralization(m_db, generalization->id()).deleteById();
            if (!sqlite)
                svrddl::exec(m_db, dropParentKeySql(subId));
            m_rootPackage->synchronize(syncEntry);
            dropTypeExViews(subId);
            dropNamedViews(subId);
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
        if (old && (old->type() != field->type() || old->typeSize() != field->typeSize()))
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             "Type and size of the stored field " + field->name() + " cannot be changed");
        FwSchema *owner = asSchema(field->ownerTypeEx());
        int32_t ownerId = 0;
        if (owner) {
            ownerId = mapped(m_newTypeIds, owner->id());
            owner->setId(ownerId);
        }
        SqlField(m_db, field->id(), field->name(), field->type(), field->typeSize(), flag(field->withHistory()),
                 ownerId)
            .updateById();
        dropViews(ownerId);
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
        const bool ownerViewsGone = ownerId == m_deletedSubTypeId;
        if (!ownerViewsGone)
            dropViews(ownerId);
        if (old->withHistory())
            dropFieldWithHistory(old);
        else
            dropField(syncEntry);
        if (old->type() == IV_FILEINFO) {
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
