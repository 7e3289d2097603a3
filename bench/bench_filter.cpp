// Cost of evaluating filter expressions on objects, beside hand-written
// predicates over the same values held in plain structs:
//
// - a three-condition filter (a number, a text pattern, a flag) over 10 000
//   objects of a class with five fields;
// - a quantity method over links ("itemsAssoc.exact(3)") on 10 000 folders with
//   0 to 5 linked items each; the baseline follows each link to its linked
//   item, as the filter does.
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include "support/classdomain.h"

#include "ivariant.h"

#include "benchservice.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kObjects = 10000;

using vktest::ClassDomain;

/// The values of one item, as the baseline keeps them.
struct PlainItem {
    std::string label;
    int count;
    double amount;
    int64_t stamp;
    bool active;
};

/// A service context with the package "Bench": the class "Item" (label,
/// count, amount, stamp, active), the class "Folder" (name) and the
/// association "FolderItems" ("folder" 0..1 - "items" 0..*). Its
/// directories lie in a temporary directory removed at the end.
class BenchSchema : public BenchService {
public:
    BenchSchema() : BenchService("FilterBench")
    {
        item = new FwClass(ctx.get(), 20, "Item", false, "", false, package, false);
        folder = new FwClass(ctx.get(), 21, "Folder", false, "", false, package, false);
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Item", base, item, false);
        new FwGeneralization(ctx.get(), 41, "IClassObject<-Folder", base, folder, false);
        label = new FwField(ctx.get(), 50, "label", IV_STRING, 200, false, item, false);
        count = new FwField(ctx.get(), 51, "count", IV_INT, 4, false, item, false);
        amount = new FwField(ctx.get(), 52, "amount", IV_DOUBLE, 8, false, item, false);
        stamp = new FwField(ctx.get(), 53, "stamp", IV_DATETIME, 8, false, item, false);
        active = new FwField(ctx.get(), 54, "active", IV_BOOL, 1, false, item, false);
        new FwField(ctx.get(), 55, "name", IV_STRING, 200, false, folder, false);
        items = new FwAssociation(ctx.get(), 30, "FolderItems", false, folder, "folder", FwMultiplicity(0, 1), false,
                                  item, "items", FwMultiplicity(), false, false, false);
        new FwGeneralization(ctx.get(), 44, "IAssocObject<-FolderItems", assocBase, items, false);
        root->prepare();
    }

    static PlainItem plainItem(int64_t i)
    {
        return {"item-" + std::to_string(i), static_cast<int>(i % 100), static_cast<double>(i) / 4.0,
                1700000000000 + i * 1000, i % 3 != 0};
    }

    std::shared_ptr<FwClassObject> object(const PlainItem &p) const
    {
        auto object = FwClassObject::Create(ctx, item);
        object->setValueByPos(label->positionAll(), IVariantEx(p.label));
        object->setValueByPos(count->positionAll(), IVariantEx(p.count));
        object->setValueByPos(amount->positionAll(), IVariantEx(p.amount));
        object->setValueByPos(stamp->positionAll(), IVariantEx(IDateTime::fromMsec(p.stamp)));
        object->setValueByPos(active->positionAll(), IVariantEx(p.active));
        return object;
    }

    std::unique_ptr<FwLogExpr> parse(FwClass *clazz, const std::string &text) const
    {
        ClassDomain domain(clazz);
        FwTokenizer tokenizer(text.c_str());
        return std::unique_ptr<FwLogExpr>(FwLogExpr::parseLogExpr(ctx.get(), &domain, tokenizer));
    }

    FwClass *item = nullptr;
    FwClass *folder = nullptr;
    FwField *label = nullptr;
    FwField *count = nullptr;
    FwField *amount = nullptr;
    FwField *stamp = nullptr;
    FwField *active = nullptr;
    FwAssociation *items = nullptr;
};

BenchSchema &schema()
{
    static BenchSchema instance;
    return instance;
}

// ---- Three conditions --------------------------------------------------------------------

const char *const kFilter = "count >= 50 && label ~ \"item-1*\" && active";

void BM_FilterThreeConditions(benchmark::State &state)
{
    std::vector<std::shared_ptr<FwObject>> objects;
    for (int64_t i = 0; i < kObjects; ++i)
        objects.push_back(schema().object(BenchSchema::plainItem(i)));
    const std::unique_ptr<FwLogExpr> filter = schema().parse(schema().item, kFilter);
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const auto &object : objects)
            matches += filter->evaluate(object) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_PredicateThreeConditions(benchmark::State &state)
{
    std::vector<PlainItem> items;
    for (int64_t i = 0; i < kObjects; ++i)
        items.push_back(BenchSchema::plainItem(i));
    const std::string pattern = "item-1*";
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const PlainItem &p : items)
            matches += p.count >= 50 && IVariant::like(p.label, pattern) && p.active ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// ---- A quantity method over links ---------------------------------------------------------

/// The number of items linked to folder `i`.
int itemCountOf(int64_t i)
{
    return static_cast<int>(i % 6);
}

void BM_FilterQuantityOverLinks(benchmark::State &state)
{
    std::vector<std::shared_ptr<FwObject>> folders;
    for (int64_t i = 0; i < kObjects; ++i) {
        auto folder = FwClassObject::Create(schema().ctx, schema().folder);
        auto links = std::static_pointer_cast<FwAssocObjectV>(
            folder->subAssocNodeByPos(schema().items->positionAll(0)));
        for (int k = 0; k < itemCountOf(i); ++k)
            links->Attach(schema().object(BenchSchema::plainItem(i * 10 + k)), nullptr);
        folders.push_back(folder);
    }
    const std::unique_ptr<FwLogExpr> filter = schema().parse(schema().folder, "itemsAssoc.exact(3)");
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const auto &folder : folders)
            matches += filter->evaluate(folder) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_PredicateQuantityOverLinks(benchmark::State &state)
{
    // Each folder's links as the baseline keeps them: pointers to the linked
    // items, each item made on its own as the graph's objects are.
    std::vector<std::vector<std::shared_ptr<PlainItem>>> folders(kObjects);
    for (int64_t i = 0; i < kObjects; ++i)
        for (int k = 0; k < itemCountOf(i); ++k)
            folders[static_cast<size_t>(i)].push_back(
                std::make_shared<PlainItem>(BenchSchema::plainItem(i * 10 + k)));
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const auto &links : folders) {
            // Every link is followed to its object, as the filter counts
            // the linked objects that exist.
            int linked = 0;
            for (const std::shared_ptr<PlainItem> &target : links)
                linked += target && !target->label.empty() ? 1 : 0;
            matches += linked == 3 ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_FilterThreeConditions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PredicateThreeConditions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterQuantityOverLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PredicateQuantityOverLinks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
