// Fixture of the row statement tests: a service database on every backend,
// set up and loaded as on a first start, with one applied package:
//
//   Signage
//     Media   <- IClassObject   title (text), plays (int32, history),
//                               poster (file)
//     Clip    <- Media          length (int32)
//     Sample  <- IClassObject   one field per stored type code (no history)
//     Playlist <- IClassObject  name (text)
//   associations (each <- IAssocObject)
//     Entry    Playlist "playlist" 0..* (cascade) - Media "media" 0..*;
//              position (int32)
//     Remark   Entry "entry" 0..* (cascade) - Media "subject" 0..*
//              (a link on a link)
//     Cover    Playlist "shownOn" 0..1 - Media "cover" 0..1
//
// and an engine for one call with its validity point and session. Objects are
// written through the row statements of their chain, root first, the way the
// query paths write them.
#pragma once

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/objectstore/svrstmtfield.h"
#include "dornhall/objectstore/svrstmtobject.h"

#include "dornhall/schemastore/storefixture.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwfield.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rowfixture {

using namespace storefixture;

/// The type codes of the fields of "Sample", in field order.
inline const std::vector<uint8_t> sampleCodes = {IV_SHORT,    IV_INT,  IV_INT64,  IV_FLOAT, IV_DOUBLE,
                                                  IV_BOOL,     IV_CHAR, IV_CHARSTR, IV_STRING, IV_DATE,
                                                  IV_TIME,     IV_DATETIME, IV_FILEINFO, IV_BYTEBUFFER, IV_UINT};

/// A point in valid time, whole milliseconds since the epoch.
inline IDateTime at(int64_t msec)
{
    return IDateTime::fromMsec(msec);
}

