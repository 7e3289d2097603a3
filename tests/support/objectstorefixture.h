// The fixture of the object store tests: a service database (SQLite or
// PostgreSQL, see servicefixture.h) whose schema is a small signage model,
// stored through the schema store, and helpers that store objects with plain
// SQL and read them back as the engine would.
//
//   Signage
//     Folder          name                          <- IClassObject
//     Media           title, content (file), duration (history)
//     Video  <- Media codec
//     Device          name
//     Playlist        name
//   associations
//     FolderMedia     Folder "folder" 0..1  -  Media "media" 0..*
//     FolderTree      Folder "parent" 0..1  -  Folder "children" 0..*
//     PlaylistMedia   Playlist "playlists" 0..*  -  Media "items" 0..*; position
//     DevicePlaylist  Device "devices" 0..*  -  Playlist "playlist" 0..1
//
// Users (servicefixture): admin (1, administrator), carol (11) with the
// permission scope "Signage::Folder{media}" (folders: every right and every
// field; media: attach, detach, new and delete, reading title and duration
// only) and nopass (12) without permission scopes.
#pragma once

#include "dornhall/schemastore/storefixture.h"
#include "dornhall/service/servicefixture.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/schemastore/svrschema.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "lathwey/sqlnames.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace objectstorefixture {

/// Valid time of the stored objects: from the start of 2020 on, open-ended
/// (IDateTime::max_datetime, as the save gives new objects). Reads at a
/// validity point use a moment in 2021 or 2024.
inline const char *const validFromText = "2020-01-01 00:00:00.000";
inline const char *const validUntilText = "9999-12-31 23:59:59.999";

/// The graph below `node` as text: objects as id and their set fields
/// (validity fields left out) in braces, followed by their non-empty
/// association ends by role; links as "<" id and fields ">"; collections in
/// brackets. A core met again on its own path is written as "^" and its
/// id; the reverse side of a link is left out.
inline std::string dump(const std::shared_ptr<FwNode> &node, std::vector<const FwObjCore *> path = {})
{
    if (!node)
        return "-";
    switch (node->nodeType()) {
    case FW_NODE_CLASSOBJECTV: {
        auto v = std::static_pointer_cast<FwClassObjectV>(node);
        std::string out = "[";
        for (uint64_t i = 0; i < v->size(); ++i)
            out += (i ? ", " : "") + dump(v->at(i), path);
        return out + "]";
    }
    case FW_NODE_ASSOCOBJECTV: {
        auto v = std::static_pointer_cast<FwAssocObjectV>(node);
        std::string out;
        for (uint64_t i = 0; i < v->size(); ++i)
            if (!v->at(i)->isWeakRef())
                out += (out.empty() ? "" : ", ") + dump(v->at(i), path);
        return "[" + out + "]";
    }
    case FW_NODE_ASSOCOBJECT: {
        auto a = std::static_pointer_cast<FwAssocObject>(node);
        if (a->isWeakRef())
            return "-"; // the far side of a link read from the other object
        std::string out;
        if (std::shared_ptr<FwObjCore> link = a->objCore()) {
            out = "<" + std::to_string(link->id());
            for (int i = 3; i < link->attrCount(); ++i)
                if (link->value(i).type() != IV_EMPTY)
                    out += " " + link->typeEx()->fieldAll(i)->name() + "=" + link->value(i).toString();
            out += ">";
        }
        return out + dump(a->classObject(), path);
    }
    default:
        break;
    }
    auto object = std::static_pointer_cast<FwClassObject>(node);
    std::shared_ptr<FwObjCore> core = object->activeObjCore();
    if (!core)
        return "null";
    for (const FwObjCore *seen : path)
        if (seen == core.get())
            return "^" + std::to_string(core->id());
    path.push_back(core.get());
    std::string out = std::to_string(core->id()) + "{";
    std::string sep;
    for (int i = 3; i < core->attrCount(); ++i) {
        const IVariantEx &value = core->value(i);
        if (value.type() == IV_EMPTY)
            continue;
        std::string text = value.type() == IV_FILEINFO ? value.toFileInfo()->fileName() : value.toString();
        out += sep + core->typeEx()->fieldAll(i)->name() + "=" + text;
        sep = " ";
    }
    out += "}";
    for (int i = 0; i < core->subAssocNodeCount(); ++i) {
        std::shared_ptr<FwNode> sub = core->subAssocNode(i);
        const std::string below = dump(sub, path);
        if (!sub || below == "[]" || below == "null" || below == "-")
            continue;
        const auto *a = static_cast<const FwAssociation *>(sub->typeEx());
        out += " " + a->role(FwNode::assocEnd(sub.get())) + "=" + below;
    }
    return out;
}

