// The transfer of stored attached files to a session.
#include "servicefixture.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmfile.h"
#include "ibytebuffer.h"

#include <fstream>
#include <sstream>

using namespace servicefixture;
using vktest::thrown;

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// comparison with expected content fails without an exception.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// A service whose class media::Image has the file field "photo" (7); the
/// stored file photo.jpg of object 42 holds "stored bytes".
class FileTransferTest : public ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        // A return in the base SetUp leaves only that method, so a skipped or failed set-up has to
        // be checked again before ctx is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        FwPackage *root = ctx->fwRootPackage();
        auto *media = new FwPackage(ctx.get(), 10, "media", root, false);
        image = new FwClass(ctx.get(), 20, "Image", false, "", false, media, false);
        field = new FwField(ctx.get(), 7, "photo", IV_FILEINFO, 0, false, image, false);
        root->prepare();
        // signIn and filesDir below work on serviceDb, which exists only after this call.
        start();
        admin = signIn("admin", "admin-pw");
        storedDir = serviceDb->filesDir() + "media/Image/";
        createDirectoryRecursive(storedDir);
        // The stored name puts the object id and the field id before the extension: photo.jpg of
        // object 42 in field 7 becomes photo-42-7.jpg. The temporary stream closes at the end of
        // the statement, so the content is written before a test reads it.
        std::ofstream(storedDir + "photo-42-7.jpg", std::ios::binary) << "stored bytes";
    }

    // The object id is part of the stored name, so the defaults lead to the file SetUp wrote; the
    // id 0 stands for an object not yet stored.
    std::shared_ptr<FwFileInfo> fileInfo(const std::string &name = "photo.jpg", int64_t objectId = 42) const
    {
        auto info = std::make_shared<FwFileInfo>(field, name, "");
        info->setObjCoreId(objectId);
        return info;
    }

    /// Gives carol a permission scope on Image whose root attribute grants
    /// `perm` on the field "photo".
    void grantCarol(IFieldPerm perm)
    {
        auto scope = std::make_shared<FwScope>(1, "carol's images", image, 'P');
        auto item = std::make_shared<FwScopeItem>(2, SIT_CLASS, image, -1, scope.get());
        scope->setRootScopeItem(item);
        item->fwRootScopeItemAttr()->setFieldPerm("photo", perm);
        // The grant hangs on the role context, which SetUp builds anew with ctx, so it does not
        // reach the next test.
        ctx->fwRoleContext()->findUserByName("carol")->fwPermScopes()->addScope(scope);
    }

    FwClass *image = nullptr; // owned by the schema
    FwField *field = nullptr; // owned by the schema
    // This session reads the field without any scope being granted to it.
    std::shared_ptr<FwSession> admin;
    // Ends with a slash, so file names are appended directly.
    std::string storedDir;
};

TEST_P(FileTransferTest, CopiesUnderTheStoredNameIntoTheTrimmedDirectory)
{
    vktest::TempDir out;
    // The name the copy would get is already in use, so the transfer has to choose
    // photo-42-7-1.jpg and leave this file as it is.
    out.write("photo-42-7.jpg", "taken");
    // Drops the closing slash and adds blanks and a tab around the path, so the transfer must trim
    // it and supply the separator itself.
    const std::string blanks = "  " + out.path().substr(0, out.path().size() - 1) + " \t";

    auto info = fileInfo();
    serviceDb->transferFile(admin, info, blanks, /*toMemory=*/false);
    EXPECT_EQ(info->filePath(), out / "photo-42-7-1.jpg");
    EXPECT_EQ(readFile(info->filePath()), "stored bytes");
    EXPECT_EQ(readFile(out / "photo-42-7.jpg"), "taken");
    // The entry used during the copy is gone once the transfer returns.
    EXPECT_EQ(serviceDb->fileLocker().size(), 0u);

    auto again = fileInfo();
    // Without a target directory the copy goes to the temporary directory of the service context,
    // where the plain stored name is still free.
    serviceDb->transferFile(admin, again, "", /*toMemory=*/false);
    EXPECT_EQ(again->filePath(), ctx->createTmpThrdDir() + "photo-42-7.jpg");
    EXPECT_EQ(readFile(again->filePath()), "stored bytes");
}

TEST_P(FileTransferTest, LoadsIntoMemoryWithoutWaitingForAWriter)
{
    // Another session holds the file with new content waiting for its commit.
    auto writer = signIn("carol", "carol-pw", "app-2");
    // The entry is held by hand until releaseEntry below. The fixture sets the locker's wait limit
    // to 0 ms, so the test does not depend on a long wait running out.
    SvrFileLockerEntry *entry = serviceDb->fileLocker().acquireEntry(fileInfo());
    entry->lock(serviceDb->getSvrSession(writer).session.get());

    auto info = fileInfo();
    serviceDb->transferFile(admin, info, "", /*toMemory=*/true);
    ASSERT_NE(info->memCache(), nullptr);
    // The buffer is compared by its size, as its bytes need no closing NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info->memCache()->data()), info->memCache()->size()),
              "stored bytes");
    // Loading into memory makes no copy on disk, so no path is reported.
    EXPECT_EQ(info->filePath(), "");

    // The lock is given up before the entry goes back to the locker.
    entry->unlock();
    serviceDb->fileLocker().releaseEntry(entry);
}

