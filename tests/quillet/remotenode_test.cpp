// Node calls of a client through the stub against the real server, on SQLite
// and PostgreSQL: reads equal to the in-process reads of the same server,
// saves that hand stored ids back into the caller's graph (both also with a
// link as the root of the call), node lists, deletes, files that travel with
// a saved object and back (also resumed),
// uploads that the server takes only from what arrived in the call, and
// file content taken only after the call's session was checked and only up
// to the limit of a call (MAX_FILE_BYTES, 64 KiB here), and stored files
// that a crash between commit and rename left are settled at the next start.
//
//   Signage
//     Folder   name                                  <- IClassObject
//     Media    title, poster (file), duration         <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "lathwey/sqlnames.h"

#include "dornhall/server/svrremotecall.h"

#include "cmfile.h"
#include "cmhash.h"
#include "cmtcpsocket.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using vktest::thrown;

namespace {

using remotefixture::Model;

void noPause(std::chrono::milliseconds) {}

// The file that cutSource truncates, and to how many bytes.
std::string g_cutPath;
size_t g_cutTo = 0;

/// A sender's pause that shortens its source file behind its back, so that
/// the content breaks off after the first bytes (an interrupted upload).
void cutSource(std::chrono::milliseconds)
{
    std::filesystem::resize_file(g_cutPath, g_cutTo);
}

/// Every entry below `root` (regular files only unless `dirs`). A worker
/// removes a call's directory after its reply, so a directory may vanish
/// while it is listed; the listing then starts again.
std::vector<std::string> entriesBelow(const std::string &root, bool dirs = false)
{
    for (int attempt = 0;; ++attempt) {
        std::vector<std::string> out;
        try {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
                std::error_code ignored;
                if (dirs || entry.is_regular_file(ignored))
                    out.push_back(entry.path().string());
            }
            return out;
        } catch (const std::filesystem::filesystem_error &) {
            if (attempt == 20)
                throw;
        }
    }
}

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string("<missing>");
}

class RemoteNodeTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        FwFileInfo::setPauseFunction(&noPause);
        SignageFixture::SetUp();
    }
    void TearDown() override
    {
        FwFileInfo::setPauseFunction(nullptr);
        SignageFixture::TearDown();
    }

    /// Two folders with their media and one media without folder, saved
    /// in-process: "news" (clip, intro), "ads" (spot), and "loose".
    void storeObjects()
    {
        auto folders = server->collection(server->folder);
        auto news = folders->Add(server->create(server->folder, {{"name", IVariantEx("news")}}));
        auto ads = folders->Add(server->create(server->folder, {{"name", IVariantEx("ads")}}));
        server->mediaOf(news)->Attach(
            server->create(server->media, {{"title", IVariantEx("clip")}, {"duration", IVariantEx(5)}}), nullptr);
        server->mediaOf(news)->Attach(server->create(server->media, {{"title", IVariantEx("intro")}}), nullptr);
        server->mediaOf(ads)->Attach(server->create(server->media, {{"title", IVariantEx("spot")}}), nullptr);
        main->saveNode_i(localTask().get(), local, folders);
        auto loose = server->create(server->media, {{"title", IVariantEx("loose")}, {"duration", IVariantEx(9)}});
        main->saveNode_i(localTask().get(), local, loose);
    }

    /// What the in-process session reads with `text` into a new collection of
    /// `type` (a class of the server's schema).
    std::shared_ptr<FwClassObjectV> readLocally(FwClass *type, const std::string &text)
    {
        auto all = server->collection(type);
        main->readNode_i(localTask().get(), local, all, server->scope(text));
        return all;
    }
    /// "title" of every media the in-process session reads, sorted.
    std::vector<std::string> storedTitles()
    {
        auto all = readLocally(server->media, "Signage::Media");
        std::vector<std::string> titles;
        for (uint64_t i = 0; i < all->size(); ++i)
            titles.push_back(server->title(all->at(i)));
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    /// The client's read of `scope` into `node`, save and delete of `node`,
    /// as the client's request object makes them through the stub.
    void readRemotely(const std::shared_ptr<FwNode> &node, const std::string &scope)
    {
        task.readNode(remote, INode::fromFwNode(node), client->scope(scope));
    }
    void saveRemotely(const std::shared_ptr<FwNode> &node) { task.saveNode(remote, INode::fromFwNode(node)); }
    void deleteRemotely(const std::shared_ptr<FwNode> &node, const std::string &scope)
    {
        task.deleteNode(remote, INode::fromFwNode(node), client->scope(scope));
    }
    /// The client's task bound to its application and service, for the calls
    /// the administration program makes on the server interface directly.
    IServerTask &boundTask()
    {
        task.p()->setApplication(app.get());
        task.p()->setServiceCtx(client->ctx.get());
        return task;
    }
    /// A new media of the client with a poster of `content` named `name`.
    std::shared_ptr<FwClassObject> mediaWithPoster(const std::string &title, const std::string &name,
                                                   const std::string &content)
    {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(dir.write(name, content), /*setName=*/true);
        return client->create(client->media, {{"title", IVariantEx(title)},
                                              {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
    }
    /// The poster file info of a client's media.
    std::shared_ptr<FwFileInfo> posterOf(const std::shared_ptr<FwClassObject> &media) const
    {
        return std::dynamic_pointer_cast<FwFileInfo>(
            media->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
    }
    /// The poster of the stored media titled `title`, as the client reads it.
    std::shared_ptr<FwFileInfo> storedPoster(const std::string &title)
    {
        auto all = client->collection(client->media);
        readRemotely(all, "Signage::Media");
        for (uint64_t i = 0; i < all->size(); ++i)
            if (client->title(all->at(i)) == title)
                return std::dynamic_pointer_cast<FwFileInfo>(
                    all->at(i)->valueByTypeId(Model::field(client->media, "poster")->typeId()).toFileInfo());
        return nullptr;
    }
    /// A session through the stub, keeping its work open until it commits,
    /// of the new user "wes", who may only read, make and change media.
    std::shared_ptr<FwSession> signInMediaMaker()
    {
        addUsers({"wes"});
        auto rights = server->scope("Signage::Media");
        rights->fwRootScopeItem()->setId(801);
        rights->fwRootScopeItem()->setNodePerm(INP_NEW);
        rights->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm(
            "*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(rights);
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("wes")->setPermScopes(scopes);
        auto wes = std::make_shared<FwSession>(remote->sharedServiceCtx(), -1, "wes", "wes-pw", false);
        task.openSession(wes, /*autoCommit=*/false);
        return wes;
    }
    /// A session through the stub, keeping its work open until it commits,
    /// of the new user "dee", who may only read and delete media.
    std::shared_ptr<FwSession> signInMediaRemover()
    {
        addUsers({"dee"});
        auto rights = server->scope("Signage::Media");
        rights->fwRootScopeItem()->setId(802);
        rights->fwRootScopeItem()->setNodePerm(INP_DELETE);
        rights->fwRootScopeItem()->fwRootScopeItemAttr()->setFieldPerm("*", IFP_READ);
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(rights);
        dynamic_cast<FwServiceCtx *>(serverCtx.get())->fwRoleContext()->findUserByName("dee")->setPermScopes(scopes);
        auto dee = std::make_shared<FwSession>(remote->sharedServiceCtx(), -1, "dee", "dee-pw", false);
        task.openSession(dee, /*autoCommit=*/false);
        return dee;
    }
    /// The files below the server's data root (outside the client's own
    /// temporary directory) whose content is `content`; with `stored`, only
    /// the stored attachments. A worker removes what a call received after
    /// its reply, so the temporary files are settled only once the server
    /// has stopped.
    std::vector<std::string> serverFilesHolding(const std::string &content, bool stored = true) const
    {
        std::vector<std::string> found;
        const std::string clientTmp = client->ctx->tmpDir();
        const std::string files = dir.path() + "data/svc/files/";
        for (const std::string &path : entriesBelow(dir.path() + "data")) {
            if (path.rfind(clientTmp, 0) == 0 || (stored && path.rfind(files, 0) != 0))
                continue;
            if (contentOf(path) == content)
                found.push_back(path);
        }
        return found;
    }

    /// What a raw peer gets for a file transfer call of `application`
    /// with `session` whose file record announces `size` bytes of content
    /// and sends `sent` of them, then waits for the reply (5 s at most):
    /// the reply's status and the exception's kind and text. Once the
    /// reply is read, the files in receive directories of calls are counted
    /// into `receiving`.
    struct RawReply {
        int status = -1;
        int kind = -1;
        std::string message;
    };
    RawReply rawTransfer(const FwApplication &application, const FwSession &session, size_t size, size_t sent,
                         size_t *receiving = nullptr)
    {
        std::string content;
        for (size_t i = 0; i < size; ++i)
            content.push_back(static_cast<char>('A' + (i * 13) % 23));
        auto file = std::make_shared<FwFileInfo>();
        file->setFilePath(dir.write("raw.bin", content), /*setName=*/true);
        auto memory = IByteBufferStream::Create();
        IServerTask writer;
        writer.p()->setIStream(memory);
        writer.p()->setServiceCtx(client->ctx.get());
        IVariant(static_cast<int>(SVR_CALL_TRANSFER_FILE)).serialize(memory);
        application.serialize(&writer, /*digest=*/true);
        IVariant(std::string("svc")).serialize(memory);
        session.serialize(&writer);
        file->serialize(&writer);
        writer.p()->setIStream(nullptr);
        const std::string bytes(reinterpret_cast<const char *>(memory->buffer()->data()), memory->buffer()->size());
        const size_t contentAt = bytes.find(content);
        EXPECT_NE(contentAt, std::string::npos);

        RawReply reply;
        auto socket = CmTcpSocket::Create(true);
        socket->connect("127.0.0.1", port);
        socket->setTimeout(std::chrono::milliseconds(5000));
        try {
            socket->write(bytes.data(), contentAt + sent);
            socket->flushData();
            reply.status = IVariant::deserialize(socket).toInt();
            if (reply.status == 0) {
                const IException e = IException::deserialize(socket);
                reply.kind = e.type();
                reply.message = e.message();
            }
        } catch (const IException &e) {
            reply.kind = e.type();
            reply.message = "no reply: " + e.message();
        }
        if (receiving)
            *receiving = received();
        socket->close();
        return reply;
    }
    /// Files in the receive directories of calls below the server's
    /// temporary directory; with `dirs`, the directories as well.
    size_t received(bool dirs = false) const
    {
        size_t n = 0;
        const std::string tmp = serverCtx->tmpDir();
        if (!dirExists(tmp))
            return 0;
        for (const std::string &path : entriesBelow(tmp, dirs))
            if (path.find("/recv-") != std::string::npos)
                ++n;
        return n;
    }

    static constexpr size_t FILE_LIMIT = 65536;
    std::string serverConfig() const override { return "MAX_FILE_BYTES = " + std::to_string(FILE_LIMIT) + "\n"; }
};

TEST_P(RemoteNodeTest, ReadEqualsTheInProcessRead)
{
    storeObjects();
    struct Case {
        const char *scope;
        bool folders;
        uint64_t count;
    };
    const Case cases[] = {
        {"Signage::Folder{media}", true, 2},
        {"Signage::Media{folder}", false, 4},
        {"Signage::Media[duration > 4]", false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope);
        auto expected = readLocally(c.folders ? server->folder : server->media, c.scope);
        ASSERT_EQ(expected->size(), c.count);
        auto got = client->collection(c.folders ? client->folder : client->media);
        readRemotely(got, c.scope);
        EXPECT_EQ(got->toString(), expected->toString());

        // A second read adds to what the collection holds, in-process as
        // remotely.
        main->readNode_i(localTask().get(), local, expected, server->scope(c.scope));
        readRemotely(got, c.scope);
        EXPECT_EQ(got->size(), expected->size());
        EXPECT_EQ(got->toString(), expected->toString());
    }

    // A single object reads into the caller's object.
    auto one = client->collection(client->media);
    readRemotely(one, "Signage::Media[title == \"loose\"]");
    ASSERT_EQ(one->size(), 1u);
    auto object = FwClassObject::Create(client->ctx, client->media);
    readRemotely(object, "Signage::Media[title == \"loose\"]");
    EXPECT_EQ(object->id(), one->at(0)->id());
    EXPECT_EQ(client->title(object), "loose");
}

TEST_P(RemoteNodeTest, ALinkAsTheRootReadsAndSavesAsTheInProcessCalls)
{
    // As the client reads a template's layout: the root of the read is the
    // link of one object to the other end of at most one.
    storeObjects();
    const std::string clip = "Signage::Media[title == \"clip\"]";
    const std::string throughLink = "Signage::Media::folderAssoc{Folder}";
    auto expectedMedia = readLocally(server->media, clip);
    ASSERT_EQ(expectedMedia->size(), 1u);
    auto expected = server->folderOf(expectedMedia->at(0));
    main->readNode_i(localTask().get(), local, expected, server->scope(throughLink));
    ASSERT_NE(expected->classObject(), nullptr);

    auto media = client->collection(client->media);
    readRemotely(media, clip);
    ASSERT_EQ(media->size(), 1u);
    auto link = client->folderOf(media->at(0));
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->objCore(), nullptr) << "the first read reached the folder";
    readRemotely(link, throughLink);
    EXPECT_EQ(link->toString(), expected->toString());
    ASSERT_NE(link->classObject(), nullptr);
    EXPECT_EQ(client->text(link->classObject(), client->folder, "name"), "news");

    // A change to the folder saved with the link as the root.
    link->classObject()->setValueByTypeId(Model::field(client->folder, "name")->typeId(),
                                          IVariantEx(std::string("headlines")));
    saveRemotely(link);
    EXPECT_FALSE(link->updated());
    auto folders = readLocally(server->folder, "Signage::Folder[name == \"headlines\"]{media}");
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->at(0)->id(), link->classObject()->id());
    EXPECT_EQ(server->mediaOf(folders->at(0))->size(), 2u);
}

TEST_P(RemoteNodeTest, SavedObjectsTakeTheirStoredIds)
{
    // New objects of a collection, and a folder with a new link to one.
    auto fresh = client->collection(client->media);
    auto clip = fresh->Add(client->create(client->media, {{"title", IVariantEx("clip")}}));
    auto intro = fresh->Add(client->create(client->media, {{"title", IVariantEx("intro")}}));
    saveRemotely(fresh);
    EXPECT_GT(clip->id(), 0);
    EXPECT_GT(intro->id(), clip->id());
    EXPECT_EQ(fresh->size(), 2u);
    EXPECT_FALSE(fresh->updated());

    auto folder = client->create(client->folder, {{"name", IVariantEx("news")}});
    auto link = client->mediaOf(folder)->Attach(client->create(client->media, {{"title", IVariantEx("spot")}}),
                                                 nullptr);
    saveRemotely(folder);
    EXPECT_GT(folder->id(), intro->id());
    ASSERT_NE(link->objCore(), nullptr);
    EXPECT_GT(link->objCore()->id(), 0);
    EXPECT_GT(link->classObject()->id(), 0);
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro", "spot"}));
    auto folders = readLocally(server->folder, "Signage::Folder{media}");
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(folders->at(0)->id(), folder->id());
    ASSERT_EQ(server->mediaOf(folders->at(0))->size(), 1u);
    EXPECT_EQ(server->mediaOf(folders->at(0))->at(0)->classObject()->id(), link->classObject()->id());

    // Changed objects: in the graph the client saved, and in one it read.
    clip->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string("credits")));
    saveRemotely(clip);
    auto read = client->collection(client->media);
    readRemotely(read, "Signage::Media[title == \"intro\"]");
    ASSERT_EQ(read->size(), 1u);
    read->at(0)->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx(std::string("outro")));
    saveRemotely(read);
    EXPECT_EQ(read->at(0)->id(), intro->id());
    EXPECT_FALSE(read->updated());
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"credits", "outro", "spot"}));
}

