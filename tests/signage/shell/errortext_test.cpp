// What the client's error boxes show: the messages and arguments of the
// exception chain, never the places in the source.
#include "shell/errortext.h"

#include "common/iexception.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

TEST(ErrorTextTest, ABoxShowsTheChainsMessagesWithoutPlaces)
{
    // A server refusal as it arrives: an empty outer exception, " ID 18",
    // and the refusal's codes.
    IException refusal(static_cast<IExceptionType>(8), "src/dornhall/svrobject", 626, "SvrObject::saveNode",
                       std::string(), {IVariant(4), IVariant(0), IVariant(std::string("Playlist")),
                                       IVariant(std::string())});
    IException saving(IEX_INTERNAL, "src/dornhall/svrobject", 590, "SvrObject::saveNode", " ID 18");
    saving.setOther(refusal);
    IException outer(IEX_INTERNAL, "src/dornhall/svrobject", 87, "SvrObject::deleteNode", std::string());
    outer.setOther(saving);
    struct Case {
        const char *name;
        std::function<void()> fail;
        QString shown;
    };
    const Case cases[] = {
        {"a refusal", [&] { throw outer; }, QString::fromStdString(outer.whatAll())},
        {"a standard exception", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full")},
        {"anything else", [] { throw 42; }, QStringLiteral("unknown error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        try {
            c.fail();
        } catch (...) {
            shown = currentErrorText();
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(shown.contains(QStringLiteral("svrobject")));
        EXPECT_FALSE(shown.contains(QLatin1Char('[')));
    }
    EXPECT_TRUE(QString::fromStdString(outer.whatAll()).contains(QStringLiteral("ID 18")));
}

} // namespace
