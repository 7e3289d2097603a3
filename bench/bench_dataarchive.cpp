// Cost of the administration program's data archive beside the steps it is
// made of, on two SQLite services of one in-process server:
//
// - the workers exportDataArchive (service A) and importDataArchive
//   (service B) for 10 000 objects of five fields, each with one link to
//   one of 100 folders, and 100 attached files of 1 MB;
// - the direct steps: readNodes_i of the same scope, one transferFile_i per
//   file, std::filesystem copies of the files, a zip and an unzip of the
//   same directory with libzip (common's zipDirectory and unzipArchive),
//   and saveNodes_i of a graph of the same new objects and files.
//
// The goal: the workers within 1.5x of the sum of the direct steps. One
// run; the figures are printed side by side.
#include "pallwick/admin/uiexchangefile.h"

#include "dornhall/server/svrmain.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "cmzip.h"
#include "iexception.h"
#include "ivariant.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The counts are tied together. makeObjects gives a file to items 0 to FILES - 1, so FILES must
// not exceed OBJECTS, and it spreads items with i % FOLDERS. With these values each folder gets
// 100 items, and exactly one of them carries a file.
constexpr int OBJECTS = 10000;
constexpr int FOLDERS = 100;
constexpr int FILES = 100;
constexpr size_t FILE_BYTES = 1 << 20;

namespace fs = std::filesystem;

