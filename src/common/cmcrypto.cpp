/*
 * Supplies random data and password encipherment on top of OpenSSL. The random functions and the
 * nonce of encrPassword all draw from fillRandom, which either fills the whole buffer or throws.
 * encrPassword and decrPassword mirror each other: both hash the key text to a key and both rely
 * on the layout nonce, cipher text, tag, wrapped in Base64. Each call owns its cipher context, so
 * nothing is kept here between calls. Failures leave as IException, with opensslError supplying
 * OpenSSL's reason where there is one.
 */
#include "cmcrypto.h"

#include "cmhash.h"
#include "iexception.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// The nonce and tag sizes fix the stored layout; changing either makes texts enciphered earlier
// undecipherable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kSaltSize = 16;

// Takes the oldest entry of the calling thread's OpenSSL error queue as the reason and drops the
// rest, so that a later failure does not report a stale error.
std::string opensslError()
{
    unsigned long code = ERR_get_error();
    if (code == 0)
        return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

// Lets unique_ptr release the context on every exit, including the throws between the cipher
// steps.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

void fillRandom(uint8_t *out, size_t count, const char *function)
{
    while (count > 0) {
        // RAND_bytes takes an int length, so larger requests are served in pieces of at most
        // INT_MAX bytes.
        int chunk = count > size_t(INT_MAX) ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(out, chunk) != 1)
            throw IException(IEX_INTERNAL, "src/common/cmcrypto", __LINE__, function,
                             "Random source failed: " + opensslError());
        out += chunk;
        count -= size_t(chunk);
    }
}

/// The cipher key: SHA-256 of the key text.
std::array<uint8_t, 32> deriveKey(const std::string &keyText)
{
    return sha256(keyText.data(), keyText.size());
}

} // namespace

std::vector<uint8_t> randomBytes(size_t count)
{
    std::vector<uint8_t> out(count);
    fillRandom(out.data(), count, "randomBytes");
    return out;
}

std::string randomHex(size_t bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::vector<uint8_t> raw(bytes);
    fillRandom(raw.data(), bytes, "randomHex");
    std::string out;
    out.reserve(bytes * 2);
    for (uint8_t b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

uint64_t randomUInt64()
{
    uint8_t raw[8];
    fillRandom(raw, sizeof raw, "randomUInt64");
    uint64_t v = 0;
    // The bytes are taken in the machine's own order, which does not matter since all 64 bits are
    // random.
    std::memcpy(&v, raw, sizeof v);
    return v;
}

std::string generatePasswordSalt()
{
    uint8_t raw[kSaltSize];
    fillRandom(raw, sizeof raw, "generatePasswordSalt");
    return toBase64(raw, sizeof raw);
}

std::string encrPassword(const std::string &plain, const std::string &keyText)
{
    // The function name is spelled out because __func__ inside the lambda would name the lambda's
    // call operator.
    auto fail = [](const std::string &why) {
        return IException(IEX_INTERNAL, "src/common/cmcrypto", __LINE__, "encrPassword",
                          "Cannot encipher password: " + why);
    };
    if (keyText.empty())
        throw fail("the key text is empty");
    // OpenSSL takes lengths as int; leaving room for nonce and tag also keeps the result within
    // the size decrPassword accepts.
    if (plain.size() > size_t(INT_MAX) - kNonceSize - kTagSize)
        throw fail("password of " + std::to_string(plain.size()) + " bytes is too long");

    const std::array<uint8_t, 32> key = deriveKey(keyText);
    // An 8-byte password needs 12 + 8 + 16 = 36 bytes, which become 48 Base64 characters.
    std::vector<uint8_t> out(kNonceSize + plain.size() + kTagSize);
    fillRandom(out.data(), kNonceSize, "encrPassword");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: choose the cipher, set the nonce length, and only then hand over key and
    // nonce, which is read with that length.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) != 1)
        throw fail(opensslError());
    uint8_t *cipher = out.data() + kNonceSize;
    // An empty password skips the update and len stays 0; the result is then just nonce and tag.
    if (!plain.empty()
        && EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const uint8_t *>(plain.data()),
                             int(plain.size())) != 1)
        throw fail(opensslError());
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1)
        throw fail(opensslError());
    if (size_t(len + tail) != plain.size())
        throw fail("unexpected cipher text length");
    // The tag exists only after the final step has succeeded.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipher + plain.size()) != 1)
        throw fail(opensslError());
    return toBase64(out);
}

std::string decrPassword(const std::string &cipherText, const std::string &keyText)
{
    auto fail = [](const std::string &why) {
        return IException(IEX_INTERNAL, "src/common/cmcrypto", __LINE__, "decrPassword",
                          "Cannot decipher password: " + why);
    };
    if (keyText.empty())
        throw fail("the key text is empty");

    std::vector<uint8_t> raw;
    try {
        raw = fromBase64(cipherText);
    } catch (const IException &) {
        throw fail("\"" + cipherText + "\" is no valid Base64 text");
    }
    // Exactly 28 bytes is accepted and stands for an empty password; the check also keeps the
    // subtraction for cipherSize from wrapping below zero.
    if (raw.size() < kNonceSize + kTagSize)
        throw fail("text of " + std::to_string(raw.size()) + " bytes is shorter than "
                   + std::to_string(kNonceSize + kTagSize));
    if (raw.size() > size_t(INT_MAX))
        throw fail("text of " + std::to_string(raw.size()) + " bytes is too long");

    const std::array<uint8_t, 32> key = deriveKey(keyText);
    const size_t cipherSize = raw.size() - kNonceSize - kTagSize;
    const uint8_t *nonce = raw.data();
    const uint8_t *cipher = raw.data() + kNonceSize;
    uint8_t *tag = raw.data() + kNonceSize + cipherSize;

    std::string plain(cipherSize, '\0');
    auto *plainBytes = reinterpret_cast<uint8_t *>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
        throw fail(opensslError());
    if (cipherSize > 0 && EVP_DecryptUpdate(ctx.get(), plainBytes, &len, cipher, int(cipherSize)) != 1)
        throw fail(opensslError());
    // The expected tag must be set before the final step, which compares it with the computed one.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1)
        throw fail(opensslError());
    int tail = 0;
    // Until this succeeds the bytes in plain are unauthenticated; on a mismatch the throw discards
    // them.
    if (EVP_DecryptFinal_ex(ctx.get(), plainBytes + len, &tail) != 1) {
        ERR_clear_error();
        throw fail("wrong key or altered text");
    }
    if (size_t(len + tail) != cipherSize)
        throw fail("unexpected plain text length");
    return plain;
}
