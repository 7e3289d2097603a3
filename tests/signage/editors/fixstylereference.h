// Not part of any interface: the reference model of the display-text
// simplification for its tests and its fuzz target. The same rules as
// textedithtml::fixStyle, carried out by rearranging the parsed tree with
// pugixml's own moves (one node at a time) and writing it with pugixml's
// writer: slow, but plainly right.
#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fixstylereference {

struct StringWriter : pugi::xml_writer {
    std::string result;
    void write(const void *data, size_t size) override { result.append(static_cast<const char *>(data), size); }
};

// The span and the p elements (`//span` and `//p` in XPath), each in
// document order, as handles that stay valid while the tree is rearranged
// (pugixml moves keep node identity). One walk without recursion: nesting
// depth is unbounded.
inline void selectElements(const pugi::xml_document &doc, std::vector<pugi::xml_node> &spans,
                    std::vector<pugi::xml_node> &paragraphs)
{
    pugi::xml_node node = doc.first_child();
    while (node) {
        // Text nodes have an empty name; element names are compared by their
        // first letter before the whole.
        const char *name = node.name();
        if (name[0] == 's' && std::strcmp(name, "span") == 0 && node.type() == pugi::node_element)
            spans.push_back(node);
        else if (name[0] == 'p' && name[1] == '\0' && node.type() == pugi::node_element)
            paragraphs.push_back(node);
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        for (;;) {
            if (pugi::xml_node next = node.next_sibling()) {
                node = next;
                break;
            }
            node = node.parent();
            if (!node)
                break;
        }
    }
}

// `text` without blanks, tabs, carriage returns and line feeds at both ends
// (as `trim` of common, without a copy).
inline std::string_view trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Moves every child of `from`, in order, to before `before`.
inline void moveChildrenBefore(pugi::xml_node from, pugi::xml_node before)
{
    pugi::xml_node parent = before.parent();
    while (pugi::xml_node child = from.first_child())
        parent.insert_move_before(child, before);
}

inline void simplifySpan(pugi::xml_node span)
{
    if (!span.text())
        span.text().set(" ");

    bool bold = false, italic = false, underline = false, strikeOut = false;
    std::string colour, background;
    bool hasColour = false, hasBackground = false;
    if (pugi::xml_attribute style = span.attribute("style")) {
        // Declarations are split at every ";", and each at ":"; only those
        // of exactly two parts count, both trimmed.
        std::string_view rest = style.value();
        for (bool last = false; !last;) {
            const size_t semicolon = rest.find(';');
            last = semicolon == std::string_view::npos;
            const std::string_view declaration = rest.substr(0, semicolon);
            if (!last)
                rest.remove_prefix(semicolon + 1);
            const size_t colon = declaration.find(':');
            if (colon == std::string_view::npos || declaration.find(':', colon + 1) != std::string_view::npos)
                continue;
            const std::string_view name = trimmed(declaration.substr(0, colon));
            const std::string_view value = trimmed(declaration.substr(colon + 1));
            if (name == "font-weight" && value == "700") {
                bold = true;
            } else if (name == "font-style" && value == "italic") {
                italic = true;
            } else if (name == "text-decoration" && value == "underline") {
                underline = true;
            } else if (name == "text-decoration" && value == "line-through") {
                strikeOut = true;
            } else if (name == "color") {
                colour = value;
                hasColour = true;
            } else if (name == "background-color" && value != "transparent") {
                background = value;
                hasBackground = true;
            }
        }
        if (hasColour || hasBackground) {
            std::string kept;
            if (hasColour)
                kept += "color:" + colour + "; ";
            if (hasBackground)
                kept += "background-color:" + background + ";";
            style.set_value(kept.c_str());
        } else {
            span.remove_attribute(style);
        }
    }

    // Wrap the span's content into b, i, u and s, each inside the previous:
    // the chain hangs after the content, which then moves into it in order.
    // A span left without attributes is unwrapped; with a flag set it
    // becomes the chain's first element itself instead (the same result).
    const bool bare = !span.first_attribute();
    const std::pair<bool, const char *> wrappers[] = {
        {bold, "b"}, {italic, "i"}, {underline, "u"}, {strikeOut, "s"}};
    bool renamed = false;
    pugi::xml_node chain;
    pugi::xml_node innermost;
    for (const auto &[set, name] : wrappers) {
        if (!set)
            continue;
        if (bare && !renamed) {
            span.set_name(name);
            renamed = true;
            continue;
        }
        innermost = (innermost ? innermost : span).append_child(name);
        if (!chain)
            chain = innermost;
    }
    if (chain) {
        while (span.first_child() != chain)
            innermost.append_move(span.first_child());
    }
    if (renamed)
        return;

    if (bare) {
        moveChildrenBefore(span, span);
        span.parent().remove_child(span);
    }
}

/// The simplified HTML of `html`, as textedithtml::fixStyle gives it.
inline std::string fixStyle(const std::string &html)
{
    pugi::xml_document doc;
    doc.load_buffer(html.data(), html.size()); // errors: keep what was read

    if (doc.select_node("/html") && doc.select_node("/html/head"))
        doc.child("html").remove_child("head");
    if (pugi::xml_node body = doc.select_node("/html/body").node())
        body.remove_attribute("style");

    std::vector<pugi::xml_node> spans, paragraphs;
    selectElements(doc, spans, paragraphs);
    for (pugi::xml_node span : spans)
        simplifySpan(span);

    for (pugi::xml_node p : paragraphs) {
        if (p.previous_sibling())
            p.parent().insert_child_before("br", p);
        moveChildrenBefore(p, p);
        p.parent().remove_child(p);
    }

    // Spans and paragraphs at the top level leave their content there; text
    // or several elements at the top are not XML, so they go into one body.
    int elements = 0;
    bool other = false;
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else
            other = true;
    }
    if (elements > 1 || other) {
        pugi::xml_node body = doc.prepend_child("body");
        while (pugi::xml_node node = body.next_sibling())
            body.append_move(node);
    }

    StringWriter writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_auto);
    return writer.result;
}

} // namespace fixstylereference
