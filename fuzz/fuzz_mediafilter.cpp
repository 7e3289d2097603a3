// The media page's name filter: whatever a person types, the where-string
// made from it parses as one filter of the media scope, and a media whose
// file is named exactly the typed text passes it. A parse error or a media
// left out is a finding: the typed text ended the literal or changed its
// meaning. Names with the wildcard `*` match more than themselves, and the
// query language reads a literal's text without white space at its ends, so
// those names are only parsed.
#include "fuzzsupport.h"

#include "media/mediafilter.h"
#include "signageschema.h"

#include "Image.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"

#include <cstdio>
#include <cstdlib>

namespace {

/// The signage schema on a service context of its own, the media scope the
/// tree's nodes use, and one image; lives until the process ends.
struct MediaScope {
    MediaScope()
    {
        signageschema::build(ctx->fwRootPackage());
        scope = IScope::Create(ctx, "Media(*) Media- Video- PDF-");
        image = Image::Create(ctx);
    }
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("FuzzMediaFilter");
    std::shared_ptr<IScope> scope;
    std::shared_ptr<Image> image;
};

MediaScope &media()
{
    static auto *m = new MediaScope;
    return *m;
}

[[noreturn]] void finding(const std::string &what, const std::string &text)
{
    std::fprintf(stderr, "%s for the text \"%s\" (bytes", what.c_str(), text.c_str());
    for (const char c : text)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, ")\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::textOf(data, size);
    MediaScope &m = media();
    const std::shared_ptr<IScopeItem> item = m.scope->rootScopeItem();
    try {
        item->rootScopeItemAttr()->setWhereStr(mediaFilterWhereString(text));
    } catch (const IException &e) {
        finding("the where-string did not parse: " + e.formatAll(), text);
    }
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (text.empty() || text.find('*') != std::string::npos || space(text.front()) || space(text.back()))
        return 0;
    try {
        m.image->setMediaFile(IFileInfo::Create(text, std::string()));
        if (!item->contains(m.image))
            finding("the media named so was filtered out", text);
    } catch (const IException &e) {
        finding("the filter failed: " + e.formatAll(), text);
    }
    return 0;
}
