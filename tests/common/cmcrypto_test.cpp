/*
 * Checks that password texts survive enciphering and deciphering, that wrong keys, altered bytes
 * and malformed input are refused with fixed messages, and that the random sources give distinct
 * values of the right size. Two helpers carry the checks: one opens the stored form straight
 * through OpenSSL, so an error made alike in both directions still shows, and the other turns a
 * thrown IException into text that tables can compare. The password tests share one key text.
 */
#include "cmcrypto.h"

#include "cmhash.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

/// Deciphers nonce | cipher text | tag with AES-256-GCM directly through
/// OpenSSL, independently of the code under test; false on a failed check.
bool referenceDecipher(const std::vector<uint8_t> &raw, const std::string &keyText, std::string &plain)
{
    // 28 is the 12-byte nonce plus the 16-byte tag. An empty plain text gives exactly 28 bytes and
    // passes; anything less would make the unsigned subtraction below wrap around.
    if (raw.size() < 28)
        return false;
    // The digest has 32 bytes, just what AES-256 takes, so a key text of any length fits.
    std::array<uint8_t, 32> key = sha256(keyText.data(), keyText.size());
    const size_t cipherSize = raw.size() - 28;
    std::vector<uint8_t> tag(raw.end() - 16, raw.end());
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    plain.assign(cipherSize, '\0');
    int len = 0, tail = 0;
    uint8_t scratch[16];
    // With no cipher text there is no plain buffer to write to, so the final call gets the scratch
    // buffer as a valid address.
    auto *out = cipherSize ? reinterpret_cast<uint8_t *>(plain.data()) : scratch;
    // The order matters: key and nonce first, then the cipher text, then the expected tag, because
    // the final call is what compares the tag. GCM takes a 12-byte nonce by default, so only the
    // first 12 bytes of raw are read here. The plain text is filled before that comparison and
    // counts only when the result is true.
    return EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), raw.data()) == 1
        && (cipherSize == 0 || EVP_DecryptUpdate(ctx.get(), out, &len, raw.data() + 12, int(cipherSize)) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1 && size_t(len + tail) == cipherSize;
}

/// The message of the IException kind 0 that `fn` throws, or "no exception".
template <typename Fn>
std::string internalErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const IException &e) {
        // Another kind gets a prefix, so it can't match an expected message by accident.
        if (e.type() != IEX_INTERNAL)
            return "kind " + std::to_string(int(e.type())) + ": " + e.message();
        return e.message();
    }
    return "no exception";
}

const std::string kKey = "key text from the configuration";

TEST(CmCryptoTest, PasswordRoundTrips)
{
    // The text with a zero byte needs its length of 9 spelled out; built from the bare literal it
    // would end after "with".
    const std::string passwords[] = {
        "",
        "s",
        "correct horse battery staple",
        "P\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac",
        std::string("with\0zero", 9),
        std::string(1000, 'x'),
    };
    for (const std::string &plain : passwords) {
        SCOPED_TRACE(plain.substr(0, 40));
        std::string text = encrPassword(plain, kKey);
        // GCM adds no padding, so "s" is stored as 12 + 1 + 16 = 29 bytes before Base64.
        EXPECT_EQ(fromBase64(text).size(), 12 + plain.size() + 16);
        EXPECT_EQ(decrPassword(text, kKey), plain);
    }
}

// Pins the stored form: Base64 of nonce | AES-256-GCM cipher text | tag, with
// the SHA-256 of the key text as the key. Stored configuration files depend
// on it.
TEST(CmCryptoTest, StoredFormIsNonceCipherTextTag)
{
    const std::string plain = "db-secret";
    std::string text = encrPassword(plain, kKey);
    std::string recovered;
    ASSERT_TRUE(referenceDecipher(fromBase64(text), kKey, recovered));
    EXPECT_EQ(recovered, plain);
}

TEST(CmCryptoTest, SameTextEnciphersDifferentlyEachTime)
{
    // A set drops duplicates, so 20 entries prove 20 different texts, which takes a new nonce per
    // call.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
        seen.insert(encrPassword("same", kKey));
    EXPECT_EQ(seen.size(), 20u);
}

