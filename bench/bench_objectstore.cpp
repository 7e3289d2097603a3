// The object store against the C API of its database, side by side in one
// run. A shop schema holds the class Item (count, a 32-bit integer that keeps
// history; name, a text; weight, a double; day, a date; active, a boolean)
// and the class Tag (label), linked by the association ItemTag (an item has
// at most one tag, a tag many items). The data set is 100 tags and 10 000
// items, each item linked to one tag, stored through the object store.
//
//   read/store         SvrNodeCalls::readNode of "Shop::Item{tag}" in an
//                      administrator session: every item, its link and tag
//   read/raw           the same item rows (every column of the item's type
//                      view, with the validity clause of the store), then
//                      the link rows joined with their tag rows: two SELECTs
//   read/raw-per-item  the item SELECT, then one prepared SELECT of the link
//                      and tag per item, as the store reads a scope item per
//                      node: the floor of that design
//   save/store         SvrNodeCalls::saveNode of 10 000 new items, each with
//                      a new link to a stored tag
//   save/raw           the rows that save writes (per item: the rows of
//                      TB_OBJECT_1, TB_OBJECT_2, the item table and the
//                      count history; per link: TB_OBJECT_1, TB_OBJECT_3 and
//                      the link table) by prepared INSERTs in one
//                      transaction, ids given by the benchmark
//   ids/sequence       the 20 000 object ids of a save drawn one by one
//                      (SvrServiceDb::getNextSequenceId with a count of 1),
//                      what a save would pay without drawing them in one
//                      block
//
// On PostgreSQL, after those, three saves in a row of the items (with their
// links) into a fresh schema that holds only the tags, through the store and
// raw, each in a schema of its own, for the sizes up to 10 000: the first
// saves into fresh tables are where plans made without statistics show.
// VK_BENCH_FRESH_ROUNDS sets the rounds (3); the medians and ratios come last.
//
// SQLite always runs (a file in a temporary data directory); PostgreSQL runs
// in a schema of its own on the server that VK_TEST_PG names (as
// scripts/dbservers prints it). Every work runs on data sets of 1 000, 3 000,
// 10 000 and 30 000 items (the item counts above are those of 10 000), each
// in a service (and PostgreSQL schema) of its own, so that the cost per
// object can be compared across sizes; VK_BENCH_OBJECTS sets other counts,
// separated by commas (for profiling). A repetition of a read work runs the
// read 30 000 / count times (once from 30 000 items up), so that each
// repetition takes about as long as a read of 30 000; times are per read.
// The ratios store / raw are printed at the end, with medians over the
// repetitions (--benchmark_repetitions), beside the read per object and the
// ratio to the read with one query per item; the targets are read within 2
// and save within 3 times the raw figure.
#include "benchdb.h"
#include "benchservice.h"

#include "dornhall/objectstore/svrnodecalls.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"

#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include "cmhash.h"
#include "iexception.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using benchdb::check;

/// The item counts of the data sets: VK_BENCH_OBJECTS as a list of numbers
/// separated by commas, else 1 000, 3 000, 10 000 and 30 000.
std::vector<int> itemCounts()
{
    std::vector<int> counts;
    const char *text = std::getenv("VK_BENCH_OBJECTS");
    for (const char *p = text ? text : ""; *p;) {
        const int n = std::atoi(p);
        if (n > 0)
            counts.push_back(n);
        const char *comma = std::strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    if (counts.empty())
        counts = {1000, 3000, 10000, 30000};
    return counts;
}

/// "1k" for 1000, "30k" for 30000, the number itself otherwise.
std::string sizeLabel(int n)
{
    return n % 1000 == 0 ? std::to_string(n / 1000) + "k" : std::to_string(n);
}
constexpr int tagCount = 100;
constexpr int objectSequence = 13;
const char *const adminPassword = "Bench-admin-1";
const char *const adminSalt = "YmVuY2gtc2FsdA==";

// Stamps of the raw rows, as the store writes date-times.
const char *const rawStamp = "2026-01-01 00:00:00.000";
const char *const rawUntil = "9999-12-31 23:59:59.999";

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = adminPassword; }
};

/// The values of item i.
struct ItemValues {
    int count;
    std::string name;
    double weight;
    IDate day;
    bool active;
};

ItemValues itemValues(int i)
{
    return {i, "item " + std::to_string(i), i * 0.25, IDate(2024, 1 + i % 12, 1 + i % 28), i % 2 == 0};
}

std::string number(int64_t value)
{
    return std::to_string(value);
}

