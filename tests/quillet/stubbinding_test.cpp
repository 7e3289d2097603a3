// The stub as the framework core binds it: by library name and its one
// export, a process singleton that starts and stops nothing.
#include "quillet/stubmain.h"

#include "tessary/runtime/fwmain.h"

#include <gtest/gtest.h>

namespace {

TEST(StubBindingTest, FrameworkBindsTheSingletonByItsExport)
{
    SvrInterface *bound = FwMain::instance().svrInterfaceOutProc();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound, StubMain::instance());
    EXPECT_EQ(svrInstance("ignored.ini", nullptr), bound);
    // A remote server is neither started nor stopped from a client.
    bound->startServer();
    bound->stopServer();
}

} // namespace
