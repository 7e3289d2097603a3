// The media page's name filter: whatever a person types, the where-string
// made from it parses as one filter of the media scope, and a media whose
// file is named exactly the typed text (without the wildcard `*`) passes it.
// A parse error or a media left out is a finding: the typed text ended the
// literal or changed its meaning.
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
        : ctx(std::make_shared<FwServiceCtx>("FuzzMediaFilter"))
    {
        signageschema::build(ctx->fwRootPackage());
        scope = IScope::Create(ctx, "Media(*) Media- Video- PDF-");
        image = Image::Create(ctx);
    }
    std::shared_ptr<FwServiceCtx> ctx;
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
    std::fprintf(stderr, "%s for the text \"%s\"\n", what.c_str(), text.c_str());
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
    if (text.empty() || text.find('*') != std::string::npos)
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
