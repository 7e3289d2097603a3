/*
 * Exercises collections of class objects and of associations, alone and coupled, by comparing
 * their contents and the text of the events they raise. An association collection holds links, and
 * the cache returned by its classObjectV() lists the linked class objects at the same positions;
 * inserting, deleting, clearing or swapping through either side has to keep the two in step. The
 * usual path through a test is to build a small graph, give the interesting nodes names in the
 * recorder, clear the recorder, make the call, then compare events and state. Clearing must come
 * after the set-up, or the set-up's own events would be counted. Refused calls are checked for
 * their exact error text and for having changed nothing.
 */
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobjectv.h"

#include "support/graphfixture.h"

#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

// Insertion errors are raised by the array beneath a collection, so they carry the array's
// function name and not the collection's. Which of these two names appears tells which array
// refused the index.
const char *const kClassObjectArrayInsert =
    "fwvector<class std::shared_ptr<class FwClassObject>,unsigned __int64>::insert";
const char *const kAssocObjectArrayInsert =
    "fwvector<class std::shared_ptr<class FwAssocObject>,unsigned __int64>::insert";

// Gives each test a fresh schema and recorder, so names and events do not carry over from one test
// to the next.
class FwCollectionTest : public ::testing::Test {
protected:
    GraphSchema s;
    // Writes events as text such as "inserted list C[Media]": a node given a name appears under
    // it, another by a description of its class. clear() drops the events but keeps the names,
    // which is why tests can name nodes first and clear afterwards.
    EventRecorder rec;

    /// The active core ids of an association collection's linked objects
    /// and of its cache, which must agree item by item.
    static std::vector<int64_t> targetIds(const std::shared_ptr<FwAssocObjectV> &list)
    {
        std::vector<int64_t> ids;
        // EXPECT is used because ASSERT needs a function returning void. After a size mismatch the
        // loop still runs over the collection's size.
        EXPECT_EQ(list->size(), list->classObjectV()->size());
        for (uint64_t i = 0; i < list->size(); ++i) {
            // Compares node pointers, which is stricter than comparing cores: the cache must hold
            // the link's own node, not another one over the same core.
            EXPECT_EQ(list->at(i)->classObject(), list->classObjectV()->at(i)) << "cache item " << i;
            ids.push_back(list->at(i)->classObject()->id());
        }
        return ids;
    }
};

