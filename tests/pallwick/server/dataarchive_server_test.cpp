// The data archive commands against two services of one in-process server:
// the scope string of all data, archives written from A (read back with
// libzip, files compared by SHA-256) and imported into B as new objects,
// refusals, hostile archives, and the working directories removed after
// every run.
#include "exchangefixture.h"

#include "pallwick/admin/uiexchangefile.h"

#include "tessary/graph/fwnodev.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscopev.h"

#include "cmfile.h"
#include "cmzip.h"
#include "iexception.h"
#include "iistream.h"

#include <zip.h>

#include <QWidget>

#include <algorithm>

#include <sys/stat.h>

using namespace exchangefixture;

namespace {

// Name and SHA-256 of every file entry of the zip `path`, sorted by name.
std::map<std::string, std::string> zipEntries(const std::string &path)
{
    // Keyed by entry name, so the result does not depend on the order in which the archive was
    // written.
    std::map<std::string, std::string> out;
    int error = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za) {
        // Recorded as a failure without leaving the function, since a fatal assertion needs a void
        // return. The caller then gets an empty map and its own comparison fails as well.
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const std::string name = zip_get_name(za, zip_uint64_t(i), 0);
        // A name ending in a slash is a directory entry without content, and the callers count
        // files only.
        if (!name.empty() && name.back() == '/')
            continue;
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        // The size is that of the uncompressed content, so one read into this buffer fetches the
        // whole entry.
        std::string bytes(size_t(st.size), '\0');
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        out[name] = sha256_base64(bytes);
    }
    zip_close(za);
    return out;
}

// Writes a zip `path` holding `entries` (name, bytes) as given.
void writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE drops what an existing file of this name holds. Callers write the same path
    // again in each round, and old entries must not survive into the next archive.
    zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto &[name, bytes] : entries) {
        // With the last argument 0 libzip neither copies nor frees the bytes. They are read when
        // the archive is closed, so `entries` must stay alive and unchanged until then; the loop
        // variables are references into it.
        zip_source_t *src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        // The name goes in exactly as given, which lets a test store an entry such as "../x".
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
    }
    // The file is written by this call, so a full disk or a bad path shows up here and not at the
    // adding of entries.
    ASSERT_EQ(zip_close(za), 0);
}

