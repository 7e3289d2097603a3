// Zip archives built from the input for the unpacker: entry names from an
// alphabet rich in separators, dots and drive letters (or raw bytes), sizes,
// kinds (file, directory, link, special file), claimed sizes that lie, and
// small caps. unzipArchive must unpack or throw IException naming the entry;
// after a refusal nothing of the unpacking is left, and nothing is ever
// written beside the target.
#include "cmzip.h"
#include "iexception.h"

#include "support/zipbuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

/// Reads the input front to back; zero once it is used up.
struct Bytes {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

/// A scratch directory of this process, emptied for every input and
/// removed at exit.
const fs::path &scratch()
{
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz_unzip_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        // Made before the exit handler is registered, so destroyed after it ran.
        static const fs::path made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return made;
    }();
    return dir;
}

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_unzip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char alphabet[] = "ab./\\:C.";
    Bytes in{data, size};
    std::vector<vktest::ZipEntry> entries;
    std::vector<std::pair<std::string, uint32_t>> lies;
    while (!in.done() && entries.size() < 8) {
        vktest::ZipEntry entry;
        const uint8_t head = in.next();
        entry.kind = vktest::ZipEntry::Kind(head & 3);
        const bool raw = head & 4;
        const size_t length = 1 + in.next() % 24;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t b = in.next();
            entry.name += raw && b ? char(b) : alphabet[b % (sizeof alphabet - 1)];
        }
        const size_t bytes = size_t(in.next()) * 16;
        for (size_t i = 0; i < bytes; ++i)
            entry.content += char(i * 31 + length);
        if (head & 8)
            lies.emplace_back(entry.name, uint32_t(in.next()) * 7);
        entries.push_back(std::move(entry));
    }

    const fs::path &root = scratch();
    std::error_code ec;
    fs::remove_all(root / "in", ec);
    fs::create_directories(root / "in/target", ec);
    std::string archive;
    try {
        archive = vktest::buildZip(entries, /*deflate=*/size % 2 == 1);
    } catch (const std::exception &) {
        return 0; // libzip would not write such an archive
    }
    for (const auto &[name, claim] : lies)
        vktest::patchClaimedSize(archive, name, claim);
    vktest::writeBytes((root / "in/archive.zip").string(), archive);

    const fs::path target = root / "in/target/out";
    CmUnzipLimits limits;
    limits.maxBytes = 4096;
    limits.maxEntries = 6;
    try {
        unzipArchive((root / "in/archive.zip").string(), target.string(), limits);
        for (const auto &entry : fs::recursive_directory_iterator(target))
            if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory()))
                fail("a link or special file was unpacked");
    } catch (const IException &e) {
        if (e.type() == IEX_UNREADABLE && (e.args().empty() || e.message().find("Archive entry \"") != 0))
            fail("a refusal does not name its entry");
        if (fs::exists(target))
            fail("a refused unpacking left files behind");
    }
    // Nothing lands beside the target, whatever the names said.
    for (const auto &entry : fs::directory_iterator(root / "in/target"))
        if (entry.path().filename() != "out")
            fail("an entry was written outside the target");
    for (const auto &entry : fs::directory_iterator(root / "in"))
        if (entry.path().filename() != "target" && entry.path().filename() != "archive.zip")
            fail("an entry was written outside the target");
    for (const auto &entry : fs::directory_iterator(root))
        if (entry.path().filename() != "in")
            fail("an entry was written outside the target");
    return 0;
}
