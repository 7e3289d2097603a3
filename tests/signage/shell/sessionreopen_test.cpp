// ClientContext::ensureSessionOpen from several threads at once, as the
// background transfers and the device poller call it: the closed session is
// reopened and every caller returns without error. Also run under
// ThreadSanitizer.
#include "../rig/rig.h"
#include "shell/clientcontext.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ClientContextSessionTest, ThreadsReopenAClosedSessionTogether)
{
    rig::Connection c = rig::signIn("editor");
    ClientContext *context = ClientContext::instance();
    context->application = c.application;
    context->serviceCtx = c.serviceCtx;
    context->session = c.session;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        context->closeSession(context->session);
        ASSERT_FALSE(context->session->isOpen());
        constexpr int kThreads = 8;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([context, &failures] {
                try {
                    IServerTask task;
                    context->ensureSessionOpen(task);
                } catch (const IException &) {
                    ++failures;
                }
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(context->session->isOpen());
    }
    rig::signOut(c);
    ClientContext::deleteInstance();
}

} // namespace
