// Sorting loaded collections in memory by an order-by text of the query
// language (FwClassObjectV::sortByTerms, FwAssocObjectV::sortByTerms and
// their facades).
//
// The text is parsed by a temporary scope item that describes the elements
// (a class item, the role item of a class-object cache, or an association
// item), so that its terms read relative to the elements as a scope's
// order-by terms do. Each term is evaluated once per element; the elements
// are then ordered by a stable merge sort over the tuples of term values
// (lexicographic, each term ascending or descending), and the collection
// takes the order through at most n - 1 exchanges with swap, which keeps
// the partner collection in step. Collections hold up to some thousand
// elements; the sort is O(n log n) comparisons per term.

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/query/fwterm.h"
#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iclassobjectv.h"

#include "iexception.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using ElementAt = std::function<std::shared_ptr<FwObject>(uint64_t)>;
using Swap = std::function<void(uint64_t, uint64_t)>;

// The order in which the elements should stand: the original indices,
// stably sorted by their term values. A merge sort over std::merge stays
// inside its ranges whatever the comparison answers, so values of mixed
// kinds cannot make it misbehave.
std::vector<uint64_t> stableOrder(uint64_t count, const std::function<bool(uint64_t, uint64_t)> &less)
{
    std::vector<uint64_t> order(count);
    std::iota(order.begin(), order.end(), uint64_t(0));
    std::vector<uint64_t> buffer(count);
    for (uint64_t width = 1; width < count; width *= 2) {
        for (uint64_t low = 0; low < count; low += 2 * width) {
            const uint64_t mid = std::min(low + width, count);
            const uint64_t high = std::min(low + 2 * width, count);
            // std::merge takes from the first range while the second's
            // element is not less, which keeps equal elements in order.
            std::merge(order.begin() + low, order.begin() + mid, order.begin() + mid, order.begin() + high,
                       buffer.begin() + low, less);
        }
        order.swap(buffer);
    }
    return order;
}

void sortCollection(const std::shared_ptr<FwScopeItem> &describer, const std::string &orderBy, uint64_t count,
                    const ElementAt &elementAt, const Swap &swap)
{
    describer->setOrderByStr(orderBy);
    const std::vector<FwScopeItem::OrderByItem> &terms = describer->orderByTerms();
    if (terms.empty() || count < 2)
        return;

    // values[t][j]: term t on element j; a term that fails gives the empty
    // value for that element.
    std::vector<std::vector<IVariantEx>> values(terms.size(), std::vector<IVariantEx>(count));
    for (size_t t = 0; t < terms.size(); ++t) {
        for (uint64_t j = 0; j < count; ++j) {
            try {
                values[t][j] = terms[t].term->valueToUpper(elementAt(j));
            } catch (const IException &) {
                values[t][j] = IVariantEx();
            }
        }
    }

    const std::vector<uint64_t> order = stableOrder(count, [&](uint64_t a, uint64_t b) {
        for (size_t t = 0; t < terms.size(); ++t) {
            const IVariantEx &left = values[t][a];
            const IVariantEx &right = values[t][b];
            if (left == right)
                continue;
            return terms[t].direction == 1 ? right < left : left < right;
        }
        return false;
    });

    // Bring each wanted element to its place by one exchange; `where` and
    // `held` track the current position of each original element.
    std::vector<uint64_t> where(count);
    std::vector<uint64_t> held(count);
    std::iota(where.begin(), where.end(), uint64_t(0));
    std::iota(held.begin(), held.end(), uint64_t(0));
    for (uint64_t position = 0; position < count; ++position) {
        const uint64_t from = where[order[position]];
        if (from == position)
            continue;
        swap(position, from);
        const uint64_t displaced = held[position];
        held[position] = order[position];
        held[from] = displaced;
        where[order[position]] = position;
        where[displaced] = from;
    }
}

} // namespace

void FwClassObjectV::sortByTerms(const std::string &orderBy)
{
    std::shared_ptr<FwScopeItem> describer;
    if (const std::shared_ptr<FwAssocObjectV> links = parentAssocV())
        describer = std::make_shared<FwScopeItem>(-1, SIT_ASSOCEND, links->association(), links->toClassPos(),
                                                  nullptr);
    else
        describer = std::make_shared<FwScopeItem>(-1, SIT_CLASS, clazz(), short(-1), nullptr);
    sortCollection(
        describer, orderBy, size(), [this](uint64_t j) -> std::shared_ptr<FwObject> { return at(j); },
        [this](uint64_t first, uint64_t second) { swap(first, second, /*both=*/true); });
}

void FwAssocObjectV::sortByTerms(const std::string &orderBy)
{
    auto describer = std::make_shared<FwScopeItem>(-1, SIT_ASSOCOBJECT, association(), toClassPos(), nullptr);
    sortCollection(
        describer, orderBy, size(), [this](uint64_t j) -> std::shared_ptr<FwObject> { return at(j); },
        [this](uint64_t first, uint64_t second) { swap(first, second, /*both=*/true); });
}

void IClassObjectV::sortByTerms(const std::string &orderBy)
{
    const std::shared_ptr<FwClassObjectV> node = collection();
    node->sortByTerms(orderBy);
}

void IAssocObjectV::sortByTerms(const std::string &orderBy)
{
    const std::shared_ptr<FwAssocObjectV> node = collection();
    node->sortByTerms(orderBy);
}
