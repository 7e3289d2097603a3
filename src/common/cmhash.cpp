/*
 * Turns bytes into short, repeatable text or numbers. The text hash is plain arithmetic, while the
 * digests come from OpenSSL's EVP interface, in one call for memory and in an init, update, final
 * sequence for files. Both digest paths end in 32 raw bytes, which the text-returning functions
 * pass to the Base64 encoder. The decoder is the encoder's strict inverse. Failures leave as
 * IException, with OpenSSL's own error text added where a digest step failed.
 */
#include "cmhash.h"

#include "cmfile.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The index of a character is its six-bit value. base64Value spells out the inverse mapping, so
// the two must change together.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// Value of a Base64 digit, or -1 for any other character.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

/// The text of OpenSSL's most recent error, for messages.
std::string opensslError()
{
    unsigned long code = ERR_get_error();
    if (code == 0)
        return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    // The calling thread's queue may hold further entries; dropping them keeps them out of the
    // message for a later, unrelated failure.
    ERR_clear_error();
    return buf;
}

// Lets unique_ptr free the context on every exit from sha256_file, including the throws.
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

/// Owns a file descriptor and closes it.
struct FdGuard {
    int fd;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

int64_t computeHash(const std::string &text)
{
    uint32_t h = 2166136261u;
    // Reading the bytes as unsigned matters: a negative char would be sign-extended and flip the
    // upper 24 bits of the hash too.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    // Narrowing to 32 bits first gives the sign: "a" hashes to 3826002220, which comes out as
    // -468965076.
    return static_cast<int64_t>(static_cast<int32_t>(h));
}

std::string toBase64(const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form 24 bits, cut into four six-bit indexes from the top: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46 and so "TWFu".
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    size_t rest = size - i;
    // A single byte fills one index and two bits of the next, the rest being zero: "M" becomes
    // "TQ==".
    if (rest == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string toBase64(const std::vector<uint8_t> &bytes)
{
    return toBase64(bytes.data(), bytes.size());
}

std::vector<uint8_t> fromBase64(const std::string &text)
{
    // Builds the exception without throwing it, so each check reads as a throw at its own place.
    auto fail = [&text](const char *why) {
        return IException(IEX_INTERNAL, "src/common/cmhash", __LINE__, "fromBase64",
                          std::string("Invalid Base64 text (") + why + "): \"" + text + "\"");
    };
    if (text.size() % 4 != 0)
        throw fail("length not a multiple of 4");
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c == '=' && last && k >= 2) {
                // Padding: only at the end, and "=x" is not allowed.
                if (k == 2 && text[i + 3] != '=')
                    throw fail("misplaced padding");
                // Zero keeps the shifts below valid; pad then decides how many bytes are real.
                v[k] = 0;
                ++pad;
                continue;
            }
            // A '=' in an earlier group or in the first two places also lands here, since it is no
            // Base64 digit.
            v[k] = base64Value(c);
            if (v[k] < 0)
                throw fail(c == '=' ? "misplaced padding" : "invalid character");
        }
        uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(uint8_t(bits >> 16));
        if (pad < 2)
            out.push_back(uint8_t(bits >> 8));
        if (pad < 1)
            out.push_back(uint8_t(bits));
        // Without this check several texts would decode to the same bytes: "TWE=" gives 0x4D6100
        // and passes, "TWF=" gives 0x4D6140 and is refused for its low byte 0x40.
        if ((pad == 1 && (bits & 0xff) != 0) || (pad == 2 && (bits & 0xffff) != 0))
            throw fail("non-zero unused bits");
    }
    return out;
}

std::array<uint8_t, 32> sha256(const void *data, size_t size)
{
    std::array<uint8_t, 32> digest{};
    unsigned int len = 0;
    // Stands in for the data pointer when size is 0, so a null pointer never reaches OpenSSL.
    static const uint8_t kNone = 0;
    if (EVP_Digest(size ? data : &kNone, size, digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != digest.size())
        throw IException(IEX_INTERNAL, "src/common/cmhash", __LINE__, "sha256",
                         "SHA-256 failed: " + opensslError());
    return digest;
}

std::shared_ptr<IByteBuffer> hash_sha256(const std::shared_ptr<IByteBuffer> &buffer)
{
    std::array<uint8_t, 32> digest = buffer ? sha256(buffer->data(), buffer->size()) : sha256(nullptr, 0);
    return IByteBuffer::Create(digest.data(), digest.size());
}

std::string sha256_base64(const std::string &text)
{
    std::array<uint8_t, 32> digest = sha256(text.data(), text.size());
    // Encodes the raw digest, not its hex form, so the result is 44 characters ending in one '='.
    return toBase64(digest.data(), digest.size());
}

std::string sha256_file(const std::string &path)
{
    FdGuard file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        // Saved at once, because building the message may change errno.
        int err = errno;
        throw IException(IEX_FILE, "src/common/cmhash", __LINE__, "sha256_file",
                         "File could not be opened: " + path, {IVariant(err)});
    }
    struct stat st {};
    // Opening a directory read-only can succeed and fail only at the first read; testing here
    // reports it as an open failure instead of a read failure.
    if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw IException(IEX_FILE, "src/common/cmhash", __LINE__, "sha256_file",
                         "File could not be opened: " + path + " is a directory", {IVariant(int(EISDIR))});
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw IException(IEX_INTERNAL, "src/common/cmhash", __LINE__, "sha256_file",
                         "SHA-256 failed: " + opensslError());

    std::vector<uint8_t> block(64 * 1024);
    for (;;) {
        ssize_t n = ::read(file.fd, block.data(), block.size());
        if (n < 0) {
            // A signal arrived before any data was read, so nothing is lost by reading again.
            if (errno == EINTR)
                continue;
            int err = errno;
            throw IException(IEX_CONNECTION, "src/common/cmhash", __LINE__, "sha256_file",
                             "File could not be read: " + path + ": " + getLastErrorStr(err), {IVariant(err)});
        }
        if (n == 0)
            break;
        // Only the n bytes just read are hashed; a short read is normal and leaves older data in
        // the rest of the block.
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1)
            throw IException(IEX_INTERNAL, "src/common/cmhash", __LINE__, "sha256_file",
                             "SHA-256 failed: " + opensslError());
    }

    std::array<uint8_t, 32> digest{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size())
        throw IException(IEX_INTERNAL, "src/common/cmhash", __LINE__, "sha256_file",
                         "SHA-256 failed: " + opensslError());
    return toBase64(digest.data(), digest.size());
}
