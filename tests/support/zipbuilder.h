// Zip archives made in memory for the tests and the fuzz target of the
// unpacker, with entries of any name and kind and the means to make an
// entry lie about its size.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace vktest {

struct ZipEntry {
    enum Kind { File, Dir, Symlink, Fifo };
    std::string name;
    std::string content; ///< a file's bytes, a link's target
    Kind kind = File;
};

/// The bytes of an archive holding `entries` in order, stored uncompressed
/// (so that size fields can be patched) unless `deflate`.
inline std::string buildZip(const std::vector<ZipEntry> &entries, bool deflate = false)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!za)
        throw std::runtime_error(std::string("zip_open_from_source: ") + zip_error_strerror(&error));
    zip_source_keep(buffer);
    for (const ZipEntry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntry::Dir) {
            index = zip_dir_add(za, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t *data = zip_source_buffer(za, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(za, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
            if (index < 0)
                zip_source_free(data);
        }
        if (index < 0)
            continue; // libzip refuses some names (duplicates); the archive goes on without them
        if (entry.kind != ZipEntry::Dir)
            zip_set_file_compression(za, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        const uint32_t type = entry.kind == ZipEntry::Symlink ? S_IFLNK
                              : entry.kind == ZipEntry::Fifo  ? S_IFIFO
                              : entry.kind == ZipEntry::Dir   ? S_IFDIR
                                                              : S_IFREG;
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (type | 0644u) << 16);
    }
    if (zip_close(za) != 0) {
        const std::string message = zip_strerror(za);
        zip_discard(za);
        zip_source_free(buffer);
        throw std::runtime_error("zip_close: " + message);
    }
    std::string bytes;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && st.size > 0 && zip_source_open(buffer) == 0) {
        bytes.resize(st.size);
        const zip_int64_t got = zip_source_read(buffer, bytes.data(), st.size);
        bytes.resize(got > 0 ? size_t(got) : 0);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

/// Makes the entry `name` of the archive `zip` claim `size` uncompressed
/// bytes, in its local and its central header. False when no such entry.
inline bool patchClaimedSize(std::string &zip, const std::string &name, uint32_t size)
{
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(zip[at])) | uint32_t(uint8_t(zip[at + 1])) << 8; };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            zip[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
    };
    bool found = false;
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && at + 30 + u16(at + 26) <= zip.size() &&
            zip.compare(at + 30, u16(at + 26), name) == 0 && u16(at + 26) == name.size()) {
            put32(at + 22, size);
            found = true;
        } else if (zip.compare(at, 4, "PK\x01\x02") == 0 && at + 46 + u16(at + 28) <= zip.size() &&
                   zip.compare(at + 46, u16(at + 28), name) == 0 && u16(at + 28) == name.size()) {
            put32(at + 24, size);
            found = true;
        }
    }
    return found;
}

/// Writes `bytes` to the file `path`.
inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace vktest