TEST_P(FileTransferTest, RefusesFileInfosThatNameNoStoredFile)
{
    struct Case {
        const char *name;
        std::shared_ptr<FwFileInfo> info;
        // The field name expected as the last parameter of the exception text; empty when the info
        // has no field.
        const char *fieldName;
    };
    auto withoutField = std::make_shared<FwFileInfo>(nullptr, "photo.jpg", "");
    withoutField->setObjCoreId(42);
    // The length 14 in the last case counts 9 characters, the NUL and 4 more. Without it the
    // string would end at the NUL and name the valid photo.jpg.
    const Case cases[] = {
        {"new object", fileInfo("photo.jpg", 0), "photo"},
        {"no field", withoutField, ""},
        {"no name", fileInfo(""), "photo"},
        {"parent directory", fileInfo("../photo.jpg"), "photo"},
        {"separator", fileInfo("x/photo.jpg"), "photo"},
        {"backslash", fileInfo("x\\photo.jpg"), "photo"},
        {"dot dot", fileInfo(".."), "photo"},
        {"NUL", fileInfo(std::string("photo.jpg\0.txt", 14)), "photo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The administrator asks, so the refusal comes from the file info and not from a
        // permission.
        const IException e = thrown([&] { serviceDb->transferFile(admin, c.info, "", false); });
        // Every case gives the same text apart from the field name: "separator" ends in
        // "9:;9:photo;" and "no field" in "9:;9:;".
        EXPECT_EQ(vktest::exceptionText(e), std::string("8|File cannot be read or doesn't exists|"
                                                        "SvrServiceDb::transferFile|src/dornhall/svrservicedb|"
                                                        "2:0;2:1;9:;9:") +
                                                c.fieldName + ";");
        EXPECT_EQ(c.info->filePath(), "");
    }
    EXPECT_EQ(serviceDb->fileLocker().size(), 0u);
}

TEST_P(FileTransferTest, NeedsTheReadPermissionOnTheField)
{
    auto carol = signIn("carol", "carol-pw");
    const IException refused = thrown([&] { serviceDb->transferFile(carol, fileInfo(), "", true); });
    EXPECT_EQ(vktest::exceptionText(refused),
              "0|No read permission on field: photo|SvrServiceDb::transferFile|src/dornhall/svrservicedb|");
    // The permission to write does not include the one to read, so the same refusal is expected
    // again.
    grantCarol(IFP_WRITE);
    EXPECT_EQ(thrown([&] { serviceDb->transferFile(carol, fileInfo(), "", true); }).message(),
              "No read permission on field: photo");
    grantCarol(IFP_READ);
    auto info = fileInfo();
    serviceDb->transferFile(carol, info, "", true);
    // "stored bytes" has 12 characters.
    EXPECT_EQ(info->memCache()->size(), 12u);

    // After closing, even the administrator is refused, and with the session error instead of a
    // permission message.
    serviceDb->closeSession(admin);
    EXPECT_EQ(thrown([&] { serviceDb->transferFile(admin, fileInfo(), "", true); }).type(), IEX_SESSION);
}

TEST_P(FileTransferTest, MissingStoredFileFailsAsANameThatIsNoFile)
{
    // The cause (with the server's path) goes to the log only.
    for (bool toMemory : {true, false}) {
        SCOPED_TRACE(toMemory);
        const IException e = thrown([&] { serviceDb->transferFile(admin, fileInfo("gone.jpg"), "", toMemory); });
        // This is the text of the refused names above, so a caller cannot tell a missing file from
        // a bad name.
        EXPECT_EQ(vktest::exceptionText(e),
                  "8|File cannot be read or doesn't exists|SvrServiceDb::transferFile|src/dornhall/svrservicedb|"
                  "2:0;2:1;9:;9:photo;");
        // No inner exception travels with the error, which would carry the path to the client.
        EXPECT_EQ(e.other(), nullptr);
    }
    // Failed transfers give back their locker entries too.
    EXPECT_EQ(serviceDb->fileLocker().size(), 0u);
}

// Runs on SQLite only, unlike the list in serviceBackends.
INSTANTIATE_TEST_SUITE_P(Backends, FileTransferTest, testing::Values(DB_SQLITE), backendName);

} // namespace
