// The test side of the fault library (faultsvrlib.cpp): where it lies and
// its controls, looked up in the loaded library with dlsym.
//
// Use: FwMain::instance().setServerLibraryDir(faultsvr::libraryDir()) before
// the first in-process binding; then FaultControl arms faults and reads the
// call counts of the wrapped server. Operation names are the SvrInterface
// slot names ("saveNode_i", "commitSession_i", ..., "startServer").
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace faultsvr {

/// The directory holding the fault library as "libdornhall.so", ending in '/'.
/// The build's path is compiled into faultsvrdir.cpp alone (the library
/// faultsvr_dir), so that the compile commands of the files that include this
/// stay the same from one clone to another and the compiler cache finds them.
std::string libraryDir();

/// The controls of the fault library. Throws std::runtime_error when the
/// library is not loaded (bind the in-process server first) or lacks one.
/// Thread-safe, as the library's controls are.
class FaultControl {
public:
    FaultControl()
    {
        void *library = dlopen((libraryDir() + "libdornhall.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            throw std::runtime_error("fault library not loaded");
        m_set = reinterpret_cast<SetFn>(dlsym(library, "vkFaultSet"));
        m_count = reinterpret_cast<CountFn>(dlsym(library, "vkFaultCount"));
        m_reset = reinterpret_cast<ResetFn>(dlsym(library, "vkFaultReset"));
        // NOLOAD took a reference; the framework's own keeps it loaded.
        dlclose(library);
        if (!m_set || !m_count || !m_reset)
            throw std::runtime_error("fault library lacks its controls");
    }

    /// Arms the `nth` call of `operation` from now (1: the next): it waits
    /// `delayMs` milliseconds, then throws IException of `kind` (below 0:
    /// forwards instead). Fires once; replaces a fault armed before on the
    /// operation; `nth` below 1 disarms it.
    void set(const std::string &operation, int nth, int kind = 9, int delayMs = 0) const
    {
        m_set(operation.c_str(), nth, kind, delayMs);
    }
    /// Calls of `operation` since the last reset, the failed ones included.
    int count(const std::string &operation) const { return m_count(operation.c_str()); }
    /// Forgets every count and armed fault.
    void reset() const { m_reset(); }

private:
    using SetFn = void (*)(const char *, int, int, int);
    using CountFn = int (*)(const char *);
    using ResetFn = void (*)();
    SetFn m_set = nullptr;
    CountFn m_count = nullptr;
    ResetFn m_reset = nullptr;
};

} // namespace faultsvr