class Password : public IStartupCallback {
public:
    // The answer must equal the password that open() signs in with. All three databases start
    // empty, so a different text here would leave the sessions without a valid sign-in.
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

// One opened service with its administrator session. fw() points into ctx without owning it, so
// its result must not outlive the Service or another holder of ctx.
struct Service {
    std::shared_ptr<IServiceCtx> ctx;
    std::shared_ptr<FwSession> admin;
    FwServiceCtx *fw() const { return dynamic_cast<FwServiceCtx *>(ctx.get()); }
    SvrInterface *server() const { return fw()->svrInterface(); }
    // Fills a fresh task with what a client call would otherwise supply, because the benchmark
    // calls the server's methods directly. Every task here is bound before use, except the one in
    // open(), which runs before ctx exists.
    void bind(IServerTask &t) const
    {
        t.p()->setServiceCtx(ctx.get());
        t.p()->setApplication(fw()->application());
        t.p()->setRootPackage(ctx->rootPackage());
        t.p()->setRoleContext(ctx->roleContext());
    }
    FwClass *clazz(const std::string &name) const
    {
        return dynamic_cast<FwClass *>(fw()->fwRootPackage()->findClassByQualifiedName(name));
    }
    // Scans by name and returns null when nothing matches. The callers use the result unchecked,
    // so the names must be those storeSchema gives. The scan runs for each value set, but only
    // while makeObjects builds its graph, which is never inside a timed step.
    FwField *field(const std::string &type, const std::string &name) const
    {
        for (FwField *f : clazz(type)->fields())
            if (f->name() == name)
                return f;
        return nullptr;
    }
};

Service open(SvrMain *main, const std::string &name)
{
    Service s;
    // bind() cannot serve here because it reads s.ctx, which this task is still needed to obtain.
    // The task therefore gets just the application and the context found by name.
    IServerTask t;
    t.p()->setApplication(main->ownApplication());
    t.p()->setServiceCtx(main->getServiceCtxByServiceName(name));
    s.ctx = main->getServiceCtx_i(&t, main->ownApplication(), name);
    // The session is built on the context fetched above, so the order of these steps is fixed.
    s.admin = std::make_shared<FwSession>(s.ctx, -1, "admin", "Secret-1", false);
    s.admin->setAutoCommitLocally(true);
    main->openSession_i(&t, s.admin);
    return s;
}

// Bench::Folder (name) and Bench::Item (a, b, c, d, file), FolderItem
// Folder "folder" 0..1 - Item "items" 0..*.
void storeSchema(const Service &s)
{
    FwServiceCtx *ctx = s.fw();
    FwPackage *root = ctx->fwRootPackage();
    // These two built-in classes are the bases for the generalizations below: Folder and Item
    // derive from the first, the association FolderItem from the second.
    auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
    FwSyncEntries entries;
    // Elements are added so that each one follows those it refers to: the package, then a class,
    // then its generalization and fields, and the association after both of its classes. The ids
    // -100 to -112 are each used once and stay clear of the built-in -2 and -3.
    auto add = [&](FwSchema *e) { entries.add(new FwSyncEntry(nullptr, e, 'N', 1)); };
    auto *package = new FwPackage(ctx, -100, "Bench", root, true);
    add(package);
    auto *folder = new FwClass(ctx, -101, "Folder", false, "", false, package, true);
    add(folder);
    add(new FwGeneralization(ctx, -102, "IClassObject<-Folder", classObject, folder, true));
    add(new FwField(ctx, -103, "name", IV_STRING, 255, false, folder, true));
    auto *item = new FwClass(ctx, -104, "Item", false, "", false, package, true);
    add(item);
    add(new FwGeneralization(ctx, -105, "IClassObject<-Item", classObject, item, true));
    add(new FwField(ctx, -106, "a", IV_STRING, 255, false, item, true));
    add(new FwField(ctx, -107, "b", IV_INT, 4, false, item, true));
    add(new FwField(ctx, -108, "c", IV_DOUBLE, 8, false, item, true));
    add(new FwField(ctx, -109, "d", IV_STRING, 255, false, item, true));
    add(new FwField(ctx, -110, "file", IV_FILEINFO, 1024, false, item, true));
    auto *link = new FwAssociation(ctx, -111, "FolderItem", false, folder, "folder", FwMultiplicity(0, 1), false, item,
                                   "items", FwMultiplicity(0, FwMultiplicity::UNBOUNDED), false, false, true);
    add(link);
    add(new FwGeneralization(ctx, -112, "IAssocObject<-FolderItem", assocObject, link, true));
    IServerTask t;
    s.bind(t);
    // The whole model goes to the server in one call, so the classes and the association that
    // joins them arrive together.
    s.server()->saveSchema_i(&t, s.admin, entries, false);
}

// The folders with their items as new objects; the first FILES items carry
// the files of `fileDir`.
std::shared_ptr<FwClassObjectV> makeObjects(const Service &s, const std::string &fileDir)
{
    FwClass *folder = s.clazz("Bench::Folder");
    FwClass *item = s.clazz("Bench::Item");
    FwAssociation *link = dynamic_cast<FwAssociation *>(
        s.fw()->fwRootPackage()->findAssociationByQualifiedName("Bench::FolderItem"));
    auto folders = FwClassObjectV::Create(s.ctx, folder);
    // Holds one link collection per folder, in folder order: items[f] belongs to folder f. The
    // modulo below relies on this, so the search must find exactly one match for each folder.
    std::vector<std::shared_ptr<FwAssocObjectV>> items;
    for (int f = 0; f < FOLDERS; ++f) {
        auto object = FwClassObject::Create(s.ctx, folder);
        object->setValueByTypeId(s.field("Bench::Folder", "name")->typeId(), IVariantEx("folder " + std::to_string(f)));
        folders->Add(object);
        const std::shared_ptr<FwObjCore> core = object->objCore();
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            // Comparing the type by pointer works because link comes from the same service's
            // package tree as the folder. The node type test is what makes the static cast below
            // valid.
            if (node && node->typeEx() == link && node->nodeType() == FW_NODE_ASSOCOBJECTV)
                items.push_back(std::static_pointer_cast<FwAssocObjectV>(node));
        }
    }
    for (int i = 0; i < OBJECTS; ++i) {
        auto object = FwClassObject::Create(s.ctx, item);
        // Values follow from the index so that items differ. Item 250 gets a = "item 250", b =
        // 250, c = 125.0 and d = forty letters, and goes to folder 50.
        object->setValueByTypeId(s.field("Bench::Item", "a")->typeId(), IVariantEx("item " + std::to_string(i)));
        object->setValueByTypeId(s.field("Bench::Item", "b")->typeId(), IVariantEx(i));
        object->setValueByTypeId(s.field("Bench::Item", "c")->typeId(), IVariantEx(i * 0.5));
        object->setValueByTypeId(s.field("Bench::Item", "d")->typeId(), IVariantEx(std::string(40, 'd')));
        if (i < FILES) {
            auto file = std::make_shared<FwFileInfo>();
            // The path is plain concatenation, so fileDir must end in '/': "files/" and i = 7 give
            // "files/file7.bin".
            file->setFilePath(fileDir + "file" + std::to_string(i) + ".bin", true);
            object->setValueByTypeId(s.field("Bench::Item", "file")->typeId(),
                                     IVariantEx(std::shared_ptr<IFileInfo>(file)));
        }
        items[size_t(i % FOLDERS)]->Attach(object, nullptr);
    }
    // Returning the folders is enough, since the items hang below them through the link
    // collections.
    return folders;
}

