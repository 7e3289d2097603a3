// The administration program's readers of outside files: exchange files
// (schema, roles, scheduled tasks) and the "data.bin" of a data archive,
// read from a file against the gallery schema. The first byte chooses the
// reader; the rest is the file. A data.bin that names attached files is
// checked against an import directory holding nothing but itself.
#include "fuzzsupport.h"

#include "pallwick/admin/uiexchangefile.h"

#include "tessary/graph/fwnodev.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwsyncentries.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// The per-process import directory, ending in '/'.
const std::string &importDir()
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/fuzz_exchange.XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        static std::string made_dir = made;
        std::atexit([] { ::rmdir(made_dir.c_str()); });
        return made_dir + "/";
    }();
    return dir;
}

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool dataFile = data[0] & 1;
    const std::string path = importDir() + (dataFile ? "data.bin" : "exchange.vkx");
    writeFile(path, data + 1, size - 1);
    auto &s = fuzz::schema();
    IServerTask task;
    task.p()->setServiceCtx(s.ctx.get());
    task.p()->setRootPackage(s.root);
    fuzz::tolerate([&] {
        if (dataFile)
            readDataFile(task, importDir());
        else
            readExchangeFile(path, task);
    });
    ::unlink(path.c_str());
    return 0;
}
