// Two SQLite services "A" and "B" of one in-process server (the first start
// sets the administrator "admin" up with "Secret-1"), an administrator
// session on each, the administration program's handles pointed at one of
// them, recorded boxes and scripted file dialogs. storeGallery gives a
// service this small schema:
//
//   Gallery
//     Folder   name (text)                    <- IClassObject
//     Media    title (text), poster (file)    <- IClassObject
//   FolderMedia  Folder "folder" 0..*  -  Media "media" 0..*   (many)
//   Placement    FolderMedia "placement" 0..*  -  Media "preview" 0..*
//                (an association on an association)
//   FolderTree   Folder "parent" 0..1  -  Folder "child" 0..*  (recursive)
//
// and storeObjects these objects:
//
//   folders news, ads (news is the parent of ads)
//   media clip (poster clip.png), intro (poster intro.txt), spot (none)
//   links news-clip, news-intro, ads-clip; the link news-clip places spot
#pragma once

#include "pallwick/admin/uiadmincommands.h"
#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"

#include "dornhall/server/svrmain.h"
#include "tessary/runtime/fwapplication.h"
#include "dornhall/service/servicefixture.h"

#include "support/testsupport.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"
#include "ivariant.h"

#include <QString>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace exchangefixture {

/// Records every box as "title: text" and answers OK / Yes.
class RecordedBoxes : public UIPromptHandler {
public:
    RecordedBoxes() { m_previous = setPromptHandler(this); }
    ~RecordedBoxes() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        lines.push_back(title.toStdString() + ": " + text.toStdString());
        return true;
    }
    /// The boxes so far, then forgets them.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;

private:
    UIPromptHandler *m_previous = nullptr;
};

/// Answers the commands' dialogs from a queue of file names (an empty name,
/// or an empty queue: cancelled) and records each caption and start
/// directory as "caption @ start".
class ScriptedDialogs : public UIAdminDialogs {
public:
    ScriptedDialogs() { UIAdminDialogs::setInstance(this); }
    ~ScriptedDialogs() override { UIAdminDialogs::setInstance(nullptr); }
    QString existingDirectory(QWidget *, const QString &caption, const QString &start) override
    {
        return next(caption, start);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &start) override
    {
        return next(caption, start);
    }
    QString openFileName(QWidget *, const QString &caption, const QString &start) override
    {
        return next(caption, start);
    }
    bool defineScopes(QWidget *, const std::shared_ptr<IScopeV> &scopes) override
    {
        return scopeAnswer ? scopeAnswer(scopes) : false;
    }

    std::deque<std::string> files;
    std::vector<std::string> asked;
    std::function<bool(const std::shared_ptr<IScopeV> &)> scopeAnswer;

private:
    QString next(const QString &caption, const QString &start)
    {
        asked.push_back(caption.toStdString() + " @ " + start.toStdString());
        if (files.empty())
            return QString();
        const std::string file = files.front();
        files.pop_front();
        return QString::fromStdString(file);
    }
};

/// One service of the server with an administrator session on it.
struct Service {
    std::string name;
    std::shared_ptr<IServiceCtx> ctx;
    std::shared_ptr<FwSession> admin;
    FwServiceCtx *fw() const { return dynamic_cast<FwServiceCtx *>(ctx.get()); }
    FwPackage *root() const { return fw()->fwRootPackage(); }
    FwClass *clazz(const std::string &qualified) const
    {
        return dynamic_cast<FwClass *>(root()->findClassByQualifiedName(qualified));
    }
    FwAssociation *association(const std::string &qualified) const
    {
        return dynamic_cast<FwAssociation *>(root()->findAssociationByQualifiedName(qualified));
    }
    static FwField *field(const FwTypeEx *type, const std::string &name)
    {
        for (FwField *f : type->fields())
            if (f->name() == name)
                return f;
        return nullptr;
    }
    /// A request bound to this service as the administrator's.
    std::unique_ptr<IServerTask> task() const
    {
        auto t = std::make_unique<IServerTask>();
        t->p()->setServiceCtx(ctx.get());
        t->p()->setApplication(fw()->application());
        t->p()->setRootPackage(ctx->rootPackage());
        t->p()->setRoleContext(ctx->roleContext());
        return t;
    }
    SvrInterface *server() const { return fw()->svrInterface(); }
    /// What `scope` reads, as the administrator.
    std::shared_ptr<FwClassObjectV> read(const std::string &className, const std::string &scope) const
    {
        auto all = FwClassObjectV::Create(ctx, clazz(className));
        server()->readNode_i(task().get(), admin, all, std::static_pointer_cast<FwScope>(IScope::Create(ctx, scope)));
        return all;
    }
};

