// What the filter, order terms and paging of a read tell a user, through the
// stub against the real server on SQLite and PostgreSQL: a term sees only
// what the user may read, and a page holds only rows the user may read.
//
//   Signage
//     Folder   name                                  <- IClassObject
//     Media    title, poster (file), duration         <- IClassObject
//   FolderMedia  Folder "folder" 0..1  -  Media "media" 0..*
//
// Stored: the folder "mine" with the media "own clip" (60 s) and the folder
// "theirs" with the media "their clip" (300 s).
// Users, each with read rights alone: fay may read the names of folders;
// tim the titles of media; mo media and the folder "mine"; gus the titles of
// all media and every field of "own clip"; pia the folder "mine".
#include "remotefixture.h"

#include "dornhall/service/servicefixture.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"
#include "iexception.h"

#include <map>
#include <tuple>
#include <vector>

using vktest::thrown;

namespace {


using remotefixture::Model;

class RemoteReadTermsTest : public remotefixture::SignageFixture {
protected:
    void SetUp() override
    {
        SignageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::map<std::string, std::vector<ReadRight>> grants = {
            {"fay", {{"Signage::Folder", {"name"}}}},
            {"tim", {{"Signage::Media", {"title"}}}},
            {"mo", {{"Signage::Media", {"*"}}, {"Signage::Folder[name == \"mine\"]", {"*"}}}},
            {"gus", {{"Signage::Media", {"title"}}, {"Signage::Media[title == \"own clip\"]", {"*"}}}},
            {"pia", {{"Signage::Folder[name == \"mine\"]", {"*"}}}},
        };
        std::vector<std::string> names;
        for (const auto &[name, granted] : grants)
            names.push_back(name);
        addUsers(names);
        int itemId = 901;
        for (const auto &[name, granted] : grants) {
            grantRead(name, granted, itemId);
            itemId += static_cast<int>(granted.size());
        }

        auto folders = server->collection(server->folder);
        for (const auto &[folder, title, duration] :
             {std::tuple{"mine", "own clip", 60}, std::tuple{"theirs", "their clip", 300}}) {
            auto stored = folders->Add(server->create(server->folder, {{"name", IVariantEx(std::string(folder))}}));
            server->mediaOf(stored)->Attach(server->create(server->media, {{"title", IVariantEx(std::string(title))},
                                                                           {"duration", IVariantEx(duration)}}),
                                            nullptr);
        }
        main->saveNode_i(localTask().get(), local, folders);
    }

    /// A session of `user` (the administrator for "admin") through the stub.
    std::shared_ptr<FwSession> sessionOf(const std::string &user)
    {
        if (user == "admin")
            return remote;
        if (!sessions.count(user)) {
            apps.push_back(application());
            tasks[user] = std::make_unique<IServerTask>();
            sessions[user] = signIn(*tasks[user], apps.back(), user + "-pw", user);
        }
        return sessions[user];
    }

    /// What `user` reads with the scope `text` (ordered by `orderBy`, pages
    /// of `limit` rows when 1 or more, `pages` of them into one collection,
    /// which each page's read fills anew): the names of the folders or the
    /// titles of the media read, each followed by ";", pages parted by "|";
    /// or "refused: " and the text of the read's refusal.
    std::string read(const std::string &user, const std::string &text, const std::string &orderBy = std::string(),
                     int limit = 0, int pages = 1)
    {
        std::shared_ptr<FwSession> session = sessionOf(user);
        IServerTask &userTask = user == "admin" ? task : *tasks.at(user);
        const Model own(session->sharedServiceCtx());
        auto scope = own.scope(text);
        if (!orderBy.empty())
            scope->fwRootScopeItem()->setOrderByStr(orderBy);
        if (limit > 0)
            scope->fwRootScopeItem()->setReadLimit(limit);
        const bool folders = text.rfind("Signage::Folder", 0) == 0;
        auto collection = own.collection(folders ? own.folder : own.media);
        std::string out;
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                out += "|";
            try {
                userTask.readNode(session, INode::fromFwNode(collection), scope);
            } catch (const IException &e) {
                return "refused: " + refusal(e);
            }
            for (uint64_t i = 0; i < collection->size(); ++i)
                out += own.text(collection->at(i), folders ? own.folder : own.media, folders ? "name" : "title") +
                       ";";
        }
        return out;
    }

