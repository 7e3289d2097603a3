// The attached-file store: commit and rollback of an upload waiting beside
// the stored file, and the removal of a dropped field's files.
#include "dornhall/schemastore/svrhelper.h"

#include "storefixture.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwfield.h"

#include "cmfile.h"

#include <fstream>
#include <sstream>
#include <thread>

using namespace storefixture;
using vktest::thrown;

namespace {

std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, so it looks the same as an empty one.
    // Binary mode keeps line ends as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &content)
{
    // The stream is a temporary and closes at the end of this statement, so the content is on file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << content;
}

/// A service whose class A::B has the file field 7; its type directory is
/// files/A/B/.
class FileStoreTest : public testing::Test {
protected:
    FileStoreTest()
    {
        service.ctx->init();
        FwPackage *root = service.ctx->fwRootPackage();
        auto *a = new FwPackage(service.ctx.get(), 10, "A", root, false);
        auto *b = new FwClass(service.ctx.get(), 20, "B", false, "", false, a, false);
        // The field's id ends the names of its stored files: "photo.jpg" of object 120 is kept as
        // photo-120-7.jpg.
        field = new FwField(service.ctx.get(), 7, "photo", IV_FILEINFO, 0, false, b, false);
        root->prepare();
        dir = service.serviceDb.filesDir() + "A/B/";
        createDirectoryRecursive(dir);
    }

    /// The names in the type directory with their contents.
    std::string listing() const
    {
        std::string out;
        for (const std::string &name : CmDirInfo(dir).fileNames())
            out += name + "=" + readFile(dir + name) + "|";
        return out;
    }

    /// A lock entry of object 120 held by `session`: `name` is the file's
    /// name after the change; `stored` the stored file opened before (empty
    /// for none); `upload` the content of the temporary file (none when
    /// null).
    SvrFileLockerEntry *entryFor(const std::string &name, const std::string &stored, const char *upload)
    {
        // Object and field decide which entry the locker returns, so the object's id must be set
        // before the entry is asked for.
        auto info = std::make_shared<FwFileInfo>(field, name, "");
        info->setObjCoreId(120);
        SvrFileLockerEntry *entry = service.serviceDb.fileLocker().acquireEntry(info);
        // The lock is taken here and given back by the commit or rollback under test; the
        // reference is separate, and each caller has to return it with releaseEntry.
        entry->lock(&session);
        if (!stored.empty()) {
            entry->storedFile.path = dir + stored;
            entry->storedFile.handle = fopen(entry->storedFile.path.c_str(), "rb");
        }
        if (upload) {
            entry->tempFile.path = dir + FwFileInfo::toBackendFilename(name, 120, 7, "tmp");
            entry->tempFile.handle = fopen(entry->tempFile.path.c_str(), "wb");
            // The file is left open and unflushed, so the content may still sit in the stream's
            // buffer when the commit or rollback takes over.
            fputs(upload, entry->tempFile.handle);
        }
        return entry;
    }

