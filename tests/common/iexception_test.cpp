// Tests of the exception type: text forms, cause chains and stream records.
#include "iexception.h"
#include "iistream.h"
#include "ibytebuffer.h"

#include <gtest/gtest.h>

namespace {

// Covers the text forms of one exception and of a two-link chain, and shows that a copy owns its
// causes.
TEST(IExceptionTest, FormatAndChain)
{
    // The argument list ends up in parentheses straight after the message, so IVariant(2) becomes
    // the " (2)" expected below.
    IException inner(IEX_FILE, "src/common/cmfile", 12, "copyFile", "Cannot open file: /x", {IVariant(2)});
    // The empty message is deliberate: format() still puts a blank before the bracketed place,
    // which is why the chain text below begins with " [".
    IException outer(IEX_DATABASE, "src/dornhall/svrservicedb", 40, "SvrServiceDb::save", "");
    outer.setOther(inner);
    EXPECT_EQ(inner.format(), "Cannot open file: /x (2) [copyFile, src/common/cmfile:12]");
    // formatAll() goes from the outermost link to its cause, one line each, with a newline between
    // links and none at the end.
    EXPECT_EQ(outer.formatAll(), " [SvrServiceDb::save, src/dornhall/svrservicedb:40]\n"
                                 "Cannot open file: /x (2) [copyFile, src/common/cmfile:12]");
    EXPECT_STREQ(outer.what(), outer.formatAll().c_str());
    EXPECT_EQ(IException("plain").format(), "plain");
    EXPECT_EQ(IException("plain").type(), IEX_INTERNAL);

    // A copy keeps the chain; changing the original's cause later does not
    // reach the copy.
    IException copy = outer;
    // Replaces the cause of the original only. If the copy shared its cause with the original, the
    // message checked below would now be "other".
    outer.setOther(IException("other"));
    ASSERT_NE(copy.other(), nullptr);
    EXPECT_EQ(copy.other()->message(), "Cannot open file: /x");
}

// whatAll() keeps messages and arguments and drops function, file and line; a link with neither
// message nor arguments adds no line.
TEST(IExceptionTest, WhatAllGivesTheMessagesWithoutPlaces)
{
    IException inner(IEX_FILE, "src/common/cmfile", 12, "copyFile", "Cannot open file: /x", {IVariant(2)});
    IException middle(IEX_DATABASE, "src/dornhall/svrservicedb", 40, "SvrServiceDb::save", "");
    IException outer(IEX_INTERNAL, "src/pallwick/uimain", 7, "UIMain::run", "Save failed");
    middle.setOther(inner);
    outer.setOther(middle);
    // The empty middle is left out; the places never appear.
    EXPECT_EQ(outer.whatAll(), "Save failed\nCannot open file: /x (2)");
    // Arguments alone are enough to produce a line, and without a message there is no blank in
    // front of the parenthesis.
    EXPECT_EQ(IException(IEX_PARSE, "f", 1, "g", "", {IVariant(3)}).whatAll(), "(3)");
    EXPECT_EQ(IException().whatAll(), "");
}

// Writes a two-link chain to a memory stream and reads it back from the same stream.
TEST(IExceptionTest, RecordRoundTripKeepsEveryField)
{
    IException cause(IEX_PARSE, "src/tessary/fwtokenizer", 7, "FwTokenizer::next", "Equal character expected", {IVariant(14)});
    // The arguments here are a text and a floating-point number, while the cause carries an
    // integer, so the record has to keep the kind of each argument as well as its value.
    IException e(IEX_SESSION, "src/dornhall/svrservicedb", 99, "SvrServiceDb::getSvrSession", "Session not found", {IVariant("x"), IVariant(2.5)});
    e.setOther(cause);

    auto stream = IByteBufferStream::Create();
    e.serialize(stream);
    const IException back = IException::deserialize(stream);
    // Nothing may be left over: a reader that stopped early would leave the next record in a
    // shared stream misaligned.
    EXPECT_EQ(stream->available(), 0u);
    EXPECT_EQ(back.type(), e.type());
    EXPECT_EQ(back.file(), e.file());
    EXPECT_EQ(back.line(), e.line());
    EXPECT_EQ(back.function(), e.function());
    EXPECT_EQ(back.message(), e.message());
    EXPECT_EQ(back.args(), e.args());
    // The comparisons above look at the outermost link only; this one also covers the cause.
    EXPECT_EQ(back.formatAll(), e.formatAll());
}

// The record starts with the chain length, which must lie in 1 to 64. Values on both sides of that
// range have to be refused, and 64 itself accepted.
TEST(IExceptionTest, MalformedRecordIsRefused)
{
    struct Case {
        const char *name;
        int chainLength; // the record's first value
        std::string message;
    };
    const Case cases[] = {
        {"empty chain", 0, "Exception chain length 0 out of range 1 to 64"},
        {"negative length", -1, "Exception chain length -1 out of range 1 to 64"},
        {"one above the limit", 65, "Exception chain length 65 out of range 1 to 64"},
        {"far above the limit", 100000, "Exception chain length 100000 out of range 1 to 64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = IByteBufferStream::Create();
        // Only the length is written and no links follow. The exact message checked below
        // therefore proves that the range check fired, and not a later read that ran out of data.
        IVariant(c.chainLength).serialize(stream);
        try {
            IException::deserialize(stream);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL
            // would leave the test here.
            ADD_FAILURE() << "no IException thrown";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.function(), "IException::deserialize");
            EXPECT_EQ(e.message(), c.message);
        }
    }

    // A chain of exactly the limit is read back whole.
    IException chain(IEX_FILE, "src/common/cmfile", 1, "f", "link 64");
    // Builds the chain from the innermost link outwards. "link 64" exists already and i runs from
    // 63 down to 1, which adds 63 links and makes 64, with "link 1" outermost.
    for (int i = 63; i >= 1; --i) {
        IException outer(IEX_FILE, "src/common/cmfile", 1, "f", "link " + std::to_string(i));
        outer.setOther(chain);
        // The variable just given to setOther() is overwritten here, so outer must hold its cause
        // independently of it.
        chain = outer;
    }
    auto stream = IByteBufferStream::Create();
    chain.serialize(stream);
    const IException back = IException::deserialize(stream);
    EXPECT_EQ(back.formatAll(), chain.formatAll());
}

// copy() and assign() return whether the contents changed. The action starts as a blank, turns to
// 'U' on a change and returns to a blank on rollback.
TEST(CmByteBufferTest, CopyBackupAndRollback)
{
    auto b = IByteBuffer::Create("old", 3);
    auto other = IByteBuffer::Create("new!", 4);
    // Equal contents count as no change, so the result is false and the action stays blank.
    EXPECT_FALSE(b->copy(*IByteBuffer::Create("old", 3)));
    EXPECT_EQ(b->action(), ' ');
    EXPECT_TRUE(b->copy(*other));
    EXPECT_EQ(b->action(), 'U');
    // A second change must not replace the backup taken at the first one; otherwise the rollback
    // would give "new!" and not "old".
    EXPECT_TRUE(b->copy(*IByteBuffer::Create("third", 5)));
    b->rollback();
    EXPECT_EQ(b->toText(), "old") << "rollback returns to the first backup";
    EXPECT_EQ(b->action(), ' ');

    EXPECT_TRUE(b->copy(*other));
    // Dropping the backup makes the current contents the new base, so the rollback that follows
    // has nothing to return to.
    b->resetBackup();
    b->rollback();
    EXPECT_EQ(b->toText(), "new!") << "without a backup rollback keeps the contents";

    auto fresh = IByteBuffer::Create();
    fresh->setAction('N');
    fresh->copy(*other);
    EXPECT_EQ(fresh->action(), 'N') << "a new buffer stays new";

    // The length is passed explicitly because the first byte is zero and would end a C string at
    // once.
    EXPECT_EQ(IByteBuffer::Create("\x00\xff\x10", 3)->toHex(), "00ff10");
}

TEST(CmByteBufferTest, GrowsResizesAndTakesItsOwnBytes)
{
    // Appending its own bytes while the block grows, many times over, so
    // that the block moves while they are read.
    auto b = IByteBuffer::Create("ab", 2);
    std::string model = "ab";
    // Each pass doubles the contents: 2 bytes become 2 * 2^18 = 524288 after 18 passes, enough to
    // outgrow the block repeatedly.
    for (int i = 0; i < 18; ++i) {
        b->append(b->data(), b->size());
        model += model;
    }
    // A fatal check, because comparing the bytes makes no sense once the sizes differ.
    ASSERT_EQ(b->size(), model.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b->data()), b->size()), model);

    // Resizing keeps the bytes below the new size; new bytes are zero.
    b->resize(3);
    b->resize(6);
    EXPECT_EQ(b->toHex(), "616261000000");

    // Assigning a part of its own bytes.
    EXPECT_TRUE(b->assign(b->data() + 1, 2));
    EXPECT_EQ(b->toText(), "ba");
    EXPECT_FALSE(b->assign("ba", 2));

    // A reset buffer is empty and grows again.
    b->reset();
    EXPECT_TRUE(b->empty());
    b->append("xyz", 3);
    EXPECT_EQ(b->toText(), "xyz");
}

