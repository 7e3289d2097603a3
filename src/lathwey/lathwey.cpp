/*
 * Gives the backends their shared behaviour: reading errors apart, freeing objects and guarding
 * savepoints. LathweyFactory picks the backend class for a database kind and returns it
 * unconnected. Statements and connections have protected destructors, so callers free them through
 * the static delete functions.
 */
#include "lathwey/lathwey.h"

#include "lathwey/mariadb/mariadblathwey.h"
#include "lathwey/oracle/oraclelathwey.h"
#include "lathwey/postgres/pglathwey.h"
#include "lathwey/sqlite/sqlitelathwey.h"
#include "lathwey/lwbuffer_p.h"

#include <mutex>
#include <string>

namespace {

std::mutex factoryMutex;
LathweyFactory *factoryInstance = nullptr; // guarded by factoryMutex

} // namespace

int lathweyErrorCode(const IException &e)
{
    return e.args().empty() ? 0 : e.args()[0].toInt();
}

std::string lathweyReason(const IException &e)
{
    // rfind with start 0 can match only at the beginning, so this is a prefix test on the source
    // path.
    if (e.file().rfind("src/lathwey/", 0) != 0)
        return e.message();
    // Without a marker, find gives npos and substr returns the whole message.
    return e.message().substr(0, e.message().find(lathweyDetailMarker));
}

DbStmt::~DbStmt() = default;

int64_t DbStmt::matchedRows() const
{
    return -1;
}

void DbStmt::deleteDbStmt(DbStmt *stmt)
{
    delete stmt;
}

Lathwey::~Lathwey() = default;

bool Lathwey::connectionLost()
{
    return false;
}

size_t Lathwey::pageCacheBytes()
{
    return 0;
}

void Lathwey::deleteLathwey(Lathwey *db)
{
    // The virtual disconnect must run while the backend object is still whole; in ~Lathwey its
    // part is already destroyed.
    if (db)
        db->disconnect();
    delete db;
}

LathweySavepoint::LathweySavepoint(Lathwey *db)
    : m_db(db)
{
    m_db->savepoint();
}

LathweySavepoint::~LathweySavepoint()
{
    if (!m_db)
        return;
    try {
        m_db->rollbackToSavepoint();
    } catch (const IException &) {
        // Documented: the transaction then stays unusable until the caller
        // rolls it back; a destructor must not throw.
    }
}

void LathweySavepoint::release()
{
    if (!m_db)
        return;
    Lathwey *db = m_db;
    // Cleared before the call, so if releaseSavepoint throws, the destructor does not try a
    // rollback as well.
    m_db = nullptr;
    db->releaseSavepoint();
}

LathweyFactory *LathweyFactory::instance()
{
    // Covers test and creation together, so two first callers cannot make two factories.
    std::lock_guard<std::mutex> lock(factoryMutex);
    if (!factoryInstance)
        factoryInstance = new LathweyFactory;
    return factoryInstance;
}

LathweyFactory::~LathweyFactory()
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    if (factoryInstance == this)
        factoryInstance = nullptr;
}

Lathwey *LathweyFactory::getLathwey(int dbType)
{
    switch (dbType) {
    case DB_ORACLE:
        return new OracleLathwey;
    case DB_SQLITE:
        return new SqliteLathwey;
    case DB_MYSQL:
        return new MariaDbLathwey;
    case DB_POSTGRESQL:
        return new PgLathwey;
    default:
        lwThrow("src/lathwey/lathwey", __LINE__, "LathweyFactory::getLathwey", 0,
                "unknown database type " + std::to_string(dbType));
    }
}