// A field whose history the client reads: a read gives the values before
// the stored one, and each save hands back the history as the change left
// it, newest first, into the graph the client saved.
TEST_P(RemoteNodeTest, AShownHistoryComesBackWithEachSave)
{
    storeObjects();
    FwField *duration = Model::field(client->media, "duration");
    std::shared_ptr<FwScope> scope = client->scope("Signage::Media[title == \"loose\"]");
    scope->fwRootScopeItem()->fwRootScopeItemAttr()->getFieldPermByField(duration, IST_CLASS)->setReadHistory(true);
    auto media = client->collection(client->media);
    task.readNode(remote, INode::fromFwNode(media), scope);
    ASSERT_EQ(media->size(), 1u);
    auto loose = media->at(0);
    auto history = [&] {
        std::shared_ptr<FwAttrHistList> list = loose->objCore()->attribute(duration->positionAll())->attrHistList();
        if (!list)
            return std::string("none");
        std::string out;
        for (int i = 0; i < list->count(); ++i)
            out += list->attrHist(i)->dhValue().toString() + " ";
        return out;
    };
    EXPECT_EQ(history(), "");

    for (int value : {10, 11}) {
        loose->setValueByTypeId(duration->typeId(), IVariantEx(value));
        saveRemotely(media);
    }
    EXPECT_EQ(history(), "10 9 ");
    auto again = client->collection(client->media);
    task.readNode(remote, INode::fromFwNode(again), scope);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ(again->at(0)->valueByTypeId(duration->typeId()).toInt(), 11);
    EXPECT_EQ(again->at(0)->objCore()->attribute(duration->positionAll())->attrHistList()->count(), 2);

    // Made anew with the history it was read with, as a data import stores
    // an archive's object: the save takes no history along, and the new
    // object's history starts with it.
    auto copy = again->at(0);
    copy->ReCreate(scope);
    auto copies = client->collection(client->media);
    copies->Add(copy);
    saveRemotely(copies);
    ASSERT_GT(copy->id(), loose->id());
    auto stored = client->collection(client->media);
    task.readNode(remote, INode::fromFwNode(stored),
                  client->scope("Signage::Media[ID == " + std::to_string(copy->id()) + "]"));
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->at(0)->valueByTypeId(duration->typeId()).toInt(), 11);
    auto storedScope = client->scope("Signage::Media[ID == " + std::to_string(copy->id()) + "]");
    storedScope->fwRootScopeItem()->fwRootScopeItemAttr()->getFieldPermByField(duration, IST_CLASS)->setReadHistory(
        true);
    auto withHistory = client->collection(client->media);
    task.readNode(remote, INode::fromFwNode(withHistory), storedScope);
    ASSERT_EQ(withHistory->size(), 1u);
    loose = withHistory->at(0);
    EXPECT_EQ(history(), "");
}