TEST(CmByteBufferTest, RecordAndFiles)
{
    auto stream = IByteBufferStream::Create();
    CmByteBuffer::serialize(IByteBuffer::Create("xyz", 3), stream);
    CmByteBuffer::serialize(nullptr, stream);
    // Both records open with the same byte, followed by the length in four bytes, lowest first: 3
    // is 03000000. A null buffer is written as length 0 without data.
    EXPECT_EQ(stream->buffer()->toHex(), "0e03000000" "78797a" "0e00000000");
    EXPECT_EQ(CmByteBuffer::deserialize(stream)->toText(), "xyz");
    // The record of a null buffer comes back as an empty buffer object, so the reader can call
    // methods on it.
    EXPECT_TRUE(CmByteBuffer::deserialize(stream)->empty());

    try {
        IByteBuffer::fromFile("/nonexistent/dir/file");
        FAIL();
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_FILE);
    }
}

TEST(IFileStreamTest, WriteReadAndShortRead)
{
    const std::string path = ::testing::TempDir() + "ifilestream_test.bin";
    {
        auto out = IFileStream::Create(path, "wb");
        IVariant("hello").serialize(out);
        IVariant(42).serialize(out);
        // Closing before the file is opened for reading makes sure that both values have reached
        // it.
        out->close();
    }
    auto in = IFileStream::Create(path, "rb");
    EXPECT_EQ(IVariant::deserialize(in).toString(), "hello");
    EXPECT_EQ(IVariant::deserialize(in).toInt(), 42);
    char c;
    try {
        // Both values are consumed, so even one more byte is too many. A short read is reported as
        // IEX_CONNECTION, although the stream is a file.
        in->read(&c, 1);
        FAIL();
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_CONNECTION);
    }
    EXPECT_THROW(IFileStream::Create("/nonexistent/x", "rb"), IException);
    std::remove(path.c_str());
}

} // namespace