/// One service of the shop schema on one database kind, with its admin
/// session and a raw connection to the same database.
class Shop {
public:
    /// A data set of `items` items; `label` names the database kind. With
    /// `withItems` false only the schema and the tags are stored (the items
    /// are left to the caller's saves).
    Shop(const char *label, int items, int dbType, const std::string &connectString, bool withItems = true)
        : name(std::string(label) + "/" + sizeLabel(items))
        , count(items)
        , dbType(dbType)
        , service(std::string("bench_objectstore_") + label + "_" + sizeLabel(items))
    {
        auto *roles = new FwRoleContext(service.ctx.get());
        roles->addUser(new FwUser(service.ctx.get(), 1, FwUser::ADMIN_USER_NAME,
                                  sha256_base64(std::string(adminPassword) + adminSalt), adminSalt, false));
        service.ctx->setRoleContext(roles);
        SvrServiceConfig config;
        config.dbType = dbType == DB_SQLITE ? "sqlite" : "postgresql";
        config.dbString = dbType == DB_SQLITE ? "service.db" : connectString;
        serviceDb = std::make_unique<SvrServiceDb>(config, service.ctx.get(), &callback);
        session = std::make_shared<FwSession>(service.ctx, -1, FwUser::ADMIN_USER_NAME, adminPassword, false);
        session->setApplicationID("bench");
        session->setAutoCommitLocally(true);
        serviceDb->openSession(session);
        storeSchema();
        if (dbType == DB_SQLITE) {
            const std::string file = service.ctx->dataDir() + "service.db";
            check(sqlite3_open_v2(file.c_str(), &sqlite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                      SQLITE_OK,
                  "sqlite3_open_v2 " + file);
            sqlite3_busy_timeout(sqlite, 10000);
            // The page cache of the server's reader connections, which the
            // store's reads go through.
            benchdb::sqliteExec(sqlite, "PRAGMA cache_size=-" + std::to_string(SvrServiceDb::READER_CACHE_KIB));
        } else {
            pg = PQconnectdb(connectString.c_str());
            check(PQstatus(pg) == CONNECTION_OK, PQerrorMessage(pg));
        }
        storeDataSet(withItems);
    }
    ~Shop()
    {
        sqlite3_close(sqlite);
        PQfinish(pg);
        serviceDb->closeSession(session);
        session.reset();
        serviceDb.reset();
    }
    Shop(const Shop &) = delete;
    Shop &operator=(const Shop &) = delete;

    // ----- through the object store ----------------------------------------

    /// Reads every item with its link and tag.
    std::shared_ptr<FwClassObjectV> storeRead()
    {
        auto items = FwClassObjectV::Create(service.ctx, item);
        SvrNodeCalls::readNode(*serviceDb, session, items, itemScope);
        return items;
    }
    /// The stored tags, read afresh.
    std::shared_ptr<FwClassObjectV> readTags()
    {
        auto tags = FwClassObjectV::Create(service.ctx, tag);
        SvrNodeCalls::readNode(*serviceDb, session, tags, tagScope);
        check(tags->size() == tagCount, "tags read: " + number(static_cast<int64_t>(tags->size())));
        return tags;
    }
    /// `count` new items, item i linked to tag i % 100 of `tags`.
    std::shared_ptr<FwClassObjectV> newItems(const std::shared_ptr<FwClassObjectV> &tags)
    {
        auto items = FwClassObjectV::Create(service.ctx, item);
        for (int i = 0; i < count; ++i) {
            const ItemValues v = itemValues(i);
            auto object = items->Add(FwClassObject::Create(service.ctx, item));
            object->setValueByPos(countField->positionAll(), IVariantEx(v.count));
            object->setValueByPos(nameField->positionAll(), IVariantEx(v.name));
            object->setValueByPos(weightField->positionAll(), IVariantEx(v.weight));
            object->setValueByPos(dayField->positionAll(), IVariantEx(v.day));
            object->setValueByPos(activeField->positionAll(), IVariantEx(v.active));
            tagLink(*object)->Attach(tags->at(static_cast<uint64_t>(i % tagCount)), nullptr);
        }
        return items;
    }
    void storeSave(const std::shared_ptr<FwClassObjectV> &items) { SvrNodeCalls::saveNode(*serviceDb, session, items); }
    /// Draws the ids of one save: one per item and one per link.
    void drawIds()
    {
        Lathwey *db = serviceDb->acquireConnection();
        try {
            for (int i = 0; i < 2 * count; ++i)
                serviceDb->getNextSequenceId(db, objectSequence);
        } catch (...) {
            serviceDb->releaseConnection(db);
            throw;
        }
        serviceDb->releaseConnection(db); // rolled back: SQLite's counter stays
    }

    // ----- raw ---------------------------------------------------------------

    /// The highest object id stored.
    int64_t maxObjectId()
    {
        if (sqlite) {
            sqlite3_stmt *stmt = benchdb::sqlitePrepare(sqlite, "SELECT MAX(ID) FROM TB_OBJECT_1");
            check(sqlite3_step(stmt) == SQLITE_ROW, sqlite3_errmsg(sqlite));
            const int64_t id = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            return id;
        }
        PGresult *res = PQexec(pg, "SELECT MAX(ID) FROM TB_OBJECT_1");
        check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(pg));
        const int64_t id = std::atoll(PQgetvalue(res, 0, 0));
        PQclear(res);
        return id;
    }
    /// Removes every object with id `first` or above (the rows of a save).
    /// The keys are not checked meanwhile (the raw SQLite connection leaves
    /// them off; PostgreSQL's are switched off for the clean-up), since each
    /// removed object row would look for links to it.
    void removeFrom(int64_t first)
    {
        if (pg)
            benchdb::pgExec(pg, "SET session_replication_role = replica");
        const std::string where = " WHERE ID >= " + number(first);
        const std::vector<std::string> tables = {
            dbObjectName(countField->id(), "TB_FIELD"), dbObjectName(item->id(), "TB_OBJECT"), "TB_OBJECT_2",
            dbObjectName(itemTag->id(), "TB_OBJECT"), "TB_OBJECT_3", "TB_OBJECT_1"};
        for (const std::string &table : tables) {
            if (sqlite)
                benchdb::sqliteExec(sqlite, "DELETE FROM " + table + where);
            else
                benchdb::pgExec(pg, "DELETE FROM " + table + where);
        }
        if (pg)
            benchdb::pgExec(pg, "SET session_replication_role = DEFAULT");
    }

