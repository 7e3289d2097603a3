// Filter expressions and terms of the query language, parsed against the
// gallery's Folder class; a result is printed, parsed again and copied.
#include "fuzzsupport.h"

#include "tessary/core/fwtokenizer.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwterm.h"

// Bit 0 of the first byte picks the parser, 1 for a term and 0 for a logical expression, and the
// remaining bytes become the text. Both branches take the same path inside fuzz::tolerate: parse,
// print, clone, then parse the printed text with a fresh tokenizer. The second result is freed
// without being compared to the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool term = data[0] & 1;
    const std::string text = fuzz::textOf(data + 1, size - 1);
    fuzz::ClassDomain domain(fuzz::schema().folder);
    IServiceCtx *ctx = fuzz::schema().ctx.get();
    fuzz::tolerate([&] {
        FwTokenizer tokenizer(text.c_str());
        if (term) {
            std::unique_ptr<FwTerm> read(FwTerm::parseTerm(ctx, tokenizer, &domain));
            if (read) {
                const std::string printed = read->toString();
                // The unnamed unique_ptr frees the clone at the end of this statement, while the
                // original is still alive.
                std::unique_ptr<FwTerm>(read->clone());
                FwTokenizer again(printed.c_str());
                std::unique_ptr<FwTerm>(FwTerm::parseTerm(ctx, again, &domain));
            }
        } else {
            std::unique_ptr<FwLogExpr> read(FwLogExpr::parseLogExpr(ctx, &domain, tokenizer));
            if (read) {
                const std::string printed = read->toString();
                std::unique_ptr<FwLogExpr>(read->clone());
                FwTokenizer again(printed.c_str());
                std::unique_ptr<FwLogExpr>(FwLogExpr::parseLogExpr(ctx, &domain, again));
            }
        }
    });
    return 0;
}
