// The spool of a reply: what is written comes out whole and in order,
// whether it stayed in memory or went on to its file, and the file leaves
// nothing in the directory.
#include "dornhall/server/svrreplyspool.h"

#include "support/testsupport.h"

#include "iexception.h"
#include "iistream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using vktest::thrown;

namespace {

/// A destination that takes `room` bytes, then fails as a broken
/// connection does.
class FailingStream : public IIStream {
public:
    explicit FailingStream(size_t room) : m_room(room) {}
    void write(const void *, size_t size) override
    {
        if (size > m_room)
            throw IException(IEX_CONNECTION, "test", __LINE__, "FailingStream::write", "peer left");
        m_room -= size;
    }
    size_t readSome(void *, size_t) override { return 0; }

private:
    size_t m_room;
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

size_t entries(const std::string &dir)
{
    if (!std::filesystem::exists(dir))
        return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

} // namespace

TEST(SvrReplySpoolTest, SendsWhatWasWrittenWholeInMemoryAndFromItsFile)
{
    struct Case {
        const char *name;
        size_t size;        // bytes written
        size_t piece;       // bytes per write
        uint64_t limit;     // memory limit
        bool spilled;
    };
    const Case cases[] = {
        {"nothing", 0, 1, 100, false},
        {"up to the limit in memory", 100, 7, 100, false},
        {"one byte more goes to the file", 101, 101, 100, true},
        {"small values past the limit", 1 << 20, 5, 1000, true},
        {"large pieces past the limit", 3 << 20, 100000, 1 << 20, true},
        {"no memory at all", 40000, 13, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vktest::TempDir dir;
        const std::string spillDir = dir.path() + "tmp/";
        const std::string bytes = pattern(c.size);
        auto out = IByteBufferStream::Create();
        {
            SvrReplySpool spool(c.limit, spillDir);
            for (size_t at = 0; at < bytes.size(); at += c.piece)
                spool.write(bytes.data() + at, std::min(c.piece, bytes.size() - at));
            EXPECT_EQ(spool.size(), c.size);
            EXPECT_EQ(spool.spilled(), c.spilled);
            // The file has no name: nothing is left behind, however the
            // call ends.
            EXPECT_EQ(entries(spillDir), 0u);
            spool.sendTo(*out);
        }
        const auto &buffer = out->buffer();
        ASSERT_EQ(buffer->size(), bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size()), bytes);
        EXPECT_EQ(entries(spillDir), 0u);
    }
}

TEST(SvrReplySpoolTest, FailuresOfTheSpoolAndOfTheDestinationComeOut)
{
    vktest::TempDir dir;
    // A file where the directory should be: the spill fails with a file
    // error, before anything is lost silently.
    const std::string blocked = dir.write("blocked", "x") + "/";
    SvrReplySpool spool(10, blocked);
    spool.write("0123456789", 10);
    IException e = thrown([&] { spool.write("a", 1); });
    EXPECT_EQ(e.type(), IEX_FILE);

    // A spool is only written.
    char byte;
    EXPECT_EQ(thrown([&] { spool.readSome(&byte, 1); }).type(), IEX_INTERNAL);

    // The destination's failure reaches the caller, from memory and from
    // the file alike.
    for (const uint64_t limit : {uint64_t(1) << 20, uint64_t(16)}) {
        SCOPED_TRACE(limit);
        SvrReplySpool reply(limit, dir.path() + "tmp/");
        const std::string bytes = pattern(100000);
        reply.write(bytes.data(), bytes.size());
        FailingStream out(50000);
        EXPECT_EQ(thrown([&] { reply.sendTo(out); }).type(), IEX_CONNECTION);
    }
}
