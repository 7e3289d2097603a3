// Graphs from peers: counts announced ahead of their records, chains of
// links far deeper than the call stack allows to recurse, and cycles of
// strong references, through every whole-graph walk.
#include "tessary/graph/fwnode.h"

#include "support/graphfixture.h"
#include "support/sanitizers.h"

#include "tessary/graph/fwhelper.h"
#include "tessary/graph/fwnodev.h"

#include "iistream.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

using namespace graphfixture;
using schemafixture::StreamTask;

namespace {

/// Runs `body` on a thread with a stack of `bytes`, and fails the test if
/// it throws.
void onStackOf(size_t bytes, const std::function<void()> &body)
{
    struct Run {
        const std::function<void()> &body;
        std::string error;
    } run{body, {}};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void *arg) -> void * {
            Run &r = *static_cast<Run *>(arg);
            try {
                r.body();
            } catch (const std::exception &e) {
                r.error = e.what();
            } catch (...) {
                r.error = "an exception";
            }
            return nullptr;
        },
        &run);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(run.error, "");
}

TEST(FwDeepGraphTest, AChainOfLinksDeeperThanTheStackGoesThroughEveryWalk)
{
    // Twenty thousand links on a small stack: a walk that recursed once per
    // link would need more than 26 bytes of stack per link on 512 KiB, less
    // than any call takes, and overflow it. Unoptimised code under
    // AddressSanitizer takes many times more stack per call (a release's
    // bounded nesting of a hundred cores alone needs over 1 MiB there), and
    // 4 MiB still leaves less than 210 bytes per link.
    constexpr int depth = 20000;
    constexpr size_t stack = VK_ASAN ? 4 << 20 : 512 << 10;
    onStackOf(stack, [] {
        GraphSchema s;
        // Linked directly (attaching would forward permissions through the
        // whole chain below at every step).
        auto root = s.stored(s.folder, 1);
        std::shared_ptr<FwClassObject> at = root;
        for (int i = 0; i < depth; ++i) {
            auto link = FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1);
            link->setObjCore(GraphSchema::storedCore(s.folderTree, 1000000 + i));
            link->classObject()->setObjCore(GraphSchema::storedCore(s.folder, 2 + i));
            s.childrenOf(at)->add(link);
            at = link->classObject();
        }
        at.reset();
        const int64_t lastId = 1 + depth;

        StreamTask t(s.ctx.get(), s.root);
        root->serialize(&t.task, nullptr);
        std::shared_ptr<FwNode> read = FwNode::deserialize(&t.task, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(t.stream->available(), 0u);
        ASSERT_TRUE(findObjCoreById(std::shared_ptr<const FwNode>(read), lastId));

        std::shared_ptr<FwNode> copy = read->clone(nullptr);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(findObjCoreById(std::shared_ptr<const FwNode>(copy), lastId));
        EXPECT_EQ(copy->dataSize(), 0u);
        EXPECT_FALSE(copy->synchronize(read, nullptr));
        // Everything is freed when the last pointers go (AddressSanitizer
        // checks for leaks); none of it may recurse once per link.
        copy.reset();
        read.reset();
        root.reset();
    });
}

TEST(FwDeepGraphTest, AnnouncedItemCountsCostNothingBeforeTheItemsArrive)
{
    // A collection record announcing items just below the stream's limit,
    // then nothing: the read fails at once with the short-read error.
    GraphSchema s;
    struct Case {
        const char *name;
        bool links;
        bool backups;
    };
    const Case cases[] = {
        {"class objects", false, false},
        {"backups of class objects", false, true},
        {"links", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t(s.ctx.get(), s.root);
        const int64_t huge = 250000000;
        if (c.links) {
            IVariant(char(FW_NODE_ASSOCOBJECTV)).serialize(t.stream);
            IVariant(s.folderMedia->typeId()).serialize(t.stream);
            IVariant(short(0)).serialize(t.stream);
            IVariant(int64_t(7)).serialize(t.stream);
        } else {
            IVariant(char(FW_NODE_CLASSOBJECTV)).serialize(t.stream);
            IVariant(s.folder->typeId()).serialize(t.stream);
        }
        IVariant(c.backups ? int64_t(0) : huge).serialize(t.stream);
        IVariant(c.backups ? huge : int64_t(0)).serialize(t.stream);
        IVariant(uint64_t(0)).serialize(t.stream); // fetch offset
        IVariant(0).serialize(t.stream);           // fetch direction
        IVariant(int64_t(0)).serialize(t.stream);  // permissions
        const IException e = thrown([&] { FwNode::deserialize(&t.task, nullptr); });
        EXPECT_EQ(e.type(), IEX_CONNECTION) << e.formatAll();
    }
}

TEST(FwDeepGraphTest, WalksEndOnACycleOfStrongReferences)
{
    // A folder whose child link's class object holds the folder's own core:
    // a cycle no reader makes, which the walks must still survive.
    GraphSchema s;
    auto folder = FwClassObject::CreateRef(s.ctx, s.folder);
    folder->setObjCore(FwObjCore::makeShared(5, s.folder));
    auto link = FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1);
    link->setObjCore(GraphSchema::storedCore(s.folderTree, 9));
    link->classObject()->setObjCore(folder->objCore());
    s.childrenOf(folder)->add(link);

    EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNode>(folder), 404), nullptr);
    EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNode>(folder), 9), link->objCore());
    EXPECT_EQ(folder->dataSize(), 0u);
    s.childrenOf(folder)->removeAt(0); // break the cycle so that it can be freed
}

} // namespace