TEST_F(FwCollectionTest, IndexErrorsThrowKindFiveAndChangeNothing)
{
    // Both collections get exactly one item and one backup, so index 1 is the first invalid one
    // everywhere below.
    auto alone = FwClassObjectV::Create(s.ctx, s.media);
    alone->Add(s.create(s.media));
    alone->addBackup(s.create(s.media));
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    links->Attach(s.create(s.media), nullptr);
    // Puts a link straight among the backups, with no attach and detach before it. The 1 is the
    // position of the association's end that the collection leads to, the value its toClassPos()
    // gives.
    links->addBackup(FwAssocObject::makeShared(s.ctx.get(), s.folderMedia, 1));
    rec.clear();

    const std::string classFile = "src/tessary/fwclassobjectv";
    const std::string assocFile = "src/tessary/fwassocobjectv";
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string function, file;
    };
    // The cases share the two collections, so each one relies on the earlier ones having left the
    // sizes at 1. The calls are wrapped in lambdas to be run one at a time under their own trace.
    const Case cases[] = {
        {"at(size)", [&] { alone->at(1); }, "FwClassObjectV::at", classFile},
        {"Delete(size)", [&] { alone->Delete(1); }, "FwClassObjectV::Delete", classFile},
        {"DeleteTree(size)", [&] { alone->DeleteTree(1, nullptr); }, "FwClassObjectV::DeleteTree", classFile},
        {"removeAt(size)", [&] { alone->removeAt(1); }, "FwClassObjectV::removeAt", classFile},
        {"removeBackupAt(backupSize)", [&] { alone->removeBackupAt(1); }, "FwClassObjectV::removeBackupAt",
         classFile},
        {"cache at(size)", [&] { links->classObjectV()->at(1); }, "FwClassObjectV::at", classFile},
        {"assoc at(size)", [&] { links->at(1); }, "FwAssocObjectV::at", assocFile},
        {"assoc Detach(size)", [&] { links->Detach(1); }, "FwAssocObjectV::Detach", assocFile},
        {"assoc removeAt(size)", [&] { links->removeAt(1); }, "FwAssocObjectV::removeAt", assocFile},
        {"assoc removeAt(-1)", [&] { links->removeAt(-1); }, "FwAssocObjectV::removeAt", assocFile},
        {"assoc removeBackupAt(-1)", [&] { links->removeBackupAt(-1); }, "FwAssocObjectV::removeBackupAt",
         assocFile},
        {"assoc removeBackupAt(backupSize)", [&] { links->removeBackupAt(1); },
         "FwAssocObjectV::removeBackupAt", assocFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text form is kind, message, function and file joined by bars. These errors have no
        // message, hence the doubled bar: at(1) gives
        // "5||FwClassObjectV::at|src/tessary/fwclassobjectv".
        EXPECT_EQ(text(thrown(c.call)), "5||" + c.function + "|" + c.file);
        // Checked inside the loop, so a call that changed a size before throwing is reported under
        // its own case name.
        EXPECT_EQ(alone->size(), 1u);
        EXPECT_EQ(alone->backupSize(), 1u);
        EXPECT_EQ(links->size(), 1u);
        EXPECT_EQ(links->classObjectV()->size(), 1u);
        EXPECT_EQ(links->backupSize(), 1u);
    }
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

TEST_F(FwCollectionTest, InsertPutsANewNodeOverTheSameCore)
{
    // Create also takes a type id in place of the class; the nodes made below show that it
    // resolves to Media.
    auto list = FwClassObjectV::Create(s.ctx, s.media->typeId());
    rec.name(list.get(), "list");
    auto image = s.create(s.image);
    auto video = s.create(s.video);

    auto first = list->Add(image);
    // Inserting at 0 pushes the earlier item to position 1, so the list ends as video, image.
    auto second = list->Insert(0, video);

    // Both items read C[Media] although an image and a video went in, because the collection makes
    // its node with its own class.
    EXPECT_EQ(rec.events(), (std::vector<std::string>{"inserted list C[Media]", "inserted list C[Media]"}))
        << lines(rec.events());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0), second);
    EXPECT_EQ(list->at(1), first);
    EXPECT_NE(first, image) << "the node passed in stays outside";
    EXPECT_EQ(first->objCore(), image->objCore());
    // A node has two classes: clazz() is that of the collection it was made for, instanceClass()
    // that of the core it shows. Here they are Media and Image.
    EXPECT_EQ(first->clazz(), s.media);
    EXPECT_EQ(first->instanceClass(), s.image);
    EXPECT_EQ(list->indexOf(image), 1u) << "matched by core";
    // A collection that is no cache makes no link, so its nodes have no association above them.
    EXPECT_FALSE(first->parentAssoc());
}

TEST_F(FwCollectionTest, InsertRefusesClassesAndIndexesBeforeAnyChange)
{
    // The collection is for Image, so Media, its parent class, is too general and Video, a
    // sibling, does not fit. Subclasses would be accepted, as Media collections show elsewhere.
    auto images = FwClassObjectV::Create(s.ctx, s.image);
    images->Add(s.create(s.image));
    auto media = s.create(s.media);
    auto video = s.create(s.video);
    auto image = s.create(s.image);
    rec.clear();
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string expected;
    };
    // Add reports Insert as the failing function, since it goes through it. With one item, index 1
    // would append and 2 is the first refused; that refusal has kind 0 and a message, unlike the
    // kind 5 errors of reading or removing.
    const Case cases[] = {
        {"parent class", [&] { images->Insert(0, media); },
         "0|Image must be at least a parent class of Media|FwClassObjectV::Insert|src/tessary/fwclassobjectv"},
        {"sibling class", [&] { images->Add(video); },
         "0|Image must be at least a parent class of Video|FwClassObjectV::Insert|src/tessary/fwclassobjectv"},
        {"index above size", [&] { images->Insert(2, image); },
         std::string("0|bad index|") + kClassObjectArrayInsert + "|src/fwvector"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown(c.call)), c.expected);
        EXPECT_EQ(images->size(), 1u);
    }
    // The core still names the passed node as its main referencer, so the refused insert did not
    // hand that role to a node of the collection.
    EXPECT_EQ(media->objCore()->mainReferencer(), media);
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

