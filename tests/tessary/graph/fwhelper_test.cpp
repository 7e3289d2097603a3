// Graph look-ups and scope compatibility: whether a scope's root item fits
// the node a walk starts from, the scope step that pairs sub-association
// nodes of two cores, and finding object cores by id.

#include "support/graphfixture.h"

#include "tessary/graph/fwhelper.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/scope/fwscopeitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using graphfixture::GraphSchema;

// Each test builds its own GraphSchema, so nodes, cores and scope items are not shared between
// tests. Results are brought into a form that compares in one step: the compatibility check
// answers by throwing, which the helper below flattens to a string, while the scope step fills
// three parallel deques that ScopeStep renders as one string per index. Id searches are compared
// by pointer, so a hit must be the very core the graph holds. Tables of cases carry the rules for
// compatibility and id look-up, and the other tests set up one scope tree or graph state at a
// time.
std::string compatibility(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScopeItem> &item)
{
    try {
        // A fit is a plain return; a refusal is an IException. Any other exception type passes the
        // handler and fails the test instead of being read as a refusal.
        checkNodeScopeCompatibility(node, item);
    } catch (const IException &e) {
        // Field order is type, message, function, file and argument count, which refused() must
        // mirror exactly.
        return std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file() + "|" +
               std::to_string(e.args().size());
    }
    return "fits";
}

// Builds the text compatibility() gives for a refusal of type 0 without arguments, so only the
// message differs from case to case. A change to the reported function or file name breaks every
// refused row at once.
std::string refused(const std::string &message)
{
    return "0|" + message + "|checkNodeScopeCompatibility|src/tessary/fwhelper|0";
}

TEST(FwHelperTest, ScopeCompatibilityOfEachNodeKind)
{
    GraphSchema g;
    auto folder = g.create(g.folder);
    auto image = g.create(g.image);
    auto media = g.create(g.media);
    // The collection stays empty, so its rows can rest only on the class it was created for, not
    // on the class of an element.
    auto mediaList = FwClassObjectV::Create(g.ctx, g.media);
    std::shared_ptr<FwNode> mediaOfFolder = g.mediaOf(folder);
    std::shared_ptr<FwNode> iconOfFolder = g.iconOf(folder);
    std::shared_ptr<FwNode> folderOfMedia = g.folderOf(media);

    // A class item has no association end, hence -1. The id is 0 throughout because no expected
    // text contains one.
    auto classItem = [](FwClass *c) { return std::make_shared<FwScopeItem>(0, SIT_CLASS, c, -1, nullptr); };
    auto endItem = [](FwAssociation *a, short end) {
        return std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, a, end, nullptr);
    };
    auto mediaItem = classItem(g.media);
    auto imageItem = classItem(g.image);
    auto iClassObjectItem = classItem(g.iClassObject);
    // An item names the end that is walked to. The media node of a folder therefore fits end 1 of
    // folderMedia, and the folder node of a media fits end 0.
    auto folderMediaEnd1 = endItem(g.folderMedia, 1);
    auto folderMediaEnd0 = endItem(g.folderMedia, 0);
    auto folderMediaAssoc1 = std::make_shared<FwScopeItem>(0, SIT_ASSOCOBJECT, g.folderMedia, 1, nullptr);
    auto folderIconEnd1 = endItem(g.folderIcon, 1);

    struct Case {
        const char *name;
        std::shared_ptr<FwNode> node;
        std::shared_ptr<FwScopeItem> item;
        std::string expected;
    };
    // In the association messages each side is shown by the role at its end, not by the
    // association itself. Item end 0 of folderMedia against the folder's media node thus reads
    // "folder" versus "media", although both belong to one association.
    const Case cases[] = {
        {"empty scope, class object", folder, nullptr, "fits"},
        {"empty scope, class collection", mediaList, nullptr, "fits"},
        {"empty scope, association object", iconOfFolder, nullptr, "fits"},
        {"empty scope, association collection", mediaOfFolder, nullptr, "fits"},
        {"same class", image, imageItem, "fits"},
        {"parent class", image, mediaItem, "fits"},
        {"built-in ancestor", image, iClassObjectItem, "fits"},
        {"parent class of a collection", mediaList, iClassObjectItem, "fits"},
        {"sub class of a collection", mediaList, imageItem,
         refused("Scope class must be equal to or a parent of the node class. scope class: Image node class: Media")},
        {"unrelated class", folder, mediaItem,
         refused("Scope class must be equal to or a parent of the node class. scope class: Media node class: Folder")},
        {"association on a class object", folder, folderMediaEnd1, refused("Scope doesn't represent a class")},
        {"association on a class collection", mediaList, folderMediaAssoc1, refused("Scope doesn't represent a class")},
        {"same association and end", mediaOfFolder, folderMediaEnd1, "fits"},
        {"association-object item, same end", mediaOfFolder, folderMediaAssoc1, "fits"},
        {"other end of the association", mediaOfFolder, folderMediaEnd0,
         refused("Scope association and direction must be equal to that of node. scope association : folder "
                 "node association: media")},
        {"other association", mediaOfFolder, folderIconEnd1,
         refused("Scope association and direction must be equal to that of node. scope association : icon "
                 "node association: media")},
        {"reverse end fits its own end", folderOfMedia, folderMediaEnd0, "fits"},
        {"class on an association object", iconOfFolder, mediaItem, refused("Scope doesn't represent an association")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compatibility(c.node, c.item), c.expected);
    }
}