// Runs the administration commands as a user would, with `dialogs` answering the file and scope
// dialogs and `boxes` collecting the messages. The results are then read from the services
// themselves, through posters() and links(), so that A and B can be compared as plain strings
// without their object ids.
class DataArchiveTest : public TwoServicesTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the temporary directory and the services it provides are
        // used by the lines after it.
        TwoServicesTest::SetUp();
        lastDir = QString::fromStdString(dir.path());
        // The commands get the addresses of two members of this fixture, so they must not outlive
        // it.
        commands = std::make_unique<UIAdminCommands>(&window, &lastDir);
    }
    void TearDown() override
    {
        // The commands go before the base takes the services down, in reverse order of SetUp.
        commands.reset();
        TwoServicesTest::TearDown();
    }

    /// Entries of the service's temporary directory that a command made.
    static std::vector<std::string> runDirectories(const Service &s)
    {
        // A temporary directory that does not exist yet yields an empty list, the same answer as
        // one with nothing left in it.
        std::vector<std::string> out;
        if (!dirExists(s.fw()->tmpDir()))
            return out;
        const CmDirInfo dir(s.fw()->tmpDir());
        // Searching from position 0 makes rfind a test for the prefix. Other entries of the
        // directory are not reported, so the tests are not disturbed by files that no command
        // made.
        for (const CmDirEntry &e : dir.entries())
            if (e.name.rfind("Export_", 0) == 0 || e.name.rfind("Import_", 0) == 0)
                out.push_back(e.name);
        return out;
    }
    /// The SHA-256 of the poster of every media of `s`, by title.
    std::map<std::string, std::string> posters(const Service &s)
    {
        std::map<std::string, std::string> out;
        auto media = s.read("Gallery::Media", "Gallery::Media");
        FwField *title = Service::field(s.clazz("Gallery::Media"), "title");
        FwField *poster = Service::field(s.clazz("Gallery::Media"), "poster");
        // Each service gets a directory of its own, so a poster fetched from A cannot be taken for
        // the one of B with the same file name.
        const std::string fetchDir = dir.path() + "fetched-" + s.name + "/";
        createDirectoryRecursive(fetchDir);
        for (uint64_t i = 0; i < media->size(); ++i) {
            auto file = std::dynamic_pointer_cast<FwFileInfo>(media->at(i)->valueByTypeId(poster->typeId()).toFileInfo());
            const std::string name = media->at(i)->valueByTypeId(title->typeId()).toString();
            // A media without a poster stays in the map with "-". Comparing two services thus
            // tells a lost poster from a lost media.
            if (!file || file->fileName().empty()) {
                out[name] = "-";
                continue;
            }
            // The digest is taken only after the transfer, from the path that `file` has then, so
            // it covers the bytes the service delivered.
            s.server()->transferFile_i(s.task().get(), s.admin, file, fetchDir, false);
            out[name] = file->fileName() + " " + fileDigest(file->filePath());
        }
        return out;
    }
    /// "folder: media, media" of every folder of `s` (and the previews of
    /// each link, the child folders), sorted.
    std::vector<std::string> links(const Service &s)
    {
        // The scope names everything that is followed below: the media of a folder, the previews
        // on each of these links and the child folders. An association left out here would not be
        // loaded for the lines to show.
        auto folders = s.read("Gallery::Folder", "Gallery::Folder{mediaAssoc{Media, previewAssoc{Media}}, childAssoc{Folder}}");
        FwField *name = Service::field(s.clazz("Gallery::Folder"), "name");
        FwField *title = Service::field(s.clazz("Gallery::Media"), "title");
        std::vector<std::string> out;
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto folder = folders->at(i);
            std::string line = folder->valueByTypeId(name->typeId()).toString() + ":";
            // Qualified because the method of the same name in this class hides the one of the
            // base, which takes an object and an association. The result may be null, which the
            // loops treat like an empty list.
            auto media = TwoServicesTest::links(folder->objCore(), s.association("Gallery::FolderMedia"), 1);
            std::vector<std::string> parts;
            for (uint64_t k = 0; media && k < media->size(); ++k) {
                // A link has two sides: classObject() is the media at its end, while objCore() is
                // the link itself as an object. The previews hang on the latter, so one media can
                // have different previews in different folders.
                auto link = media->at(k);
                std::string part = link->classObject()->valueByTypeId(title->typeId()).toString();
                auto previews = TwoServicesTest::links(link->objCore(), s.association("Gallery::Placement"), 1);
                for (uint64_t p = 0; previews && p < previews->size(); ++p)
                    part += "+" + previews->at(p)->classObject()->valueByTypeId(title->typeId()).toString();
                parts.push_back(part);
            }
            auto children = TwoServicesTest::links(folder->objCore(), s.association("Gallery::FolderTree"), 1);
            for (uint64_t k = 0; children && k < children->size(); ++k)
                parts.push_back("child " + children->at(k)->classObject()->valueByTypeId(name->typeId()).toString());
            // The order in which the service returns links is not relied on. For the folder "news"
            // the sorted parts give "news: child ads clip+spot intro".
            std::sort(parts.begin(), parts.end());
            for (const std::string &p : parts)
                line += " " + p;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Both must outlive `commands`, which holds their addresses. Being declared last, it is also
    // destroyed first if TearDown did not run to its end.
    QWidget window;
    QString lastDir;
    std::unique_ptr<UIAdminCommands> commands;
};