TEST_F(FwCollectionTest, InsertIntoACacheMakesALink)
{
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    auto cache = links->classObjectV();
    // This back pointer is what sets a cache apart from a collection standing alone: with it,
    // Insert has to make a link in the association collection.
    ASSERT_EQ(cache->parentAssocV(), links);
    // With one link already there, inserting at 0 shows that the position is passed on and the new
    // link is not just appended.
    links->Attach(s.create(s.media), nullptr);
    auto image = s.create(s.image);
    rec.name(links.get(), "F.media");
    // The image's folder end and the object node in it exist before the link does, and the link
    // fills those same nodes. That is why they can be named ahead of the call.
    rec.name(s.folderOf(image).get(), "I.folder");
    rec.name(s.folderOf(image)->classObject().get(), "I.folder.obj");
    rec.clear();

    auto result = cache->Insert(0, image);

    ASSERT_EQ(links->size(), 2u);
    ASSERT_EQ(cache->size(), 2u);
    EXPECT_EQ(result, links->at(0)->classObject());
    EXPECT_EQ(result, cache->at(0));
    EXPECT_EQ(result->objCore(), image->objCore());
    // The new link and its object cannot be named before they exist, so their descriptions are
    // spelled out. The link shows its association, the end position 1 and, after p=, the folder's
    // id as its parent id.
    const std::string link = "A[FolderMedia.1 p=" + std::to_string(folder->id()) + "]";
    const std::string object = "C[Media of " + link + "]";
    // The order is part of the contract: first the reverse end on the image, then the link itself,
    // then the collection that received it.
    EXPECT_EQ(rec.events(), (std::vector<std::string>{
                                "attached I.folder I.folder.obj",
                                "attached " + link + " " + object,
                                "attached F.media " + link,
                            }))
        << lines(rec.events());
}