    /// Every column of the item rows, then of the link rows with their tags;
    /// `perItem` reads the links with one query per item. Gives a sum over
    /// what was read.
    int64_t rawRead(bool perItem) { return sqlite ? sqliteRead(perItem) : pgRead(perItem); }
    /// Inserts the rows of `count` items and their links with ids from
    /// `first` on, in one transaction.
    void rawSave(int64_t first) { sqlite ? sqliteSave(first) : pgSave(first); }

    std::string name; // database kind and size, "SQLite/10k"
    int count;        // items of the data set
    const int dbType;

private:
    void storeSchema()
    {
        IServiceCtx *c = service.ctx.get();
        FwPackage *root = service.root;
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        auto add = [&](FwSchema *element) { entries.push_back(std::make_unique<FwSyncEntry>(nullptr, element, 'N', 1)); };
        auto *package = new FwPackage(c, -11, "Shop", root, true);
        add(package);
        auto *newItem = new FwClass(c, -12, "Item", false, "", false, package, true);
        add(newItem);
        add(new FwGeneralization(c, -13, "IClassObject<-Item", service.base, newItem, true));
        add(new FwField(c, -14, "count", IV_INT, 4, /*withHistory=*/true, newItem, true));
        add(new FwField(c, -15, "name", IV_STRING, 64, false, newItem, true));
        add(new FwField(c, -16, "weight", IV_DOUBLE, 8, false, newItem, true));
        add(new FwField(c, -17, "day", IV_DATE, 0, false, newItem, true));
        add(new FwField(c, -18, "active", IV_BOOL, 1, false, newItem, true));
        auto *newTag = new FwClass(c, -19, "Tag", false, "", false, package, true);
        add(newTag);
        add(new FwGeneralization(c, -20, "IClassObject<-Tag", service.base, newTag, true));
        add(new FwField(c, -21, "label", IV_STRING, 64, false, newTag, true));
        auto *link = new FwAssociation(c, -22, "ItemTag", false, newItem, "items",
                                       FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, newTag, "tag",
                                       FwMultiplicity(0, 1), false, false, true);
        add(link);
        add(new FwGeneralization(c, -23, "IAssocObject<-ItemTag", service.assocBase, link, true));

        Lathwey *db = serviceDb->acquireConnection();
        try {
            SvrSchema store(serviceDb.get(), db, root);
            for (const auto &entry : entries) {
                switch (entry->fwType()) {
                case IST_PACKAGE:
                    store.savePackage(entry.get());
                    break;
                case IST_CLASS:
                    store.saveClass(entry.get());
                    break;
                case IST_FIELD:
                    store.saveField(entry.get());
                    break;
                case IST_ASSOCIATION:
                    store.saveAssociation(entry.get());
                    break;
                default:
                    store.saveGeneralization(entry.get());
                    break;
                }
            }
            db->commit();
        } catch (...) {
            serviceDb->releaseConnection(db);
            throw;
        }
        serviceDb->releaseConnection(db);

        item = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Shop::Item"));
        tag = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Shop::Tag"));
        itemTag = dynamic_cast<FwAssociation *>(root->findAssociationByQualifiedName("Shop::ItemTag"));
        check(item && tag && itemTag, "the shop schema was not stored");
        countField = field(item, "count");
        nameField = field(item, "name");
        weightField = field(item, "weight");
        dayField = field(item, "day");
        activeField = field(item, "active");
        labelField = field(tag, "label");
        itemScope = std::static_pointer_cast<FwScope>(IScope::Create(service.ctx, "Shop::Item{tag}"));
        tagScope = std::static_pointer_cast<FwScope>(IScope::Create(service.ctx, "Shop::Tag"));
    }