TEST(CmCryptoTest, WrongKeyFails)
{
    std::string text = encrPassword("secret", kKey);
    // Each key differs slightly or grossly from the right one: letter case, a trailing blank,
    // length. The key text therefore counts exactly, without trimming or case folding.
    const std::string keys[] = {"key text from the configuratioN", kKey + " ", "k"};
    for (const std::string &key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(internalErrorOf([&] { decrPassword(text, key); }),
                  "Cannot decipher password: wrong key or altered text");
    }
}

TEST(CmCryptoTest, AlteredTextFails)
{
    const std::string plain = "secret";
    const std::vector<uint8_t> raw = fromBase64(encrPassword(plain, kKey));
    // The flip positions below rely on this size: "secret" gives 34 bytes, with the cipher text at
    // 12 to 17 and the tag at 18 to 33.
    ASSERT_EQ(raw.size(), 12 + plain.size() + 16);
    struct Case {
        const char *name;
        size_t flipAt; // byte whose lowest bit is flipped
    };
    const Case cases[] = {
        {"nonce first byte", 0},
        {"nonce last byte", 11},
        {"cipher text first byte", 12},
        {"cipher text last byte", 12 + plain.size() - 1},
        {"tag first byte", 12 + plain.size()},
        {"tag last byte", raw.size() - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy per case keeps the damage to a single bit.
        std::vector<uint8_t> bad = raw;
        bad[c.flipAt] ^= 1;
        EXPECT_EQ(internalErrorOf([&] { decrPassword(toBase64(bad), kKey); }),
                  "Cannot decipher password: wrong key or altered text");
    }

    std::vector<uint8_t> longer = raw;
    longer.push_back(0);
    EXPECT_EQ(internalErrorOf([&] { decrPassword(toBase64(longer), kKey); }),
              "Cannot decipher password: wrong key or altered text");
    // 33 bytes still pass the minimum of 28, so this reaches the tag check and not the length
    // check.
    std::vector<uint8_t> shorter(raw.begin(), raw.end() - 1);
    EXPECT_EQ(internalErrorOf([&] { decrPassword(toBase64(shorter), kKey); }),
              "Cannot decipher password: wrong key or altered text");
}

TEST(CmCryptoTest, MalformedInputIsRefusedWithClearMessage)
{
    struct Case {
        const char *name;
        std::string text, key, message;
    };
    // A valid text makes the empty key the only possible cause in its case.
    const std::string valid = encrPassword("x", kKey);
    const Case cases[] = {
        {"not base64", "not base64!", kKey, "Cannot decipher password: \"not base64!\" is no valid Base64 text"},
        {"empty text", "", kKey, "Cannot decipher password: text of 0 bytes is shorter than 28"},
        {"shorter than nonce and tag", toBase64(std::vector<uint8_t>(27, 7)), kKey,
         "Cannot decipher password: text of 27 bytes is shorter than 28"},
        {"empty key", valid, "", "Cannot decipher password: the key text is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(internalErrorOf([&] { decrPassword(c.text, c.key); }), c.message);
    }
    EXPECT_EQ(internalErrorOf([] { encrPassword("x", ""); }), "Cannot encipher password: the key text is empty");
}

TEST(CmCryptoTest, SaltIsSixteenFreshBytes)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string salt = generatePasswordSalt();
        // Base64 turns 16 bytes into six groups of four characters, padding included, hence 24.
        EXPECT_EQ(salt.size(), 24u);
        EXPECT_EQ(fromBase64(salt).size(), 16u);
        seen.insert(salt);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(CmCryptoTest, RandomIdsHaveTheirSizeAndDiffer)
{
    for (size_t bytes : {size_t(0), size_t(1), size_t(16), size_t(32)}) {
        SCOPED_TRACE(bytes);
        std::string id = randomHex(bytes);
        EXPECT_EQ(id.size(), bytes * 2);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(randomBytes(bytes).size(), bytes);
    }
    std::set<std::string> ids;
    std::set<uint64_t> numbers;
    for (int i = 0; i < 20; ++i) {
        ids.insert(randomHex(16));
        numbers.insert(randomUInt64());
    }
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(numbers.size(), 20u);
}

} // namespace