    /// The text of the permission refusal (kind 8) in the chain of `e`; its
    /// whole text when there is none.
    static std::string refusal(const IException &e)
    {
        for (const IException *cause = &e; cause; cause = cause->other())
            if (cause->type() == 8 && cause->args().size() == 4)
                return cause->args()[3].toString();
        return e.formatAll();
    }

    std::vector<std::shared_ptr<FwApplication>> apps;
    std::map<std::string, std::unique_ptr<IServerTask>> tasks;
    std::map<std::string, std::shared_ptr<FwSession>> sessions;
};

} // namespace

// A filter or order term that names a field the user may not read, or that
// steps through an association, is refused with that field's or role's name;
// terms on what the user may read work, and the administrator's terms are
// not judged. gus may read every field of "own clip" only: a filter on the
// duration reads that clip alone, whatever the duration of the other.
TEST_P(RemoteReadTermsTest, TermsSeeOnlyWhatTheUserMayRead)
{
    struct Case {
        const char *user;
        const char *scope;
        const char *orderBy;
        const char *expected;
    };
    const Case cases[] = {
        {"fay", "Signage::Folder[media.title == \"their clip\"]", "", "refused: media"},
        {"fay", "Signage::Folder[mediaAssoc.min(1)]", "", "refused: media"},
        {"fay", "Signage::Folder[name == \"theirs\"]", "", "theirs;"},
        {"tim", "Signage::Media[duration > 100]", "", "refused: duration"},
        {"tim", "Signage::Media", "duration DESC", "refused: duration"},
        {"tim", "Signage::Media[title ~ \"their*\"]", "title", "their clip;"},
        // A hidden field inside a connective, a calculation, a call or a case.
        {"tim", "Signage::Media[title == \"own clip\" || duration > 100]", "", "refused: duration"},
        {"tim", "Signage::Media[duration * 2 > 100]", "", "refused: duration"},
        {"tim", "Signage::Media[CONCAT(title, duration) == \"their clip300\"]", "", "refused: duration"},
        {"tim", "Signage::Media", "CASE WHEN duration > 100 THEN title ELSE title END", "refused: duration"},
        {"tim", "Signage::Media[title == \"own clip\" || CONCAT(title) == \"their clip\"]", "title DESC",
         "their clip;own clip;"},
        {"mo", "Signage::Media[folder.name == \"theirs\"]", "", "refused: folder"},
        {"mo", "Signage::Media[duration > 100]", "", "their clip;"},
        {"gus", "Signage::Media[duration > 10]", "", "own clip;"},
        {"gus", "Signage::Media", "duration DESC", "own clip;"},
        {"gus", "Signage::Media", "title DESC", "their clip;own clip;"},
        {"gus", "Signage::Media[title == \"their clip\" || duration > 100]", "", ""},
        {"admin", "Signage::Media[folder.name == \"theirs\"]", "", "their clip;"},
        {"admin", "Signage::Folder[media.title == \"their clip\"]", "", "theirs;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " reads " + c.scope + " by " + c.orderBy);
        EXPECT_EQ(read(c.user, c.scope, c.orderBy), c.expected);
    }
}

// pia may see the folder "mine" only. With pages of one folder ordered by
// name downwards, the first page holds "mine" and the second nothing; a
// bound on the name moved past the hidden "theirs" changes nothing.
TEST_P(RemoteReadTermsTest, PagesHoldOnlyReadableRows)
{
    EXPECT_EQ(read("pia", "Signage::Folder", "name DESC", 1, 2), "mine;|");
    for (const char *bound : {"n", "t", "u", "zz"}) {
        SCOPED_TRACE(bound);
        EXPECT_EQ(read("pia", std::string("Signage::Folder[name < \"") + bound + "\"]", "name DESC", 1), "mine;");
    }
    EXPECT_EQ(read("admin", "Signage::Folder", "name DESC", 1, 2), "theirs;|mine;");
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteReadTermsTest, servicefixture::serviceBackends(), backendName);