    void storeDataSet(bool withItems)
    {
        auto tags = FwClassObjectV::Create(service.ctx, tag);
        for (int i = 0; i < tagCount; ++i) {
            auto object = tags->Add(FwClassObject::Create(service.ctx, tag));
            object->setValueByPos(labelField->positionAll(), IVariantEx("tag " + number(i)));
        }
        storeSave(tags);
        if (!withItems)
            return;
        storeSave(newItems(readTags()));
        check(storeRead()->size() == static_cast<size_t>(count), "the data set was not stored");
    }

    static FwField *field(FwTypeEx *type, const std::string &fieldName)
    {
        for (FwField *f : type->fields())
            if (f->name() == fieldName)
                return f;
        throw std::runtime_error("no field " + fieldName);
    }

    /// The link of `object` to its tag (an end of at most one object).
    std::shared_ptr<FwAssocObject> tagLink(const FwClassObject &object) const
    {
        const std::shared_ptr<FwObjCore> core = object.objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            const std::shared_ptr<FwNode> &node = core->subAssocNode(i);
            if (node && node->typeEx() == itemTag && node->nodeType() == FW_NODE_ASSOCOBJECT)
                return std::static_pointer_cast<FwAssocObject>(node);
        }
        throw std::runtime_error("no tag link");
    }

    // The texts of the raw statements, with `p` giving parameter n.

    std::string itemSelect() const
    {
        const int c = countField->id();
        const std::string from = dbObjectName(c, "VALID_FROM_FIELD");
        const std::string until = dbObjectName(c, "VALID_UNTIL_FIELD");
        std::string sql = "SELECT ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, UPDATE_TS, " +
                          from + ", " + until;
        for (const FwField *f : {countField, nameField, weightField, dayField, activeField})
            sql += ", " + dbColumnName(f->id());
        return sql + " FROM " + dbObjectName(item->id(), "VI_OBJECT") + " WHERE TYPEEX_ID = " + number(item->id()) +
               " AND VALID_UNTIL BETWEEN " + from + " AND " + until + " ORDER BY ID";
    }
    std::string linkSelect(const std::string &itemCondition) const
    {
        return "SELECT A.ID, A.USER_OWNER_ID, A.GROUP_OWNER_ID, A.ID1, A.ID2, A.VALID_FROM, A.VALID_UNTIL, "
               "A.UPDATE_TS, T.ID, T.USER_OWNER_ID, T.GROUP_OWNER_ID, T.VALID_FROM, T.VALID_UNTIL, T.UPDATE_TS, T." +
               dbColumnName(labelField->id()) + " FROM " + dbObjectName(itemTag->id(), "VI_OBJECT") + " A JOIN " +
               dbObjectName(tag->id(), "VI_OBJECT") + " T ON T.ID = A.ID2" + itemCondition;
    }
    template <typename P>
    std::vector<std::string> insertTexts(P p) const
    {
        std::string item4 = "INSERT INTO " + dbObjectName(item->id(), "TB_OBJECT") + " (ID";
        for (const FwField *f : {nameField, weightField, dayField, activeField})
            item4 += ", " + dbColumnName(f->id());
        item4 += ") VALUES (" + p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ", " + p(5) + ")";
        return {
            "INSERT INTO TB_OBJECT_1 (ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, "
            "UPDATE_TS) VALUES (" + p(1) + ", " + p(2) + ", " + p(3) + ", NULL, " + p(4) + ", " + p(5) + ", " + p(6) + ")",
            "INSERT INTO TB_OBJECT_2 (ID) VALUES (" + p(1) + ")",
            item4,
            "INSERT INTO " + dbObjectName(countField->id(), "TB_FIELD") + " VALUES (" + p(1) + ", " + p(2) + ", " +
                p(3) + ", " + p(4) + ")",
            "INSERT INTO TB_OBJECT_3 (ID, ID1, ID2) VALUES (" + p(1) + ", " + p(2) + ", " + p(3) + ")",
            "INSERT INTO " + dbObjectName(itemTag->id(), "TB_OBJECT") + " (ID) VALUES (" + p(1) + ")",
        };
    }
    enum { InsObject, InsClassObject, InsItem, InsCount, InsAssocObject, InsLink };

    /// The ids of the stored tags, in id order.
    std::vector<int64_t> tagIds()
    {
        std::vector<int64_t> ids;
        const std::string sql = "SELECT ID FROM TB_OBJECT_1 WHERE TYPEEX_ID = " + number(tag->id()) + " ORDER BY ID";
        if (sqlite) {
            sqlite3_stmt *stmt = benchdb::sqlitePrepare(sqlite, sql);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(stmt, 0));
            sqlite3_finalize(stmt);
        } else {
            PGresult *res = PQexec(pg, sql.c_str());
            check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(pg));
            for (int r = 0; r < PQntuples(res); ++r)
                ids.push_back(std::atoll(PQgetvalue(res, r, 0)));
            PQclear(res);
        }
        check(ids.size() == tagCount, "tag ids");
        return ids;
    }

    // ----- raw SQLite ----------------------------------------------------------

    /// Reads every column of the current row of `stmt` into `text` or the
    /// sum; gives the first column.
    static int64_t sqliteRow(sqlite3_stmt *stmt, std::string &text, int64_t &sum)
    {
        for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                sum += sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                sum += static_cast<int64_t>(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                break;
            default:
                text.assign(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
                sum += static_cast<int64_t>(text.size());
            }
        }
        return sqlite3_column_int64(stmt, 0);
    }

    int64_t sqliteRead(bool perItem)
    {
        benchdb::sqliteExec(sqlite, "BEGIN");
        int64_t sum = 0;
        std::string text;
        std::vector<int64_t> ids;
        sqlite3_stmt *items = benchdb::sqlitePrepare(sqlite, itemSelect());
        while (sqlite3_step(items) == SQLITE_ROW)
            ids.push_back(sqliteRow(items, text, sum));
        sqlite3_finalize(items);
        sqlite3_stmt *links = benchdb::sqlitePrepare(sqlite, linkSelect(perItem ? " WHERE A.ID1 = ?1" : " ORDER BY A.ID1"));
        if (perItem) {
            for (int64_t id : ids) {
                sqlite3_reset(links);
                sqlite3_bind_int64(links, 1, id);
                while (sqlite3_step(links) == SQLITE_ROW)
                    sqliteRow(links, text, sum);
            }
        } else {
            while (sqlite3_step(links) == SQLITE_ROW)
                sqliteRow(links, text, sum);
        }
        sqlite3_finalize(links);
        benchdb::sqliteExec(sqlite, "COMMIT");
        check(ids.size() == static_cast<size_t>(count), "items read: " + number(static_cast<int64_t>(ids.size())));
        return sum;
    }

    void sqliteSave(int64_t first)
    {
        const std::vector<int64_t> tags = tagIds();
        std::vector<sqlite3_stmt *> stmts;
        for (const std::string &sql : insertTexts([](int n) { return "?" + number(n); }))
            stmts.push_back(benchdb::sqlitePrepare(sqlite, sql));
        auto text = [](sqlite3_stmt *stmt, int n, const std::string &value) {
            sqlite3_bind_text(stmt, n, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        };
        auto run = [this](sqlite3_stmt *stmt) {
            check(sqlite3_step(stmt) == SQLITE_DONE, sqlite3_errmsg(sqlite));
            sqlite3_reset(stmt);
        };
        auto object = [&](int64_t id, int64_t type) {
            sqlite3_stmt *s = stmts[InsObject];
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_int64(s, 2, type);
            sqlite3_bind_int(s, 3, 1);
            text(s, 4, rawStamp);
            text(s, 5, rawUntil);
            text(s, 6, rawStamp);
            run(s);
        };
        benchdb::sqliteExec(sqlite, "BEGIN");
        for (int i = 0; i < count; ++i) {
            const int64_t id = first + i;
            const ItemValues v = itemValues(i);
            object(id, item->id());
            sqlite3_bind_int64(stmts[InsClassObject], 1, id);
            run(stmts[InsClassObject]);
            sqlite3_stmt *s = stmts[InsItem];
            sqlite3_bind_int64(s, 1, id);
            text(s, 2, v.name);
            sqlite3_bind_double(s, 3, v.weight);
            text(s, 4, v.day.toString("yyyy-MM-dd"));
            text(s, 5, v.active ? "Y" : "N");
            run(s);
            s = stmts[InsCount];
            sqlite3_bind_int(s, 1, v.count);
            text(s, 2, rawStamp);
            text(s, 3, rawUntil);
            sqlite3_bind_int64(s, 4, id);
            run(s);
        }
        for (int i = 0; i < count; ++i) {
            const int64_t id = first + count + i;
            object(id, itemTag->id());
            sqlite3_stmt *s = stmts[InsAssocObject];
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_int64(s, 2, first + i);
            sqlite3_bind_int64(s, 3, tags[static_cast<size_t>(i % tagCount)]);
            run(s);
            sqlite3_bind_int64(stmts[InsLink], 1, id);
            run(stmts[InsLink]);
        }
        benchdb::sqliteExec(sqlite, "COMMIT");
        for (sqlite3_stmt *s : stmts)
            sqlite3_finalize(s);
    }

    // ----- raw libpq -------------------------------------------------------------

    /// Copies every column of row `r` of `res` (text format) into `text`;
    /// gives the first column.
    static int64_t pgRow(PGresult *res, int r, std::string &text, int64_t &sum)
    {
        for (int i = 0, n = PQnfields(res); i < n; ++i) {
            if (PQgetisnull(res, r, i))
                continue;
            text.assign(PQgetvalue(res, r, i), static_cast<size_t>(PQgetlength(res, r, i)));
            sum += static_cast<int64_t>(text.size());
        }
        int64_t id = 0;
        const char *v = PQgetvalue(res, r, 0);
        std::from_chars(v, v + PQgetlength(res, r, 0), id);
        return id;
    }

    int64_t pgRead(bool perItem)
    {
        benchdb::pgExec(pg, "BEGIN");
        int64_t sum = 0;
        std::string text;
        std::vector<int64_t> ids;
        PGresult *res = PQexecParams(pg, itemSelect().c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(pg));
        for (int r = 0, n = PQntuples(res); r < n; ++r)
            ids.push_back(pgRow(res, r, text, sum));
        PQclear(res);
        if (perItem) {
            const std::string statement = "raw_links" + number(++m_pgStatements);
            benchdb::pgPrepare(pg, statement, linkSelect(" WHERE A.ID1 = $1"), 1);
            char idText[24];
            for (int64_t id : ids) {
                *std::to_chars(idText, idText + sizeof idText - 1, id).ptr = '\0';
                const char *values[1] = {idText};
                res = PQexecPrepared(pg, statement.c_str(), 1, values, nullptr, nullptr, 0);
                check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(pg));
                for (int r = 0, n = PQntuples(res); r < n; ++r)
                    pgRow(res, r, text, sum);
                PQclear(res);
            }
            benchdb::pgExec(pg, "DEALLOCATE " + statement);
        } else {
            res = PQexecParams(pg, linkSelect(" ORDER BY A.ID1").c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            check(PQresultStatus(res) == PGRES_TUPLES_OK, PQerrorMessage(pg));
            for (int r = 0, n = PQntuples(res); r < n; ++r)
                pgRow(res, r, text, sum);
            PQclear(res);
        }
        benchdb::pgExec(pg, "COMMIT");
        check(ids.size() == static_cast<size_t>(count), "items read: " + number(static_cast<int64_t>(ids.size())));
        return sum;
    }

    void pgSave(int64_t first)
    {
        const std::vector<int64_t> tags = tagIds();
        const std::string prefix = "raw_insert" + number(++m_pgStatements) + "_";
        const std::vector<std::string> texts = insertTexts([](int n) { return "$" + number(n); });
        const int counts[] = {6, 1, 5, 4, 3, 1};
        for (size_t k = 0; k < texts.size(); ++k)
            benchdb::pgPrepare(pg, prefix + number(static_cast<int64_t>(k)), texts[k], counts[k]);
        auto run = [&](int k, std::initializer_list<std::string> params) {
            const char *values[6];
            int n = 0;
            for (const std::string &p : params)
                values[n++] = p.c_str();
            PGresult *res = PQexecPrepared(pg, (prefix + number(k)).c_str(), n, values, nullptr, nullptr, 0);
            const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            check(ok, PQerrorMessage(pg));
        };
        char weight[32];
        benchdb::pgExec(pg, "BEGIN");
        for (int i = 0; i < count; ++i) {
            const std::string id = number(first + i);
            const ItemValues v = itemValues(i);
            run(InsObject, {id, number(item->id()), "1", rawStamp, rawUntil, rawStamp});
            run(InsClassObject, {id});
            *std::to_chars(weight, weight + sizeof weight - 1, v.weight).ptr = '\0';
            run(InsItem, {id, v.name, weight, v.day.toString("yyyy-MM-dd"), v.active ? "Y" : "N"});
            run(InsCount, {number(v.count), rawStamp, rawUntil, id});
        }
        for (int i = 0; i < count; ++i) {
            const std::string id = number(first + count + i);
            run(InsObject, {id, number(itemTag->id()), "1", rawStamp, rawUntil, rawStamp});
            run(InsAssocObject, {id, number(first + i), number(tags[static_cast<size_t>(i % tagCount)])});
            run(InsLink, {id});
        }
        benchdb::pgExec(pg, "COMMIT");
        for (size_t k = 0; k < texts.size(); ++k)
            benchdb::pgExec(pg, "DEALLOCATE " + prefix + number(static_cast<int64_t>(k)));
    }

    AdminPassword callback;
    BenchService service;
    std::unique_ptr<SvrServiceDb> serviceDb;
    std::shared_ptr<FwSession> session;
    sqlite3 *sqlite = nullptr;
    PGconn *pg = nullptr;
    int m_pgStatements = 0;

    FwClass *item = nullptr;
    FwClass *tag = nullptr;
    FwAssociation *itemTag = nullptr;
    FwField *countField = nullptr;
    FwField *nameField = nullptr;
    FwField *weightField = nullptr;
    FwField *dayField = nullptr;
    FwField *activeField = nullptr;
    FwField *labelField = nullptr;
    std::shared_ptr<FwScope> itemScope;
    std::shared_ptr<FwScope> tagScope;
};