TEST_P(RemoteNodeTest, NodeListsReadAndSaveAsTheInProcessCalls)
{
    storeObjects();
    auto scopes = std::make_shared<FwScopeV>();
    scopes->addScope(client->scope("Signage::Folder{media}"));
    scopes->addScope(client->scope("Signage::Media[duration > 4]"));
    auto nodes = std::make_shared<FwNodeV>();
    stub->readNodes_i(&boundTask(), remote, nodes, scopes);

    auto localScopes = std::make_shared<FwScopeV>();
    localScopes->addScope(server->scope("Signage::Folder{media}"));
    localScopes->addScope(server->scope("Signage::Media[duration > 4]"));
    auto expected = std::make_shared<FwNodeV>();
    main->readNodes_i(localTask().get(), local, expected, localScopes);
    ASSERT_EQ(expected->size(), 2u);
    ASSERT_EQ(nodes->size(), 2u);
    for (uint64_t i = 0; i < nodes->size(); ++i)
        EXPECT_EQ(nodes->at(i)->toString(), expected->at(i)->toString()) << i;

    // Two lists of new objects: each takes its ids.
    auto first = client->collection(client->media);
    first->Add(client->create(client->media, {{"title", IVariantEx("a")}}));
    auto second = client->collection(client->folder);
    second->Add(client->create(client->folder, {{"name", IVariantEx("b")}}));
    auto lists = std::make_shared<FwNodeV>();
    lists->addNode(first);
    lists->addNode(second);
    stub->saveNodes_i(&boundTask(), remote, lists);
    // A saved collection takes the objects the server answers.
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_GT(first->at(0)->id(), 0);
    EXPECT_GT(second->at(0)->id(), first->at(0)->id());
    EXPECT_EQ(client->title(first->at(0)), "a");
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"a", "clip", "intro", "loose", "spot"}));
    EXPECT_EQ(readLocally(server->folder, "Signage::Folder")->size(), 3u);
}

TEST_P(RemoteNodeTest, DeletedObjectsLeaveTheRest)
{
    storeObjects();
    // One object alone, and a folder with its media as far as the scope
    // reaches.
    auto loose = client->collection(client->media);
    readRemotely(loose, "Signage::Media[title == \"loose\"]");
    ASSERT_EQ(loose->size(), 1u);
    deleteRemotely(loose->at(0), "Signage::Media");
    auto ads = client->collection(client->folder);
    readRemotely(ads, "Signage::Folder[name == \"ads\"]");
    ASSERT_EQ(ads->size(), 1u);
    deleteRemotely(ads, "Signage::Folder{media}");

    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro"}));
    auto folders = client->collection(client->folder);
    readRemotely(folders, "Signage::Folder{media}");
    ASSERT_EQ(folders->size(), 1u);
    EXPECT_EQ(client->mediaOf(folders->at(0))->size(), 2u);
    EXPECT_EQ(folders->toString(), readLocally(server->folder, "Signage::Folder{media}")->toString());
}

// The administrator changes a media another client deleted after she read
// it: the save is refused with a text that says so, and nothing of the media
// comes back. (Another user's change is refused before, by the permission
// check, which finds no stored object its scope reaches.)
TEST_P(RemoteNodeTest, AChangeToAnObjectDeletedMeanwhileIsRefused)
{
    storeObjects();
    auto shown = client->collection(client->media);
    readRemotely(shown, "Signage::Media[title == \"loose\"]");
    ASSERT_EQ(shown->size(), 1u);
    auto gone = client->collection(client->media);
    readRemotely(gone, "Signage::Media[title == \"loose\"]");
    deleteRemotely(gone->at(0), "Signage::Media");

    shown->at(0)->setValueByTypeId(Model::field(client->media, "title")->typeId(), IVariantEx("kept"));
    const IException refused = thrown([&] { task.saveNodeAndCommit(remote, INode::fromFwNode(shown)); });
    EXPECT_NE(refused.formatAll().find(" no longer exists: another user deleted it. Nothing was saved"),
              std::string::npos)
        << refused.formatAll();
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro", "spot"}));
}

// A user who may only read and delete media deletes "loose", which another
// client put into the folder "ads" after she read it: the server refuses
// with a text that names the link instead of the database's own, and the
// media and its link stay.
TEST_P(RemoteNodeTest, ADeleteOfAnObjectLinkedMeanwhileNamesTheLink)
{
    storeObjects();
    std::shared_ptr<FwSession> dee = signInMediaRemover();
    auto shown = client->collection(client->media);
    task.readNode(dee, INode::fromFwNode(shown), client->scope("Signage::Media[title == \"loose\"]"));
    ASSERT_EQ(shown->size(), 1u);

    auto ads = readLocally(server->folder, "Signage::Folder[name == \"ads\"]{media}");
    auto loose = readLocally(server->media, "Signage::Media[title == \"loose\"]");
    ASSERT_EQ(ads->size(), 1u);
    ASSERT_EQ(loose->size(), 1u);
    server->mediaOf(ads->at(0))->Attach(loose->at(0), nullptr);
    main->saveNode_i(localTask().get(), local, ads);

    const IException refused = thrown([&] {
        task.deleteNode(dee, INode::fromFwNode(shown->at(0)), client->scope("Signage::Media"));
        task.commitSession(dee);
    });
    EXPECT_NE(refused.formatAll().find("The object " + std::to_string(shown->at(0)->id()) +
                                       " is still linked through Signage::FolderMedia; nothing was deleted"),
              std::string::npos)
        << refused.formatAll();
    task.rollbackSession(dee);
    task.closeSession(dee);
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro", "loose", "spot"}));
    auto linked = readLocally(server->folder, "Signage::Folder[name == \"ads\"]{media}");
    ASSERT_EQ(linked->size(), 1u);
    EXPECT_EQ(server->mediaOf(linked->at(0))->size(), 2u);
}

