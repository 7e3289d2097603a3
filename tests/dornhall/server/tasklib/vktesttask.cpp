// A server-task library for the scheduler tests. Its functions count their
// calls; "hold" blocks until the test releases it, so a test can keep a task
// running for as long as it needs without waiting on time.
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"

#include "iexception.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class IServiceCtx;

namespace {

std::mutex g_mutex;
std::condition_variable g_released;
bool g_holdReleased = false;
std::map<std::string, int> g_counts; // calls by function name, under g_mutex

void count(const char *name)
{
    std::lock_guard lock(g_mutex);
    ++g_counts[name];
}

} // namespace

#define TASK_EXPORT extern "C" __attribute__((visibility("default")))
// The server looks the task functions up by their plain names and calls them
// with their C++ signature; clang warns about C++ types in C linkage.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

TASK_EXPORT void initModule()
{
    count("initModule");
}

/// Counts the call and answers the argument; counts "openSession" when the
/// session it got carries its user (it was opened on the server).
TASK_EXPORT IVariantEx record(std::shared_ptr<IServiceCtx> ctx, std::shared_ptr<ISession> session,
                              const IVariantEx &argument)
{
    if (ctx && session && session->user())
        count("openSession");
    count("record");
    return argument;
}

/// The id of the user of the session it got; 0 without user.
TASK_EXPORT IVariantEx whoami(std::shared_ptr<IServiceCtx>, std::shared_ptr<ISession> session, const IVariantEx &)
{
    count("whoami");
    return IVariantEx(session && session->user() ? session->user()->id() : 0);
}

TASK_EXPORT IVariantEx hold(std::shared_ptr<IServiceCtx>, std::shared_ptr<ISession>, const IVariantEx &)
{
    count("hold");
    std::unique_lock lock(g_mutex);
    g_released.wait(lock, [] { return g_holdReleased; });
    return {};
}

TASK_EXPORT IVariantEx fail(std::shared_ptr<IServiceCtx>, std::shared_ptr<ISession>, const IVariantEx &)
{
    count("fail");
    throw IException("task failed");
}

/// Calls of `name` so far.
TASK_EXPORT int taskCount(const char *name)
{
    std::lock_guard lock(g_mutex);
    return g_counts[name];
}

/// Forgets the counts and blocks "hold" again.
TASK_EXPORT void taskReset()
{
    std::lock_guard lock(g_mutex);
    g_counts.clear();
    g_holdReleased = false;
}

/// Lets every present and later "hold" return.
TASK_EXPORT void releaseHold()
{
    {
        std::lock_guard lock(g_mutex);
        g_holdReleased = true;
    }
    g_released.notify_all();
}