TEST_F(DataArchiveTest, AllDataScopeStrings)
{
    // Schemas built in B's context for the string only (nothing stored).
    use(b);
    // B has no classes of its own yet, so there is no association to follow and the base class
    // alone is the scope.
    EXPECT_EQ(allDataScopeString(b.root()), "IClassObject");

    storeGallery(a);
    const std::string gallery = allDataScopeString(a.root());
    EXPECT_EQ(gallery, "IClassObject{Folder::childAssoc{Folder}, Folder::mediaAssoc{Media, previewAssoc{Media}}}");
    // The text must also be readable by the scope parser in A's context, since the exporting
    // command depends on that.
    EXPECT_NO_THROW(IScope::Create(a.ctx, gallery));

    struct Case {
        const char *name;
        bool second; // an association t -> W on the association too
        bool twin;   // a class X in a second package q
        const char *expected;
    };
    // Traced for the first case: the association from X to Y with the role "r" gives X::rAssoc{Y},
    // and the one from that association to Z is nested in it as sAssoc{Z}. A second one on the
    // same association follows as tAssoc{W}. With another X in q the short name would fit two
    // classes, so the package is added: p::X.
    const Case cases[] = {
        {"association on an association", false, false, "IClassObject{X::rAssoc{Y, sAssoc{Z}}}"},
        {"two associations on it", true, false, "IClassObject{X::rAssoc{Y, sAssoc{Z}, tAssoc{W}}}"},
        {"a second class X elsewhere", false, true, "IClassObject{p::X::rAssoc{Y, sAssoc{Z}}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair of services for each schema.
        TearDown();
        // Removed between TearDown and SetUp, while no service is running on it. The services
        // would otherwise start with the schema of the previous round and add a second package p
        // to it.
        removeDirectoryRecursive(dir.path() + "data");
        SetUp();
        FwServiceCtx *ctx = b.fw();
        FwPackage *root = b.root();
        // The two built-in base types, looked up by id. Each new class is derived from the first
        // and each new association from the second.
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
        FwSyncEntries entries;
        auto add = [&](FwSchema *e) { entries.add(new FwSyncEntry(nullptr, e, 'N', 1)); };
        // Counted down so that each new element gets an id of its own: package p has -100, class X
        // -101, its generalization -102 and class Y -103.
        int id = -100;
        auto *p = new FwPackage(ctx, id--, "p", root, true);
        add(p);
        // Makes a class in p together with its generalization. Without the latter it would not
        // belong to IClassObject, where the scope string starts.
        auto clazz = [&](const char *name) {
            auto *k = new FwClass(ctx, id--, name, false, "", false, p, true);
            add(k);
            add(new FwGeneralization(ctx, id--, std::string("IClassObject<-") + name, classObject, k, true));
            return k;
        };
        FwClass *x = clazz("X");
        FwClass *y = clazz("Y");
        FwClass *z = clazz("Z");
        FwClass *w = c.second ? clazz("W") : nullptr;
        if (c.twin) {
            auto *q = new FwPackage(ctx, id--, "q", root, true);
            add(q);
            // Built by hand because the helper above places its classes in p, and this one has to
            // share the name X from another package.
            auto *twin = new FwClass(ctx, id--, "X", false, "", false, q, true);
            add(twin);
            add(new FwGeneralization(ctx, id--, "IClassObject<-q::X", classObject, twin, true));
        }
        // The source end has the more general type FwTypeEx, so an association can stand there as
        // well as a class.
        auto assoc = [&](const char *name, FwTypeEx *from, const char *role0, FwClass *to, const char *role1) {
            auto *as = new FwAssociation(ctx, id--, name, false, from, role0, many, false, to, role1, many, false,
                                         false, true);
            add(as);
            add(new FwGeneralization(ctx, id--, std::string("IAssocObject<-") + name, assocObject, as, true));
            return as;
        };
        FwAssociation *r = assoc("XY", x, "x", y, "r");
        // Starts at the association `r` itself, which is what makes the nesting in the expected
        // string. It can only be built once `r` exists.
        assoc("S", r, "xy", z, "s");
        if (w)
            assoc("T", r, "xy2", w, "t");
        // The whole schema goes over in one save, so references between the new elements are
        // resolved within the same set of entries. The scope string is built afterwards from the
        // root that the service then gives.
        b.server()->saveSchema_i(b.task().get(), b.admin, entries, false);
        const std::string text = allDataScopeString(b.root());
        EXPECT_EQ(text, c.expected);
        if (!c.twin) {
            EXPECT_NO_THROW(IScope::Create(b.ctx, text));
        }
    }
}

TEST_F(DataArchiveTest, ExportFromAImportIntoBTwice)
{
    // B gets the classes but no objects, so whatever is counted there later comes from the import.
    storeGallery(a);
    storeObjects(a);
    storeGallery(b);
    const std::string archive = dir.path() + "all.zip";
    dialogs.files = {archive};
    commands->exportDataAll();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Data successfully exported"}));
    // The start directory is the one put into `lastDir` by SetUp, which shows that the command
    // hands it to the file dialog.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Export Data @ " + dir.path()}));
    EXPECT_TRUE(runDirectories(a).empty());
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // The mask leaves only the permission bits of the mode. 0600 means that the archive, which
    // holds all data of the service, can be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The archive: data.bin and the two posters under their type's path.
    const std::map<std::string, std::string> entries = zipEntries(archive);
    std::vector<std::string> names;
    std::vector<std::string> digests;
    for (const auto &[name, digest] : entries) {
        names.push_back(name);
        // The exact file names of the posters are not fixed here. What counts is that they lie
        // below the path of their type and use forward slashes, as zip names do.
        if (name != "data.bin") {
            EXPECT_EQ(name.rfind("Gallery/Media/", 0), 0u) << name;
            EXPECT_EQ(name.find('\\'), std::string::npos) << name;
            digests.push_back(digest);
        }
    }
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    // The map sorts by byte value, where the capital "G" comes before the small "d", so data.bin
    // is the last of the three.
    EXPECT_EQ(names[2], "data.bin");
    std::sort(digests.begin(), digests.end());
    // Both sides are sorted, because the order of the posters follows from names that the test
    // does not know.
    std::vector<std::string> expected{sha256_base64(clipBytes), sha256_base64(introBytes)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(digests, expected);

    use(b);
    dialogs.files = {archive};
    commands->importData();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Import: Data successfully imported"}));
    EXPECT_TRUE(runDirectories(b).empty());
    EXPECT_EQ(counts(b), counts(a));
    EXPECT_EQ(links(b), links(a));
    // Pins the content of A to a literal. Without it the comparison of B with A would also pass if
    // both came out empty.
    EXPECT_EQ(links(a), (std::vector<std::string>{"ads: clip", "news: child ads clip+spot intro"}));
    EXPECT_EQ(posters(b), posters(a));

    // Imported again: every object twice.
    dialogs.files = {archive};
    commands->importData();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Import: Data successfully imported"}));
    // Taken from A, whose counts the first import reproduced in B: 2 folders and 3 media become 4
    // and 6. Objects matched with existing ones instead of being added would leave the counts at 2
    // and 3.
    std::map<std::string, uint64_t> doubled = counts(a);
    for (auto &[type, n] : doubled)
        n *= 2;
    EXPECT_EQ(counts(b), doubled);
    EXPECT_TRUE(runDirectories(b).empty());
}

TEST_F(DataArchiveTest, ChosenScopesWithoutFilesGiveDataBinOnly)
{
    storeGallery(a);
    storeObjects(a);
    const std::string archive = dir.path() + "folders.zip";
    dialogs.files = {archive};
    // Stands for a user who picks one scope and confirms. It names folders without their
    // associations, so no media is exported and no poster comes along.
    dialogs.scopeAnswer = [&](const std::shared_ptr<IScopeV> &scopes) {
        scopes->addScope(IScope::Create(a.ctx, "Gallery::Folder"));
        return true;
    };
    commands->exportDataSelected();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Data successfully exported"}));
    std::vector<std::string> names;
    for (const auto &[name, digest] : zipEntries(archive))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"data.bin"}));
    EXPECT_TRUE(runDirectories(a).empty());

    // A cancelled scope dialog asks for no archive.
    dialogs.asked.clear();
    // False stands for the cancelled dialog. The list of questions was emptied before, so that the
    // file dialog of the first export is not counted.
    dialogs.scopeAnswer = [](const std::shared_ptr<IScopeV> &) { return false; };
    commands->exportDataSelected();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(boxes.take().empty());
}

