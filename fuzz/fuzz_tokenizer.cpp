// The tokenizer: plain tokens, qualified tokens and enclosed strings over the
// whole text; each walk must end.
#include "fuzzsupport.h"

#include "tessary/core/fwqtoken.h"
#include "tessary/core/fwtokenizer.h"

// Walks the text in one of three ways, picked by the first byte modulo 3, until the tokenizer's
// next character is NUL or the step limit is reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0] % 3;
    const std::string text = fuzz::textOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        FwTokenizer tokenizer(text.c_str());
        // The limit grows with the text: three characters allow steps 0 to 4, so at most five
        // passes even if the position never reaches the end.
        for (size_t steps = 0; tokenizer.nextChar() != '\0' && steps <= text.size() + 1; ++steps) {
            switch (choice) {
            case 0:
                (void)tokenizer.nextToken();
                break;
            case 1:
                (void)tokenizer.nextQToken().toString();
                break;
            default:
                tokenizer.cacheEnclosedStr('(', ')');
                (void)tokenizer.nextToken();
                break;
            }
            tokenizer.incrPos();
        }
    });
    return 0;
}
