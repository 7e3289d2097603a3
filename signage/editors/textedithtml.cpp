#include "editors/textedithtml.h"

#include "common/cmtext.h"

#include <QRegularExpression>

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace textedithtml {

namespace {

// What the output marks in text (1) and in attribute values (2): the
// characters written as references, exactly as pugixml writes them, so that
// the result reads back as the same text. The terminating NUL is marked in
// both and ends a run.
constexpr unsigned char kEscapeText = 1;
constexpr unsigned char kEscapeAttribute = 2;

constexpr std::array<unsigned char, 256> makeEscapes()
{
    std::array<unsigned char, 256> escapes{};
    for (int c = 0; c < 32; ++c)
        escapes[c] = (c == '\t' || c == '\n' || c == '\r') ? kEscapeAttribute : kEscapeText | kEscapeAttribute;
    escapes['&'] = escapes['<'] = kEscapeText | kEscapeAttribute;
    escapes['>'] = kEscapeText;
    escapes['"'] = kEscapeAttribute;
    return escapes;
}

constexpr std::array<unsigned char, 256> kEscapes = makeEscapes();

// Appends the NUL-terminated `text` to `out` with the characters marked
// `context` in kEscapes written as references.
void appendEscaped(std::string &out, const char *text, unsigned char context)
{
    for (;;) {
        const char *run = text;
        while (!(kEscapes[static_cast<unsigned char>(*text)] & context))
            ++text;
        out.append(run, static_cast<size_t>(text - run));
        const unsigned char c = static_cast<unsigned char>(*text++);
        switch (c) {
        case '\0':
            return;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default: {
            const char reference[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
            out.append(reference, sizeof reference);
        }
        }
    }
}

// Appends `text` as one CDATA section (a parsed section cannot hold "]]>").
void appendCdata(std::string &out, const char *text)
{
    out += "<![CDATA[";
    out += text;
    out += "]]>";
}

// `text` without blanks, tabs, carriage returns and line feeds at both ends
// (as `trim` of common, without a copy).
std::string_view trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What a span's style attribute asks for: the wrapping elements and the
// declarations kept.
struct SpanStyle {
    bool bold = false, italic = false, underline = false, strikeOut = false;
    std::string kept; // "color:...; " and "background-color:...;", or empty: the attribute goes
};

SpanStyle readStyle(std::string_view rest)
{
    // Declarations are split at every ";", and each at ":"; only those of
    // exactly two parts count, both trimmed. The last colour and background
    // win.
    SpanStyle style;
    std::string_view colour, background;
    bool hasColour = false, hasBackground = false;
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
            style.bold = true;
        } else if (name == "font-style" && value == "italic") {
            style.italic = true;
        } else if (name == "text-decoration" && value == "underline") {
            style.underline = true;
        } else if (name == "text-decoration" && value == "line-through") {
            style.strikeOut = true;
        } else if (name == "color") {
            colour = value;
            hasColour = true;
        } else if (name == "background-color" && value != "transparent") {
            background = value;
            hasBackground = true;
        }
    }
    if (hasColour)
        ((style.kept += "color:") += colour) += "; ";
    if (hasBackground)
        ((style.kept += "background-color:") += background) += ";";
    return style;
}

// Whether `node` has a text or CDATA child.
bool hasText(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return true;
    return false;
}

// Writes the simplified form of a parsed document in one walk over its
// tree, which stays as it is: a paragraph is written as its content, after
// a line break when something precedes it in the element written around it;
// a span as its content inside the b, i, u and s elements its style asks
// for, inside the span itself while it keeps an attribute, with a blank
// after the content when the span has no text of its own. Nothing is moved
// or made in the tree, so the cost is one visit and one write per node.
// The walk keeps its own stack: nesting depth is unbounded.
class Simplifier {
public:
    std::string write(const pugi::xml_document &doc, size_t sizeHint)
    {
        out_.reserve(sizeHint);
        struct Level {
            pugi::xml_node next; // the next child to write
            unsigned closes;     // elements to close after the last child
            bool blank;          // a blank to write after the last child
        };
        std::vector<Level> levels{{doc.first_child(), 0, false}};
        while (!levels.empty()) {
            const pugi::xml_node node = levels.back().next;
            if (!node) {
                const Level done = levels.back();
                levels.pop_back();
                if (done.blank) {
                    beginContent(/*element=*/false);
                    out_ += ' ';
                }
                for (unsigned i = 0; i < done.closes; ++i)
                    close();
                continue;
            }
            levels.back().next = node.next_sibling();
            switch (node.type()) {
            case pugi::node_pcdata:
                beginContent(/*element=*/false);
                appendEscaped(out_, node.value(), kEscapeText);
                break;
            case pugi::node_cdata:
                beginContent(/*element=*/false);
                appendCdata(out_, node.value());
                break;
            case pugi::node_element: {
                // Element names are compared by their first letter before
                // the whole.
                const char *name = node.name();
                Level inner{node.first_child(), 0, false};
                if (name[0] == 'p' && name[1] == '\0') {
                    if (hasContent()) {
                        beginContent(/*element=*/true);
                        out_ += "<br/>";
                    }
                } else if (name[0] == 's' && std::strcmp(name, "span") == 0) {
                    inner.closes = openSpan(node);
                    inner.blank = !hasText(node);
                } else {
                    open(name);
                    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                        writeAttribute(a.name(), a.value());
                    inner.closes = 1;
                }
                levels.push_back(inner);
                break;
            }
            default: // the parse options read no other kinds of node
                break;
            }
        }
        // Content left at the top level other than one element is not XML:
        // it goes into one body.
        if (topElements_ > 1 || topOther_) {
            out_.insert(0, "<body>");
            out_ += "</body>";
        }
        return std::move(out_);
    }

private:
    struct Open {
        const char *name; // lives in the document or is a literal
        bool content;     // whether its start tag is closed by content
    };

    bool hasContent() const { return open_.empty() ? topElements_ > 0 || topOther_ : open_.back().content; }

    // Called before a node is written into the innermost open element:
    // closes its start tag on its first content.
    void beginContent(bool element)
    {
        if (open_.empty()) {
            if (element)
                ++topElements_;
            else
                topOther_ = true;
            return;
        }
        Open &parent = open_.back();
        if (!parent.content) {
            parent.content = true;
            out_ += '>';
        }
    }

    void open(const char *name)
    {
        beginContent(/*element=*/true);
        out_ += '<';
        out_ += name;
        open_.push_back({name, false});
    }

    void writeAttribute(const char *name, const char *value)
    {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        appendEscaped(out_, value, kEscapeAttribute);
        out_ += '"';
    }

    // An element without content is written as an empty-element tag.
    void close()
    {
        const Open element = open_.back();
        open_.pop_back();
        if (!element.content) {
            out_ += "/>";
            return;
        }
        out_ += "</";
        out_ += element.name;
        out_ += '>';
    }

    // Opens what `span` becomes around its content; returns how many
    // elements that is. Only colour and background stay in its style; a
    // span left without attributes is not written itself.
    unsigned openSpan(pugi::xml_node span)
    {
        const pugi::xml_attribute styleAttribute = span.attribute("style");
        const SpanStyle style = styleAttribute ? readStyle(styleAttribute.value()) : SpanStyle();
        const bool keepStyle = !style.kept.empty();
        bool bare = true;
        for (pugi::xml_attribute a = span.first_attribute(); a && bare; a = a.next_attribute())
            bare = a == styleAttribute && !keepStyle;
        unsigned closes = 0;
        if (!bare) {
            open("span");
            for (pugi::xml_attribute a = span.first_attribute(); a; a = a.next_attribute()) {
                if (a != styleAttribute)
                    writeAttribute(a.name(), a.value());
                else if (keepStyle)
                    writeAttribute("style", style.kept.c_str());
            }
            ++closes;
        }
        const std::pair<bool, const char *> wrappers[] = {
            {style.bold, "b"}, {style.italic, "i"}, {style.underline, "u"}, {style.strikeOut, "s"}};
        for (const auto &[set, name] : wrappers) {
            if (set) {
                open(name);
                ++closes;
            }
        }
        return closes;
    }

    std::string out_;
    std::vector<Open> open_; // the elements written and not closed yet, outermost first
    int topElements_ = 0;    // elements written at the top level
    bool topOther_ = false;  // whether text was written at the top level
};

} // namespace

