// Cost of the schema tree beside a plain QTreeWidget holding the same items:
//
// - reloading a schema of 20 packages, 500 classes, 1 500 associations and
//   5 000 fields with the administrator's content bits (6143), beside
//   filling a sorted QTreeWidget with the same items, texts and icons (the
//   goal: within 5x);
// - expanding a class with 100 associations, inherited ones included, beside
//   inserting the same association items into a plain item (within 5x);
// - applying one new-class entry with synchronize, beside a full reload
//   (the entry should cost at most 2 % of the reload).
//
// Runs offscreen; one run, the figures side by side.
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwsyncentry.h"

#include "benchservice.h"
#include "treeshape.h"
#include "ivariant.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The schema: packages P0..P19 with 25 classes each (C0..C499, each 10
// fields), class Ck derived from C(k-1) within a package; associations from
// every class to three others. Class C0 (the hub) also starts 100
// associations, half of them declared on its parent's parent chain's root.
struct BenchSchema {
    BenchService service{"bench_schematree"};
    std::vector<FwClass *> classes;
    FwClass *hub = nullptr;

    BenchSchema()
    {
        IServiceCtx *ctx = service.ctx.get();
        std::vector<FwPackage *> packages;
        for (int p = 0; p < 20; ++p)
            packages.push_back(new FwPackage(ctx, 100 + p, "P" + std::to_string(p), service.root, false));
        int ids = 1000;
        for (int c = 0; c < 500; ++c) {
            auto *clazz = new FwClass(ctx, ++ids, "C" + std::to_string(c), false, "", false, packages[c / 25], false);
            FwClass *parent = c % 25 == 0 ? service.base : classes.back();
            new FwGeneralization(ctx, ++ids, parent->name() + "<-" + clazz->name(), parent, clazz, false);
            for (int f = 0; f < 10; ++f)
                new FwField(ctx, ++ids, "f" + std::to_string(f), IV_INT, 4, false, clazz, false);
            classes.push_back(clazz);
        }
        for (int a = 0; a < 1500; ++a) {
            FwClass *from = classes[a % 500];
            FwClass *to = classes[(a * 7 + 3) % 500];
            auto *assoc = new FwAssociation(ctx, ++ids, "A" + std::to_string(a), false, from, "r0_" + std::to_string(a),
                                            FwMultiplicity(), false, to, "r1_" + std::to_string(a), FwMultiplicity(),
                                            false, false, false);
            new FwGeneralization(ctx, ++ids, "IAssocObject<-" + assoc->name(), service.assocBase, assoc, false);
        }
        // The hub: class 26 (second in P1, derived from C25) with 50 own
        // associations and 50 on C25.
        hub = classes[26];
        for (int a = 0; a < 100; ++a) {
            FwClass *from = a < 50 ? hub : classes[25];
            new FwAssociation(ctx, ++ids, "H" + std::to_string(a), false, from, "h0_" + std::to_string(a),
                              FwMultiplicity(), false, classes[(a * 13) % 500], "h1_" + std::to_string(a),
                              FwMultiplicity(), false, false, false);
        }
        service.root->prepare();
    }
};

BenchSchema &schema()
{
    static BenchSchema s;
    return s;
}

using benchtree::fillPlain;
using benchtree::record;
using benchtree::Shape;

void BM_ReloadSchemaTree(benchmark::State &state)
{
    BenchSchema &s = schema();
    UIPackageTree tree(s.service.root, 6143, false, false);
    for (auto _ : state)
        tree.reload();
    state.counters["items"] = double(tree.invisibleRootItem()->child(0)->childCount());
}

void BM_PlainTreeSameItems(benchmark::State &state)
{
    BenchSchema &s = schema();
    Shape shape;
    {
        UIPackageTree tree(s.service.root, 6143, false, false);
        record(shape, tree.invisibleRootItem(), -1);
    }
    QTreeWidget plain;
    plain.setSortingEnabled(true);
    for (auto _ : state) {
        plain.clear();
        fillPlain(shape, plain.invisibleRootItem());
    }
    state.counters["items"] = double(shape.parent.size());
}

UITreeWidgetItem *hubItem(UIPackageTree &tree)
{
    std::vector<UITreeWidgetItem *> items;
    tree.readItemsByScopePathEntry(items, FwScopePathEntry(schema().hub->id(), IST_CLASS, 0, 0, -1, 1));
    return items.front();
}

void BM_ExpandClassWith100Associations(benchmark::State &state)
{
    BenchSchema &s = schema();
    UIPackageTree tree(s.service.root, 2311 | UIPT_FIELDS, true, false);
    UITreeWidgetItem *hub = hubItem(tree);
    for (auto _ : state) {
        tree.expandItem(hub);
        state.PauseTiming();
        tree.collapseItem(hub);
        state.ResumeTiming();
    }
    tree.expandItem(hub);
    int associations = 0;
    for (int i = 0; i < hub->childCount(); ++i)
        associations += static_cast<UITreeWidgetItem *>(hub->child(i))->fwType() == IST_ASSOCIATION;
    state.counters["associations"] = associations;
}

void BM_PlainInsertSameAssociations(benchmark::State &state)
{
    BenchSchema &s = schema();
    Shape shape;
    {
        UIPackageTree tree(s.service.root, 2311 | UIPT_FIELDS, true, false);
        UITreeWidgetItem *hub = hubItem(tree);
        tree.expandItem(hub);
        for (int i = 0; i < hub->childCount(); ++i) {
            auto *c = static_cast<UITreeWidgetItem *>(hub->child(i));
            if (c->fwType() != IST_ASSOCIATION)
                continue;
            shape.parent.push_back(-1);
            shape.text.push_back(c->text(0));
            shape.icon.push_back(c->icon(0));
        }
    }
    QTreeWidget plain;
    plain.setSortingEnabled(true);
    auto *hub = new QTreeWidgetItem(plain.invisibleRootItem());
    for (auto _ : state) {
        fillPlain(shape, hub);
        state.PauseTiming();
        qDeleteAll(hub->takeChildren());
        state.ResumeTiming();
    }
    state.counters["associations"] = double(shape.parent.size());
}

void BM_SynchronizeOneNewClass(benchmark::State &state)
{
    BenchSchema &s = schema();
    UIPackageTree tree(s.service.root, 6143, false, false);
    int id = 900000;
    for (auto _ : state) {
        state.PauseTiming();
        ++id;
        auto *clazz = new FwClass(s.service.ctx.get(), id, "N" + std::to_string(id), false, "", false,
                                  s.service.package, true);
        FwSyncEntry entry(nullptr, clazz, 'N', 1);
        FwSchema *stored = s.service.root->synchronize(&entry);
        state.ResumeTiming();
        tree.synchronize(&entry);
        state.PauseTiming();
        FwSyncEntry removal(stored->cloneLocal(), nullptr, 'D', 1);
        s.service.root->synchronize(&removal);
        tree.synchronize(&removal);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ReloadSchemaTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeSameItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandClassWith100Associations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainInsertSameAssociations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynchronizeOneNewClass)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