// The administrator puts "loose" into the folder "ads", both of which she
// read before another client deleted "loose": the save is refused with a
// text that names the missing object instead of the database's own, and the
// folder keeps its one media.
TEST_P(RemoteNodeTest, ALinkToAnObjectDeletedMeanwhileIsRefused)
{
    storeObjects();
    auto ads = client->collection(client->folder);
    readRemotely(ads, "Signage::Folder[name == \"ads\"]{media}");
    auto loose = client->collection(client->media);
    readRemotely(loose, "Signage::Media[title == \"loose\"]");
    ASSERT_EQ(ads->size(), 1u);
    ASSERT_EQ(loose->size(), 1u);
    const int64_t looseId = loose->at(0)->id();
    auto gone = client->collection(client->media);
    readRemotely(gone, "Signage::Media[title == \"loose\"]");
    deleteRemotely(gone->at(0), "Signage::Media");
    task.commitSession(remote);

    client->mediaOf(ads->at(0))->Attach(loose->at(0), nullptr);
    const IException refused = thrown([&] { task.saveNodeAndCommit(remote, INode::fromFwNode(ads)); });
    EXPECT_NE(refused.formatAll().find("The object " + std::to_string(looseId) +
                                       " to be linked through Signage::FolderMedia no longer exists: another user "
                                       "deleted it. Nothing was saved"),
              std::string::npos)
        << refused.formatAll();
    auto stored = readLocally(server->folder, "Signage::Folder[name == \"ads\"]{media}");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(server->mediaOf(stored->at(0))->size(), 1u);
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro", "spot"}));
}

TEST_P(RemoteNodeTest, FileTravelsWithItsObjectAndBack)
{
    // Two and a half blocks, different in every block.
    std::string content;
    for (size_t i = 0; i < 2 * FwFileInfo::BLOCK_SIZE + 1000; ++i)
        content.push_back(static_cast<char>('a' + (i * 7 + i / 8192) % 26));
    saveRemotely(mediaWithPoster("clip", "poster.png", content));
    // The received file went with the call; one stored copy stays.
    EXPECT_EQ(serverFilesHolding(content).size(), 1u);
    const std::shared_ptr<FwFileInfo> poster = storedPoster("clip");
    ASSERT_NE(poster, nullptr);
    EXPECT_EQ(poster->fileName(), "poster.png");
    EXPECT_EQ(poster->filePath(), "");

    struct Case {
        const char *name;
        size_t held; // bytes of an earlier attempt in the part file
        bool toMemory;
    };
    const Case cases[] = {
        {"whole file", 0, false},
        {"resumed after one block", FwFileInfo::BLOCK_SIZE, false},
        {"resumed in the middle of a block", 100, false},
        {"into memory", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vktest::TempDir target;
        auto wanted = std::static_pointer_cast<FwFileInfo>(poster->clone());
        const std::string path = target.path() + wanted->toBackendFilename();
        if (c.held > 0)
            target.write(wanted->toBackendFilename() + ".part", content.substr(0, c.held));
        task.transferFile(remote, wanted, target.path(), c.toMemory);
        if (c.toMemory) {
            ASSERT_NE(wanted->memCache(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wanted->memCache()->data()),
                                  wanted->memCache()->size()),
                      content);
            continue;
        }
        EXPECT_EQ(wanted->byteOffset(), c.held);
        EXPECT_EQ(wanted->filePath(), path);
        EXPECT_EQ(contentOf(path), content);
        EXPECT_FALSE(fileExists(path + ".part"));
    }
}

// A stored attachment is the server owner's alone whatever the umask, as it
// is first saved, when its content is replaced and when it is renamed.
TEST_P(RemoteNodeTest, StoredFilesAreTheOwnersAlone)
{
    struct Umask {
        mode_t old = ::umask(022);
        ~Umask() { ::umask(old); }
    } umask;
    struct Step {
        const char *name;
        const char *fileName;
        const char *content;
    };
    const Step steps[] = {
        {"first save", "poster.png", "first poster"},
        {"content replaced", "poster.png", "second poster"},
        {"renamed with new content", "cover.png", "third poster"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        auto all = client->collection(client->media);
        readRemotely(all, "Signage::Media[title == \"clip\"]");
        if (all->size() == 0) {
            saveRemotely(mediaWithPoster("clip", step.fileName, step.content));
        } else {
            posterOf(all->at(0))->setFilePath(dir.write(step.fileName, step.content), /*setName=*/true);
            saveRemotely(all);
        }
        const std::vector<std::string> stored = serverFilesHolding(step.content);
        ASSERT_EQ(stored.size(), 1u);
        struct stat info {};
        ASSERT_EQ(::stat(stored[0].c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << stored[0];
    }
}

TEST_P(RemoteNodeTest, ForgedFilePathIsNotTaken)
{
    saveRemotely(mediaWithPoster("clip", "poster.png", "stored poster"));
    const std::vector<std::string> stored = serverFilesHolding("stored poster");
    ASSERT_EQ(stored.size(), 1u);
    const std::string secret = dir.write("secret.txt", "not for clients");

    struct Case {
        const char *name;
        std::string path;
        std::string content;
    };
    const Case cases[] = {
        {"a file of the server's machine", secret, "not for clients"},
        {"another object's stored file", stored[0], "stored poster"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t copies = serverFilesHolding(c.content).size();
        // The record names the path and the right signature, but carries no
        // content: the save is refused and stores nothing.
        auto forged = std::make_shared<FwFileInfo>();
        forged->setFilePath(c.path, /*setName=*/true);
        forged->setSerializeWithFile(false);
        const std::string title = std::string("forged ") + c.name;
        const IException refused = thrown([&] {
            saveRemotely(client->create(client->media, {{"title", IVariantEx(title)},
                                                        {"poster", IVariantEx(std::shared_ptr<IFileInfo>(forged))}}));
        });
        EXPECT_NE(refused.formatAll().find("File content not received: " + baseName(c.path)), std::string::npos)
            << refused.formatAll();
        EXPECT_EQ(storedPoster(title), nullptr);
        EXPECT_EQ(storedTitles(), std::vector<std::string>{"clip"});
        EXPECT_EQ(serverFilesHolding(c.content).size(), copies);
    }

    // A stored object renamed to a file it never had content for: refused
    // too, the stored row and file stay.
    auto all = client->collection(client->media);
    readRemotely(all, "Signage::Media[title == \"clip\"]");
    ASSERT_EQ(all->size(), 1u);
    auto renamed = std::make_shared<FwFileInfo>();
    renamed->setFilePath(secret, /*setName=*/true);
    renamed->setSerializeWithFile(false);
    all->at(0)->setValueByTypeId(Model::field(client->media, "poster")->typeId(),
                                 IVariantEx(std::shared_ptr<IFileInfo>(renamed)));
    EXPECT_NE(thrown([&] { saveRemotely(all); }).type(), IEX_CONNECT);
    const std::shared_ptr<FwFileInfo> kept = storedPoster("clip");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->fileName(), "poster.png");
    EXPECT_EQ(serverFilesHolding("stored poster"), stored);
}

TEST_P(RemoteNodeTest, ServerTakesUploadsOfAPeerOnlyFromItsReceivedFiles)
{
    // The server's side of a call from the wire, driven in-process: a save
    // whose content path did not arrive in the call is refused.
    const std::string upload = dir.write("upload.png", "uploaded");
    auto makeMedia = [&] {
        auto poster = std::make_shared<FwFileInfo>();
        poster->setFilePath(upload, /*setName=*/true);
        return server->create(server->media, {{"title", IVariantEx(std::string("clip"))},
                                              {"poster", IVariantEx(std::shared_ptr<IFileInfo>(poster))}});
    };
    auto peer = localTask();
    peer->p()->setReceivesFromPeer(true);
    IException refused = thrown([&] { main->saveNode_i(peer.get(), local, makeMedia()); });
    EXPECT_NE(refused.formatAll().find("File path not accepted: " + upload), std::string::npos)
        << refused.formatAll();
    EXPECT_TRUE(storedTitles().empty());

    peer->p()->addReceivedFile(upload);
    main->saveNode_i(peer.get(), local, makeMedia());
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"clip"});
    EXPECT_EQ(serverFilesHolding("uploaded").size(), 1u); // the stored copy
}

TEST_P(RemoteNodeTest, FilesSentWithAnyCallAreGoneAfterIt)
{
    // A collection that holds a media with a new poster sends the content
    // with a read, which the server serves or refuses.
    struct Case {
        const char *scope;
        bool refused;
    };
    const Case cases[] = {
        {"Signage::Media", false},
        {"Signage::Folder", true}, // not the collection's class
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope);
        auto held = client->collection(client->media);
        held->Add(mediaWithPoster("clip", "sent.png", c.scope));
        if (c.refused)
            EXPECT_NE(thrown([&] { readRemotely(held, c.scope); }).type(), IEX_CONNECT);
        else
            readRemotely(held, c.scope);
    }
    main->stopServer();
    for (const Case &c : cases)
        EXPECT_TRUE(serverFilesHolding(c.scope, /*stored=*/false).empty()) << c.scope;
}