/// The service of servicefixture with the signage schema stored.
class ObjectStoreTest : public servicefixture::ServiceDbTest {
protected:
    void SetUp() override
    {
        ServiceDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        start();
        storeSchema();
        grantCarol();
    }
    void TearDown() override
    {
        engineDb.reset();
        ServiceDbTest::TearDown();
    }

    FwPackage *root() const { return ctx->fwRootPackage(); }
    FwClass *clazz(const std::string &name) const
    {
        auto *c = dynamic_cast<FwClass *>(root()->findClassByQualifiedName("Signage::" + name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    FwAssociation *association(const std::string &name) const
    {
        auto *a = dynamic_cast<FwAssociation *>(root()->findAssociationByQualifiedName("Signage::" + name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    FwField *field(const FwTypeEx *type, const std::string &name) const
    {
        for (FwField *f : type->fields())
            if (f->name() == name)
                return f;
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }
    FwUser *user(int id) const { return ctx->fwRoleContext()->findUserById(id); }

    /// Runs `sql` on a connection of its own and commits.
    void sql(const std::string &text)
    {
        LathweyPtr db = serviceDb->createConnection("", "", config().dbString.c_str());
        DbStmtPtr stmt(db->createStmt(text.c_str()));
        stmt->execute();
        db->commit();
    }

    /// Stores object `id` of `type` owned by `userOwner` (and `groupOwner`,
    /// 0 for none) with plain SQL: one row per table of its generalization
    /// chain, `values` (field name -> SQL literal) in its columns, one history
    /// row over the whole validity for every field with history, and for an
    /// association the linked ids `id1` and `id2`. The object id sequence
    /// moves past `id`.
    void storeObject(int64_t id, FwTypeEx *type, int userOwner, const std::map<std::string, std::string> &values,
                     int64_t id1 = 0, int64_t id2 = 0, int groupOwner = 0)
    {
        const std::string ids = std::to_string(id);
        sql("INSERT INTO TB_OBJECT_1 (ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, "
            "UPDATE_TS) VALUES (" + ids + ", " + std::to_string(type->id()) + ", " + std::to_string(userOwner) +
            ", " + (groupOwner ? std::to_string(groupOwner) : std::string("NULL")) + ", '" + validFromText +
            "', '" + validUntilText + "', '" + validFromText + "')");
        std::vector<FwTypeEx *> chain;
        for (FwTypeEx *t = type; t && t->id() != -1; t = t->parentTypeEx())
            chain.insert(chain.begin(), t);
        for (FwTypeEx *t : chain) {
            std::string columns = "ID";
            std::string row = ids;
            if (t->id() == -3) {
                columns += ", ID1, ID2";
                row += ", " + std::to_string(id1) + ", " + std::to_string(id2);
            }
            for (FwField *f : t->fields()) {
                const auto value = values.find(f->name());
                const std::string literal = value == values.end() ? "NULL" : value->second;
                if (f->withHistory()) {
                    historyRows.push_back("INSERT INTO " + dbObjectName(f->id(), "TB_FIELD") + " VALUES (" +
                                          literal + ", '" + validFromText + "', '" + validUntilText + "', " + ids +
                                          ")");
                    continue;
                }
                columns += ", " + dbColumnName(f->id());
                row += ", " + literal;
            }
            sql("INSERT INTO " + dbObjectName(t->id(), "TB_OBJECT") + " (" + columns + ") VALUES (" + row + ")");
        }
        for (const std::string &text : historyRows)
            sql(text);
        historyRows.clear();
        // Objects saved later take ids above the stored ones.
        sql("UPDATE TB_SEQUENCE SET value = " + ids + " WHERE sequence_id = 13 AND value < " + ids);
    }

    /// A scope parsed from `text` in the service.
    std::shared_ptr<FwScope> scope(const std::string &text) const
    {
        return std::static_pointer_cast<FwScope>(IScope::Create(ctx, text));
    }

    /// An engine of `userId` on a connection of its own, reading at
    /// `validityPoint` (msec 0: no point in valid time).
    std::unique_ptr<SvrObject> engine(int userId, const IDateTime &validityPoint = IDateTime::fromMsec(0))
    {
        engineDb = serviceDb->createConnection("", "", config().dbString.c_str());
        return std::make_unique<SvrObject>(*serviceDb, engineDb.get(), user(userId), validityPoint);
    }

    FwPackage *signage = nullptr;
    std::shared_ptr<FwScope> carolScope; ///< carol's permission scope
    LathweyPtr engineDb;                 ///< the connection of the last engine

private:
    void storeSchema()
    {
        IServiceCtx *c = ctx.get();
        FwClass *classObject = dynamic_cast<FwClass *>(root()->findClassById(-2));
        FwClass *assocObject = dynamic_cast<FwClass *>(root()->findClassById(-3));
        const auto unbounded = FwMultiplicity(0, FwMultiplicity::UNBOUNDED);
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        auto add = [&](FwSchema *element) { entries.push_back(std::make_unique<FwSyncEntry>(nullptr, element, 'N', 1)); };

        auto *package = new FwPackage(c, -11, "Signage", root(), true);
        add(package);
        auto newClass = [&](int id, const char *name, FwClass *parent) {
            auto *cls = new FwClass(c, id, name, false, "", false, package, true);
            add(cls);
            add(new FwGeneralization(c, id - 1, std::string(parent->name()) + "<-" + name, parent, cls, true));
            return cls;
        };
        auto newField = [&](int id, const char *name, int type, int size, bool history, FwTypeEx *owner) {
            add(new FwField(c, id, name, type, size, history, owner, true));
        };
        FwClass *folder = newClass(-12, "Folder", classObject);
        newField(-14, "name", IV_STRING, 255, false, folder);
        FwClass *media = newClass(-15, "Media", classObject);
        newField(-17, "title", IV_STRING, 255, false, media);
        newField(-18, "content", IV_FILEINFO, 1024, false, media);
        newField(-19, "duration", IV_INT, 4, true, media);
        FwClass *video = newClass(-20, "Video", media);
        newField(-22, "codec", IV_STRING, 32, false, video);
        FwClass *device = newClass(-23, "Device", classObject);
        newField(-25, "name", IV_STRING, 255, false, device);
        FwClass *playlist = newClass(-26, "Playlist", classObject);
        newField(-28, "name", IV_STRING, 255, false, playlist);
        auto newAssociation = [&](int id, const char *name, FwClass *from, const char *fromRole, uint32_t fromMax,
                                  FwClass *to, const char *toRole, bool cascade) {
            auto *a = new FwAssociation(c, id, name, false, from, fromRole, FwMultiplicity(0, fromMax), false, to,
                                        toRole, unbounded, cascade, false, true);
            add(a);
            add(new FwGeneralization(c, id - 1, std::string("IAssocObject<-") + name, assocObject, a, true));
            return a;
        };
        newAssociation(-30, "FolderMedia", folder, "folder", 1, media, "media", false);
        newAssociation(-32, "FolderTree", folder, "parent", 1, folder, "children", true);
        FwAssociation *playlistMedia = newAssociation(-34, "PlaylistMedia", playlist, "playlists",
                                                      FwMultiplicity::UNBOUNDED, media, "items", false);
        newField(-36, "position", IV_INT, 4, false, playlistMedia);
        newAssociation(-37, "DevicePlaylist", device, "devices", FwMultiplicity::UNBOUNDED, playlist, "playlist",
                       false);

        Lathwey *db = serviceDb->acquireConnection();
        try {
            SvrSchema store(serviceDb.get(), db, root());
            for (const auto &entry : entries)
                storefixture::saveSchemaEntry(store, entry.get());
            db->commit();
        } catch (...) {
            serviceDb->releaseConnection(db);
            throw;
        }
        serviceDb->releaseConnection(db);
        for (FwPackage *p : root()->subPackages())
            if (p->name() == "Signage")
                signage = p;
        ASSERT_NE(signage, nullptr);
    }

    void grantCarol()
    {
        carolScope = scope("Signage::Folder{media}");
        FwScopeItem *folders = carolScope->fwRootScopeItem().get();
        folders->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
        folders->fwRootScopeItemAttr()->setFieldPerm("*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE));
        FwScopeItem *media = folders->subScopeItems()[0].get();
        media->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH));
        media->fwRootScopeItemAttr()->setFieldPerm("title", IFP_READ);
        media->fwRootScopeItemAttr()->setFieldPerm("duration", IFP_READ);
        auto scopes = std::make_shared<FwScopeV>();
        scopes->addScope(carolScope);
        user(11)->setPermScopes(scopes);
    }

    std::vector<std::string> historyRows;
};

} // namespace objectstorefixture