/// Names the sub-association nodes of two Folder objects (source "src",
/// target "tgt") and describes the triples the scope step appends.
struct ScopeStep {
    // Held by reference, so the schema must be declared before the step and outlive it.
    GraphSchema &g;
    std::shared_ptr<FwClassObject> source, target;
    // Keys serve for identity only. A node that is not registered here yields an empty name in
    // run(), so an unexpected node shows up as a mismatch in the compared strings.
    std::map<const FwNode *, std::string> names;
    std::vector<std::pair<std::string, int>> slots; // slot name, index among the core's slots

    explicit ScopeStep(GraphSchema &schema)
        : g(schema), source(schema.create(schema.folder)), target(schema.create(schema.folder))
    {
        // These pairs give the end the Folder itself stands on, which is the opposite of the end a
        // scope item names: the media slot is end 0 here but is covered by an item with end 1, and
        // the parent slot is end 1 but is covered by end 0.
        const std::pair<const char *, std::pair<FwAssociation *, short>> named[] = {
            {"media", {g.folderMedia, 0}},
            {"icon", {g.folderIcon, 0}},
            {"children", {g.folderTree, 0}},
            {"parent", {g.folderTree, 1}},
        };
        for (const auto &[name, slot] : named) {
            // Both objects use the same suffix for the same slot, so a step that paired unlike
            // slots would print, say, "tgt.icon src.media" and fail.
            names[g.slot(source, slot.first, slot.second).get()] = std::string("src.") + name;
            names[g.slot(target, slot.first, slot.second).get()] = std::string("tgt.") + name;
            slots.emplace_back(name, slot.first->positionAll(slot.second));
        }
        // Sorting by slot index lets expected() list triples in the order the step appends them,
        // whatever the order of the table above.
        std::sort(slots.begin(), slots.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    }

    /// "tgt.<slot> src.<slot> <item id or ->" per appended triple.
    std::vector<std::string> run(const std::shared_ptr<FwScopeItem> &item)
    {
        std::deque<std::shared_ptr<FwNode>> targets, sources;
        std::deque<std::shared_ptr<IScopeItem>> items;
        // The target core comes before the source core. The deques are new for each run, so the
        // result holds only what this call appended.
        pushScopedSubAssocNodes(target->objCore(), source->objCore(), item, targets, sources, items);
        // An ASSERT_ macro would not compile here, since it returns without a value and this
        // function returns a vector.
        EXPECT_EQ(targets.size(), sources.size());
        EXPECT_EQ(items.size(), sources.size());
        std::vector<std::string> out;
        for (size_t i = 0; i < sources.size(); ++i) {
            // The cast is unchecked and relies on the tests building their scope trees from
            // FwScopeItem alone. A null item stays null and is printed as "-".
            const auto *scopeItem = static_cast<const FwScopeItem *>(items[i].get());
            out.push_back(names[targets[i].get()] + " " + names[sources[i].get()] + " " +
                          (scopeItem ? std::to_string(scopeItem->id()) : std::string("-")));
        }
        return out;
    }

    /// The expected triples for the named slots, in slot index order.
    std::vector<std::string> expected(const std::map<std::string, std::string> &itemBySlot) const
    {
        std::vector<std::string> out;
        for (const auto &slot : slots) {
            // A slot left out of the map produces no string, so comparing with run() also proves
            // that nothing was appended for it. Keys must match the slot names exactly, because
            // others are ignored.
            auto it = itemBySlot.find(slot.first);
            if (it != itemBySlot.end())
                out.push_back("tgt." + slot.first + " src." + slot.first + " " + it->second);
        }
        return out;
    }
};

TEST(FwHelperTest, ScopeStepWithoutItemPairsEverySubAssociationNode)
{
    GraphSchema g;
    ScopeStep step(g);
    // The comparison is exact, so it also fixes that a Folder has no sub-association slots beyond
    // these four.
    EXPECT_EQ(step.run(nullptr), step.expected({{"media", "-"}, {"icon", "-"}, {"children", "-"}, {"parent", "-"}}));
}

TEST(FwHelperTest, ScopeStepTakesTheSubItemsThatCoverAnEnd)
{
    GraphSchema g;
    ScopeStep step(g);
    // This item does not iterate, so only its sub-items can cover an end.
    auto root = std::make_shared<FwScopeItem>(-600, SIT_CLASS, g.folder, -1, nullptr);
    root->insert(0, std::make_shared<FwScopeItem>(-601, SIT_ASSOCEND, g.folderTree, 1, nullptr));  // children
    root->insert(1, std::make_shared<FwScopeItem>(-602, SIT_ASSOCEND, g.folderMedia, 1, nullptr)); // media
    root->insert(2, std::make_shared<FwScopeItem>(-603, SIT_ASSOCEND, g.folderMedia, 1, nullptr)); // second match
    root->insert(3, std::make_shared<FwScopeItem>(-604, SIT_ASSOCEND, g.folderIcon, 0, nullptr));  // wrong end
    // For media, -602 and -603 both match and the earlier sub-item wins. Icon would need end 1, so
    // -604 leaves it uncovered, and parent has no item at all. The triples follow slot order, not
    // the order of the sub-items.
    EXPECT_EQ(step.run(root), step.expected({{"children", "-601"}, {"media", "-602"}}));

    // An iterating item is its own first candidate.
    root->setIterate(true);
    auto iterating = std::make_shared<FwScopeItem>(-605, SIT_ASSOCEND, g.folderTree, 1, nullptr);
    iterating->setIterate(true);
    iterating->insert(0, std::make_shared<FwScopeItem>(-606, SIT_ASSOCEND, g.folderTree, 1, nullptr));
    iterating->insert(1, std::make_shared<FwScopeItem>(-607, SIT_ASSOCEND, g.folderTree, 0, nullptr));
    // Both -605 and -606 cover the children slot, but the item itself is tried before its
    // sub-items, so -606 is never paired. The parent slot is not covered by -605 and goes on to
    // -607.
    EXPECT_EQ(step.run(iterating), step.expected({{"children", "-605"}, {"parent", "-607"}}));
}

TEST(FwHelperTest, ScopeStepOfAnEndClassItemFallsBackToItsIteratingParent)
{
    GraphSchema g;
    ScopeStep step(g);
    auto assocItem = std::make_shared<FwScopeItem>(-610, SIT_ASSOCOBJECT, g.folderTree, 1, nullptr);
    auto endClass = std::make_shared<FwScopeItem>(-611, SIT_ENDCLASS, g.folder, 1, nullptr);
    // Only endClass is handed to the step later, so this insertion is what lets the step reach
    // assocItem as its parent.
    assocItem->insert(0, endClass);
    endClass->insert(0, std::make_shared<FwScopeItem>(-612, SIT_ASSOCEND, g.folderMedia, 1, nullptr));
    // While the parent does not iterate it is no candidate, so children stays uncovered even
    // though assocItem names the matching end.
    EXPECT_EQ(step.run(endClass), step.expected({{"media", "-612"}}));
    assocItem->setIterate(true);
    EXPECT_EQ(step.run(endClass), step.expected({{"children", "-610"}, {"media", "-612"}}));

    // A parent that is not held by a shared pointer cannot be handed out.
    FwScopeItem unowned(-613, SIT_ASSOCOBJECT, g.folderTree, 1, nullptr);
    unowned.setIterate(true);
    auto orphan = std::make_shared<FwScopeItem>(-614, SIT_ENDCLASS, g.folder, 1, nullptr);
    unowned.insert(0, orphan);
    EXPECT_THROW(step.run(orphan), std::bad_weak_ptr);
}

TEST(FwHelperTest, ScopeStepAppendsNothingForUncoveredEndsOrAMissingSource)
{
    GraphSchema g;
    ScopeStep step(g);
    auto root = std::make_shared<FwScopeItem>(-620, SIT_CLASS, g.folder, -1, nullptr);
    // End 0 leads from a media to its folder. Seen from a Folder the media slot needs end 1, so
    // nothing is covered.
    root->insert(0, std::make_shared<FwScopeItem>(-621, SIT_ASSOCEND, g.folderMedia, 0, nullptr));
    EXPECT_TRUE(step.run(root).empty());

    std::deque<std::shared_ptr<FwNode>> targets, sources;
    std::deque<std::shared_ptr<IScopeItem>> items;
    // Called directly because run() always supplies a source. The null item would pair all four
    // slots if a source were present, so the empty result comes from the missing source.
    pushScopedSubAssocNodes(step.target->objCore(), nullptr, nullptr, targets, sources, items);
    EXPECT_TRUE(sources.empty());
}

/// A stored folder (id 1) with one stored media (10, link 100) and a stored
/// icon image (20, link 200).
struct StoredGraph {
    GraphSchema &g;
    std::shared_ptr<FwClassObject> folder, media, icon;