TEST_P(RemoteNodeTest, FailedCommitKeepsTheStoredFileAndRemovesTheNewOne)
{
    if (GetParam() != DB_POSTGRESQL)
        GTEST_SKIP() << "the commit is made to fail by a deferred trigger of PostgreSQL";
    saveRemotely(mediaWithPoster("clip", "poster.png", "old poster"));
    const std::vector<std::string> stored = serverFilesHolding("old poster");
    ASSERT_EQ(stored.size(), 1u);

    // Every update of a media row fails at the commit, after the save went
    // through.
    const std::string table = dbObjectName(server->media->id(), "TB_OBJECT");
    exec("CREATE FUNCTION vk_refuse_commit() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'commit refused'; "
         "END $$ LANGUAGE plpgsql");
    exec("CREATE CONSTRAINT TRIGGER vk_refuse AFTER UPDATE ON " + table +
         " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION vk_refuse_commit()");
    db->commit();

    struct Case {
        const char *name;
        const char *fileName; // of the new content
    };
    const Case cases[] = {
        {"same name", "poster.png"},
        {"new name", "cover.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto all = client->collection(client->media);
        readRemotely(all, "Signage::Media[title == \"clip\"]");
        ASSERT_EQ(all->size(), 1u);
        posterOf(all->at(0))->setFilePath(dir.write(c.fileName, "new poster"), /*setName=*/true);
        const IException refused = thrown([&] { saveRemotely(all); });
        EXPECT_NE(refused.formatAll().find("commit refused"), std::string::npos) << refused.formatAll();

        // The old row with its old file; nothing of the new content.
        const std::shared_ptr<FwFileInfo> kept = storedPoster("clip");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->fileName(), "poster.png");
        EXPECT_EQ(serverFilesHolding("old poster"), stored);
        EXPECT_TRUE(serverFilesHolding("new poster").empty());
        task.transferFile(remote, kept, std::string(), /*toMemory=*/true);
        ASSERT_NE(kept->memCache(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(kept->memCache()->data()), kept->memCache()->size()),
                  "old poster");
    }

    // Once the commit goes through, the new content replaces the old file.
    exec("DROP TRIGGER vk_refuse ON " + table);
    db->commit();
    auto all = client->collection(client->media);
    readRemotely(all, "Signage::Media[title == \"clip\"]");
    ASSERT_EQ(all->size(), 1u);
    posterOf(all->at(0))->setFilePath(dir.write("cover.png", "new poster"), /*setName=*/true);
    saveRemotely(all);
    EXPECT_TRUE(serverFilesHolding("old poster").empty());
    EXPECT_EQ(serverFilesHolding("new poster").size(), 1u);
}

// A session that keeps its work open until it commits reads with a where
// the database refuses (on PostgreSQL a division by zero fails the
// statement, and with it the whole transaction). The read fails alone: the
// session's save before it stays, its next read goes on, and its commit
// stores the save. The user may only read, make and change media.
TEST_P(RemoteNodeTest, AReadTheDatabaseRefusesLeavesTheSessionsOpenWork)
{
    if (GetParam() != DB_POSTGRESQL)
        GTEST_SKIP() << "only PostgreSQL refuses a division by zero";
    storeObjects();
    std::shared_ptr<FwSession> wes = signInMediaMaker();

    task.saveNode(wes, INode::fromFwNode(client->create(client->media, {{"title", IVariantEx("late")}})));
    auto refused = client->collection(client->media);
    const IException error = thrown(
        [&] { task.readNode(wes, INode::fromFwNode(refused), client->scope("Signage::Media[duration / 0 == 1]")); });
    EXPECT_NE(error.formatAll().find("division by zero"), std::string::npos) << error.formatAll();

    auto all = client->collection(client->media);
    task.readNode(wes, INode::fromFwNode(all), client->scope("Signage::Media"));
    EXPECT_EQ(all->size(), 5u);
    task.commitSession(wes);
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"clip", "intro", "late", "loose", "spot"}));
    task.closeSession(wes);
}