std::vector<std::unique_ptr<Shop>> shops;
std::vector<std::string> pgSchemas; // one per PostgreSQL data set

void registerShop(Shop *shop)
{
    const std::string prefix = shop->name + "/";
    // A repetition of a read of the small data sets runs as many times as
    // one read of 30 000 items, so that its time is not the noise of a few
    // milliseconds; the times are per read all the same.
    const int readIterations = std::max(1, 30000 / std::max(1, shop->count));
    auto reg = [&](const std::string &what, auto body, int iterations = 1) {
        benchmark::RegisterBenchmark((prefix + what).c_str(), [shop, body](benchmark::State &state) {
            try {
                for (auto _ : state)
                    body(*shop, state);
            } catch (const IException &e) {
                state.SkipWithError(e.formatAll().c_str());
            } catch (const std::exception &e) {
                state.SkipWithError(e.what());
            }
            state.SetItemsProcessed(state.iterations() * shop->count);
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations);
    };
    reg("read/store", [](Shop &s, benchmark::State &state) {
        std::shared_ptr<FwClassObjectV> items = s.storeRead();
        state.PauseTiming(); // the graph read goes while the clock stands
        const size_t n = items->size();
        items.reset();
        check(n == static_cast<size_t>(s.count), "items read: " + number(static_cast<int64_t>(n)));
        state.ResumeTiming();
    }, readIterations);
    reg("read/raw", [](Shop &s, benchmark::State &) { benchmark::DoNotOptimize(s.rawRead(/*perItem=*/false)); },
        readIterations);
    reg("read/raw-per-item", [](Shop &s, benchmark::State &) { benchmark::DoNotOptimize(s.rawRead(/*perItem=*/true)); },
        readIterations);
    reg("save/store", [](Shop &s, benchmark::State &state) {
        state.PauseTiming();
        const int64_t first = s.maxObjectId() + 1;
        {
            auto items = s.newItems(s.readTags());
            state.ResumeTiming();
            s.storeSave(items);
            state.PauseTiming();
        }
        s.removeFrom(first);
        state.ResumeTiming();
    });
    reg("save/raw", [](Shop &s, benchmark::State &state) {
        state.PauseTiming();
        const int64_t first = s.maxObjectId() + 1;
        state.ResumeTiming();
        s.rawSave(first);
        state.PauseTiming();
        s.removeFrom(first);
        state.ResumeTiming();
    });
    reg("ids/sequence", [](Shop &s, benchmark::State &) { s.drawIds(); });
}

/// The console report, and at the end the ratios of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmedians over the repetitions; every item has one link\n");
        std::printf("%-16s %-6s %12s %12s %8s %6s\n", "data set", "work", "store ms", "raw ms", "ratio", "goal");
        for (const auto &shop : shops) {
            const std::string prefix = shop->name + "/";
            auto line = [&](const char *work, double goal) {
                const double store = median(prefix + work + "/store");
                const double raw = median(prefix + work + "/raw");
                if (store <= 0 || raw <= 0)
                    return;
                const double ratio = store / raw;
                std::printf("%-16s %-6s %12.1f %12.1f %8.2f %6s\n", shop->name.c_str(), work, store, raw, ratio,
                            ratio <= goal ? "met" : "missed");
            };
            line("read", 2.0);
            line("save", 3.0);
            const double store = median(prefix + "read/store");
            const double perItem = median(prefix + "read/raw-per-item");
            if (perItem > 0)
                std::printf("%-16s read with one query per item (raw): %.1f ms; store / that %.2f\n",
                            shop->name.c_str(), perItem, store / perItem);
            if (store > 0)
                std::printf("%-16s read per object: %.1f us\n", shop->name.c_str(), 1000.0 * store / shop->count);
            const double ids = median(prefix + "ids/sequence");
            if (ids > 0)
                std::printf("%-16s id sequence, one draw per object: %.1f ms for %d ids (%.1f us each)\n",
                            shop->name.c_str(), ids, 2 * shop->count, 1000.0 * ids / (2 * shop->count));
        }
    }