/// SHA-256 (base64) of the bytes of the file `path`.
inline std::string fileDigest(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return sha256_base64(out.str());
}

/// The bytes of the file `path`; "<missing>" when it cannot be read.
inline std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class TwoServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string ini = "DATAROOT = " + dir.path() + "data\nEXTLIBDIR = " + dir.path() +
                                "tasks\n[A]\nDBTYPE = sqlite\nDBSTRING = a.db\n[B]\nDBTYPE = sqlite\nDBSTRING = b.db\n";
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), &callback);
        a = open("A");
        b = open("B");
        use(a);
    }
    void TearDown() override
    {
        UIMain::instance()->setAdminSession(nullptr);
        UIMain::instance()->setServiceCtx(nullptr);
        UIMain::instance()->setApplication(nullptr);
        a = Service();
        b = Service();
        delete SvrMain::existingInstance();
    }

    Service open(const std::string &name)
    {
        Service s;
        s.name = name;
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(main->getServiceCtxByServiceName(name));
        s.ctx = main->getServiceCtx_i(&t, main->ownApplication(), name);
        s.admin = std::make_shared<FwSession>(s.ctx, -1, "admin", "Secret-1", false);
        s.admin->setAutoCommitLocally(true);
        main->openSession_i(&t, s.admin);
        return s;
    }
    /// Points the program's handles at `s`.
    void use(const Service &s)
    {
        UIMain::instance()->setServiceCtx(s.ctx);
        UIMain::instance()->setAdminSession(s.admin);
    }

    /// Stores the gallery schema (file comment) in `s`.
    void storeGallery(const Service &s)
    {
        FwServiceCtx *ctx = s.fw();
        FwPackage *root = s.root();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
        FwSyncEntries entries;
        auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
        auto *package = new FwPackage(ctx, -11, "Gallery", root, true);
        add(package);
        auto *folder = new FwClass(ctx, -12, "Folder", false, "", false, package, true);
        add(folder);
        add(new FwGeneralization(ctx, -13, "IClassObject<-Folder", classObject, folder, true));
        add(new FwField(ctx, -14, "name", IV_STRING, 255, false, folder, true));
        auto *media = new FwClass(ctx, -15, "Media", false, "", false, package, true);
        add(media);
        add(new FwGeneralization(ctx, -16, "IClassObject<-Media", classObject, media, true));
        add(new FwField(ctx, -17, "title", IV_STRING, 255, false, media, true));
        add(new FwField(ctx, -18, "poster", IV_FILEINFO, 1024, false, media, true));
        auto *folderMedia = new FwAssociation(ctx, -20, "FolderMedia", false, folder, "folder", many, false, media,
                                              "media", many, false, false, true);
        add(folderMedia);
        add(new FwGeneralization(ctx, -21, "IAssocObject<-FolderMedia", assocObject, folderMedia, true));
        auto *placement = new FwAssociation(ctx, -22, "Placement", false, folderMedia, "placement", many, false, media,
                                            "preview", many, false, false, true);
        add(placement);
        add(new FwGeneralization(ctx, -23, "IAssocObject<-Placement", assocObject, placement, true));
        auto *tree = new FwAssociation(ctx, -24, "FolderTree", false, folder, "parent", FwMultiplicity(0, 1), false,
                                       folder, "child", many, false, false, true);
        add(tree);
        add(new FwGeneralization(ctx, -25, "IAssocObject<-FolderTree", assocObject, tree, true));
        s.server()->saveSchema_i(s.task().get(), s.admin, entries, /*storeEntries=*/true);
    }

    /// A new object of `type` (qualified name) with the values set.
    static std::shared_ptr<FwClassObject> create(const Service &s, const std::string &type,
                                                 const std::map<std::string, IVariantEx> &values)
    {
        FwClass *clazz = s.clazz(type);
        auto object = FwClassObject::Create(s.ctx, clazz);
        for (const auto &[name, value] : values)
            object->setValueByTypeId(Service::field(clazz, name)->typeId(), value);
        return object;
    }
    /// The links of `core` in `association` towards the objects at end
    /// `toEnd`.
    static std::shared_ptr<FwAssocObjectV> links(const std::shared_ptr<FwObjCore> &core, FwAssociation *association,
                                                 short toEnd)
    {
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> node = core->subAssocNode(i);
            if (node && node->typeEx() == association && node->nodeType() == FW_NODE_ASSOCOBJECTV &&
                std::static_pointer_cast<FwAssocObjectV>(node)->toClassPos() == toEnd)
                return std::static_pointer_cast<FwAssocObjectV>(node);
        }
        return nullptr;
    }
    /// A poster file info over a file of `content` named `name`.
    std::shared_ptr<IFileInfo> poster(const std::string &name, const std::string &content)
    {
        auto file = std::make_shared<FwFileInfo>();
        file->setFilePath(dir.write("posters/" + name, content), /*setName=*/true);
        return file;
    }

    /// Stores the objects of the file comment in `s` (which has the gallery).
    void storeObjects(const Service &s)
    {
        FwAssociation *folderMedia = s.association("Gallery::FolderMedia");
        FwAssociation *placement = s.association("Gallery::Placement");
        FwAssociation *tree = s.association("Gallery::FolderTree");
        ASSERT_TRUE(folderMedia && placement && tree);
        auto folders = FwClassObjectV::Create(s.ctx, s.clazz("Gallery::Folder"));
        auto news = folders->Add(create(s, "Gallery::Folder", {{"name", IVariantEx("news")}}));
        auto ads = folders->Add(create(s, "Gallery::Folder", {{"name", IVariantEx("ads")}}));
        auto clip = create(s, "Gallery::Media",
                           {{"title", IVariantEx("clip")}, {"poster", IVariantEx(poster("clip.png", clipBytes))}});
        auto intro = create(s, "Gallery::Media",
                            {{"title", IVariantEx("intro")}, {"poster", IVariantEx(poster("intro.txt", introBytes))}});
        auto spot = create(s, "Gallery::Media", {{"title", IVariantEx("spot")}});
        auto newsClip = links(news->objCore(), folderMedia, 1)->Attach(clip, nullptr);
        links(news->objCore(), folderMedia, 1)->Attach(intro, nullptr);
        links(ads->objCore(), folderMedia, 1)->Attach(clip, nullptr);
        links(newsClip->objCore(), placement, 1)->Attach(spot, nullptr);
        links(news->objCore(), tree, 1)->Attach(ads, nullptr);
        s.server()->saveNode_i(s.task().get(), s.admin, folders);
    }

    /// Objects of each gallery class and association in `s`, as the
    /// administrator reads them.
    std::map<std::string, uint64_t> counts(const Service &s)
    {
        std::map<std::string, uint64_t> out;
        for (const char *type : {"Gallery::Folder", "Gallery::Media"})
            out[type] = s.read(type, type)->size();
        return out;
    }

    vktest::TempDir dir;
    servicefixture::PasswordCallback callback{"Secret-1"};
    SvrMain *main = nullptr;
    Service a;
    Service b;
    RecordedBoxes boxes;
    ScriptedDialogs dialogs;
    const std::string clipBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(70000, '\x5a') + "end";
    const std::string introBytes = "intro text\n";
};

} // namespace exchangefixture
