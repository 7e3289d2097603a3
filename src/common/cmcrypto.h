// Cryptographic randomness and the enciphering of stored passwords.
//
// All functions are thread-safe; randomness comes from OpenSSL's
// cryptographically secure generator (RAND_bytes).
#pragma once

#include "common_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// `count` bytes from the cryptographic random source. Throws IException
/// kind 0 when the source fails.
COMMON_EXPORT std::vector<uint8_t> randomBytes(size_t count);

/// `bytes` random bytes as lower-case hex text (two digits per byte), for
/// application and session ids. Throws IException kind 0 when the source fails.
COMMON_EXPORT std::string randomHex(size_t bytes);

/// A random 64-bit number from the cryptographic source. Throws IException
/// kind 0 when the source fails.
COMMON_EXPORT uint64_t randomUInt64();

/// A new password salt: 16 random bytes as Base64 text (24 characters).
/// Every call gives another salt. Throws IException kind 0 when the random
/// source fails.
COMMON_EXPORT std::string generatePasswordSalt();

/// Enciphers a password for storage in a configuration file.
///
/// AES-256-GCM with a key that is the SHA-256 of the bytes of `keyText`; the
/// result is Base64 text of a fresh 12-byte random nonce, the cipher text
/// (as long as `plain`) and the 16-byte authentication tag, in this order.
/// Two calls with the same arguments give different texts. The key text is
/// the value of a setting that the caller's configuration names; which one
/// is the server's decision, this function only uses the text.
/// Throws IException kind 0 when `keyText` is empty or OpenSSL fails.
COMMON_EXPORT std::string encrPassword(const std::string &plain, const std::string &keyText);

/// Deciphers what encrPassword made with the same key text.
///
/// Throws IException kind 0 with a message starting "Cannot decipher
/// password: " when `keyText` is empty, the text is no valid Base64, is
/// shorter than nonce and tag (28 bytes), or fails authentication (wrong
/// key, or the text was altered).
COMMON_EXPORT std::string decrPassword(const std::string &cipherText, const std::string &keyText);
