// Attached files written by the row statements: uploads wait in a temporary
// file beside the stored name until the session commits, deletions and
// renames take effect at commit, copies of another object's file, and the
// refusals of content that does not match its signature or comes from a path
// the call did not receive.
#include "rowfixture.h"

#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/service/svrfilelocker.h"

#include "tessary/graph/fwfileinfo.h"

#include "cmfile.h"
#include "cmhash.h"

#include <fstream>
#include <sstream>

using namespace rowfixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// Returns a marker for a file that cannot be opened, so that a missing file and an empty one are
// told apart in the comparisons.
std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Fixture that plays both the client and the service around an attached file. upload makes a file
// and its info, setPoster hangs it on a core, and the chain statements put the content under a
// waiting name and the text into the row. Nothing is final until finishFiles commits or rolls back
// the session's file entries and then the database.
class FileStmtTest : public RowTest {
protected:
    void SetUp() override
    {
        RowTest::SetUp();
        // A skipped or failed base set-up may leave no service to work with, and the lines below
        // would dereference it. TearDown checks for the same reason.
        if (IsSkipped() || HasFatalFailure())
            return;
        // With no waiting time, a file locked by another session is refused at once and does not
        // hold up the test.
        service->serviceDb.fileLocker().setWaitLimit(std::chrono::milliseconds(0));
        poster = field(mediaType, "poster");
        typeDir = fieldTypeDir(&service->serviceDb, poster);
    }
    void TearDown() override
    {
        // Files still waiting at the end of a test are rolled back here. This needs the session
        // and the database, so it has to run before the base class tears down.
        if (service)
            finishFiles(false);
        RowTest::TearDown();
    }

    /// Where object `id`'s file `name` is stored, or waits with `suffix`.
    std::string storedPath(const std::string &name, int64_t id, const std::string &suffix = "") const
    {
        // The stored name is built from the file name, the object id and the field id, so equal
        // names in two objects do not collide. An empty suffix gives the final name, and "tmp" the
        // one used while waiting.
        return typeDir + FwFileInfo::toBackendFilename(name, id, poster->id(), suffix);
    }
    /// An upload of `content` named `name`, with its signature.
    std::shared_ptr<FwFileInfo> upload(const std::string &name, const std::string &content)
    {
        auto info = std::make_shared<FwFileInfo>();
        // Setting the path also fills in the signature that the tests read from the info right
        // afterwards.
        info->setFilePath(uploads.write(name, content), /*setName=*/true);
        return info;
    }
    /// Puts `info` into the poster attribute of `core`.
    void setPoster(FwObjCore &core, const std::shared_ptr<FwFileInfo> &info)
    {
        core.attribute(poster->positionAll())->setValue(IVariantEx(std::shared_ptr<IFileInfo>(info)));
        // upload builds the info without a field, so it is set here.
        info->setField(poster);
    }
    /// Object `id` of Media with `info` as its poster, inserted.
    std::shared_ptr<FwObjCore> insertWithPoster(int64_t id, const std::shared_ptr<FwFileInfo> &info)
    {
        auto core = newCore(mediaType, id, at(point), IDateTime::max_datetime());
        setPoster(*core, info);
        insertChain(*core);
        return core;
    }
    /// Ends the transaction with its attached files as the service does.
    void finishFiles(bool commit)
    {
        SvrFileLocker &locker = service->serviceDb.fileLocker();
        std::vector<SvrFileLockerEntry *> entries;
        // The entries are collected first, because releaseEntry in the loop changes the locker
        // that they come from.
        locker.entriesOfSession(session.get(), entries);
        for (SvrFileLockerEntry *entry : entries) {
            if (commit) {
                // The commit names a file that is no longer needed, if there is one, and leaves
                // its deletion to the caller. An empty result means there is nothing to delete.
                const std::string obsolete = commitFileInfo(&service->serviceDb, entry);
                if (!obsolete.empty())
                    deleteFile(obsolete);
            } else {
                rollbackFileInfo(&service->serviceDb, entry);
            }
            // Each entry is released after a commit and after a rollback alike; an entry left over
            // would show up where the tests expect the locker to be empty.
            locker.releaseEntry(entry);
        }
        if (commit)
            db->commit();
        else
            db->rollback();
    }
    std::string posterColumn(int64_t id)
    {
        return text("SELECT " + dbColumnName(poster->id()) + " FROM " + dbObjectName(mediaType->id(), "TB_OBJECT") +
                    " WHERE ID = " + std::to_string(id));
    }