TEST_F(DataArchiveTest, NoScopeIsRefusedAndTheOldArchiveIsGone)
{
    storeGallery(a);
    const std::string archive = dir.write("old.zip", "an older archive");
    dialogs.files = {archive};
    // The dialog is confirmed here but left without a scope, which unlike a cancel lets the
    // command go on to the choice of the archive.
    dialogs.scopeAnswer = [](const std::shared_ptr<IScopeV> &) { return true; };
    commands->exportDataSelected();
    const std::vector<std::string> shown = boxes.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("Scopes empty"), std::string::npos) << shown[0];
    // After a refused export the chosen file no longer exists, so its earlier content cannot be
    // counted on once a path has been picked.
    EXPECT_FALSE(fileExists(archive));
    EXPECT_TRUE(runDirectories(a).empty());
}

TEST_F(DataArchiveTest, HostileArchivesStopTheImport)
{
    storeGallery(a);
    storeObjects(a);
    storeGallery(b);
    // A good archive to take data.bin and a poster from.
    const std::string good = dir.path() + "good.zip";
    dialogs.files = {good};
    // The export gives real data to start from. Each archive below is then built from it with one
    // thing changed, so the refusal can be put down to that change.
    commands->exportDataAll();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Data successfully exported"}));
    const std::string unpacked = dir.path() + "unpacked/";
    unzipArchive(good, unpacked);

    // data.bin with the recorded path of every poster replaced.
    auto withPaths = [&](const std::string &path) {
        // Reading and writing the nodes needs a task that knows the classes, so this one takes
        // over the context, application and root package of A before it is used.
        IServerTask reader;
        auto t = a.task();
        reader.p()->setServiceCtx(t->p()->serviceCtx());
        reader.p()->setApplication(t->p()->application());
        reader.p()->setRootPackage(t->p()->rootPackage());
        std::shared_ptr<FwNodeV> nodes = readDataFile(reader, unpacked);
        // The file infos are gathered over all nodes and then changed in place, so the nodes
        // written below carry the new path.
        std::vector<std::shared_ptr<IFileInfo>> files;
        for (uint64_t i = 0; i < nodes->size(); ++i)
            nodes->at(i)->collectFileInfos(files);
        for (const auto &info : files) {
            auto file = std::dynamic_pointer_cast<FwFileInfo>(info);
            file->setFilePathIntern(path);
            file->setSerializeWithFile(false);
        }
        const std::string out = dir.path() + "hostile-data.bin";
        // The integer goes in front of the nodes, in the order in which the import reads them
        // back. The task writes to whatever stream is set on it, so the stream has to be set
        // first.
        std::shared_ptr<IFileStream> stream = IFileStream::Create(out, "wb");
        reader.p()->setIStream(stream);
        IVariant(1).serialize(stream);
        nodes->serialize(&reader);
        // The stream is taken off the task and closed before the file is read, so that buffered
        // bytes are on disk.
        reader.p()->setIStream(nullptr);
        stream->close();
        return fileBytes(out);
    };

    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string named; // the box must name it
    };
    const std::string dataBin = fileBytes(unpacked + "data.bin");
    // The first archive has an unchanged data.bin, so only the name of its second entry can stop
    // it. The other two hold nothing but data.bin, so there it is the recorded path: once with
    // backslashes, which are ordinary characters in a POSIX file name, once with ".." as the last
    // part.
    const Case cases[] = {
        {"entry climbing out", {{"data.bin", dataBin}, {"../x", "outside"}}, "../x"},
        {"recorded name with backslashes", {{"data.bin", withPaths("/export/Gallery/Media/..\\..\\..\\x")}},
         "..\\..\\..\\x"},
        {"recorded name dot-dot", {{"data.bin", withPaths("/export/Gallery/Media/..")}}, "/export/Gallery/Media/.."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = dir.path() + "hostile.zip";
        writeZip(archive, c.entries);
        use(b);
        dialogs.files = {archive};
        commands->importData();
        const std::vector<std::string> shown = boxes.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find(c.named), std::string::npos) << shown[0];
        // Both classes are still empty, so the refused import left no objects behind, not even
        // those that were in order.
        EXPECT_EQ(counts(b), (std::map<std::string, uint64_t>{{"Gallery::Folder", 0}, {"Gallery::Media", 0}}));
        EXPECT_TRUE(runDirectories(b).empty());
        // The import works in a directory inside tmpDir, so "../x" seen from there would land at
        // tmpDir + "x". The test's own directory is looked at as well.
        EXPECT_FALSE(fileExists(b.fw()->tmpDir() + "x"));
        EXPECT_FALSE(fileExists(dir.path() + "x"));
        use(a);
    }
}

