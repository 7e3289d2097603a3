#include "dornhall/service/svrservicedb.h"

#include "tessary/runtime/fwservicectx.h"

#include "cmfile.h"
#include "iexception.h"
#include "lathwey/lathwey.h"

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

} // namespace

SvrServiceDbInterface::~SvrServiceDbInterface() = default;

SvrServiceDb::SvrServiceDb(FwServiceCtx *serviceCtx)
    : m_serviceCtx(serviceCtx)
    , m_filesDir(joinPath(joinPath(serviceCtx->dataDir(), "files"), ""))
{
    createDirectoryRecursive(m_filesDir);
}

SvrServiceDb::~SvrServiceDb() = default;

int64_t SvrServiceDb::getNextSequenceId(Lathwey *db, int sequence)
{
    static constexpr const char *function = "SvrServiceDb::getNextSequenceId";
    std::lock_guard<std::mutex> guard(m_sequenceMutex);
    try {
        int32_t number = sequence;
        DbStmtPtr update(db->createStmt("UPDATE TB_SEQUENCE SET value = value + 1 WHERE sequence_id = :1"));
        update->bindParam(&number, IV_INT, sizeof number, 1, nullptr);
        update->execute();

        int64_t value = 0;
        DbStmtPtr select(db->createStmt("SELECT value FROM TB_SEQUENCE WHERE sequence_id = :1"));
        select->bindParam(&number, IV_INT, sizeof number, 1, nullptr);
        select->defineColumn(&value, IV_INT64, sizeof value, 1, nullptr);
        select->execute();
        if (!select->fetch())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "sequence not exists");
        return value;
    } catch (const IException &e) {
        IException error(IEX_DATABASE, sourceFile, __LINE__, function, std::string());
        error.setOther(e);
        throw error;
    }
}