    vktest::TempDir uploads{"vkupload"};
    FwField *poster = nullptr;
    std::string typeDir;
};

TEST_P(FileStmtTest, UploadWaitsBesideTheStoredNameUntilTheSessionEnds)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        auto info = upload("clip.mp4", "abc");
        const std::string signature = info->signature();
        insertWithPoster(5, info);
        // The path is cleared once the content has been taken over, so the info no longer points
        // to the client's file.
        EXPECT_EQ(info->filePath(), "");
        EXPECT_EQ(contentOf(storedPath("clip.mp4", 5, "tmp")), "abc");
        EXPECT_EQ(contentOf(storedPath("clip.mp4", 5)), "<missing>");
        // The row is written at once, although the file still waits. Three bytes named clip.mp4
        // give the signature, then ;3;clip.mp4.
        EXPECT_EQ(posterColumn(5), signature + ";3;clip.mp4");
        finishFiles(commit);
        EXPECT_EQ(contentOf(storedPath("clip.mp4", 5)), commit ? "abc" : "<missing>");
        EXPECT_FALSE(fileExists(storedPath("clip.mp4", 5, "tmp")));
        EXPECT_EQ(service->serviceDb.fileLocker().size(), 0u);
        // Only a committed object has to be removed, so that the second round can insert object 5
        // again. After a rollback there is none.
        if (commit) {
            deleteChain(mediaType, 5);
            finishFiles(true);
        }
    }
}

TEST_P(FileStmtTest, ContentThatIsNotTheUploadsOwnIsRefused)
{
    auto mismatch = upload("clip.mp4", "abc");
    // The real digest is computed before the insert, so that the test can check that the error
    // does not reveal it. The message repeats only the signature the caller sent.
    const std::string digest = sha256_file(mismatch->filePath());
    mismatch->setSignature("Ym9ndXM=");
    auto core = newCore(mediaType, 5, at(point), IDateTime::max_datetime());
    setPoster(*core, mismatch);
    IException e = thrown([&] { insertChain(*core); });
    EXPECT_EQ(exceptionText(e), "0|File content doesn't match signature Ym9ndXM=|SvrStmtObject::handleFileSave|"
                                "src/dornhall/svrstmtobject|");
    EXPECT_EQ(e.formatAll().find(digest), std::string::npos);
    // Refused content leaves no waiting file behind.
    EXPECT_FALSE(fileExists(storedPath("clip.mp4", 5, "tmp")));
    finishFiles(false);

    // A server call takes content only from the files its reader received.
    engine->restrictUploadPaths();
    auto foreign = upload("poster.mp4", "abc");
    setPoster(*core, foreign);
    e = thrown([&] { insertChain(*core); });
    EXPECT_EQ(exceptionText(e), "0|File path not accepted: " + foreign->filePath() +
                                    "|SvrStmtObject::handleFileSave|src/dornhall/svrstmtobject|");
    finishFiles(false);
    // The same core and info are inserted again, so the only difference from the refused attempt
    // is the accepted path.
    engine->addUploadPath(foreign->filePath());
    insertChain(*core);
    EXPECT_EQ(contentOf(storedPath("poster.mp4", 5, "tmp")), "abc");
}

TEST_P(FileStmtTest, DeletedObjectsFileGoesAtCommitOnly)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        insertWithPoster(5, upload("clip.mp4", "abc"));
        finishFiles(true);
        deleteChain(mediaType, 5);
        // The row is deleted, but the content stays in place so that a rollback can bring the
        // object back complete.
        EXPECT_EQ(contentOf(storedPath("clip.mp4", 5)), "abc");
        finishFiles(commit);
        EXPECT_EQ(contentOf(storedPath("clip.mp4", 5)), commit ? "<missing>" : "abc");
        // After the rollback object 5 and its file exist again and are removed for good.
        if (!commit) {
            deleteChain(mediaType, 5);
            finishFiles(true);
        }
    }
}

