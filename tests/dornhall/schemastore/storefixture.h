// Fixtures of the schema store tests: a service context in a temporary data
// root with its service database object, and on top of it a private database
// on every backend that has been set up and loaded as on a first start.
#pragma once

#include "dornhall/schemastore/svrinitdb.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrservicedb.h"

#include "support/schemafixture.h"
#include "support/testsupport.h"
#include "support/dbfixture.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentry.h"

#include "idatetime.h"
#include "ivariant.h"
#include "lathwey/lathwey.h"

#include <memory>
#include <string>

namespace storefixture {

/// A service context whose directories lie in a temporary data root, and its
/// service database object. The schema is left to the test.
struct ServiceScope {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = std::make_shared<FwServiceCtx>("StoreTest");
    SvrServiceDb serviceDb{ctx.get()};
};

/// A change record of a new element (the entry owns it).
inline std::unique_ptr<FwSyncEntry> newEntry(FwSchema *element)
{
    return std::make_unique<FwSyncEntry>(nullptr, element, 'N', 1);
}

/// A change record from `before` to `after` (both local copies, owned by the
/// entry).
inline std::unique_ptr<FwSyncEntry> changeEntry(FwSchema *before, FwSchema *after, char action)
{
    return std::make_unique<FwSyncEntry>(before, after, action, 1);
}

/// Applies one schema change record through the store's member for its
/// kind (package, class, field, association or generalization).
inline void saveSchemaEntry(SvrSchema &store, FwSyncEntry *entry)
{
    switch (entry->fwType()) {
    case IST_PACKAGE:
        store.savePackage(entry);
        break;
    case IST_CLASS:
        store.saveClass(entry);
        break;
    case IST_FIELD:
        store.saveField(entry);
        break;
    case IST_ASSOCIATION:
        store.saveAssociation(entry);
        break;
    default:
        store.saveGeneralization(entry);
        break;
    }
}

/// The count `sql` selects.
inline int32_t count(Lathwey *db, const std::string &sql)
{
    int32_t n = -1;
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->defineColumn(&n, IV_INT, sizeof n, 1, nullptr);
    stmt->execute();
    EXPECT_TRUE(stmt->fetch()) << sql;
    return n;
}

/// Runs one statement without parameters.
inline void runSql(Lathwey *db, const std::string &sql)
{
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    stmt->execute();
}

/// Stores the rows of an object with id `id` of the type `typeId`: its root
/// row (valid from now on for a day) and an empty row in each of `tables`.
inline void insertObject(Lathwey *db, int64_t id, int32_t typeId, const std::vector<std::string> &tables)
{
    IDateTime from = IDateTime::now();
    IDateTime until = IDateTime::fromMsec(from.msec() + 86400000);
    DbStmtPtr root(db->createStmt("INSERT INTO TB_OBJECT_1 VALUES(:1, :2, 1, NULL, :3, :4, :3)"));
    root->bindParam(&id, IV_INT64, sizeof id, 1, nullptr);
    root->bindParam(&typeId, IV_INT, sizeof typeId, 2, nullptr);
    root->bindParam(&from, IV_DATETIME, 0, 3, nullptr);
    root->bindParam(&until, IV_DATETIME, 0, 4, nullptr);
    root->execute();
    for (const std::string &table : tables) {
        DbStmtPtr row(db->createStmt(("INSERT INTO " + table + "(ID) VALUES(:1)").c_str()));
        row->bindParam(&id, IV_INT64, sizeof id, 1, nullptr);
        row->execute();
    }
}

/// A database on one backend after its first start: the layout made by
/// SvrInitDb and the schema loaded into the service's root package.
class StoreTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        service = std::make_unique<ServiceScope>();
        SvrInitDb(db.get()).initDB();
        root = new FwPackage(service->ctx.get(), -1, "/", nullptr, false);
        service->ctx->setRootPackage(root);
        SvrSchema(&service->serviceDb, db.get(), root).loadSchema(root);
        service->ctx->init();
    }
    void TearDown() override
    {
        service.reset();
        DbTest::TearDown();
    }

    /// A store over the service's own tree.
    SvrSchema store() { return SvrSchema(&service->serviceDb, db.get(), root); }
    IServiceCtx *ctx() const { return service->ctx.get(); }
    FwClass *builtIn(int id) const { return dynamic_cast<FwClass *>(root->findClassById(id)); }

    std::unique_ptr<ServiceScope> service;
    FwPackage *root = nullptr; // owned by the service context
};

} // namespace storefixture