class RowTest : public StoreTest {
protected:
    /// The validity point of the engine: 2026-01-01 00:00 UTC.
    static constexpr int64_t point = 1767225600000;

    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SvrSchema s = store();
        auto *package = new FwPackage(ctx(), -11, "Signage", root, true);
        auto *media = new FwClass(ctx(), -12, "Media", false, "", false, package, true);
        auto *clip = new FwClass(ctx(), -13, "Clip", false, "", false, package, true);
        auto *sample = new FwClass(ctx(), -14, "Sample", false, "", false, package, true);
        auto *playlist = new FwClass(ctx(), -22, "Playlist", false, "", false, package, true);
        std::vector<std::unique_ptr<FwSyncEntry>> entries;
        entries.push_back(newEntry(package));
        entries.push_back(newEntry(media));
        entries.push_back(newEntry(clip));
        entries.push_back(newEntry(sample));
        entries.push_back(newEntry(playlist));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -15, "IClassObject<-Media", builtIn(-2), media, true)));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -16, "Media<-Clip", media, clip, true)));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -17, "IClassObject<-Sample", builtIn(-2), sample, true)));
        entries.push_back(newEntry(new FwField(ctx(), -18, "title", IV_STRING, 255, false, media, true)));
        entries.push_back(newEntry(new FwField(ctx(), -19, "plays", IV_INT, 4, true, media, true)));
        entries.push_back(newEntry(new FwField(ctx(), -20, "poster", IV_FILEINFO, 0, false, media, true)));
        entries.push_back(newEntry(new FwField(ctx(), -21, "length", IV_INT, 4, false, clip, true)));
        entries.push_back(newEntry(new FwGeneralization(ctx(), -23, "IClassObject<-Playlist", builtIn(-2), playlist, true)));
        entries.push_back(newEntry(new FwField(ctx(), -24, "name", IV_STRING, 0, false, playlist, true)));
        int id = -30;
        for (uint8_t code : sampleCodes)
            entries.push_back(
                newEntry(new FwField(ctx(), id--, "f" + std::to_string(code), code, 0, false, sample, true)));
        for (const auto &entry : entries)
            saveSchemaEntry(s, entry.get());
        db->commit();
        mediaType = dynamic_cast<FwClass *>(root->findClassById(media->id()));
        clipType = dynamic_cast<FwClass *>(root->findClassById(clip->id()));
        sampleType = dynamic_cast<FwClass *>(root->findClassById(sample->id()));
        playlistType = dynamic_cast<FwClass *>(root->findClassById(playlist->id()));
        ASSERT_TRUE(mediaType && clipType && sampleType && playlistType);

        const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
        const FwMultiplicity single(0, 1);
        entryType = addAssociation(s, -31, "Entry", playlistType, "playlist", many, true, mediaType, "media", many);
        auto position = newEntry(new FwField(ctx(), -34, "position", IV_INT, 4, false, entryType, true));
        saveSchemaEntry(s, position.get());
        remarkType = addAssociation(s, -32, "Remark", entryType, "entry", many, true, mediaType, "subject", many);
        coverType = addAssociation(s, -33, "Cover", playlistType, "shownOn", single, false, mediaType, "cover", single);
        db->commit();

        session = std::make_shared<FwSession>(service->ctx, 7, "writer", "", false);
        engine = std::make_unique<SvrObject>(service->serviceDb, db.get(), nullptr, at(point));
        engine->setSession(session.get());
    }
    void TearDown() override
    {
        stmts.clear();
        engine.reset();
        session.reset();
        StoreTest::TearDown();
    }

    /// Applies an association from `from` to `to` (a class) with its
    /// generalization and gives the stored one.
    FwAssociation *addAssociation(SvrSchema &s, int tempId, const std::string &name, FwTypeEx *from,
                                  const std::string &role0, const FwMultiplicity &m0, bool cascade0, FwClass *to,
                                  const std::string &role1, const FwMultiplicity &m1)
    {
        auto *association = new FwAssociation(ctx(), tempId, name, false, from, role0, m0, cascade0, to, role1, m1,
                                              false, false, true);
        auto *generalization =
            new FwGeneralization(ctx(), tempId - 100, "IAssocObject<-" + name, builtIn(-3), association, true);
        auto associationEntry = newEntry(association);
        auto generalizationEntry = newEntry(generalization);
        s.saveAssociation(associationEntry.get());
        s.saveGeneralization(generalizationEntry.get());
        return dynamic_cast<FwAssociation *>(root->findAssociationById(association->id()));
    }

    /// A new engine (same session) at the validity point `msec`; the
    /// statements start afresh with it.
    void setPoint(int64_t msec)
    {
        stmts.clear();
        engine = std::make_unique<SvrObject>(service->serviceDb, db.get(), nullptr, at(msec));
        engine->setSession(session.get());
    }

    /// The row statements of `type` for this call (made on first use).
    SvrStmtObject &stmt(FwTypeEx *type)
    {
        auto &slot = stmts[type->id()];
        if (!slot)
            slot = std::make_unique<SvrStmtObject>(service->serviceDb, *engine, type);
        return *slot;
    }
    /// The types of `type`'s chain, root first.
    std::vector<FwTypeEx *> chain(FwTypeEx *type) const
    {
        std::vector<FwTypeEx *> types;
        for (FwTypeEx *t = type; t; t = t->parentTypeEx())
            types.insert(types.begin(), t);
        return types;
    }
    /// The own field of `type` named `name`.
    static FwField *field(FwTypeEx *type, const std::string &name)
    {
        for (FwField *f : type->fields())
            if (f->name() == name)
                return f;
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }
    /// The attribute of `core` for field `name` of `type`.
    static FwAttribute *attr(FwObjCore &core, FwTypeEx *type, const std::string &name)
    {
        return core.attribute(field(type, name)->positionAll());
    }

    /// A core of `type` with id `id`, valid over [from, until], owned by user
    /// 3 and group `group`; every attribute new ('N').
    std::shared_ptr<FwObjCore> newCore(FwTypeEx *type, int64_t id, const IDateTime &from, const IDateTime &until,
                                       int group = 0)
    {
        auto core = FwObjCore::makeShared(id, type);
        core->attribute(0)->setValue(from);
        core->attribute(1)->setValue(until);
        core->attribute(2)->setValue(at(point));
        core->setUserOwnerId(3);
        core->setGroupOwnerId(group);
        core->setBuiltInFieldsUpdated(false);
        return core;
    }
    /// Marks every attribute of `core` unchanged, as after a read.
    static void markRead(FwObjCore &core)
    {
        for (int pos = 0; pos < core.attrCount(); ++pos)
            core.attribute(pos)->setAction(' ');
        core.setBuiltInFieldsUpdated(false);
    }

    /// Inserts `core` through the row statements of its chain, root first.
    void insertChain(FwObjCore &core)
    {
        for (FwTypeEx *type : chain(core.typeEx())) {
            SvrStmtObject &s = stmt(type);
            s.setObjectId(core.id());
            if (s.isBaseTable()) {
                s.setTypeExId(core.typeEx()->id());
                s.setUserOwnerId(core.userOwnerId());
                s.setGroupOwnerId(core.groupOwnerId());
            }
            s.setValues(core, /*inserting=*/true);
            s.insert(core);
        }
    }
    /// Updates `core` through the row statements of its chain, root first.
    void updateChain(FwObjCore &core)
    {
        for (FwTypeEx *type : chain(core.typeEx())) {
            SvrStmtObject &s = stmt(type);
            s.setObjectId(core.id());
            if (s.isBaseTable())
                s.setGroupOwnerId(core.groupOwnerId());
            s.setValues(core, /*inserting=*/false);
            s.update(core);
        }
    }
    /// Deletes object `id` of `type` from the most derived table down.
    void deleteChain(FwTypeEx *type, int64_t id)
    {
        const std::vector<FwTypeEx *> types = chain(type);
        for (auto it = types.rbegin(); it != types.rend(); ++it) {
            SvrStmtObject &s = stmt(*it);
            s.setObjectId(id);
            s.Delete();
        }
    }

    /// The history rows of the integer field `f` of object `id` as
    /// "value@from..until|", oldest first (times as `relative` writes them).
    std::string history(const FwField *f, int64_t id)
    {
        const std::string column = dbObjectName(f->id(), "FIELD");
        DbStmtPtr q(db->createStmt(("SELECT " + column + ", VALID_FROM, VALID_UNTIL FROM " +
                                    dbObjectName(f->id(), "TB_FIELD") + " WHERE ID = :1 ORDER BY VALID_FROM")
                                       .c_str()));
        int64_t value = 0;
        int16_t valueNull = 0;
        IDateTime from, until;
        q->defineColumn(&value, IV_INT64, 8, 1, &valueNull);
        q->defineColumn(&from, IV_DATETIME, 0, 2, nullptr);
        q->defineColumn(&until, IV_DATETIME, 0, 3, nullptr);
        q->bindParam(&id, IV_INT64, 8, 1, nullptr);
        q->execute();
        std::string out;
        while (q->fetch())
            out += (valueNull == -1 ? std::string("NULL") : std::to_string(value)) + "@" + relative(from) + ".." + relative(until) + "|";
        return out;
    }
    /// `t` as milliseconds relative to `point` ("T", "T+5", "T-1"), or "max"
    /// and "min" for the open ends.
    static std::string relative(const IDateTime &t)
    {
        if (t == IDateTime::max_datetime())
            return "max";
        if (t == IDateTime::min_datetime())
            return "min";
        const int64_t d = t.msec() - point;
        return d == 0 ? "T" : (d > 0 ? "T+" : "T") + std::to_string(d);
    }
    /// One text column of a row: `sql` selects it.
    std::string text(const std::string &sql)
    {
        std::string value;
        int16_t isNull = 0;
        DbStmtPtr q(db->createStmt(sql.c_str()));
        q->defineColumn(&value, IV_STRING, 0, 1, &isNull);
        q->execute();
        if (!q->fetch())
            return "<none>";
        return isNull == -1 ? "NULL" : value;
    }

    FwClass *mediaType = nullptr;
    FwClass *clipType = nullptr;
    FwClass *sampleType = nullptr;
    FwClass *playlistType = nullptr;
    FwAssociation *entryType = nullptr;
    FwAssociation *remarkType = nullptr;
    FwAssociation *coverType = nullptr;
    std::shared_ptr<FwSession> session;
    std::unique_ptr<SvrObject> engine;
    std::map<int, std::unique_ptr<SvrStmtObject>> stmts;
};

} // namespace rowfixture