TEST_P(FileStmtTest, CopiedObjectStoresItsOwnCopy)
{
    auto original = upload("clip.mp4", "abc");
    insertWithPoster(5, original);
    finishFiles(true);

    // A copy names the other object as owner and has no path of its own.
    auto copyOf = [&](const std::string &name, int64_t owner) {
        auto info = std::make_shared<FwFileInfo>(poster, name, "");
        info->setSignature(original->signature());
        info->setFileSize(3);
        auto core = newCore(mediaType, 6, at(point), IDateTime::max_datetime());
        setPoster(*core, info);
        // The owner is set last and differs from the id of the new core, 6. Owner and name
        // together tell the insert which stored file to copy.
        info->setObjCoreId(owner);
        return core;
    };
    struct Refusal {
        const char *name;
        int64_t owner;
    };
    // One refusal has the right owner and a wrong name, the other the right name and an owner
    // without files. Neither leads to a stored file, so the insert fails and does not write a row
    // without content.
    const Refusal refusals[] = {{"other.mp4", 5}, {"clip.mp4", 99}};
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        auto core = copyOf(r.name, r.owner);
        const IException e = thrown([&] { insertChain(*core); });
        EXPECT_EQ(e.message(), std::string("No stored file to copy: ") + r.name);
        finishFiles(false);
    }

    auto core = copyOf("clip.mp4", 5);
    insertChain(*core);
    finishFiles(true);
    EXPECT_EQ(contentOf(storedPath("clip.mp4", 6)), "abc");
    // The source is still there, so the file was copied and not moved.
    EXPECT_EQ(contentOf(storedPath("clip.mp4", 5)), "abc");
}

TEST_P(FileStmtTest, RenameAndReplaceWithinOneTransaction)
{
    auto core = insertWithPoster(5, upload("clip.mp4", "a longer first content"));
    finishFiles(true);
    // This is the info held by the core's attribute, so changes made through the pointer are what
    // updateChain sees.
    auto stored = std::dynamic_pointer_cast<FwFileInfo>(core->attribute(poster->positionAll())->value().toFileInfo());
    ASSERT_TRUE(stored);

    // A rename alone carries the stored content to the new name.
    markRead(*core);
    // The blank action stands for an info just read. It is set before the name, so that the rename
    // is the only change the update finds.
    stored->setAction(' ');
    stored->setFileName("renamed.mp4");
    updateChain(*core);
    finishFiles(true);
    EXPECT_EQ(contentOf(storedPath("renamed.mp4", 5)), "a longer first content");
    EXPECT_FALSE(fileExists(storedPath("clip.mp4", 5)));
    // The first content has 22 bytes, and the rename leaves size and signature as they were.
    EXPECT_EQ(posterColumn(5), stored->signature() + ";22;renamed.mp4");

    // Two uploads, the second shorter, then a rename: the pending upload
    // follows the name and keeps none of the first upload's bytes.
    for (const char *content : {"0123456789", "xy"}) {
        markRead(*core);
        stored->setAction(' ');
        // The file on disk is called upload0123456789 or uploadxy, but without setName the info
        // keeps the name renamed.mp4, so both uploads go to the same waiting file.
        stored->setFilePath(uploads.write(std::string("upload") + content, content), /*setName=*/false);
        updateChain(*core);
    }
    markRead(*core);
    stored->setAction(' ');
    stored->setFileName("final.mp4");
    updateChain(*core);
    // The waiting file has moved along with the name. A copy left under the old name would belong
    // to no row.
    EXPECT_FALSE(fileExists(storedPath("renamed.mp4", 5, "tmp")));
    finishFiles(true);
    // Writing xy over the ten earlier bytes without emptying the file would have given xy23456789.
    EXPECT_EQ(contentOf(storedPath("final.mp4", 5)), "xy");
    EXPECT_FALSE(fileExists(storedPath("renamed.mp4", 5)));
}

TEST_P(FileStmtTest, FileHeldByAnotherSessionIsRefused)
{
    auto info = upload("clip.mp4", "abc");
    // Field and object id are set by hand, so that the entry stands for the same file that the
    // insert of object 5 will ask for.
    info->setField(poster);
    info->setObjCoreId(5);
    SvrFileLocker &locker = service->serviceDb.fileLocker();
    FwSession other(service->ctx, 8, "other", "", false);
    SvrFileLockerEntry *entry = locker.acquireEntry(info);
    entry->lock(&other);
    auto core = newCore(mediaType, 5, at(point), IDateTime::max_datetime());
    setPoster(*core, info);
    const IException e = thrown([&] { insertChain(*core); });
    EXPECT_EQ(e.message(), "File ist locked by another session. Try later");
    // The lock is given up before the entry is released. The empty locker afterwards shows that
    // the refused insert has left no entry of its own.
    entry->unlock();
    locker.releaseEntry(entry);
    EXPECT_EQ(locker.size(), 0u);
}

// The file rules are checked on each backend, because the row text and the waiting file have to
// agree after a commit or a rollback.
INSTANTIATE_TEST_SUITE_P(Backends, FileStmtTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
