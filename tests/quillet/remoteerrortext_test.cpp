// What a client learns of a database failure on the server, through the
// stub against the real server and in the server's process, on SQLite and
// PostgreSQL: the kinds, the
// wrapping and the argument values of the failure and its causes, and the
// database's own reason, but no SQL text and no server path; the server's
// log keeps the whole text.
//
//   Signage
//     Folder   name                        <- IClassObject
//     Media    title, poster (file)        <- IClassObject
//
// The user eve may make, change and delete media and nothing else; the
// administrator works in the server's process. The database refuses what
// they do through a trigger that refuses new media rows and a table of the
// test that refers to a medium.
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "lathwey/sqlnames.h"

#include "cmhash.h"
#include "iexception.h"
#include "ilogger.h"

#include <fstream>
#include <functional>
#include <sstream>

using vktest::thrown;

namespace {


std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RemoteErrorTextTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUsers({"eve"});
        auto scope = server->scope("Signage::Media");
        scope->fwRootScopeItem()->setId(801);
        scope->fwRootScopeItem()->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
        scope->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm(
            "*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(scope);
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("eve")->setPermScopes(scopes);
        eveApp = application();
        eve = signIn(eveTask, eveApp, "eve-pw", "eve");
        eveModel = std::make_unique<remotefixture::Model>(eve->sharedServiceCtx());
        // The client side of this process starts the same main log on its
        // first use; the server's settings count here.
        initMainLogger("error", logPath());
        table = dbObjectName(server->media->id(), "TB_OBJECT");
        sql = main->serviceDb("svc")->createConnection(
            "", "", GetParam() == DB_SQLITE ? "svc.db" : tdb->connectString().c_str());
    }
    void TearDown() override
    {
        sql.reset();
        SignageFixture::TearDown();
    }

    std::string logPath() const { return dir.path() + "server.log"; }
    std::string serverConfig() const override { return "LOGFILE = " + logPath() + "\nLOGLEVEL = error\n"; }

    /// Runs `text` on the service's database, committed.
    void run(const std::string &text)
    {
        DbStmtPtr stmt(sql->createStmt(text.c_str()));
        stmt->execute();
        sql->commit();
    }
    int64_t stored() { return servicefixture::selectNumber(sql.get(), "SELECT COUNT(*) FROM " + table); }

    /// A medium saved by the administrator through the server in-process;
    /// its id.
    int64_t storedMedium(const std::string &title)
    {
        auto medium = server->create(server->media, {{"title", IVariantEx(title)}});
        main->saveNode_i(localTask().get(), local, medium);
        return medium->id();
    }

    IServerTask eveTask;
    std::shared_ptr<FwApplication> eveApp;
    std::shared_ptr<FwSession> eve;
    std::unique_ptr<remotefixture::Model> eveModel;
    std::string table;
    LathweyPtr sql;
};

TEST_P(RemoteErrorTextTest, APeerGetsTheDatabaseReasonWithoutStatementOrPath)
{
    const bool sqlite = GetParam() == DB_SQLITE;
    // New media rows are refused; the one medium is named by a row of
    // another table.
    const int64_t used = storedMedium("used");
    if (sqlite) {
        run("CREATE TRIGGER vk_refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
    } else {
        run("CREATE FUNCTION vk_refuse_insert() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'insert refused'; "
            "END $$ LANGUAGE plpgsql");
        run("CREATE TRIGGER vk_refuse BEFORE INSERT ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION vk_refuse_insert()");
    }
    run("CREATE TABLE vk_uses (media_id BIGINT REFERENCES " + table + " (ID))");
    run("INSERT INTO vk_uses VALUES (" + std::to_string(used) + ")");
    ASSERT_EQ(stored(), 1);

    struct Case {
        const char *name;
        std::function<void()> call;
        const char *reason;    // the database's own, in the peer's text
        const char *statement; // in the log, never in the peer's text
        int code;              // the database's code, as the last cause's argument
    };
    const Case cases[] = {
        {"failed insert",
         [&] {
             eveTask.saveNode(eve, INode::fromFwNode(eveModel->create(eveModel->media, {{"title", IVariantEx("new")}})));
         },
         "insert refused", "INSERT INTO", sqlite ? 19 : sqlStateCode("P0001")},
        {"delete of a medium in use",
         [&] {
             auto medium = eveModel->collection(eveModel->media);
             eveTask.readNode(eve, INode::fromFwNode(medium), eveModel->scope("Signage::Media"));
             ASSERT_EQ(medium->size(), 1u);
             eveTask.deleteNode(eve, INode::fromFwNode(medium->at(0)), eveModel->scope("Signage::Media"));
         },
         sqlite ? "FOREIGN KEY constraint failed" : "violates foreign key constraint", "DELETE FROM",
         sqlite ? 19 : sqlStateCode("23503")},
        {"failed insert in process",
         [&] {
             main->saveNode_i(localTask().get(), local, server->create(server->media, {{"title", IVariantEx("new")}}));
         },
         "insert refused", "INSERT INTO", sqlite ? 19 : sqlStateCode("P0001")},
        {"delete of a medium in use in process",
         [&] {
             auto medium = server->collection(server->media);
             main->readNode_i(localTask().get(), local, medium, server->scope("Signage::Media"));
             ASSERT_EQ(medium->size(), 1u);
             main->deleteNode_i(localTask().get(), local, medium->at(0), server->scope("Signage::Media"));
         },
         sqlite ? "FOREIGN KEY constraint failed" : "violates foreign key constraint", "DELETE FROM",
         sqlite ? 19 : sqlStateCode("23503")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = contentOf(logPath()).size();
        const IException refused = thrown(c.call);
        const std::string text = refused.formatAll();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        for (const char *never : {"INSERT INTO", "DELETE FROM", "UPDATE ", "SELECT ", " WHERE ", "VALUES", ":1",
                                  "/tmp", "src/"})
            EXPECT_EQ(text.find(never), std::string::npos) << never << " in " << text;
        EXPECT_EQ(text.find(dir.path()), std::string::npos) << text;
        // The kinds and the wrapping are the server's: the database's
        // failure, with its code, at the end of the chain.
        const IException *last = &refused;
        while (last->other())
            last = last->other();
        EXPECT_NE(last, &refused) << text;
        EXPECT_EQ(last->type(), lathweyError) << text;
        EXPECT_EQ(lathweyErrorCode(*last), c.code) << text;
        EXPECT_NE(contentOf(logPath()).find(c.statement, logged), std::string::npos) << c.statement;
    }
    // Nothing was written, nothing deleted.
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(servicefixture::selectNumber(sql.get(), "SELECT COUNT(*) FROM vk_uses"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteErrorTextTest, servicefixture::serviceBackends(), backendName);

} // namespace
