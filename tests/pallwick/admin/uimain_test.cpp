// The administration program object's release of its handles.
#include "../kitfixture.h"

#include "pallwick/uimain.h"
#include "support/nullserver.h"
#include "tessary/runtime/fwsession.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

/// Closing a session fails with a non-framework exception, as a stub or a
/// task library may throw.
class ThrowingCloseServer : public vktest::NullServer {
public:
    void closeSession_i(IServerTask *, std::shared_ptr<FwSession> session) override
    {
        closed.push_back(session->username());
        throw std::runtime_error("connection reset");
    }
    std::vector<std::string> closed;
};

} // namespace

TEST(UIMainTest, ReleaseAllGoesOnPastAnyExceptionOfAStep)
{
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx("ReleaseAll");
    ThrowingCloseServer server;
    ctx->setSvrInterface(&server);
    UIMain *ui = UIMain::instance();
    ui->setServiceCtx(ctx);
    ui->setAdminSession(std::make_shared<FwSession>(ctx, 5, "admin", "", false));
    ui->setUserSession(std::make_shared<FwSession>(ctx, 6, "bob", "", false));

    EXPECT_NO_THROW(ui->releaseAll());
    // The user session is closed after the administrator's close failed.
    EXPECT_EQ(server.closed, (std::vector<std::string>{"admin", "bob"}));
    EXPECT_EQ(ui->adminSession(), nullptr);
    EXPECT_EQ(ui->userSession(), nullptr);
    EXPECT_EQ(ui->serviceCtx(), nullptr);
    ctx->setSvrInterface(nullptr);
}
