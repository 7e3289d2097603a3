// The rich-text editor's HTML transformations on stored text from other
// users: the display-text simplification, the added links and the rewrite
// of a source before loading. None may crash or hang, and the
// simplification must give well-formed XML or nothing (it is parsed again
// here), the same text as its reference model, which rearranges the tree
// with pugixml's own moves and writes it with pugixml's writer.
// Input: byte 0 chooses the alignment of the rewrite, the rest is the text.
#include "editors/textedithtml.h"
#include "signage/editors/fixstylereference.h"

#include <QString>

#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int alignment = data[0] % 4;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    const std::string fixed = textedithtml::fixStyle(text);
    pugi::xml_document again;
    // A result that pugixml cannot read again would break the preview.
    if (!fixed.empty() && !again.load_buffer(fixed.data(), fixed.size()))
        std::abort();
    if (fixed != fixstylereference::fixStyle(text))
        std::abort();

    const QString html = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    textedithtml::addLinks(textedithtml::addLinks(html));

    textedithtml::rewriteSource(text, QStringLiteral("Roboto"), alignment);
    return 0;
}
