// SQL statement texts: parsed, bound to nothing, freed.
#include "fuzzsupport.h"

#include "tessary/sql/fwstmtsql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::textOf(data, size);
    fuzz::tolerate([&] { delete FwStmtSQL::parseStmtSQL(fuzz::schema().ctx.get(), text); });
    return 0;
}