// A session that keeps its work open until it commits, of a user who may
// only read media, reads them and stays signed in. The administrator then
// adds a field to media: the change does not wait for the reader, whose
// read took no lock it still holds.
TEST_P(RemoteNodeTest, ASchemaChangeDoesNotWaitForASessionThatOnlyRead)
{
    if (GetParam() == DB_SQLITE)
        GTEST_SKIP() << "sessions on SQLite keep no connection of their own";
    storeObjects();
    addUsers({"rita"});
    grantRead("rita", {{"Signage::Media", {"*"}}});
    auto rita = std::make_shared<FwSession>(remote->sharedServiceCtx(), -1, "rita", "rita-pw", false);
    task.openSession(rita, /*autoCommit=*/false);
    auto before = client->collection(client->media);
    task.readNode(rita, INode::fromFwNode(before), client->scope("Signage::Media"));
    ASSERT_EQ(before->size(), 4u);

    auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
    FwSyncEntries entries;
    entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -91, "rating", IV_INT, 4, false, server->media, true),
                                'N', 1));
    auto change = std::async(std::launch::async,
                             [&] { main->saveSchema_i(localTask().get(), local, entries, false); });
    const bool done = change.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the schema change waits for the reader";
    if (!done && GetParam() == DB_POSTGRESQL) {
        // Frees the change (and the test) from the reader's locks.
        exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE state = 'idle in transaction' "
             "AND pid <> pg_backend_pid()");
        db->commit();
    }
    change.get();
    EXPECT_NE(Model::field(server->media, "rating"), nullptr);
    task.closeSession(rita);
}

// A client sends its scopes as its own schema has them: one field
// permission per field of each class, their number not written. Once the
// administrator added a field to media, the server's media has one field
// more than the client's, and the client's read is refused at once with a
// text that says why, instead of the server waiting for a field permission
// that never comes until the connection's time-out.
TEST_P(RemoteNodeTest, AScopeOfTheSchemaBeforeAFieldWasAddedIsRefusedAtOnce)
{
    storeObjects();
    auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
    FwSyncEntries entries;
    entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -91, "rating", IV_INT, 4, false, server->media, true),
                                'N', 1));
    main->saveSchema_i(localTask().get(), local, entries, false);
    auto media = client->collection(client->media);
    const IException refused = thrown([&] { readRemotely(media, "Signage::Media"); });
    EXPECT_NE(refused.formatAll().find("The scope was made for another schema than the service's: the schema changed "
                                       "since it was read; sign in again"),
              std::string::npos)
        << refused.formatAll();
    EXPECT_EQ(media->size(), 0u);
}

// A session whose saved media waits for its commit holds a lock on the media
// table, and its commit needs the service, which a schema change holds while
// it runs. The administrator's change to media waits for the lock a bounded
// time, fails with a text that says why, and leaves the service to the
// session, whose commit stores the media; the change made again is stored.
TEST_P(RemoteNodeTest, ASchemaChangeWaitingForASessionsOpenWorkGivesUp)
{
    if (GetParam() == DB_SQLITE)
        GTEST_SKIP() << "sessions on SQLite keep no work open between calls";
    std::shared_ptr<FwSession> wes = signInMediaMaker();
    task.saveNode(wes, INode::fromFwNode(client->create(client->media, {{"title", IVariantEx("late")}})));

    auto *ctx = dynamic_cast<FwServiceCtx *>(serverCtx.get());
    auto addRating = [&] {
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -91, "rating", IV_INT, 4, false, server->media, true),
                                    'N', 1));
        main->saveSchema_i(localTask().get(), local, entries, false);
    };
    auto change = std::async(std::launch::async, [&] { return thrown(addRating); });
    const bool done = change.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the schema change and the session wait for each other";
    if (!done) {
        // Frees the change (and the test) from the session's locks.
        exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE state = 'idle in transaction' "
             "AND pid <> pg_backend_pid()");
        db->commit();
        return;
    }
    const IException refused = change.get();
    EXPECT_NE(refused.formatAll().find("The schema change waited 5 s for sessions whose changes are not committed "
                                       "yet and was not stored: try again"),
              std::string::npos)
        << refused.formatAll();
    EXPECT_EQ(Model::field(server->media, "rating"), nullptr);

    task.commitSession(wes);
    task.closeSession(wes);
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"late"});
    addRating();
    EXPECT_NE(Model::field(server->media, "rating"), nullptr);
}

TEST_P(RemoteNodeTest, BrokenUploadsLeaveNothingBehind)
{
    // Three blocks, the first of which arrives before the upload breaks off.
    std::string content;
    for (size_t i = 0; i < 3 * FwFileInfo::BLOCK_SIZE; ++i)
        content.push_back(static_cast<char>('a' + (i * 11) % 26));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto media = mediaWithPoster("broken", "big.png", content);
        g_cutPath = dir / "big.png";
        g_cutTo = FwFileInfo::BLOCK_SIZE + 100;
        FwFileInfo::setPauseFunction(&cutSource);
        thrown([&] { saveRemotely(media); });
        FwFileInfo::setPauseFunction(&noPause);
    }


    EXPECT_TRUE(storedTitles().empty());
    main->stopServer();
    // Nothing of any attempt is left on the server: no part file, no
    // directory of a call.
    const std::string clientTmp = client->ctx->tmpDir();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path() + "data")) {
        const std::string path = entry.path().string();
        if (path.rfind(clientTmp, 0) == 0)
            continue;
        EXPECT_EQ(entry.path().filename().string().find("big"), std::string::npos) << path;
        EXPECT_EQ(path.find("recv-"), std::string::npos) << path;
    }
}