    explicit StoredGraph(GraphSchema &schema)
        : g(schema), folder(schema.stored(schema.folder, 1)), media(schema.stored(schema.media, 10)),
          icon(schema.stored(schema.image, 20))
    {
        // The second argument is the core of the link itself, so a link and the object it leads to
        // are found under separate ids: 100 for the link, 10 for the media.
        g.mediaOf(folder)->Attach(media, GraphSchema::storedCore(g.folderMedia, 100));
        g.iconOf(folder)->Attach(icon, GraphSchema::storedCore(g.folderIcon, 200));
    }
};

TEST(FwHelperTest, FindObjCoreByIdFindsEveryCoreAtTheNodeThatOwnsIt)
{
    GraphSchema g;
    StoredGraph s(g);
    struct Case {
        const char *name;
        std::shared_ptr<FwNode> start;
        int64_t id;
        std::shared_ptr<FwObjCore> expected;
    };
    // All ids in the graph differ, so each row has at most one possible hit and does not depend on
    // the search order.
    const Case cases[] = {
        {"root core", s.folder, 1, s.folder->objCore()},
        {"class object in a collection", s.folder, 10, s.media->objCore()},
        {"link core in a collection", s.folder, 100, g.mediaOf(s.folder)->at(0)->objCore()},
        {"class object in a single slot", s.folder, 20, s.icon->objCore()},
        {"link core in a single slot", s.folder, 200, g.iconOf(s.folder)->objCore()},
        {"unknown id", s.folder, 99, nullptr},
        {"start inside the graph", g.mediaOf(s.folder), 10, s.media->objCore()},
        // From the media, the folder and the link are reached only through
        // the reverse association object, which holds them weakly.
        {"parent core through a reverse link", s.media, 1, nullptr},
        {"link core through a reverse link", s.media, 100, nullptr},
        {"empty start", nullptr, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Shared pointers compare by address, so another core with an equal id would not pass.
        EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNode>(c.start), c.id), c.expected);
    }
}

