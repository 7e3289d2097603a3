// Shared pieces of the libFuzzer targets: the gallery schema of the graph
// tests (built once per process), request objects reading the input bytes,
// and the rule every target checks: a reader or parser either returns a
// result or throws IException; anything else (a crash, a sanitizer report,
// another exception, a leak) is a finding.
#pragma once

#include "support/classdomain.h"
#include "support/graphfixture.h"
#include "support/schemafixture.h"

#include "tessary/query/fwterm.h"
#include "tessary/scope/fwparsedomain.h"

#include "iexception.h"
#include "iistream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fuzz {

/// The gallery schema of graphfixture on its own service context; lives
/// until the process ends (the fuzzer never returns to destroy it).
inline graphfixture::GraphSchema &schema()
{
    static auto *s = new graphfixture::GraphSchema;
    return *s;
}

/// A request object bound to the gallery schema whose stream holds `size`
/// bytes of `data`. `limit` is the stream's limit for counts and lengths.
struct Reader : schemafixture::StreamTask {
    Reader(const uint8_t *data, size_t size, IServiceCtx *ctx, IPackage *root)
        : StreamTask(ctx, root)
    {
        if (size)
            stream->write(data, size);
    }
};

inline Reader readerOf(const uint8_t *data, size_t size)
{
    return Reader(data, size, schema().ctx.get(), schema().root);
}

/// The input as text (a NUL byte ends the text, as it would for a C string).
inline std::string textOf(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size).c_str();
}

using vktest::ClassDomain;

/// Runs `call`; an IException is an accepted outcome.
template <class Call>
void tolerate(Call call)
{
    try {
        call();
    } catch (const IException &e) {
        (void)e.formatAll();
    }
}

} // namespace fuzz