// A data.bin written from the target service's own stored objects, with one
// media retitled and another deleted, must not change what the service
// holds: an archive that deletes is refused, and every object of one that
// only retitles is saved as a new one beside the stored ones.
TEST_F(DataArchiveTest, ArchiveOfStoredIdsAddsNewObjectsOnly)
{
    storeGallery(b);
    storeObjects(b);
    // Each line is the id and the title, so a comparison notices a retitled object, a missing one
    // and one stored again under another id.
    auto titles = [&]() {
        auto media = b.read("Gallery::Media", "Gallery::Media");
        FwField *title = Service::field(b.clazz("Gallery::Media"), "title");
        std::vector<std::string> out;
        for (uint64_t i = 0; i < media->size(); ++i)
            out.push_back(std::to_string(media->at(i)->id()) + " " +
                          media->at(i)->valueByTypeId(title->typeId()).toString());
        return out;
    };
    const std::vector<std::string> before = titles();
    ASSERT_EQ(before.size(), 3u);

    // An archive whose data.bin holds the stored media as read, "clip"
    // retitled and, when `deleteOne`, "intro" deleted.
    auto crafted = [&](bool deleteOne) {
        auto media = b.read("Gallery::Media", "Gallery::Media");
        FwField *title = Service::field(b.clazz("Gallery::Media"), "title");
        // These changes touch only the objects in memory. The service still holds the media as
        // they were, so a difference found later can only come from the import.
        for (uint64_t i = 0; i < media->size(); ++i) {
            const std::string name = media->at(i)->valueByTypeId(title->typeId()).toString();
            if (name == "clip")
                media->at(i)->setValueByTypeId(title->typeId(), IVariantEx(std::string("retitled")));
            else if (name == "intro" && deleteOne)
                media->at(i)->Delete();
        }
        auto nodes = std::make_shared<FwNodeV>();
        nodes->addNode(media);
        // The writing task is set up like the reading one in the test above, here with the context
        // of B, whose objects are written.
        IServerTask writer;
        auto t = b.task();
        writer.p()->setServiceCtx(t->p()->serviceCtx());
        writer.p()->setApplication(t->p()->application());
        writer.p()->setRootPackage(t->p()->rootPackage());
        const std::string out = dir.path() + "crafted-data.bin";
        std::shared_ptr<IFileStream> stream = IFileStream::Create(out, "wb");
        writer.p()->setIStream(stream);
        IVariant(1).serialize(stream);
        nodes->serialize(&writer);
        writer.p()->setIStream(nullptr);
        stream->close();
        const std::string archive = dir.path() + "crafted.zip";
        writeZip(archive, {{"data.bin", fileBytes(out)}});
        return archive;
    };

    use(b);
    // The archive is built before the command runs. The second call below reads the media again
    // from the service, so the deletion marked here does not carry over into it.
    dialogs.files = {crafted(/*deleteOne=*/true)};
    commands->importData();
    std::vector<std::string> shown = boxes.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("Archive deletes stored objects"), std::string::npos) << shown[0];
    // Ids and titles are both as before: the retitled "clip" in the refused archive was not saved
    // either, so the import is refused as a whole.
    EXPECT_EQ(titles(), before);
    EXPECT_TRUE(runDirectories(b).empty());

    dialogs.files = {crafted(/*deleteOne=*/false)};
    commands->importData();
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Import: Data successfully imported"}));
    std::vector<std::string> after = titles();
    // Three stored media plus one new object for each of the three in the archive.
    ASSERT_EQ(after.size(), 6u);
    // The stored ones as they were, then the copies under new ids.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), before);
    // The new ids are not known in advance, so each line is cut behind its first blank, leaving
    // for example "retitled". Sorting then makes the order of saving irrelevant.
    std::vector<std::string> copies;
    for (size_t i = 3; i < after.size(); ++i)
        copies.push_back(after[i].substr(after[i].find(' ') + 1));
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"intro", "retitled", "spot"}));
    // The archive holds media only, so the folders stay at 2 while the media go from 3 to 6.
    EXPECT_EQ(counts(b), (std::map<std::string, uint64_t>{{"Gallery::Folder", 2}, {"Gallery::Media", 6}}));
}

} // namespace