TEST_P(RemoteNodeTest, FileContentWaitsForTheCallsSession)
{
    // A second application that connected and never signed in, presenting
    // a made-up session and the session of the first application; the
    // first one presenting a session it does not hold. Each sends the head
    // of a file and a block of its content, and gets the refusal at once,
    // with no file begun.
    IServerTask otherTask;
    auto other = application();
    otherTask.connectApplication(other);
    auto madeUp = std::make_shared<FwSession>(client->ctx, -1, "admin", "", false);
    madeUp->setSessionId(remote->sessionId() == 7 ? 8 : 7);
    madeUp->setOpenTS(remote->openTS());

    struct Case {
        const char *name;
        const FwApplication *application;
        const FwSession *session;
    };
    const Case cases[] = {
        {"unsigned application, made-up session", other.get(), madeUp.get()},
        {"unsigned application, another application's session", other.get(), remote.get()},
        {"signed-in application, session it does not hold", app.get(), madeUp.get()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t receiving = 0;
        const RawReply reply = rawTransfer(*c.application, *c.session, 4 * FwFileInfo::BLOCK_SIZE,
                                           FwFileInfo::BLOCK_SIZE, &receiving);
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.kind, IEX_SESSION) << reply.message;
        EXPECT_EQ(reply.message.rfind("Session not found: ", 0), 0u) << reply.message;
        EXPECT_EQ(receiving, 0u);
    }
    // The session itself goes on.
    EXPECT_EQ(storedTitles(), std::vector<std::string>{});
    saveRemotely(mediaWithPoster("clip", "poster.png", "after the refusals"));
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"clip"});
}

TEST_P(RemoteNodeTest, FileContentOfACallIsBounded)
{
    // The head of a file beyond the limit is refused before any content.
    size_t receiving = 0;
    const RawReply raw = rawTransfer(*app, *remote, FILE_LIMIT + 1, 0, &receiving);
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.kind, IEX_INTERNAL) << raw.message;
    EXPECT_EQ(raw.message, "file content " + std::to_string(FILE_LIMIT + 1) + " exceeds limit " +
                               std::to_string(FILE_LIMIT) + " of a call: raw.bin");
    EXPECT_EQ(receiving, 0u);

    // Saves through the stub: one file over the limit, two files that
    // pass it together, and one file within it. (Whether the stub reads the
    // reply or meets the closed connection first depends on how fast its
    // content follows the head; either way the save is refused.)
    const std::string over(FILE_LIMIT + 1, 'o');
    const std::string half(FILE_LIMIT / 2 + 1, 'h');
    const std::string within(FILE_LIMIT, 'w');
    thrown([&] { saveRemotely(mediaWithPoster("over", "over.png", over)); });
    auto pair = client->collection(client->media);
    pair->Add(mediaWithPoster("first half", "first.png", half));
    pair->Add(mediaWithPoster("second half", "second.png", half));
    thrown([&] { saveRemotely(pair); });
    EXPECT_TRUE(storedTitles().empty());
    saveRemotely(mediaWithPoster("within", "within.png", within));
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"within"});
    EXPECT_EQ(serverFilesHolding(within).size(), 1u);

    // Nothing of the refused content stays once the calls are over.
    main->stopServer();
    EXPECT_TRUE(serverFilesHolding(over, /*stored=*/false).empty());
    EXPECT_TRUE(serverFilesHolding(half, /*stored=*/false).empty());
    EXPECT_EQ(received(/*dirs=*/true), 0u);
}

TEST_P(RemoteNodeTest, FileCommitsCutShortByACrashAreSettledAtTheNextStart)
{
    saveRemotely(mediaWithPoster("clip", "poster.png", "old poster"));
    const std::vector<std::string> stored = serverFilesHolding("old poster");
    ASSERT_EQ(stored.size(), 1u);
    const std::string typeDir = dirName(stored[0]);
    const std::shared_ptr<FwFileInfo> poster = storedPoster("clip");
    ASSERT_NE(poster, nullptr);
    const int64_t objectId = poster->objectId();
    const int fieldId = Model::field(server->media, "poster")->id();
    const std::string table = dbObjectName(server->media->id(), "TB_OBJECT");
    const std::string dbString = GetParam() == DB_SQLITE ? std::string("svc.db") : tdb->connectString();
    const auto storedFile = [&](const std::string &name) {
        return typeDir + FwFileInfo::toBackendFilename(name, objectId, fieldId, "");
    };

    // Each case leaves what a crash leaves: the new file beside the stored
    // one, with the row committed (the renames did not happen) or not (the
    // commit failed). The cases follow one another.
    struct Case {
        const char *name;
        const char *fileName;  // of the new content
        std::string content;   // of the new file
        bool committed;        // the row names the new content
        const char *expected;  // the stored file's name afterwards
        std::string holds;     // its content
        const char *gone;      // a stored file that goes; null: none
    };
    const Case cases[] = {
        {"committed, same name", "poster.png", "new poster", true, "poster.png", "new poster", nullptr},
        {"committed, new name", "cover.png", "cover", true, "cover.png", "cover", "poster.png"},
        {"commit failed", "cover.png", "lost cover", false, "cover.png", "cover", nullptr},
        {"commit failed, new name", "other.png", "lost other", false, "cover.png", "cover", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fresh = typeDir + FwFileInfo::toBackendFilename(c.fileName, objectId, fieldId, "new");
        {
            std::ofstream out(fresh, std::ios::binary);
            out << c.content;
        }
        if (c.committed) {
            LathweyPtr conn = main->serviceDb("svc")->createConnection("", "", dbString.c_str());
            const std::string column = sha256_file(fresh) + ";" + std::to_string(c.content.size()) + ";" + c.fileName;
            DbStmtPtr update(conn->createStmt(("UPDATE " + table + " SET " + dbColumnName(fieldId) + " = '" + column +
                                               "' WHERE ID = " + std::to_string(objectId))
                                                  .c_str()));
            update->execute();
            conn->commit();
        }
        main->stopServer();
        delete SvrMain::existingInstance();
        main = nullptr;
        startServer(backendService(), "MAX_FILE_BYTES = " + std::to_string(FILE_LIMIT) + "\n");
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_FALSE(fileExists(fresh));
        EXPECT_EQ(contentOf(storedFile(c.expected)), c.holds);
        if (c.gone) {
            EXPECT_FALSE(fileExists(storedFile(c.gone)));
        }
        // The stored file is the only file of the object.
        EXPECT_EQ(CmDirInfo(typeDir).fileNames(), std::vector<std::string>{baseName(storedFile(c.expected))});
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteNodeTest, servicefixture::serviceBackends(), backendName);

} // namespace
