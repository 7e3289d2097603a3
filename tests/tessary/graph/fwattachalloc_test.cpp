// Heap allocations of attaching objects one by one to an association
// collection. Attaching is the inner loop of every read and of filling a
// list, so an attach makes only what the new link holds (the link, the slot
// of its linked object and the link core) plus the collections' amortized
// growth, whatever the collection already holds and however the owner is
// linked above. This binary's operator new counts the allocations made
// while a count is running, on the thread that runs it.
#include "support/graphfixture.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwobjcore.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long failingAllocation = -1; // index of the counted allocation that fails; -1 none

/// Counts the allocations made on this thread during its lifetime.
class AllocationCount {
public:
    AllocationCount()
    {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    AllocationCount(const AllocationCount &) = delete;
    AllocationCount &operator=(const AllocationCount &) = delete;
    long count() const { return allocations; }
};

void *countedAllocation(std::size_t size)
{
    if (counting && allocations++ == failingAllocation)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size)
{
    return countedAllocation(size);
}
void *operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return countedAllocation(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return countedAllocation(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

using namespace graphfixture;

namespace {

// Fails the allocation with index `index` (counted from 0) made on this
// thread while it lives.
class FailingAllocation {
public:
    explicit FailingAllocation(long index)
    {
        allocations = 0;
        failingAllocation = index;
        counting = true;
    }
    ~FailingAllocation()
    {
        counting = false;
        failingAllocation = -1;
    }
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;
};

// The objects one new link of "folderMedia" holds: the link and its
// class-object slot; the link core, whose attributes and sub-node slots share
// its block; the core's collection of "review" links (a link on a link),
// whose list of class objects waits until something asks for it; the linked
// class object of the target's reverse link, which its core made without
// one. Each shared object takes its control block along.
constexpr long kPerLink = 5;

TEST(FwAttachAllocTest, CoreTakesOneBlockWithItsAttributesAndSlots)
{
    GraphSchema s;
    struct Case {
        const char *what;
        FwTypeEx *type;
        long blocks; // the core's block and one per sub-association node made
    };
    // Sub-association nodes: one block each, a collection as a single link:
    // a collection's class-object list and a link's linked class object
    // wait until something asks for them.
    const Case cases[] = {
        {"folder: two collections, two single links", s.folder, 1 + 4},
        {"image: two single links, one collection", s.image, 1 + 3},
        {"link core with a collection of links on it", s.folderMedia, 1 + 1},
        {"core without type", nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long made = 0;
        std::shared_ptr<FwObjCore> core;
        {
            AllocationCount count;
            core = FwObjCore::makeShared(-1, c.type);
            made = count.count();
        }
        EXPECT_EQ(made, c.blocks);
        // The attributes in the shared block are whole and take values.
        ASSERT_EQ(core->attrCount(), c.type ? static_cast<short>(c.type->fieldsAll().size()) : 0);
        for (int pos = 0; pos < core->attrCount(); ++pos) {
            EXPECT_EQ(core->attribute(pos)->action(), 'N');
            if (pos != 2)
                core->setValue(pos, IVariantEx(std::string(64, 'v')));
        }
    }
}

TEST(FwAttachAllocTest, AttachMakesOnlyWhatTheLinkHoldsAtEverySize)
{
    GraphSchema s;
    struct Case {
        const char *what;
        bool ownerLinked; // the folder hangs below a parent folder
        int before;       // links in the collection before the counted ones
    };
    const Case cases[] = {
        {"small collection", false, 100},
        {"large collection", false, 10000},
        {"owner linked above", true, 1000},
    };
    constexpr int counted = 512;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto top = s.create(s.folder);
        auto folder = s.create(s.folder);
        if (c.ownerLinked)
            s.childrenOf(top)->Attach(folder, nullptr);
        const auto media = s.mediaOf(folder);
        for (int i = 0; i < c.before; ++i)
            media->Attach(s.create(s.image), nullptr);
        std::vector<std::shared_ptr<FwClassObject>> objects;
        for (int i = 0; i < counted; ++i)
            objects.push_back(s.create(s.image));
        long made = 0;
        {
            AllocationCount count;
            for (const auto &object : objects)
                media->Attach(object, nullptr);
            made = count.count();
        }
        ASSERT_EQ(media->size(), static_cast<uint64_t>(c.before + counted));
        // The growth of the collection's two lists: a few doublings each in
        // the run.
        EXPECT_LE(made, kPerLink * counted + 16) << made / static_cast<double>(counted) << " per attach";
    }
}

TEST(FwAttachAllocTest, CoreFailsCleanlyAtEveryAllocation)
{
    // Each allocation of making a folder core fails in turn: the call throws
    // std::bad_alloc or "Cannot allocate memory" and gives back what it had
    // made (valgrind's leak check with
    // --soname-synonyms=somalloc=nouserintercepts sees a leak otherwise; the
    // sanitizer build leaves this binary's operator new out); once no
    // allocation fails, the core is whole. The shared block of makeShared and the
    // separate blocks of the plain constructor alike.
    GraphSchema s;
    struct Case {
        const char *what;
        std::function<std::shared_ptr<FwObjCore>()> make;
        long blocks; // allocations of a core made whole
    };
    const Case cases[] = {
        {"makeShared", [&s] { return FwObjCore::makeShared(-1, s.folder); }, 1 + 4},
        {"constructor", [&s] { return std::make_shared<FwObjCore>(-1, s.folder); }, 3 + 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (long index = 0; index <= c.blocks; ++index) {
            SCOPED_TRACE(index);
            std::shared_ptr<FwObjCore> core;
            std::string error;
            {
                FailingAllocation failing(index);
                try {
                    core = c.make();
                } catch (const std::bad_alloc &) {
                    error = "bad_alloc";
                } catch (const IException &e) {
                    error = e.message();
                }
            }
            if (index < c.blocks) {
                EXPECT_FALSE(core);
                EXPECT_TRUE(error == "bad_alloc" || error == "Cannot allocate memory") << error;
                continue;
            }
            ASSERT_TRUE(core) << error;
            EXPECT_EQ(core->attrCount(), static_cast<short>(s.folder->fieldsAll().size()));
            int nodes = 0;
            for (int i = 0; i < core->subAssocNodeCount(); ++i)
                nodes += core->subAssocNode(i) ? 1 : 0;
            EXPECT_EQ(nodes, 4);
        }
    }
}

} // namespace