TEST_F(FwCollectionTest, DeleteFromACollectionAlone)
{
    struct Case {
        const char *name;
        bool stored;
    };
    // Whether the object has a stored core decides if a backup is kept, so both kinds run through
    // the same steps.
    for (const Case &c : {Case{"new object", false}, Case{"stored object", true}}) {
        SCOPED_TRACE(c.name);
        auto list = FwClassObjectV::Create(s.ctx, s.media);
        // Add returns the collection's own node, and that is the one named M and watched below,
        // not the node passed in.
        auto object = list->Add(c.stored ? s.stored(s.media, 9) : s.create(s.media));
        rec.name(list.get(), "list");
        rec.name(object.get(), "M");
        rec.clear();

        list->Delete(0);

        // The node changes to null before the collection reports the deletion.
        EXPECT_EQ(rec.events(), (std::vector<std::string>{"changed M", "deleted list M"}))
            << lines(rec.events());
        EXPECT_EQ(list->size(), 0u);
        EXPECT_TRUE(object->isNull());
        // A stored object stays behind as a backup and marks the collection updated. A new object
        // leaves neither trace, so adding and deleting it cancel out.
        ASSERT_EQ(list->backupSize(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(list->backupAt(0), object);
        }
        EXPECT_EQ(list->updated(), c.stored);
    }
}

// Deleting through a cache has another meaning than in a collection alone: it detaches the link at
// that index and leaves the object it pointed to intact.
TEST_F(FwCollectionTest, DeleteFromACacheCutsTheLinkOnly)
{
    auto folder = s.stored(s.folder, 1);
    auto media = s.stored(s.media, 2);
    auto links = s.mediaOf(folder);
    // The link gets a stored core of its own with id 3, apart from the media's id 2, so the checks
    // can tell which of the two cores was moved to a backup.
    auto link = links->Attach(media, GraphSchema::storedCore(s.folderMedia, 3));
    // This is the link's node over the media's core, a different node from media. Cutting the link
    // empties this one while media keeps the core.
    auto cached = links->classObjectV()->at(0);
    // Writes a value to the shared core so that the end of the test can show the media's data
    // survived the cut.
    media->objCore()->setValue(s.title->positionAll(), IVariantEx("kept"));
    rec.name(links.get(), "F.media");
    rec.name(link.get(), "link");
    rec.name(cached.get(), "link.obj");
    rec.name(s.folderOf(media).get(), "M.folder");
    rec.name(s.folderOf(media)->classObject().get(), "M.folder.obj");
    rec.clear();

    links->classObjectV()->Delete(0);

    // Detaching follows the same order as attaching: reverse end, link, collection.
    EXPECT_EQ(rec.events(), (std::vector<std::string>{
                                "detached M.folder M.folder.obj",
                                "detached link link.obj",
                                "detached F.media link",
                            }))
        << lines(rec.events());
    EXPECT_EQ(links->size(), 0u);
    EXPECT_EQ(links->classObjectV()->size(), 0u);
    ASSERT_EQ(links->backupSize(), 1u);
    EXPECT_EQ(links->backupAt(0), link);
    // The link moves to the backups as the same node, with its former core readable through
    // backupObjCore(). The node in it likewise remembers the core of the media it pointed to.
    EXPECT_EQ(link->backupObjCore()->id(), 3);
    EXPECT_EQ(cached->backupObjCore(), media->objCore());
    EXPECT_EQ(media->objCore()->id(), 2) << "the object itself is not deleted";
    EXPECT_EQ(media->valueByPos(s.title->positionAll()).toString(), "kept");
    EXPECT_EQ(links->classObjectV()->backupSize(), 0u) << "backups are not mirrored";
}

TEST_F(FwCollectionTest, DetachOfAReverseItemDoesNothing)
{
    auto folder = s.create(s.folder);
    auto media = s.create(s.media);
    // The link is made from the media's side, so the item that appears in the folder's collection
    // is a weak reference to it and not the link itself.
    s.folderOf(media)->Attach(folder, nullptr);
    auto links = s.mediaOf(folder);
    ASSERT_EQ(links->size(), 1u);
    ASSERT_TRUE(links->at(0)->isWeakRef());
    rec.clear();
    // Detaching such an item is accepted silently: no error, no event, and the index stays
    // occupied. A caller cannot take a normal return as proof that the link is gone.
    links->Detach(0);
    EXPECT_EQ(links->size(), 1u);
    EXPECT_TRUE(links->at(0)->isWeakRef());
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

TEST_F(FwCollectionTest, AttachAtBeyondTheSizeLeavesGraphAndEventsUnchanged)
{
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    links->Attach(s.create(s.media), nullptr);
    auto media = s.create(s.media);
    rec.clear();
    // Read after the last object of the set-up is made, so a difference later can come only from
    // the refused calls.
    const int64_t counter = FwObjCore::seq_temp.load();

    struct Case {
        const char *name;
        std::function<void()> call;
    };
    // With one link present, 2 is the lowest index beyond appending. The three calls enter by the
    // collection, the cache and the facade.
    const Case cases[] = {
        {"AttachAt", [&] { links->AttachAt(2, media, nullptr); }},
        {"Insert into the cache", [&] { links->classObjectV()->Insert(2, media); }},
        {"facade AttachAt", [&] { IAssocObjectV(links).AttachAt(5, IClassObject::fromFwNode(media)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The link array is named in each case, also for the cache's Insert, which shows that the
        // cache passes the call on before touching its own array.
        EXPECT_EQ(text(thrown(c.call)), std::string("0|bad index|") + kAssocObjectArrayInsert + "|src/fwvector");
        EXPECT_EQ(links->size(), 1u);
        EXPECT_EQ(links->classObjectV()->size(), 1u);
        // Attaching involves a link core, a reverse object on the media and two arrays. These
        // checks cover them one by one, because a bad index found too late would leave some of
        // them behind.
        EXPECT_FALSE(s.folderOf(media)->isWeakRef()) << "no reverse object was made";
        EXPECT_EQ(media->objCore()->mainReferencer(), media);
        EXPECT_EQ(FwObjCore::seq_temp.load(), counter) << "no link core was made";
        EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
    }
}

TEST_F(FwCollectionTest, AttachAtRefusesForeignContextsAndCoreClasses)
{
    // Held in a local for the whole test, since the node below is given a bare pointer to this
    // context.
    auto otherCtx = schemafixture::makeServiceCtx("Other");
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    auto icon = s.iconOf(folder);
    auto foreign = std::make_shared<FwClassObject>(otherCtx.get(), s.media);
    // A media node over a folder core: the core's class decides here.
    auto disguised = FwClassObject::CreateRef(s.ctx, s.media);
    disguised->setObjCore(s.create(s.folder)->objCore());
    rec.clear();
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string expected;
    };
    // Both calls use Attach but the errors name AttachAt, where the checks sit. The second case
    // passes a node whose class is Media, which would be accepted if the node's own class were
    // asked.
    const Case cases[] = {
        {"other service context", [&] { links->Attach(foreign, nullptr); },
         "0|IAssocObjectV and ICLassObject must have the same service context|FwAssocObjectV::AttachAt"
         "|src/tessary/fwassocobjectv"},
        {"core of a class outside the end", [&] { links->Attach(disguised, nullptr); },
         "0|attached Object must have the same type or a sub type of the IAssocObjectV"
         "|FwAssocObjectV::AttachAt|src/tessary/fwassocobjectv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown(c.call)), c.expected);
        EXPECT_EQ(links->size(), 0u);
    }
    // An association of the same folder that no case touches, expected to remain without a core.
    EXPECT_FALSE(icon->objCore());
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

TEST_F(FwCollectionTest, SwapOnACacheMovesBothListsOnlyWhenAsked)
{
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    std::vector<int64_t> ids;
    for (int k = 0; k < 3; ++k)
        ids.push_back(links->Attach(s.create(s.media), nullptr)->classObject()->id());
    auto cache = links->classObjectV();
    rec.clear();

    // The last argument says whether the partner list moves too. Starting from a, b, c, both lists
    // become c, b, a.
    cache->swap(0, 2, true);
    EXPECT_EQ(targetIds(links), (std::vector<int64_t>{ids[2], ids[1], ids[0]}));

    // Now the cache alone goes back to a, b, c while the links stay c, b, a. From here targetIds
    // cannot be used, because it demands that the two agree.
    cache->swap(0, 2, false);
    EXPECT_EQ(cache->at(0)->id(), ids[0]);
    EXPECT_EQ(links->at(0)->classObject()->id(), ids[2]) << "only the cache moved";

    // Swapping positions in both lists does not bring them together again: the links become a, b,
    // c and the cache c, b, a.
    links->swap(0, 2, true);
    EXPECT_EQ(links->at(0)->classObject()->id(), ids[0]);
    EXPECT_EQ(cache->at(0)->id(), ids[2]);
    EXPECT_TRUE(rec.events().empty()) << lines(rec.events());
}

TEST_F(FwCollectionTest, IndexOfFindsTheFirstItemWithTheSameActiveCore)
{
    auto list = FwClassObjectV::Create(s.ctx, s.media);
    auto a = s.create(s.media);
    auto b = s.create(s.media);
    // A node made by CreateRef without a core stands for a null object. The list then reads a, b,
    // null, a.
    auto nullItem = FwClassObject::CreateRef(s.ctx, s.media);
    list->add(a);
    list->add(b);
    list->add(nullItem);
    list->add(a);
    struct Case {
        const char *name;
        std::shared_ptr<FwClassObject> wanted;
        uint64_t index;
    };
    // Matching compares cores and ignores the node and its class. So a null Image finds the null
    // Media item at 2, since neither has a core, whereas an empty pointer is no object at all and
    // gives npos even though a null item is present.
    const Case cases[] = {
        {"empty pointer", nullptr, FwClassObjectV::npos},
        {"present twice", a, 0},
        {"another node over b's core", [&] {
             auto other = FwClassObject::CreateRef(s.ctx, s.media);
             other->setObjCore(b->objCore());
             return other;
         }(), 1},
        {"a null object matches the first null item", FwClassObject::CreateRef(s.ctx, s.image), 2},
        {"absent", s.create(s.media), FwClassObjectV::npos},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list->indexOf(c.wanted), c.index);
    }
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    auto link = links->Attach(a, nullptr);
    EXPECT_EQ(links->indexOf(link), 0u);
    EXPECT_EQ(links->indexOf(nullptr), FwAssocObjectV::npos);
    EXPECT_EQ(IClassObjectV(list).indexOf(nullptr), FwClassObjectV::npos);
}

TEST_F(FwCollectionTest, ClearOfACacheClearsBothAndKeepsTheBackups)
{
    auto folder = s.stored(s.folder, 1);
    auto links = s.mediaOf(folder);
    links->Attach(s.stored(s.media, 2), GraphSchema::storedCore(s.folderMedia, 3));
    // Held here, so that clearing drops the list without destroying it.
    auto kept = links->Attach(s.create(s.media), nullptr);
    // Takes the stored link at 0 out, which puts it among the backups. One new link remains to be
    // cleared.
    links->Detach(0);
    ASSERT_EQ(links->backupSize(), 1u);
    rec.name(links.get(), "F.media");
    rec.name(links->classObjectV().get(), "F.media.cache");
    rec.clear();

    // Called on the cache but clears the association collection as well. The cache reports first,
    // and the backup made by the detach must survive.
    links->classObjectV()->clear();

    EXPECT_EQ(rec.events(), (std::vector<std::string>{"cleared F.media.cache", "cleared F.media"}))
        << lines(rec.events());
    EXPECT_EQ(links->size(), 0u);
    EXPECT_EQ(links->classObjectV()->size(), 0u);
    EXPECT_EQ(links->backupSize(), 1u);
    EXPECT_TRUE(links->updated());

    // The counterpart without a collection behind it: one list, one event.
    auto alone = FwClassObjectV::Create(s.ctx, s.media);
    alone->Add(s.create(s.media));
    rec.name(alone.get(), "alone");
    rec.clear();
    alone->clear();
    EXPECT_EQ(rec.events(), (std::vector<std::string>{"cleared alone"})) << lines(rec.events());
}

TEST_F(FwCollectionTest, CacheStaysInStepWithItsAssociationCollection)
{
    // Random operation program against a plain vector of target ids.
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // mt19937 yields the same numbers on each platform for a given seed, so a failing step can be
    // repeated exactly.
    std::mt19937 random(seed);
    auto folder = s.create(s.folder);
    auto links = s.mediaOf(folder);
    auto cache = links->classObjectV();
    std::vector<int64_t> model;
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const uint64_t size = model.size();
        switch (random() % 4) {
        case 0: {
            // Taken modulo size + 1, so that appending at the end is among the choices and an
            // empty list gives 0.
            const uint64_t at = random() % (size + 1);
            auto object = s.create(random() % 2 ? s.image : s.video);
            links->AttachAt(at, object, nullptr);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), object->id());
            break;
        }
        case 1: {
            const uint64_t at = random() % (size + 1);
            auto object = s.create(s.media);
            // Inserts through the cache, so the link is made indirectly. The model can store the
            // passed object's id because the placed node shares its core.
            auto placed = cache->Insert(at, object);
            EXPECT_EQ(placed->objCore(), object->objCore());
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), object->id());
            break;
        }
        case 2:
            if (size == 0)
                break;
            // Detaching on the collection and deleting on the cache must have the same effect, so
            // the model is changed alike for both.
            if (random() % 2) {
                const uint64_t at = random() % size;
                links->Detach(at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                const uint64_t at = random() % size;
                cache->Delete(at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        default:
            if (size < 2)
                break;
            // The two may be equal, in which case the swap leaves both lists and the model as they
            // were.
            const uint64_t i = random() % size, j = random() % size;
            if (random() % 2)
                cache->swap(i, j, true);
            else
                links->swap(i, j, true);
            std::swap(model[i], model[j]);
            break;
        }
        // Runs after each step and stops at the first difference; going on would only compare
        // against a model that no longer fits.
        ASSERT_EQ(targetIds(links), model);
    }
    EXPECT_EQ(links->backupSize(), 0u) << "only new links were cut";
}

// A collection's cache is made when first asked for. Made late, it holds
// what one made before the collection changed holds: the items' linked class
// objects in list order, its class and its collection; and the same changes
// raise the same events, up to the collection's end.
TEST_F(FwCollectionTest, CacheMadeLateHoldsWhatOneMadeAtOnceHolds)
{
    using Program = std::function<void(const std::shared_ptr<FwClassObject> &folder,
                                       const std::shared_ptr<FwAssocObjectV> &children)>;
    struct Case {
        const char *what;
        Program program;
        bool makesCache; // the changes make the cache themselves
    };
    // Objects at the other end of links, held for the run.
    std::vector<std::shared_ptr<FwClassObject>> held;
    const Case cases[] = {
        {"attached, detached and exchanged",
         [this](const auto &, const auto &children) {
             // Folders 1, 2, 3 are attached and 4 is put at index 1, giving 1, 4, 2, 3. Detaching
             // index 2 leaves 1, 4, 3, and the swap ends with 3, 4, 1.
             for (int i = 0; i < 3; ++i)
                 children->Attach(s.create(s.folder), nullptr);
             children->AttachAt(1, s.create(s.folder), nullptr);
             children->Detach(2);
             children->swap(0, 2, true);
         },
         false},
        {"reverse items of links made from the other end",
         [this, &held](const auto &folder, const auto &) {
             // Each new folder takes this one as its parent, so the children collection fills with
             // reverse items though no call is made on it.
             for (int i = 0; i < 3; ++i) {
                 held.push_back(s.create(s.folder));
                 s.parentOf(held.back())->Attach(folder, nullptr);
             }
         },
         false},
        {"items added as a record adds them, one linked",
         [this](const auto &, const auto &children) {
             // One of the two items is linked after it has joined the collection. A cache asked
             // for first already lists the item by then and has to show the same object as one
             // made afterwards.
             auto linked = FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1);
             children->addAll({FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1), linked}, false);
             linked->Attach(s.create(s.folder), nullptr);
         },
         false},
        {"removed and cleared, then attached again",
         [this](const auto &, const auto &children) {
             // Three items become two by the removal and none by the clear, and the last attach
             // leaves one, enough for the swap that follows the program.
             for (int i = 0; i < 3; ++i)
                 children->Attach(s.create(s.folder), nullptr);
             children->removeAt(1);
             // Clearing tells of the cache cleared: it makes it, empty.
             children->clear();
             children->Attach(s.create(s.folder), nullptr);
         },
         true},
    };
    // The parent ids in the events are temporary ids, new in every run.
    auto withoutIds = [](std::vector<std::string> events) {
        // Removes the parent id with its leading space and optional minus sign: "A[FolderMedia.1
        // p=-12]" becomes "A[FolderMedia.1]". Without this no two runs could match.
        for (std::string &event : events)
            event = std::regex_replace(event, std::regex(" p=-?[0-9]+"), "");
        return events;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The values 0, 1 and 2 also serve as indexes into the array of event lists.
        enum Asked { First, Last, Never };
        std::vector<std::string> events[3];
        for (const Asked asked : {First, Last, Never}) {
            SCOPED_TRACE(asked == First ? "asked for first" : asked == Last ? "asked for last" : "never asked for");
            rec.clear();
            {
                // The inner block ends the life of the folder and its collection before the events
                // are read, so what their end raises is compared too.
                auto folder = s.create(s.folder);
                auto children = s.childrenOf(folder);
                if (asked == First)
                    children->classObjectV();
                c.program(folder, children);
                // madeClassObjectV() gives the cache if there is one and null otherwise, without
                // making it. This proves that the late and never runs really had no cache while
                // the program ran.
                EXPECT_EQ(children->madeClassObjectV() != nullptr, asked == First || c.makesCache);
                std::shared_ptr<FwClassObjectV> cache;
                // In the run that never asks, cache stays empty and the comparison is skipped,
                // because fetching the cache to compare it would make it.
                auto expectInStep = [&cache, &children] {
                    if (!cache)
                        return;
                    ASSERT_EQ(cache->size(), children->size());
                    for (uint64_t i = 0; i < children->size(); ++i)
                        EXPECT_EQ(cache->at(i), children->at(i)->classObject()) << "item " << i;
                };
                if (asked != Never) {
                    cache = children->classObjectV();
                    ASSERT_EQ(cache.get(), children->madeClassObjectV());
                    EXPECT_EQ(cache->parentAssocV(), children);
                    EXPECT_EQ(cache->clazz(), s.folder);
                    EXPECT_EQ(cache->serviceCtxPtr(), children->serviceCtxPtr());
                    expectInStep();
                    EXPECT_EQ(children->classObjectV(), cache) << "made once";
                }
                // Once made, it follows the collection.
                ASSERT_GE(children->size(), 1u);
                // The size was asserted to be at least 1 just before, which keeps the unsigned
                // size() - 1 from wrapping round. These two changes are made in the never run as
                // well, so that the event lists stay comparable.
                children->swap(0, children->size() - 1, true);
                children->Attach(s.create(s.folder), nullptr);
                expectInStep();
                // Dropped while the folder still lives, so the other ends go at the same point in
                // each run, and the next run starts with none held.
                held.clear();
            }
            // The collection has gone with its folder by now.
            events[asked] = withoutIds(rec.events());
        }
        // The run with the cache made first is the reference for the other two. Equal events mean
        // that the time of making a cache cannot be noticed from outside.
        EXPECT_EQ(events[Last], events[First]) << lines(events[Last]) << "--\n" << lines(events[First]);
        EXPECT_EQ(events[Never], events[First]) << lines(events[Never]) << "--\n" << lines(events[First]);
    }
}

TEST_F(FwCollectionTest, FacadesUnwrapAndRewrap)
{
    auto folder = s.create(s.folder);
    // The facade wraps the existing node and copies no state, so changes made through one facade
    // show in the other.
    auto links = IAssocObjectV::fromFwNode(s.mediaOf(folder));
    ASSERT_TRUE(links);
    auto cache = IClassObjectV::fromFwNode(links->classObjectV());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->parentAssocV(), links->getNode$());
    auto media = IClassObject::fromFwNode(s.create(s.media));
    // Adding through the cache's facade makes a link, as on the bare node. The result wraps the
    // placed node, which is why it equals the link's object.
    auto placed = IClassObject::fromFwNode(cache->Add(media));
    ASSERT_TRUE(placed);
    EXPECT_EQ(links->size(), 1u);
    EXPECT_EQ(IAssocObject::fromFwNode(links->at(0))->classObject(), placed->getNode$());
    // The media passed in is another node than the placed one and is found by the core they share.
    EXPECT_EQ(cache->indexOf(media), 0u);
    EXPECT_EQ(links->toClassPos(), 1);
    EXPECT_EQ(links->association(), static_cast<IAssociation *>(s.folderMedia));
    EXPECT_EQ(cache->clazz(), static_cast<IClass *>(s.media));
    cache->setFetchOffset(40);
    cache->setFetchDirection(IFetchDirection::Backwards);
    EXPECT_EQ(cache->fetchOffset(), 40u);
    EXPECT_EQ(cache->fetchDirection(), IFetchDirection::Backwards);
    links->Detach(0);
    EXPECT_EQ(cache->size(), 0u);
    // The facade refuses null itself, so the error names IClassObjectV and the node beneath is not
    // reached.
    EXPECT_EQ(text(thrown([&] { cache->Add(nullptr); })),
              "0|Object is null|IClassObjectV::Add|src/tessary/iclassobjectv");
    // Wrapping a node of the other collection kind gives an empty facade and no error, so the
    // result has to be tested before use.
    EXPECT_FALSE(IClassObjectV::fromFwNode(links->getNode$()));
    EXPECT_FALSE(IAssocObjectV::fromFwNode(cache->getNode$()));
    auto created = IClassObjectV::fromFwNode(IClassObjectV::Create(s.ctx, s.video->typeId()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->clazz(), static_cast<IClass *>(s.video));
    // An unknown type id is detected one level down: the call is on the facade, the error names
    // FwClassObjectV.
    EXPECT_EQ(text(thrown([&] { IClassObjectV::Create(s.ctx, 99); })),
              "0|Class with type id 99 was not found|FwClassObjectV::Create|src/tessary/fwclassobjectv");
}

// Setting a collection's parent id reaches every item, also when the id is
// the one the collection has: items read from a record may carry ids of
// their own, and setting the id again still gives them the collection's.
TEST_F(FwCollectionTest, SettingTheParentIdReachesItemsThatCarryIdsOfTheirOwn)
{
    struct Case {
        const char *what;
        bool ownIds;  // items joined with ids of their own, as a record's do
        int64_t set;  // the id set on the collection afterwards
    };
    const Case cases[] = {
        {"attached items, same id", false, 5},
        {"attached items, new id", false, 9},
        {"items with own ids, same id", true, 5},
        {"items with own ids, new id", true, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing here holds the folder past this statement. The collection is used by itself and
        // its parent id is set by hand.
        auto media = s.mediaOf(s.create(s.folder));
        media->setParentId(5);
        std::vector<std::shared_ptr<FwAssocObject>> items;
        if (c.ownIds) {
            for (int k = 0; k < 2; ++k)
                items.push_back(FwAssocObject::makeShared(s.ctx.get(), s.folderMedia, media->toClassPos()));
            media->addAll(items, /*backups=*/false);
            // Set after joining, so that the items differ from the collection's 5 at the moment of
            // the call under test.
            items[0]->setParentId(7);
            items[1]->setParentId(8);
        } else {
            items.push_back(media->Attach(s.create(s.image), nullptr));
            items.push_back(media->Attach(s.create(s.image), nullptr));
        }
        // In the third case the collection already has 5 while its items have 7 and 8. Returning
        // early because the id is unchanged would leave them so; the call must turn both into 5.
        media->setParentId(c.set);
        EXPECT_EQ(media->parentId(), c.set);
        for (const auto &item : items)
            EXPECT_EQ(item->parentId(), c.set);
    }
}

} // namespace