    ServiceScope service;
    FwField *field = nullptr; // owned by its class
    std::string dir;
    // An entry names its holder by address, so the session has to outlive the locks it takes.
    FwSession session{nullptr, 1, "admin", "", false};
};

TEST_F(FileStoreTest, CommitAndRollback)
{
    struct Case {
        const char *name;
        const char *before;      // files in the directory before: name=content|...
        const char *fileName;    // name after the change; "" when cleared
        const char *stored;      // stored file held open; "" for none
        const char *upload;      // uploaded content; null for none
        bool commit;
        const char *after;       // directory afterwards
        const char *obsolete;    // what the commit leaves to the caller
    };
    // An upload is moved to the name built from the new file name. If the stored file had that
    // name, it is replaced and nothing remains to be done. If it had another, as old-120-7.png
    // against photo-120-7.jpg, or if the name was cleared, the commit leaves the old file in place
    // and returns its path for the caller to deal with. Without an upload and with the name
    // unchanged the result is empty.
    const Case cases[] = {
        {"new file", "", "photo.jpg", "", "new", true, "photo-120-7.jpg=new|", ""},
        {"same name replaced", "photo-120-7.jpg=old|", "photo.jpg", "photo-120-7.jpg", "new", true,
         "photo-120-7.jpg=new|", ""},
        {"renamed: old kept for the caller", "old-120-7.png=old|", "photo.jpg", "old-120-7.png", "new", true,
         "old-120-7.png=old|photo-120-7.jpg=new|", "old-120-7.png"},
        {"cleared: kept for the caller", "photo-120-7.jpg=old|", "", "photo-120-7.jpg", nullptr, true,
         "photo-120-7.jpg=old|", "photo-120-7.jpg"},
        {"no upload changes nothing", "photo-120-7.jpg=old|", "photo.jpg", "photo-120-7.jpg", nullptr, true,
         "photo-120-7.jpg=old|", ""},
        {"rolled back", "photo-120-7.jpg=old|", "photo.jpg", "photo-120-7.jpg", "new", false,
         "photo-120-7.jpg=old|", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeDirectoryRecursive(dir);
        createDirectoryRecursive(dir);
        std::istringstream before(c.before);
        // Items are cut at each bar and then at the first equals sign: "old-120-7.png=old|" gives
        // one file with the content "old". The closing bar adds no empty item, and an empty string
        // creates no file.
        for (std::string item; std::getline(before, item, '|');)
            writeFile(dir + item.substr(0, item.find('=')), item.substr(item.find('=') + 1));

        // The files have to be written first, because the entry opens the stored one for reading.
        SvrFileLockerEntry *entry = entryFor(c.fileName, c.stored, c.upload);
        std::string obsolete;
        if (c.commit)
            obsolete = commitFileInfo(&service.serviceDb, entry);
        else
            rollbackFileInfo(&service.serviceDb, entry);
        // The listing covers the whole directory, so a temporary file left over by either outcome
        // would show up as an extra item.
        EXPECT_EQ(listing(), c.after);
        EXPECT_EQ(obsolete, *c.obsolete ? dir + c.obsolete : std::string());
        // Commit and rollback both unlock the entry themselves.
        EXPECT_EQ(entry->holder(), nullptr);
        EXPECT_FALSE(entry->storedFile.isOpen() && entry->tempFile.isOpen());
        // Unlocking does not give up the reference. Without this call the entry would stay in the
        // locker and the size checked at the end would not be 0.
        service.serviceDb.fileLocker().releaseEntry(entry);
    }
    EXPECT_EQ(service.serviceDb.fileLocker().size(), 0u);
}

TEST_F(FileStoreTest, FailedCommitStillUnlocks)
{
    SvrFileLockerEntry *entry = entryFor("photo.jpg", "", "new");
    // The type directory is gone: the new file cannot be written.
    removeDirectoryRecursive(dir);
    // The exception that arrives is a wrapper with an empty message; the cause hangs below it.
    const IException e = thrown([&] { commitFileInfo(&service.serviceDb, entry); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.message(), "");
    EXPECT_EQ(e.function(), "commitFileInfo");
    EXPECT_NE(e.other(), nullptr);
    // The lock must go even when the commit fails, or a session waiting for this entry would not
    // get on.
    EXPECT_EQ(entry->holder(), nullptr);
    service.serviceDb.fileLocker().releaseEntry(entry);
}

TEST_F(FileStoreTest, UploadOutsideTheFilesDirectoryIsRefused)
{
    // No upload is asked for here, because the test puts its own file in that place, in a
    // directory outside the store.
    SvrFileLockerEntry *entry = entryFor("photo.jpg", "", nullptr);
    vktest::TempDir elsewhere;
    entry->tempFile.path = elsewhere.write("x-120-7-tmp.jpg", "evil");
    entry->tempFile.handle = fopen(entry->tempFile.path.c_str(), "rb");
    // A rollback removes the temporary file, and this one must survive it: the path is checked
    // first, the exception names it, and the entry is unlocked all the same.
    const IException e = thrown([&] { rollbackFileInfo(&service.serviceDb, entry); });
    EXPECT_EQ(e.function(), "rollbackFileInfo");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->message(), "path outside the files directory: " + entry->tempFile.path);
    EXPECT_TRUE(fileExists(entry->tempFile.path));
    EXPECT_EQ(entry->holder(), nullptr);
    service.serviceDb.fileLocker().releaseEntry(entry);
}

// A name belongs to the field if it ends in an object id and the field id, just before the
// extension or at the very end. So photo-120-7.jpg, photo-121-7.png and x-120-7 go. Field 17 is
// not 7, a-7 has no object id, and photo-120-7-tmp.jpg does not end in the id, so these stay.
TEST_F(FileStoreTest, DeleteFieldFilesMatchesTheFieldId)
{
    for (const char *name : {"photo-120-7.jpg", "photo-121-7.png", "photo-120-17.jpg", "a-7", "x-120-7",
                             "photo-120-7-tmp.jpg", "plain.jpg"})
        writeFile(dir + name, "x");
    deleteFieldFiles(&service.serviceDb, field);
    std::string left;
    for (const std::string &name : CmDirInfo(dir).fileNames())
        left += name + "|";
    EXPECT_EQ(left, "a-7|photo-120-17.jpg|photo-120-7-tmp.jpg|plain.jpg|");
}

// A type without a directory has no files to remove. That is no error, and the directory is not
// created along the way.
TEST_F(FileStoreTest, DeleteFieldFilesWithoutDirectory)
{
    removeDirectoryRecursive(dir);
    deleteFieldFiles(&service.serviceDb, field);
    EXPECT_FALSE(dirExists(dir));
}

TEST_F(FileStoreTest, LockerSharesOneEntryPerFile)
{
    auto info = std::make_shared<FwFileInfo>(field, "a.jpg", "");
    info->setObjCoreId(5);
    // The name differs but object and field are the same, so this leads to the entry of the first;
    // the same name on object 6 below leads to another.
    auto same = std::make_shared<FwFileInfo>(field, "b.jpg", "");
    same->setObjCoreId(5);
    auto other = std::make_shared<FwFileInfo>(field, "a.jpg", "");
    other->setObjCoreId(6);
    SvrFileLocker &locker = service.serviceDb.fileLocker();
    SvrFileLockerEntry *first = locker.acquireEntry(info);
    EXPECT_EQ(locker.acquireEntry(same), first);
    SvrFileLockerEntry *second = locker.acquireEntry(other);
    EXPECT_NE(second, first);
    first->lock(&session);
    first->lock(&session); // the holder again: at once
    std::vector<SvrFileLockerEntry *> held;
    // Only locked entries are reported: the second one has been acquired but not locked, so it is
    // not in the list.
    locker.entriesOfSession(&session, held);
    EXPECT_EQ(held, std::vector<SvrFileLockerEntry *>{first});
    first->unlock();
    locker.releaseEntry(first);
    // The first entry was acquired twice and one release leaves it in place. It goes with the
    // second release, when nobody refers to it any more.
    EXPECT_EQ(locker.size(), 2u);
    locker.releaseEntry(first);
    locker.releaseEntry(second);
    EXPECT_EQ(locker.size(), 0u);
}

TEST_F(FileStoreTest, WaitingSessionGetsTheEntryOnUnlock)
{
    auto info = std::make_shared<FwFileInfo>(field, "a.jpg", "");
    info->setObjCoreId(5);
    SvrFileLockerEntry *entry = service.serviceDb.fileLocker().acquireEntry(info);
    FwSession waiting{nullptr, 2, "other", "", false};
    entry->lock(&session);
    // It does not matter whether this thread reaches the lock before or after the rollback: either
    // way it ends up as the holder. The rollback has no files to undo here and serves only to
    // unlock.
    std::thread second([&] { entry->lock(&waiting); });
    // The second session waits for the first one's commit or rollback.
    rollbackFileInfo(&service.serviceDb, entry);
    // The thread ends only once it has the lock, so the holder can be read after this without a
    // race.
    second.join();
    EXPECT_EQ(entry->holder(), &waiting);
    // The lock belongs to the session and not to the thread that took it, so the main thread can
    // give it back.
    entry->unlock();
    service.serviceDb.fileLocker().releaseEntry(entry);
}

} // namespace