private:
    double median(const std::string &name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_times;
};

void setUp()
{
    const std::vector<int> counts = itemCounts();
    for (int n : counts) {
        shops.push_back(std::make_unique<Shop>("SQLite", n, DB_SQLITE, std::string()));
        registerShop(shops.back().get());
    }
    const std::string server = benchdb::pgServer();
    if (server.empty()) {
        std::fprintf(stderr, "VK_TEST_PG not set: PostgreSQL left out\n");
        return;
    }
    for (int n : counts) {
        // One schema per data set: the services' tables have the same names.
        const std::string schema = "vkbench_store_" + number(getpid()) + "_" + sizeLabel(n);
        PGconn *schemaConn = PQconnectdb(server.c_str());
        check(PQstatus(schemaConn) == CONNECTION_OK, PQerrorMessage(schemaConn));
        benchdb::pgExec(schemaConn, "CREATE SCHEMA " + schema);
        PQfinish(schemaConn);
        pgSchemas.push_back(schema);
        shops.push_back(std::make_unique<Shop>("PostgreSQL", n, DB_POSTGRESQL,
                                               server + " options='-c search_path=" + schema + "'"));
        registerShop(shops.back().get());
    }
}

void tearDown()
{
    shops.clear();
    if (pgSchemas.empty())
        return;
    PGconn *conn = PQconnectdb(benchdb::pgServer().c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
        PQclear(PQexec(conn, "SET client_min_messages = warning")); // no line per dropped table
        for (const std::string &schema : pgSchemas)
            PQclear(PQexec(conn, ("DROP SCHEMA " + schema + " CASCADE").c_str()));
    }
    PQfinish(conn);
}

