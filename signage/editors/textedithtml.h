// The text transformations of the rich-text editor that work on HTML text
// alone: the simplification of the editor's HTML into the display text of a
// text item, the links added to addresses and URLs, and the rewrite of a
// stored source before it is loaded into the editor.
//
// Stored HTML comes from other users, so every function takes arbitrary
// bytes: none throws on malformed input, and each runs in time linear in its
// input (apart from the regular expressions' own matching).
#pragma once

#include <QString>

#include <string>

namespace textedithtml {

/// The simplified HTML of `html`: paragraphs turned into line breaks, span
/// styles for weight, slant, underline and strike-out turned into b, i, u and
/// s elements, only colour and background colour kept in span styles, the
/// head and the body's style removed. Input that is not well-formed is
/// simplified as far as it was read; nothing is reported. The result is
/// well-formed XML without declaration or indentation, or empty when nothing
/// was read: content that would be left at the top level (text, or several
/// elements) is wrapped into one body element. Every child of a span keeps
/// its place and order; a span is processed once.
std::string fixStyle(const std::string &html);

/// `html` with mail links around e-mail addresses and links around http,
/// https, ftp and file URLs that follow white space or a tag. Text inside an
/// existing link (`<a ...>` to `</a>`) is left alone, so that running this
/// again adds nothing.
QString addLinks(const QString &html);

/// The stored source `source` prepared for loading: an ` align="..."`
/// attribute is rewritten to the given alignment (1 left, 2 centre, any
/// other right) and the body's `font-family` declaration to `fontFamily`.
std::string rewriteSource(const std::string &source, const QString &fontFamily, int hAlignment);

} // namespace textedithtml
