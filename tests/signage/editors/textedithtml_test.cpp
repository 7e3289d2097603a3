// The display-text simplification checked against a reference model: the
// same rules carried out by rearranging the parsed tree with pugixml's own
// moves and writing it with pugixml's writer, on random editor-like HTML
// (nested paragraphs and spans of every style, text and attributes with
// every character, CDATA, documents cut anywhere).
#include "editors/textedithtml.h"
#include "fixstylereference.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Random editor-like HTML from a seed.
class HtmlMaker {
public:
    explicit HtmlMaker(uint32_t seed) : random_(seed) {}

    std::string document()
    {
        std::string html;
        switch (pick(4)) {
        case 0: // the editor's whole document
            html = "<html><head><style>p {}</style></head><body style=\" font-size:15pt;\">";
            content(html, 0);
            html += "</body></html>";
            break;
        case 1:
            html = "<body>";
            content(html, 0);
            html += "</body>";
            break;
        default: // fragments: several elements or text at the top
            content(html, 0);
            break;
        }
        if (pick(5) == 0)
            html.resize(pick(static_cast<int>(html.size()) + 1)); // cut anywhere
        return html;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Text with markup characters, references (control characters among
    // them), blanks only and bytes beyond ASCII.
    std::string text()
    {
        static const char *const pieces[] = {"a", "word", " ", "  x  ", "&amp;", "&lt;", "&gt;", "&quot;", "'",
                                             "\"", ">", "&#1;", "&#9;", "&#10;", "&#13;", "&#31;", "\t", "\xc3\xa4",
                                             "\xff", "]]", "color:red;", "\n"};
        std::string result;
        for (int i = 1 + pick(3); i > 0; --i)
            result += pieces[pick(std::size(pieces))];
        return result;
    }

    std::string style()
    {
        static const char *const declarations[] = {
            "font-weight:700",           "font-weight:600",           " font-style: italic ",
            "text-decoration:underline", "text-decoration: line-through", "text-decoration: underline line-through",
            "color:#ff0000",             " color : red ",             "color:\"q\"&amp;&lt;",
            "background-color:transparent", "background-color:#202020", "font-size:20pt",
            "font-family:'Roboto'",      "color:url(http://x)",       "",
            "a:b:c",                     "&#9;color:blue&#10;"};
        std::string result;
        for (int i = pick(5); i > 0; --i) {
            result += declarations[pick(std::size(declarations))];
            if (i > 1 || pick(2))
                result += ';';
        }
        return result;
    }

    std::string attributes(bool span)
    {
        std::string result;
        if (span ? pick(4) != 0 : pick(3) == 0)
            result += " style=\"" + style() + "\"";
        if (pick(6) == 0)
            result += " class=\"" + text() + "\"";
        if (span && pick(8) == 0)
            result += " style=\"" + style() + "\""; // a second style stays as it is
        return result;
    }

    void content(std::string &html, int depth)
    {
        for (int i = pick(depth < 4 ? 5 : 2); i > 0; --i) {
            const int kind = depth < 5 ? pick(10) : 0;
            if (kind <= 2) {
                html += text();
            } else if (kind == 3) {
                html += "<![CDATA[" + std::string(pick(2) ? "" : "x]]y<&") + "]]>";
            } else if (kind == 4) {
                html += "<br />";
            } else {
                static const char *const names[] = {"span", "span", "p", "b", "div"};
                const char *name = names[pick(std::size(names))];
                html += std::string("<") + name + attributes(std::strcmp(name, "span") == 0) + ">";
                content(html, depth + 1);
                html += std::string("</") + name + ">";
            }
        }
    }

    std::mt19937 random_;
};

} // namespace

TEST(TextEditFixStyleModel, WritesWhatTheRearrangedTreeWrites)
{
    const uint32_t seed = 20261214;
    HtmlMaker maker(seed);
    for (int i = 0; i < 4000; ++i) {
        const std::string html = maker.document();
        ASSERT_EQ(textedithtml::fixStyle(html), fixstylereference::fixStyle(html)) << "seed " << seed << " document " << i
                                                                          << ":\n" << html;
    }
}

TEST(TextEditFixStyleModel, EscapesEveryCharacterAsPugixmlDoes)
{
    // Every byte in text and in attribute values of kept elements and of a
    // span keeping its colour; control characters arrive as references.
    std::string all;
    for (int c = 1; c < 256; ++c) {
        if (c < 32 || c == '&' || c == '<' || c == '"')
            all += "&#" + std::to_string(c) + ";";
        else
            all += static_cast<char>(c);
    }
    const std::string html = "<body title=\"" + all + "\"><div x=\"" + all + "\">" + all +
                             "</div><span style=\"color:" + all + "\">" + all + "</span></body>";
    const std::string fixed = textedithtml::fixStyle(html);
    EXPECT_EQ(fixed, fixstylereference::fixStyle(html));
    pugi::xml_document again;
    EXPECT_TRUE(again.load_buffer(fixed.data(), fixed.size())) << fixed;
}
