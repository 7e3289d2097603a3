// Hashes and digests: the stable 32-bit text hash behind type ids, Base64
// text, and SHA-256 of memory, text and files.
//
// Everything here is reentrant: no function keeps state between calls.
#pragma once

#include "common_export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IByteBuffer;

/// 32-bit FNV-1a (offset basis 2166136261, prime 16777619) over the bytes of
/// `text` (UTF-8), read as a signed 32-bit number and widened. The value is
/// the same in every process, on every run and on every machine, and always
/// fits an `int`; it may be negative. The empty text gives -2128831035.
COMMON_EXPORT int64_t computeHash(const std::string &text);

/// Base64 text (standard alphabet, '=' padding, no line breaks) of `size`
/// bytes at `data`; "" for no bytes.
COMMON_EXPORT std::string toBase64(const void *data, size_t size);
COMMON_EXPORT std::string toBase64(const std::vector<uint8_t> &bytes);

/// The bytes of Base64 text as toBase64 writes it. Only the canonical form is
/// accepted: a length that is a multiple of four, padding only at the end,
/// unused bits zero, no white space. "" gives no bytes. Throws IException
/// kind 0 naming the text on anything else.
COMMON_EXPORT std::vector<uint8_t> fromBase64(const std::string &text);

/// SHA-256 of `size` bytes at `data`.
COMMON_EXPORT std::array<uint8_t, 32> sha256(const void *data, size_t size);

/// A new 32-byte buffer holding the SHA-256 of the buffer's bytes; a null
/// buffer counts as no bytes.
COMMON_EXPORT std::shared_ptr<IByteBuffer> hash_sha256(const std::shared_ptr<IByteBuffer> &buffer);

/// Base64 text of the SHA-256 of the bytes of `text`. This is the form of
/// stored password digests (digest of password followed by salt).
COMMON_EXPORT std::string sha256_base64(const std::string &text);

/// Base64 text of the SHA-256 of the content of the file at `path`, read in
/// blocks, so files of any size take constant memory. This is the form of
/// file signatures. Throws IException kind 1 (the C library's error number as
/// argument) when the file cannot be opened, kind 9 when reading fails.
COMMON_EXPORT std::string sha256_file(const std::string &path);
