// The SQL texts a service keeps across calls: one made per key while the
// schema stands, all dropped once a change released the context lock, none
// kept while a change is in work; calls on many threads share them.
#include "dornhall/service/svrschematexts.h"

#include "dornhall/service/svrcontextlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kTypes[3] = {};

/// A text that tells its key and the round it was made in.
std::string textOf(const SvrSchemaTexts::Key &key, int round)
{
    return std::to_string(static_cast<const int *>(key.first) - kTypes) + "/" + std::to_string(key.kind) + "@" +
           std::to_string(round);
}

TEST(SchemaTextsTest, KeepsATextUntilAChangeIsReleased)
{
    SvrContextLock lock;
    SvrSchemaTexts texts(lock);
    int made = 0;
    const auto text = [&](const SvrSchemaTexts::Key &key, int round) {
        SvrContextLock::Reader reader(lock);
        return texts.text(key, [&] {
            ++made;
            return textOf(key, round);
        });
    };
    const SvrSchemaTexts::Key from{&kTypes[0], &kTypes[1], 2};
    const SvrSchemaTexts::Key select{&kTypes[0], nullptr, 0};

    EXPECT_EQ(text(from, 1), "0/2@1");
    EXPECT_EQ(text(select, 1), "0/0@1");
    EXPECT_EQ(text(from, 2), "0/2@1") << "kept";
    EXPECT_EQ(made, 2);
    // Another end of the same association is another text.
    EXPECT_EQ(text({&kTypes[0], &kTypes[1], 3}, 2), "0/3@2");
    EXPECT_EQ(texts.size(), 3u);

    {
        SvrContextLock::Writer writer(lock);
        // Nested in the change (the server's own calls), texts are made
        // afresh and not kept: the schema may change after them.
        EXPECT_EQ(texts.text(from, [] { return std::string("in the change"); }), "0/2@1");
        EXPECT_EQ(texts.text({&kTypes[2], nullptr, 0}, [] { return std::string("in the change"); }),
                  "in the change");
    }
    EXPECT_EQ(text({&kTypes[2], nullptr, 0}, 3), "2/0@3") << "the text made in the change was not kept";
    EXPECT_EQ(text(from, 3), "0/2@3") << "dropped with the change's release";
    EXPECT_EQ(texts.size(), 2u);
}

TEST(SchemaTextsTest, CallsOnManyThreadsShareTheTextsWhileChangesCome)
{
    SvrContextLock lock;
    SvrSchemaTexts texts(lock);
    std::atomic<int> wrong{0};
    std::vector<std::thread> calls;
    for (int t = 0; t < 4; ++t) {
        calls.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                SvrContextLock::Reader reader(lock);
                const SvrSchemaTexts::Key key{&kTypes[(t + i) % 3], nullptr, i % 2};
                const std::string got = texts.text(key, [&] { return textOf(key, 0); });
                wrong += got != textOf(key, 0);
            }
        });
    }
    std::thread changes([&] {
        for (int i = 0; i < 200; ++i) {
            SvrContextLock::Writer writer(lock);
            std::this_thread::yield();
        }
    });
    for (std::thread &call : calls)
        call.join();
    changes.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(texts.size(), 6u);
}

} // namespace
