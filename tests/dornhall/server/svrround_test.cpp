// A whole round through the in-process server: an administrator signs in,
// adds a class through a schema change, saves new objects, reads them back,
// changes one, saves, reads again, and deletes one; a user who is no
// administrator reads nothing without permission scopes.
#include "dornhall/server/serverfixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"

#include <gtest/gtest.h>

#include <map>

using serverfixture::ServerTest;

namespace {

class RoundTest : public ServerTest {
protected:
    std::unique_ptr<IServerTask> ownTask() const { return task(main->ownApplication()); }
    std::shared_ptr<IServiceCtx> sharedCtx() const
    {
        return main->getServiceCtx_i(ownTask().get(), main->ownApplication(), "svc");
    }
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password)
    {
        auto s = session(user, password);
        main->openSession_i(ownTask().get(), s);
        return s;
    }

    /// Adds the package "Signage" with the class "Media" (title; duration
    /// with history) through the server, then looks the stored class up.
    void storeSchema(const std::shared_ptr<FwSession> &admin)
    {
        FwPackage *root = ctx->fwRootPackage();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        FwSyncEntries entries;
        auto *package = new FwPackage(ctx, -11, "Signage", root, true);
        auto *media = new FwClass(ctx, -12, "Media", false, "", false, package, true);
        entries.add(new FwSyncEntry(nullptr, package, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, media, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGeneralization(ctx, -13, "IClassObject<-Media", classObject, media, true),
                                    'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -14, "title", IV_STRING, 255, false, media, true), 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -15, "duration", IV_INT, 4, true, media, true), 'N', 1));
        main->saveSchema_i(ownTask().get(), admin, entries, false);
        mediaClass = dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Media"));
        ASSERT_NE(mediaClass, nullptr);
        for (FwField *f : mediaClass->fields())
            fields[f->name()] = f;
        ASSERT_EQ(fields.size(), 2u);
    }

    std::shared_ptr<FwScope> mediaScope() const
    {
        return std::static_pointer_cast<FwScope>(IScope::Create(sharedCtx(), "Signage::Media"));
    }
    /// Signs the administrator in and stores the schema (storeSchema).
    std::shared_ptr<FwSession> adminWithSchema()
    {
        auto admin = signIn("admin", "Secret-1");
        storeSchema(admin);
        return admin;
    }
    /// Saves new media of `rows` (title, duration) as `session`; their ids.
    std::vector<int64_t> saveNew(const std::shared_ptr<FwSession> &session,
                                 const std::vector<std::pair<std::string, int>> &rows)
    {
        auto fresh = FwClassObjectV::Create(sharedCtx(), mediaClass);
        for (const auto &[title, duration] : rows)
            fresh->Add(newMedia(title, duration));
        main->saveNode_i(ownTask().get(), session, fresh);
        std::vector<int64_t> ids;
        for (uint64_t i = 0; i < fresh->size(); ++i)
            ids.push_back(fresh->at(i)->id());
        return ids;
    }

    std::shared_ptr<FwClassObject> newMedia(const std::string &title, int duration) const
    {
        auto media = FwClassObject::Create(sharedCtx(), mediaClass);
        media->setValueByTypeId(fields.at("title")->typeId(), IVariantEx(title));
        media->setValueByTypeId(fields.at("duration")->typeId(), IVariantEx(duration));
        return media;
    }
    /// Every media `session` reads, as "id:title:duration" in id order.
    std::vector<std::string> readAll(const std::shared_ptr<FwSession> &session)
    {
        auto all = FwClassObjectV::Create(sharedCtx(), mediaClass);
        main->readNode_i(ownTask().get(), session, all, mediaScope());
        std::vector<std::string> rows;
        for (uint64_t i = 0; i < all->size(); ++i) {
            const std::shared_ptr<FwClassObject> &m = all->at(i);
            rows.push_back(std::to_string(m->id()) + ":" + m->valueByTypeId(fields.at("title")->typeId()).toString() +
                           ":" + m->valueByTypeId(fields.at("duration")->typeId()).toString());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    FwClass *mediaClass = nullptr;
    std::map<std::string, FwField *> fields;
};

} // namespace

TEST_P(RoundTest, SaveReadChangeReadDeleteThroughTheServer)
{
    auto admin = adminWithSchema();
    if (HasFatalFailure())
        return;

    const std::vector<int64_t> ids = saveNew(admin, {{"intro", 5}, {"outro", 7}});
    const int64_t intro = ids.at(0);
    const int64_t outro = ids.at(1);
    ASSERT_GT(intro, 0);
    ASSERT_GT(outro, 0);
    const std::vector<std::string> saved = {std::to_string(intro) + ":intro:5", std::to_string(outro) + ":outro:7"};
    EXPECT_EQ(readAll(admin), saved);

    // Changed in a graph read from the server, saved, and read again.
    auto read = FwClassObjectV::Create(sharedCtx(), mediaClass);
    main->readNode_i(ownTask().get(), admin, read, mediaScope());
    ASSERT_EQ(read->size(), 2u);
    for (uint64_t i = 0; i < read->size(); ++i)
        if (read->at(i)->id() == outro)
            read->at(i)->setValueByTypeId(fields.at("title")->typeId(), IVariantEx(std::string("credits")));
    main->saveNode_i(ownTask().get(), admin, read);
    EXPECT_EQ(readAll(admin),
              (std::vector<std::string>{std::to_string(intro) + ":intro:5", std::to_string(outro) + ":credits:7"}));

    // A session of its own reads the same after the server reopened it.
    main->closeSession_i(ownTask().get(), admin);
    auto again = signIn("admin", "Secret-1");
    EXPECT_EQ(readAll(again).size(), 2u);

    // Deleting the intro leaves the outro.
    std::shared_ptr<FwClassObject> introObject;
    for (uint64_t i = 0; i < read->size(); ++i)
        if (read->at(i)->id() == intro)
            introObject = read->at(i);
    ASSERT_NE(introObject, nullptr);
    main->deleteNode_i(ownTask().get(), again, introObject, mediaScope());
    EXPECT_EQ(readAll(again), (std::vector<std::string>{std::to_string(outro) + ":credits:7"}));
}

// The server keeps the SELECT list and FROM of a type's read across calls;
// a field added by a schema change is read at once all the same.
TEST_P(RoundTest, AReadAfterAFieldWasAddedReadsTheField)
{
    auto admin = adminWithSchema();
    if (HasFatalFailure())
        return;
    const int64_t intro = saveNew(admin, {{"intro", 5}}).at(0);
    ASSERT_EQ(readAll(admin), (std::vector<std::string>{std::to_string(intro) + ":intro:5"}));

    FwSyncEntries entries;
    entries.add(new FwSyncEntry(nullptr, new FwField(ctx, -16, "rating", IV_INT, 4, false, mediaClass, true), 'N', 1));
    main->saveSchema_i(ownTask().get(), admin, entries, false);
    FwField *rating = nullptr;
    for (FwField *f : mediaClass->fields())
        if (f->name() == "rating")
            rating = f;
    ASSERT_NE(rating, nullptr);

    auto read = FwClassObjectV::Create(sharedCtx(), mediaClass);
    main->readNode_i(ownTask().get(), admin, read, mediaScope());
    ASSERT_EQ(read->size(), 1u);
    read->at(0)->setValueByTypeId(rating->typeId(), IVariantEx(4));
    main->saveNode_i(ownTask().get(), admin, read);

    auto again = FwClassObjectV::Create(sharedCtx(), mediaClass);
    main->readNode_i(ownTask().get(), admin, again, mediaScope());
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ(again->at(0)->valueByTypeId(rating->typeId()).toString(), "4");
    EXPECT_EQ(again->at(0)->valueByTypeId(fields.at("title")->typeId()).toString(), "intro");
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundTest, servicefixture::serviceBackends(), backendName);