// Measures elapsed time, not processor time, on a clock that never steps back. An exception from
// the step passes through and no time is returned.
double seconds(const std::function<void()> &step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    try {
        // The process id keeps runs that overlap in time out of each other's directories.
        const fs::path dir = fs::temp_directory_path() / ("bench_dataarchive_" + std::to_string(::getpid()));
        fs::create_directories(dir / "files");
        const std::string base = dir.string() + "/";
        {
            std::string bytes(FILE_BYTES, '\0');
            for (int i = 0; i < FILES; ++i) {
                // The pattern repeats every 256 bytes, and the index shifts it so that no two of
                // the files are equal. For file 2, byte 3 is (393 + 14) & 0xff = 151. Such regular
                // content compresses very well, which matters when reading the zip times.
                for (size_t k = 0; k < bytes.size(); ++k)
                    bytes[k] = char((k * 131 + size_t(i) * 7) & 0xff);
                std::ofstream(base + "files/file" + std::to_string(i) + ".bin", std::ios::binary) << bytes;
            }
        }
        const std::string ini = base + "vkb_server.ini";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the server reads it. A is the source, B receives the import and C the direct save, so
        // both writes start from a service without objects.
        std::ofstream(ini) << "DATAROOT = " << base << "data\n[A]\nDBTYPE = sqlite\nDBSTRING = a.db\n"
                           << "[B]\nDBTYPE = sqlite\nDBSTRING = b.db\n[C]\nDBTYPE = sqlite\nDBSTRING = c.db\n";
        Password password;
        SvrMain *main = SvrMain::instance(ini, &password);
        const Service a = open(main, "A");
        const Service b = open(main, "B");
        const Service c = open(main, "C");
        // All three services need the schema before anything else: makeObjects looks the classes
        // up in A and C, and B must know them to import A's objects.
        for (const Service *s : {&a, &b, &c})
            storeSchema(*s);
        {
            IServerTask t;
            a.bind(t);
            a.server()->saveNode_i(&t, a.admin, makeObjects(a, base + "files/"));
        }
        // The worker and the direct read both build their scope from this text, so they select the
        // same data. Each builds it inside its own timed step, which charges both sides alike.
        const std::string scopeText = allDataScopeString(a.fw()->fwRootPackage());
        auto scopesOf = [&](const Service &s) {
            auto scopes = std::make_shared<FwScopeV>();
            scopes->addScope(IScope::Create(s.ctx, scopeText));
            return scopes;
        };

        // The workers.
        fs::create_directories(dir / "export");
        // The target directories are made before the clocks start.
        fs::create_directories(dir / "import");
        const std::string archive = base + "data.zip";
        const double exportTime = seconds([&] {
            IServerTask t;
            a.bind(t);
            exportDataArchive(t, a.admin, scopesOf(a), base + "export/", archive);
        });
        // Needs the archive that the export has just written, so the two cannot change places.
        const double importTime = seconds([&] {
            IServerTask t;
            b.bind(t);
            importDataArchive(t, b.admin, archive, base + "import/");
        });

        // The direct steps.
        auto nodes = std::make_shared<FwNodeV>();
        // The nodes are declared outside the step because the fetch below collects its file infos
        // from them.
        const double readTime = seconds([&] {
            IServerTask t;
            a.bind(t);
            a.server()->readNodes_i(&t, a.admin, nodes, scopesOf(a));
        });
        fs::create_directories(dir / "fetched");
        const double fetchTime = seconds([&] {
            std::vector<std::shared_ptr<IFileInfo>> files;
            for (uint64_t i = 0; i < nodes->size(); ++i)
                nodes->at(i)->collectFileInfos(files);
            IServerTask t;
            a.bind(t);
            for (const auto &info : files)
                a.server()->transferFile_i(&t, a.admin, std::dynamic_pointer_cast<FwFileInfo>(info),
                                           base + "fetched/", false);
        });
        // Nothing reads the copy afterwards; it stands only for the cost of copying. The zip below
        // packs the fetched directory itself.
        const double copyTime = seconds([&] {
            fs::copy(dir / "fetched", dir / "copied", fs::copy_options::recursive);
        });
        const double zipTime = seconds([&] { zipDirectory(base + "fetched", base + "direct.zip"); });
        const double unzipTime = seconds([&] { unzipArchive(base + "direct.zip", base + "unzipped"); });
        // Building the graph stays outside the clock, so that only the save is measured.
        auto fresh = makeObjects(c, base + "files/");
        const double saveTime = seconds([&] {
            auto list = std::make_shared<FwNodeV>();
            list->addNode(fresh);
            IServerTask t;
            c.bind(t);
            c.server()->saveNodes_i(&t, c.admin, list);
        });

        const double workers = exportTime + importTime;
        const double direct = readTime + fetchTime + copyTime + zipTime + unzipTime + saveTime;
        std::printf("data archive: %d objects, %d links, %d files of %zu bytes\n", OBJECTS + FOLDERS, OBJECTS, FILES,
                    FILE_BYTES);
        std::printf("  workers:  export %.3f s  import %.3f s  sum %.3f s\n", exportTime, importTime, workers);
        std::printf("  direct:   read %.3f s  fetch %.3f s  copy %.3f s  zip %.3f s  unzip %.3f s  save %.3f s  "
                    "sum %.3f s\n",
                    readTime, fetchTime, copyTime, zipTime, unzipTime, saveTime, direct);
        // The ratio is only reported: 3.0 s against 2.4 s prints 1.25 and meets the goal, but a
        // higher figure still ends with status 0.
        std::printf("  ratio %.2f (goal: at most 1.5)\n", workers / direct);
        // The server goes first, so that it no longer works on the databases when their directory
        // is removed.
        delete SvrMain::existingInstance();
        std::error_code ec;
        // With the error code this call reports failure without throwing, so leftover files do not
        // spoil a finished run.
        fs::remove_all(dir, ec);
        return 0;
    } catch (const IException &e) {
        std::fprintf(stderr, "bench_dataarchive: %s\n", e.formatAll().c_str());
        return 1;
    }
}
