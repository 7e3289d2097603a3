// Cost of simplifying a text item's rich text into its display text
// (textedithtml::fixStyle) on editor HTML of about 1 MB and 20 MB, beside the
// floor any pugixml-based simplification pays: parsing the same HTML and
// saving it again unchanged, with the same parse and output options.
//
// The HTML is what the editor writes: a head with a style sheet, a body of
// paragraphs, each holding plain text and spans styled with weight, slant,
// underline, strike-out, colour, background and font declarations, some
// nested, so that every step of the simplification has work.
//
// Freed memory stays with the process (mallopt below) and each case runs one
// untimed pass first: on a virtual machine a first touch of a page costs
// more than the work on it, and both sides would otherwise measure mostly
// the kernel's page faults.
#include "editors/textedithtml.h"

#include <pugixml.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

namespace {

std::string editorHtml(size_t bytes)
{
    std::string html = "<html><head><style type=\"text/css\">p, li { white-space: pre-wrap; }</style></head>"
                       "<body style=\" font-family:'Roboto'; font-size:15pt; font-weight:400;\">\n";
    const char *paragraphs[] = {
        "<p align=\"center\">Welcome <span style=\" font-weight:700; color:#ff0000;\">today</span> to the "
        "<span style=\" font-style:italic; text-decoration: underline;\">lobby</span>.</p>",
        "<p><span style=\" font-size:20pt; font-family:'Roboto';\">Opening hours <span style=\" "
        "color:#00ff00; background-color:transparent;\">8 to 17</span></span></p>",
        "<p><span style=\" text-decoration: line-through; background-color:#202020;\">closed</span> open "
        "<span style=\" font-weight:600;\">now</span></p>",
        "<p><br /></p>",
    };
    for (size_t i = 0; html.size() < bytes; ++i)
        html += paragraphs[i % 4];
    html += "</body></html>";
    return html;
}

struct StringWriter : pugi::xml_writer {
    std::string result;
    void write(const void *data, size_t size) override { result.append(static_cast<const char *>(data), size); }
};

void BM_FixStyle(benchmark::State &state)
{
    const std::string html = editorHtml(static_cast<size_t>(state.range(0)) << 20);
    benchmark::DoNotOptimize(textedithtml::fixStyle(html));
    for (auto _ : state)
        benchmark::DoNotOptimize(textedithtml::fixStyle(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

std::string parseAndSave(const std::string &html)
{
    pugi::xml_document doc;
    doc.load_buffer(html.data(), html.size());
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_auto);
    return writer.result;
}

void BM_PugixmlParseAndSave(benchmark::State &state)
{
    const std::string html = editorHtml(static_cast<size_t>(state.range(0)) << 20);
    benchmark::DoNotOptimize(parseAndSave(html));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAndSave(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

} // namespace

BENCHMARK(BM_FixStyle)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndSave)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