TEST(FwHelperTest, FindObjCoreByIdLooksAtBackupCores)
{
    GraphSchema g;
    StoredGraph s(g);
    // Taken before the detach, because afterwards the node no longer returns this core and there
    // would be nothing to compare with.
    const std::shared_ptr<FwObjCore> link = g.iconOf(s.folder)->objCore();
    g.iconOf(s.folder)->Detach(false);
    // Shows that the core has left its current place, so the hit below can only come from the
    // backup.
    ASSERT_EQ(g.iconOf(s.folder)->objCore(), nullptr);
    EXPECT_EQ(findObjCoreById(s.folder, 200), link);

    auto deleted = g.stored(g.video, 30);
    const std::shared_ptr<FwObjCore> core = deleted->objCore();
    deleted->Delete();
    // As with the link, the current core must be gone before the search, or the hit would prove
    // nothing about backups.
    ASSERT_EQ(deleted->objCore(), nullptr);
    EXPECT_EQ(findObjCoreById(deleted, 30), core);
}

TEST(FwHelperTest, FindObjCoreByIdSearchesTheLastPushedNodeFirst)
{
    GraphSchema g;
    auto list = FwClassObjectV::Create(g.ctx, g.media);
    // All three cores share id 0, so every one of them matches and the one returned reveals the
    // order of the search.
    auto first = g.stored(g.media, 0);
    auto second = g.stored(g.media, 0);
    auto backup = g.stored(g.media, 0);
    list->add(first);
    list->add(second);
    list->addBackup(backup);
    // Items are pushed before backups, both in order; the backup is taken
    // first.
    EXPECT_EQ(findObjCoreById(list, 0), backup->objCore());
    // With the backup gone, the last pushed node is the second item, so the result moves to it and
    // not to the first.
    list->clearBackup();
    EXPECT_EQ(findObjCoreById(list, 0), second->objCore());

    auto roots = std::make_shared<FwNodeV>();
    EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNodeV>(roots), 0), nullptr);
    roots->addNode(first);
    roots->addNode(second);
    // A vector of roots is answered from its front: the same two nodes that gave second inside the
    // collection give first here.
    EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNodeV>(roots), 0), first->objCore());
    // A null vector gives the same null result as the empty one above.
    EXPECT_EQ(findObjCoreById(std::shared_ptr<const FwNodeV>(), 0), nullptr);
}

} // namespace