/// Times three saves in a row of `count` new items each into a fresh
/// PostgreSQL schema (the tables hold only the tags before the first), through
/// the store and raw, each in a schema of its own, in `rounds` rounds; prints
/// the median of each save and the ratio store / raw. The first save into
/// fresh tables is where plans made for empty tables would show.
void freshSaves(const std::vector<int> &counts, int rounds)
{
    using Clock = std::chrono::steady_clock;
    const std::string server = benchdb::pgServer();
    auto withSchema = [&](const std::string &what, auto body) {
        static int made = 0;
        const std::string schema = "vkbench_fresh_" + number(getpid()) + "_" + what + "_" + number(++made);
        PGconn *conn = PQconnectdb(server.c_str());
        check(PQstatus(conn) == CONNECTION_OK, PQerrorMessage(conn));
        benchdb::pgExec(conn, "CREATE SCHEMA " + schema);
        try {
            body(server + " options='-c search_path=" + schema + "'");
        } catch (...) {
            PQclear(PQexec(conn, "SET client_min_messages = warning"));
            PQclear(PQexec(conn, ("DROP SCHEMA " + schema + " CASCADE").c_str()));
            PQfinish(conn);
            throw;
        }
        PQclear(PQexec(conn, "SET client_min_messages = warning"));
        PQclear(PQexec(conn, ("DROP SCHEMA " + schema + " CASCADE").c_str()));
        PQfinish(conn);
    };
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    constexpr int saves = 3;
    std::printf("\nPostgreSQL, %d saves in a row into a fresh schema, medians of %d rounds\n", saves, rounds);
    std::printf("%-16s %-6s %12s %12s %8s %6s\n", "data set", "save", "store ms", "raw ms", "ratio", "goal");
    for (int n : counts) {
        std::vector<double> store[saves], raw[saves];
        for (int round = 0; round < rounds; ++round) {
            withSchema("store", [&](const std::string &conn) {
                Shop shop("PostgreSQL", n, DB_POSTGRESQL, conn, /*withItems=*/false);
                for (int k = 0; k < saves; ++k) {
                    auto items = shop.newItems(shop.readTags());
                    const Clock::time_point start = Clock::now();
                    shop.storeSave(items);
                    store[k].push_back(ms(start));
                }
            });
            withSchema("raw", [&](const std::string &conn) {
                Shop shop("PostgreSQL", n, DB_POSTGRESQL, conn, /*withItems=*/false);
                for (int k = 0; k < saves; ++k) {
                    const int64_t first = shop.maxObjectId() + 1;
                    const Clock::time_point start = Clock::now();
                    shop.rawSave(first);
                    raw[k].push_back(ms(start));
                }
            });
        }
        for (int k = 0; k < saves; ++k) {
            const double s = median(store[k]);
            const double r = median(raw[k]);
            std::printf("%-16s %-6d %12.1f %12.1f %8.2f %6s\n", ("PostgreSQL/" + sizeLabel(n)).c_str(), k + 1, s, r,
                        s / r, s / r <= 3.0 ? "met" : "missed");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        setUp();
    } catch (const IException &e) {
        std::fprintf(stderr, "set-up failed: %s\n", e.formatAll().c_str());
        tearDown();
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "set-up failed: %s\n", e.what());
        tearDown();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    if (!benchdb::pgServer().empty()) {
        try {
            std::vector<int> counts = itemCounts();
            counts.erase(std::remove_if(counts.begin(), counts.end(), [](int n) { return n > 10000; }), counts.end());
            const char *rounds = std::getenv("VK_BENCH_FRESH_ROUNDS");
            freshSaves(counts, rounds ? std::max(1, std::atoi(rounds)) : 3);
        } catch (const IException &e) {
            std::fprintf(stderr, "fresh saves failed: %s\n", e.formatAll().c_str());
            status = 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "fresh saves failed: %s\n", e.what());
            status = 1;
        }
    }
    tearDown();
    return status;
}