std::string fixStyle(const std::string &html)
{
    pugi::xml_document doc;
    doc.load_buffer(html.data(), html.size()); // errors: keep what was read

    if (doc.select_node("/html") && doc.select_node("/html/head"))
        doc.child("html").remove_child("head");
    if (pugi::xml_node body = doc.select_node("/html/body").node())
        body.remove_attribute("style");

    return Simplifier().write(doc, html.size());
}

QString addLinks(const QString &html)
{
    static const QRegularExpression mail(
        QStringLiteral("(<[^a][^>]+>(?:<span[^>]+>)?|\\s)([a-zA-Z\\d]+@[a-zA-Z\\d]+\\.[a-zA-Z]+)"));
    static const QRegularExpression url(
        QStringLiteral("(<[^a][^>]+>(?:<span[^>]+>)?|\\s)((?:https?|ftp|file)://[^\\s'\"<>]+)"));
    static const QRegularExpression linkStart(QStringLiteral("<a[\\s>]"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression linkEnd(QStringLiteral("</a\\s*>"), QRegularExpression::CaseInsensitiveOption);

    const auto link = [](QString text) {
        text.replace(mail, QStringLiteral("\\1<a href=\"mailto:\\2\">\\2</a>"));
        text.replace(url, QStringLiteral("\\1<a href=\"\\2\">\\2</a>"));
        return text;
    };

    // Only the stretches outside existing links are linked.
    QString result;
    qsizetype pos = 0;
    while (pos < html.size()) {
        const QRegularExpressionMatch start = linkStart.match(html, pos);
        if (!start.hasMatch())
            break;
        result += link(html.mid(pos, start.capturedStart() - pos));
        const QRegularExpressionMatch end = linkEnd.match(html, start.capturedEnd());
        const qsizetype endPos = end.hasMatch() ? end.capturedEnd() : html.size();
        result += html.mid(start.capturedStart(), endPos - start.capturedStart());
        pos = endPos;
    }
    if (pos < html.size())
        result += link(html.mid(pos));
    return result;
}

std::string rewriteSource(const std::string &source, const QString &fontFamily, int hAlignment)
{
    std::string text = source;
    const size_t d = text.find(" align=");
    if (d != std::string::npos && d + 9 <= text.size()) {
        const size_t quote = text.find('"', d + 9);
        if (quote != std::string::npos) {
            const char *side = hAlignment == 1 ? "left" : hAlignment == 2 ? "center" : "right";
            replaceAll(text, text.substr(d, quote - d), std::string(" align=\"") + side);
        }
    }

    const size_t bodyEnd = text.find(";\">\n");
    if (bodyEnd != std::string::npos) {
        const size_t family = text.find(" font-family:'", bodyEnd);
        if (family != std::string::npos) {
            const size_t semicolon = text.find(';', family);
            if (semicolon != std::string::npos)
                replaceAll(text, text.substr(family, semicolon + 1 - family),
                           " font-family:'" + fontFamily.toStdString() + "';");
        }
    }
    return text;
}

} // namespace textedithtml
