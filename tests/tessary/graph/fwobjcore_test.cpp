/*
 * Exercises a single object core: the attributes and association slots it derives from its type,
 * the change events and pending state its setters produce, and what rollback, copy, reset and
 * destruction do with its contents. Most tests take a core with a temporary id from the fixture,
 * change it, and compare values, action marks and recorded events. Setting a value on the core
 * itself raises events, while writing to an attribute bypasses the core, and the tests use this to
 * prepare a stored state. The last parts cover the core that carries a scope id and the list of
 * cores.
 */
#include "tessary/graph/fwobjcore.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcorev.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "support/schemafixture.h"
#include "support/testfileinfo.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testfileinfo::fileInfo;
using testfileinfo::TestFileInfo;

namespace {

// Records every node event of the hub as one line, while it lives.
class EventRecorder : public FwNodeViewListener {
public:
    // Registration with the global hub lasts as long as the recorder. Tests create it after their
    // setup, so events from building the data are not recorded.
    EventRecorder() { FwMain::instance().registerNodeView(this); }
    // The hub refers to this object by pointer, so it has to be taken out before the recorder goes
    // out of scope.
    ~EventRecorder() override { FwMain::instance().UnregisterNodeView(this); }

    // The event of a core carries its id, while the node events below are recorded by kind alone.
    // A single link and a collection are told apart as "object" and "item".
    void nodeChangedEvent(FwObjCore *core) override { events.push_back("changed core " + std::to_string(core->id())); }
    void nodeChangedEvent(FwNode *) override { events.push_back("changed node"); }
    void nodeAttachedEvent(FwAssocObject *, FwClassObject *) override { events.push_back("attached object"); }
    void nodeAttachedEvent(FwAssocObjectV *, FwAssocObject *) override { events.push_back("attached item"); }
    void nodeDetachedEvent(FwAssocObject *, FwClassObject *) override { events.push_back("detached object"); }
    void nodeDetachedEvent(FwAssocObjectV *, FwAssocObject *) override { events.push_back("detached item"); }

    std::vector<std::string> events;
};

// Noon of the given day in March 2024, so days from 1 to 31 are valid. Different days compare in
// the order of their numbers.
IDateTime at(int day)
{
    return IDateTime(IDate(2024, 3, day), ITime(12, 0));
}

// The sub-association slots of a core, one line each: kind, association,
// end, parent id, and whether the node knows this core as its parent.
std::string slotsText(const FwObjCore &core)
{
    // Turns the slots into text, so one string comparison covers the kind, association, end and
    // parent of all of them, and a failure shows the whole layout.
    std::string out;
    for (int i = 0; i < core.subAssocNodeCount(); ++i) {
        const std::shared_ptr<FwNode> node = core.subAssocNode(i);
        out += std::to_string(i) + ":";
        if (!node) {
            out += "-\n";
            continue;
        }
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            // The cast is unchecked and relies on nodeType() just tested. Each kind of association
            // node has its own accessors for end and parent.
            auto *a = static_cast<FwAssocObject *>(node.get());
            out += "single " + a->association()->name() + " end=" + std::to_string(a->toClassPos()) +
                   " parentId=" + std::to_string(a->parentId()) +
                   " parentCore=" + std::to_string(a->parentObjCore().get() == &core);
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
            // For a collection the text also tells whether its class object cache exists and
            // points back to it. A missing cache gives 0, because the null test comes first.
            auto *v = static_cast<FwAssocObjectV *>(node.get());
            out += "many " + v->association()->name() + " end=" + std::to_string(v->toClassPos()) +
                   " parentId=" + std::to_string(v->parentId()) +
                   " parentCore=" + std::to_string(v->parentObjCore().get() == &core) +
                   " cache=" + std::to_string(v->classObjectV() && v->classObjectV()->parentAssocV().get() == v);
        } else {
            out += "kind " + std::to_string(node->nodeType());
        }
        out += "\n";
    }
    return out;
}

// Runs the call and compares type, message, function and file of the exception. The function named
// is the one that throws, which can lie deeper than the one called. An exception of another type
// is not caught here and fails the test on its own.
void expectException(const std::function<void()> &call, IExceptionType kind, const std::string &message,
                     const char *function, const char *file = "src/tessary/fwobjcore")
{
    try {
        call();
        // Reached when the call returned normally. Without this line a missing exception would
        // pass unnoticed.
        ADD_FAILURE() << "no exception, expected " << function;
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), kind);
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.function(), function);
        EXPECT_EQ(e.file(), file);
        EXPECT_TRUE(e.args().empty());
    }
}

// The fixture schema with two more fields of Asset: a file and a byte buffer.
class FwObjCoreTest : public ::testing::Test {
protected:
    // The two extra fields are member initializers and have been created before this body runs.
    // Preparing the schema here therefore includes them in the positions the tests ask for.
    FwObjCoreTest()
    {
        fx.root->prepare();
    }

    // The id is temporary and negative, as for an object that has not been saved yet.
    std::shared_ptr<FwObjCore> newCore(FwClass *clazz) { return FwObjCore::makeShared(FwObjCore::newId(), clazz); }

    // Makes every attribute look as read from the server: unchanged.
    static void markStored(FwObjCore &core)
    {
        // A new core has 'N' on its attributes, and new ones do not count as updated. After this
        // step a set value becomes a change against a stored state.
        for (int pos = 0; pos < core.attrCount(); ++pos)
            core.attribute(pos)->setAction(' ');
    }

    // Has to stand before the two fields, whose initializers use its context and its asset class.
    // Members are initialized in the order of their declaration.
    schemafixture::SchemaFixture fx;
    FwField *thumb = new FwField(fx.ctx.get(), 37, "thumb", IV_FILEINFO, 0, false, fx.asset, false);
    FwField *blob = new FwField(fx.ctx.get(), 38, "blob", IV_BYTEBUFFER, 0, false, fx.asset, false);
    testfileinfo::MakersScope makers;
};

} // namespace

// Temporary ids run downwards, so they stay apart from the positive ids used for stored objects.
TEST_F(FwObjCoreTest, TemporaryIdsCountDownFromMinusOne)
{
    // The counter is static and shared by the whole process. Without the reset the result would
    // depend on which tests ran before.
    FwObjCore::seq_temp = 0;
    EXPECT_EQ(FwObjCore::newId(), -1);
    EXPECT_EQ(FwObjCore::newId(), -2);
    EXPECT_EQ(FwObjCore::newId(), -3);
}

// A null type is accepted and gives a core with an id and owner data but no attributes or slots.
// Reading owners, flags and user data must still work.
TEST_F(FwObjCoreTest, CoreWithoutTypeHasNothing)
{
    const auto core = FwObjCore::makeShared(-42, nullptr);
    EXPECT_EQ(core->id(), -42);
    EXPECT_EQ(core->attrCount(), 0);
    EXPECT_EQ(core->subAssocNodeCount(), 0);
    EXPECT_EQ(core->userOwnerId(), 0);
    EXPECT_EQ(core->groupOwnerId(), 0);
    EXPECT_EQ(core->backupGroupOwnerId(), 0);
    EXPECT_FALSE(core->builtInFieldsUpdated());
    EXPECT_EQ(core->userData().type(), IV_EMPTY);
    EXPECT_FALSE(core->fieldsUpdated());
}

// A class can also have no fields at all, not even the built-in dates. The counts then have to be
// zero as they are for a null type.
TEST_F(FwObjCoreTest, TypeWithoutFieldsAndAssociations)
{
    FwClass *bare = new FwClass(fx.ctx.get(), 24, "Bare", false, "", false, fx.media, false);
    // The class was added after the fixture had prepared the schema, so it is prepared once more
    // before a core of it is made.
    fx.root->prepare();
    const auto core = FwObjCore::makeShared(5, bare);
    EXPECT_EQ(core->attrCount(), 0);
    EXPECT_EQ(core->subAssocNodeCount(), 0);
}

// An attribute's index equals the position of its field in the class's list of all fields,
// inherited ones included. Callers use positionAll() as the index on this basis.
TEST_F(FwObjCoreTest, AttributesFollowTheAllFieldsList)
{
    const auto core = newCore(fx.image);
    ASSERT_EQ(core->attrCount(), fx.image->fieldAllCount());
    std::string names;
    for (int pos = 0; pos < core->attrCount(); ++pos) {
        const FwAttribute *a = core->attribute(pos);
        EXPECT_EQ(a->value().type(), IV_EMPTY);
        EXPECT_EQ(a->action(), 'N');
        EXPECT_EQ(core->indexOfAttribute(a), pos);
        names += fx.image->fieldsAll()[static_cast<size_t>(pos)]->name() + " ";
    }
    // The three names with a space each take 10, 11 and 9 characters, 30 in total. They stand at
    // positions 0, 1 and 2, which later tests use as literal indexes.
    EXPECT_EQ(names.substr(0, 30), "validFrom validUntil updateTS ");
    // The lookup goes by the attribute's address. An equal attribute that does not belong to the
    // core is reported as -1.
    FwAttribute stranger(IVariantEx(), 'N');
    EXPECT_EQ(core->indexOfAttribute(&stranger), -1);
}

// A slot belongs to the end at which the type itself stands, and its node points to the opposite
// end. A folder stands at end 0 of FolderAsset, so its slot there reads "end=1".
TEST_F(FwObjCoreTest, SubAssociationSlotsPerEnd)
{
    // The expected text is a function of the id, because the core gets its temporary id only
    // inside the loop.
    struct Case {
        const char *name;
        FwTypeEx *type;
        std::function<std::string(int64_t)> expected;
    };
    // FolderAsset: Folder 0..1 - Asset 0..*; Review: FolderAsset 0..* - Image
    // 1..1; FolderParent: Folder 0..1 - Folder 0..*.
    auto slot = [](FwAssociation *a, short end) { return std::to_string(a->positionAll(end)); };
    const Case cases[] = {
        {"asset: single node towards its folder", fx.asset,
         [&](int64_t id) {
             return slot(fx.folderAsset, 1) + ":single FolderAsset end=0 parentId=" + std::to_string(id) +
                    " parentCore=1\n";
         }},
        {"folder: collections towards assets and children, single towards its parent", fx.folder,
         [&](int64_t id) {
             // The lines are stored at the index given by positionAll() and joined afterwards, so
             // they come out in slot order whatever order the schema chose. FolderParent fills two
             // slots, as a folder can stand at both of its ends.
             std::vector<std::string> lines(3);
             lines[static_cast<size_t>(fx.folderAsset->positionAll(0))] =
                 slot(fx.folderAsset, 0) + ":many FolderAsset end=1 parentId=" + std::to_string(id) +
                 " parentCore=1 cache=1\n";
             lines[static_cast<size_t>(fx.folderParent->positionAll(0))] =
                 slot(fx.folderParent, 0) + ":many FolderParent end=1 parentId=" + std::to_string(id) +
                 " parentCore=1 cache=1\n";
             lines[static_cast<size_t>(fx.folderParent->positionAll(1))] =
                 slot(fx.folderParent, 1) + ":single FolderParent end=0 parentId=" + std::to_string(id) +
                 " parentCore=1\n";
             return lines[0] + lines[1] + lines[2];
         }},
        {"image: inherited single node and the review collection", fx.image,
         [&](int64_t id) {
             // An image takes its folder slot from the asset class and adds the review collection,
             // which makes two slots.
             std::vector<std::string> lines(2);
             lines[static_cast<size_t>(fx.folderAsset->positionAll(1))] =
                 slot(fx.folderAsset, 1) + ":single FolderAsset end=0 parentId=" + std::to_string(id) +
                 " parentCore=1\n";
             lines[static_cast<size_t>(fx.review->positionAll(1))] =
                 slot(fx.review, 1) + ":many Review end=0 parentId=" + std::to_string(id) +
                 " parentCore=1 cache=1\n";
             return lines[0] + lines[1];
         }},
        {"link core of an association on which another association stands", fx.folderAsset,
         [&](int64_t id) {
             // Associations are types as well, so the core of a link can have slots. Review stands
             // on FolderAsset with its end 0, and each review has one image, hence a single node
             // towards end 1.
             return slot(fx.review, 0) + ":single Review end=1 parentId=" + std::to_string(id) +
                    " parentCore=1\n";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto core = FwObjCore::makeShared(FwObjCore::newId(), c.type);
        EXPECT_EQ(core->subAssocNodeCount(), c.type->associationAllAbsoluteCount());
        EXPECT_EQ(slotsText(*core), c.expected(core->id()));
    }
}

// While a constructor runs, no shared pointer to the core exists that its nodes could refer to. A
// core built directly therefore has nodes that know the parent's id but no parent core, whereas
// makeShared supplies both.
TEST_F(FwObjCoreTest, PlainConstructorLeavesNodesWithoutParentCore)
{
    FwObjCore core(7, fx.folder);
    for (int i = 0; i < core.subAssocNodeCount(); ++i) {
        SCOPED_TRACE(i);
        const auto node = core.subAssocNode(i);
        ASSERT_TRUE(node);
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            EXPECT_EQ(static_cast<FwAssocObject *>(node.get())->parentObjCore(), nullptr);
            EXPECT_EQ(static_cast<FwAssocObject *>(node.get())->parentId(), 7);
        } else {
            EXPECT_EQ(static_cast<FwAssocObjectV *>(node.get())->parentObjCore(), nullptr);
            EXPECT_EQ(static_cast<FwAssocObjectV *>(node.get())->parentId(), 7);
        }
    }
}

// The nodes keep a copy of the parent's id, so a change of id has to be passed on to them.
TEST_F(FwObjCoreTest, SetIdRelabelsTheSubAssociationNodes)
{
    const auto core = newCore(fx.folder);
    core->setId(900);
    EXPECT_EQ(core->id(), 900);
    const std::string text = slotsText(*core);
    // The former id was negative, so a remaining "parentId=-" would reveal a node that was left
    // out. The next check makes sure that the text is not simply empty.
    EXPECT_EQ(text.find("parentId=-"), std::string::npos) << text;
    EXPECT_NE(text.find("parentId=900"), std::string::npos) << text;
}

// Given an association and one end, the lookup returns this core's node that points to the other
// end, or null when the type has none there.
TEST_F(FwObjCoreTest, FindInverseAssocNodeTakesTheOtherEnd)
{
    const auto folder = newCore(fx.folder);
    struct Case {
        const char *name;
        FwAssociation *association;
        short end;
        FwAssociation *expectedAssociation;
        short expectedEnd;
    };
    // For FolderAsset, end 0 asks for the node towards end 1, which is the folder's asset
    // collection. End 1 would need a node towards folders, which only assets have. The self
    // association has nodes for both ends.
    const Case cases[] = {
        {"self association, end 0 gives the node at end 1", fx.folderParent, 0, fx.folderParent, 1},
        {"self association, end 1 gives the node at end 0", fx.folderParent, 1, fx.folderParent, 0},
        {"end 0 of folder-asset gives the collection", fx.folderAsset, 0, fx.folderAsset, 1},
        {"end 1 of folder-asset: a folder has no node towards folders", fx.folderAsset, 1, nullptr, -1},
        {"association the type does not take", fx.review, 0, nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = folder->findInverseAssocNode(c.association, c.end);
        // For these cases the expected end of -1 is a filler and is not compared.
        if (!c.expectedAssociation) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_TRUE(node);
        EXPECT_EQ(node->typeEx(), c.expectedAssociation);
        // Links and collections each have their own accessor for the end, so the node kind decides
        // which cast is valid.
        const short end = node->nodeType() == FW_NODE_ASSOCOBJECT
                              ? static_cast<FwAssocObject *>(node.get())->toClassPos()
                              : static_cast<FwAssocObjectV *>(node.get())->toClassPos();
        EXPECT_EQ(end, c.expectedEnd);
    }
}

// An index is valid from 0 to count - 1, and both sides of that range are checked for attributes
// and slots.
TEST_F(FwObjCoreTest, IndexChecksThrowBadIndex)
{
    const auto core = newCore(fx.asset);
    const int count = core->attrCount();
    expectException([&] { core->attribute(-1); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
    expectException([&] { core->attribute(count); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
    // value() and setValue() reach the attribute through the checked accessor, so the exception
    // names that function and not the one called.
    expectException([&] { core->value(count); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
    expectException([&] { core->setValue(count, IVariantEx(1)); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
    expectException([&] { core->subAssocNode(-1); }, IEX_BAD_INDEX, "", "FwObjCore::subAssocNode");
    expectException([&] { core->subAssocNode(core->subAssocNodeCount()); }, IEX_BAD_INDEX, "",
                    "FwObjCore::subAssocNode");
    // The validity dates are ordinary attributes at fixed positions. Without a type there are
    // none, so even this getter throws.
    const auto bare = FwObjCore::makeShared(1, nullptr);
    expectException([&] { bare->validFrom(); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
}

// The return value and the event go together: a value equal to the current one returns false and
// raises nothing. Three calls with one repetition give two events.
TEST_F(FwObjCoreTest, SetValueRaisesOneChangedEventPerChange)
{
    const auto core = newCore(fx.asset);
    const int title = fx.title->positionAll();
    EventRecorder recorder;
    EXPECT_TRUE(core->setValue(title, IVariantEx("one")));
    EXPECT_FALSE(core->setValue(title, IVariantEx("one")));
    EXPECT_TRUE(core->setValue(title, IVariantEx("two")));
    const std::string id = std::to_string(core->id());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed core " + id, "changed core " + id}));
    EXPECT_EQ(core->value(title), IVariantEx("two"));
    // The attribute was new from the start, and further edits do not turn it into an updated one.
    EXPECT_EQ(core->attribute(title)->action(), 'N');
}

// The time stamp comes from the server, so the general setter refuses it and a setter of its own
// exists, which raises no event.
TEST_F(FwObjCoreTest, UpdateTSCannotBeChangedThroughSetValue)
{
    const auto core = newCore(fx.asset);
    ASSERT_TRUE(core->setUpdateTS(at(1)));
    EventRecorder recorder;
    // The second value equals the stored one. It is refused as well, which shows that the position
    // is checked before the values are compared.
    for (const IVariantEx &value : {IVariantEx(at(2)), IVariantEx(at(1))}) {
        SCOPED_TRACE(value.toString());
        expectException([&] { core->setValue(2, value); }, IEX_INTERNAL, "Field UpdateTS cannot be changed",
                        "FwObjCore::setValue");
    }
    EXPECT_EQ(core->updateTS(), at(1));
    EXPECT_TRUE(recorder.events.empty());

    EXPECT_TRUE(core->setUpdateTS(at(3)));
    EXPECT_FALSE(core->setUpdateTS(at(3)));
    EXPECT_EQ(core->updateTS(), at(3));
    EXPECT_TRUE(recorder.events.empty());
}

// Unlike the time stamp, the validity dates raise an event when they change. Setting the same date
// again does nothing, so three calls leave two events.
TEST_F(FwObjCoreTest, ValiditySettersRaiseEventsOnlyOnChange)
{
    const auto core = newCore(fx.asset);
    EventRecorder recorder;
    EXPECT_TRUE(core->setValidFrom(at(1)));
    EXPECT_FALSE(core->setValidFrom(at(1)));
    EXPECT_TRUE(core->setValidUntil(at(9)));
    EXPECT_EQ(core->validFrom(), at(1));
    EXPECT_EQ(core->validUntil(), at(9));
    EXPECT_EQ(core->value(0).type(), IV_DATETIME);
    const std::string id = std::to_string(core->id());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changed core " + id, "changed core " + id}));
}

// The flag is set when the new group differs from the current one. It is not derived from the
// backup: setting 0 over 0 leaves it unset although the backup is 4.
TEST_F(FwObjCoreTest, GroupOwnerChangeSetsTheBuiltInFlag)
{
    const auto core = newCore(fx.asset);
    core->setBackupGroupOwnerId(4);
    core->setGroupOwnerId(0);
    EXPECT_FALSE(core->builtInFieldsUpdated());
    core->setGroupOwnerId(5);
    EXPECT_TRUE(core->builtInFieldsUpdated());
    EXPECT_EQ(core->groupOwnerId(), 5);
    // The setter leaves the backup alone, so the former group remains available.
    EXPECT_EQ(core->backupGroupOwnerId(), 4);
}

// Setting a file info into a file field ties it to the field, the core and the core's id. The info
// needs these to know which object it belongs to.
TEST_F(FwObjCoreTest, FileValueIsBoundToItsFieldAndCore)
{
    const auto core = newCore(fx.asset);
    auto info = fileInfo("a.png", "/a.png");
    ASSERT_TRUE(core->setValue(thumb->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(info))));
    EXPECT_EQ(info->fwField(), thumb);
    EXPECT_EQ(info->objCore(), core.get());
    EXPECT_EQ(info->objectId(), core->id());

    // The title is not a file field. The value is accepted there, but the info stays unbound.
    auto elsewhere = fileInfo("b.png");
    ASSERT_TRUE(core->setValue(fx.title->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(elsewhere))));
    EXPECT_EQ(elsewhere->fwField(), nullptr);
    EXPECT_EQ(elsewhere->objCore(), nullptr);
}

// Reports whether an attribute in a range of positions was updated. Both bounds are inclusive, and
// new attributes do not count.
TEST_F(FwObjCoreTest, FieldsUpdatedOverRanges)
{
    const auto core = newCore(fx.image);
    EXPECT_FALSE(core->fieldsUpdated());
    markStored(*core);
    const int width = fx.width->positionAll();
    // The single-position range from 3 to 3 below must not include the width, so its position has
    // to lie beyond 3.
    ASSERT_GT(width, 3);
    core->setValue(width, IVariantEx(640));
    EXPECT_TRUE(core->fieldsUpdated());
    EXPECT_FALSE(core->fieldsUpdated(3, 3));
    EXPECT_FALSE(core->fieldsUpdated(0, width - 1));
    EXPECT_TRUE(core->fieldsUpdated(width, width));
    // An upper bound past the last attribute is accepted and covers the rest of the list, without
    // a bad index exception.
    EXPECT_TRUE(core->fieldsUpdated(3, core->attrCount() + 5));
}

// Rollback returns updated attributes to their stored value but keeps values of new ones, for
// which no stored state exists. File infos and byte buffers restore their own content.
TEST_F(FwObjCoreTest, RollbackRestoresUpdatedAndKeepsNewAttributes)
{
    const auto core = newCore(fx.asset);
    const int title = fx.title->positionAll(), size = fx.size->positionAll();
    // Value and action are written directly to the attribute, so "stored" becomes the base state
    // and not an edit.
    core->attribute(title)->setValue(IVariantEx("stored"));
    core->attribute(title)->setAction(' ');
    core->setValue(title, IVariantEx("edited"));
    // The second edit must not overwrite the backup taken by the first. Rollback has to arrive at
    // "stored", not at "edited".
    core->setValue(title, IVariantEx("edited again"));
    core->setValue(size, IVariantEx(int64_t(5)));
    // The info starts as unchanged and is then renamed, so the pending change lies inside the
    // object and not in the attribute that holds it.
    auto info = fileInfo("new.png", "/new.png", ' ');
    info->setFileName("renamed.png");
    core->attribute(thumb->positionAll())->setValue(IVariantEx(std::shared_ptr<IFileInfo>(info)));
    auto buffer = IByteBuffer::Create("old", 3);
    buffer->setAction(' ');
    // Copying over an unchanged buffer is an edit that can be undone: the three bytes "new" have
    // to turn back into "old".
    buffer->copy(*IByteBuffer::Create("new", 3));
    core->attribute(blob->positionAll())->setValue(IVariantEx(buffer));

    EventRecorder recorder;
    core->rollbackFields();
    EXPECT_EQ(core->value(title), IVariantEx("stored"));
    EXPECT_EQ(core->attribute(title)->action(), ' ');
    EXPECT_EQ(core->attribute(title)->backupValue().type(), IV_EMPTY);
    EXPECT_EQ(core->value(size), IVariantEx(int64_t(5)));
    EXPECT_EQ(core->attribute(size)->action(), 'N');
    EXPECT_EQ(info->fileName(), "new.png");
    EXPECT_EQ(info->action(), ' ');
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size()), "old");
    // Rollback restores values without telling listeners, so code that shows the core has to be
    // informed in another way.
    EXPECT_TRUE(recorder.events.empty());
}

// The copy takes over owners, values and actions but stays independent: file infos and buffers are
// duplicated and bound to the target, and the history is left out.
TEST_F(FwObjCoreTest, CopyFieldsCopiesDataIntoThisCore)
{
    const auto from = newCore(fx.asset);
    const auto to = newCore(fx.asset);
    const int title = fx.title->positionAll(), file = thumb->positionAll(), bytes = blob->positionAll();
    from->setUserOwnerId(3);
    from->setGroupOwnerId(4);
    from->setBackupGroupOwnerId(6);
    from->setValue(title, IVariantEx("copied"));
    from->attribute(title)->setAction('U');
    from->attribute(title)->setAttrHistList(std::make_shared<FwAttrHistList>());
    auto fromInfo = fileInfo("f.png", "/f.png", 'U');
    from->setValue(file, IVariantEx(std::shared_ptr<IFileInfo>(fromInfo)));
    // Setting the value has bound the info to the id of its core. The id 77 is therefore written
    // afterwards, and the copy must carry 77 and not the id of the target core.
    fromInfo->setObjCoreId(77);
    from->setValue(bytes, IVariantEx(IByteBuffer::Create("abc", 3)));

    EventRecorder recorder;
    to->copyFields(from);

    EXPECT_EQ(to->userOwnerId(), 3);
    EXPECT_EQ(to->groupOwnerId(), 4);
    EXPECT_EQ(to->backupGroupOwnerId(), 6);
    EXPECT_TRUE(to->builtInFieldsUpdated());
    EXPECT_EQ(to->value(title), IVariantEx("copied"));
    // The copied value is also the backup value on the target, although the action says 'U'.
    EXPECT_EQ(to->attribute(title)->backupValue(), IVariantEx("copied"));
    EXPECT_EQ(to->attribute(title)->action(), 'U');
    EXPECT_FALSE(to->attribute(title)->attrHistList());

    const auto toInfo = std::dynamic_pointer_cast<TestFileInfo>(to->value(file).toFileInfo());
    ASSERT_TRUE(toInfo);
    // Sharing one info would let an edit on one core show up on the other. The copy is a separate
    // object that points to the target core.
    EXPECT_NE(toInfo.get(), fromInfo.get());
    EXPECT_EQ(toInfo->copyCalls, 1);
    EXPECT_EQ(toInfo->fwField(), thumb);
    EXPECT_EQ(toInfo->objCore(), to.get());
    EXPECT_EQ(toInfo->objectId(), 77);
    EXPECT_EQ(toInfo->fileName(), "f.png");
    EXPECT_EQ(toInfo->filePath(), "/f.png");

    const auto toBuffer = to->value(bytes).toByteBuffer();
    ASSERT_TRUE(toBuffer);
    EXPECT_NE(toBuffer.get(), from->value(bytes).toByteBuffer().get());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(toBuffer->data()), toBuffer->size()), "abc");
    EXPECT_TRUE(recorder.events.empty());

    // A second copy reuses the file info and buffer this core already has.
    to->copyFields(from);
    EXPECT_EQ(to->value(file).toFileInfo().get(), toInfo.get());
    EXPECT_EQ(toInfo->copyCalls, 2);
    EXPECT_EQ(to->value(bytes).toByteBuffer().get(), toBuffer.get());
}

// An image has more attributes than an asset, so the copy asks the source for a position it lacks.
// The exception comes before the owner is taken over, and the user owner is still 0 afterwards.
TEST_F(FwObjCoreTest, CopyFieldsFromACoreWithFewerAttributesChangesNothing)
{
    const auto from = newCore(fx.asset);
    const auto to = newCore(fx.image);
    from->setUserOwnerId(9);
    expectException([&] { to->copyFields(from); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
    EXPECT_EQ(to->userOwnerId(), 0);
}

// History entries that do not lie completely within the validity of the object are dropped, and
// the remaining ones keep their order.
TEST_F(FwObjCoreTest, AdjustFieldsDropsHistoryOutsideTheValiditySpan)
{
    const auto core = newCore(fx.asset);
    core->setValidFrom(at(10));
    core->setValidUntil(at(20));
    auto list = std::make_shared<FwAttrHistList>();
    // With a validity from 10 to 20, the span 5 to 12 starts too early and 18 to 25 ends too late.
    // The other three remain, including those that touch a bound. Each entry's value is its start
    // day, which gives "10 15 10 ".
    const int spans[][2] = {{5, 12}, {10, 15}, {15, 20}, {18, 25}, {10, 20}};
    for (const auto &span : spans)
        list->addDataHist(new FwAttrHist(at(span[0]), at(span[1]), IVariantEx(span[0])));
    core->attribute(fx.size->positionAll())->setAttrHistList(list);
    core->adjustFields();
    std::string kept;
    for (int i = 0; i < list->count(); ++i)
        kept += list->attrHist(i)->dhValue().toString() + " ";
    EXPECT_EQ(kept, "10 15 10 ");
}

// Resetting releases the loaded content, that is, the file path and the buffered bytes. The
// restricted variant spares anything with a pending change, which would otherwise be lost before
// it is saved.
TEST_F(FwObjCoreTest, ResetOfFileInfosAndByteBuffers)
{
    struct Case {
        const char *name;
        bool all;
        char attrAction;
        char contentAction;
        bool resetExpected;
        char contentActionAfter;
    };
    // The restricted reset needs both marks to be ' ': an updated content or a new attribute is
    // enough to keep the data. The full reset ignores them, and neither variant alters the mark of
    // the content.
    const Case cases[] = {
        {"all: unchanged", true, ' ', ' ', true, ' '},
        {"all: updated content", true, ' ', 'U', true, 'U'},
        {"unchanged only: unchanged", false, ' ', ' ', true, ' '},
        {"unchanged only: updated content", false, ' ', 'U', false, 'U'},
        {"unchanged only: new attribute", false, 'N', ' ', false, ' '},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto core = newCore(fx.asset);
        auto info = fileInfo("a.png", "/a.png", c.contentAction);
        auto buffer = IByteBuffer::Create("xyz", 3);
        buffer->setAction(c.contentAction);
        FwAttribute *file = core->attribute(thumb->positionAll());
        FwAttribute *bytes = core->attribute(blob->positionAll());
        file->setValue(IVariantEx(std::shared_ptr<IFileInfo>(info)));
        bytes->setValue(IVariantEx(buffer));
        // The attribute actions are set after the values, so the state under test is the one given
        // in the table.
        file->setAction(c.attrAction);
        bytes->setAction(c.attrAction);

        if (c.all)
            core->resetAllFileInfosAndByteBuffers();
        else
            core->resetUnchangedFileInfosAndByteBuffers();

        EXPECT_EQ(info->filePath(), c.resetExpected ? "" : "/a.png");
        // The name and the info object itself survive, only the local path goes. The attribute
        // still tells which file it stands for.
        EXPECT_EQ(info->fileName(), "a.png");
        EXPECT_EQ(info->action(), c.contentActionAfter);
        EXPECT_EQ(buffer->size(), c.resetExpected ? 0u : 3u);
        EXPECT_EQ(file->value().toFileInfo().get(), info.get());
    }
}

// The size is taken from the files on disk, so an info without a path adds nothing. A core without
// any file counts as 0.
TEST_F(FwObjCoreTest, DataSizeCountsFilesOnDiskAndSubNodes)
{
    schemafixture::TempDir dir;
    const std::string path = dir.path() + "content.bin";
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("0123456789", 1, 10, f);
        // Closing flushes the ten bytes to disk. The size is read from the file system afterwards.
        std::fclose(f);
    }
    const auto core = newCore(fx.asset);
    EXPECT_EQ(core->dataSize(), 0u);
    core->setValue(thumb->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("c.bin", path))));
    core->setValue(fx.title->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(fileInfo("n.bin"))));
    EXPECT_EQ(core->dataSize(), 10u);
}

// User data is a free slot for callers, and the main referencer is the node that holds the core.
TEST_F(FwObjCoreTest, UserDataAndMainReferencer)
{
    const auto core = newCore(fx.asset);
    core->setUserData(IVariantEx("tag"));
    EXPECT_EQ(core->userData(), IVariantEx("tag"));
    EXPECT_EQ(core->mainReferencer(), nullptr);
    {
        auto node = FwClassObject::CreateRef(fx.ctx, fx.asset);
        node->setObjCore(core);
        EXPECT_EQ(core->mainReferencer().get(), node.get());
        // The node lets go of the core before it is destroyed. After that the core must no longer
        // name a referencer.
        node->setObjCore(nullptr);
    }
    EXPECT_EQ(core->mainReferencer(), nullptr);
}

// The owner passed along with the datum is released on replacement, on clearing and on destruction
// of the core, but not by unrelated changes.
TEST_F(FwObjCoreTest, UserDataOwnerLivesAsLongAsItsDatum)
{
    // An owner frees what a pointer datum points to; it must go exactly
    // when its datum goes.
    struct Case {
        const char *name;
        std::function<void(std::shared_ptr<FwObjCore> &)> step;
        bool ownerAlive;
        IVariantEx datumAfter;
    };
    int target = 0;
    const IVariantEx pointer(static_cast<const void *>(&target));
    const Case cases[] = {
        {"kept while the datum stays", [](std::shared_ptr<FwObjCore> &core) { core->setGroupOwnerId(3); }, true,
         pointer},
        {"released when replaced", [](std::shared_ptr<FwObjCore> &core) { core->setUserData(IVariantEx("next")); },
         false, IVariantEx("next")},
        {"released when cleared", [](std::shared_ptr<FwObjCore> &core) { core->setUserData(IVariantEx()); }, false,
         IVariantEx()},
        {"released with the core", [](std::shared_ptr<FwObjCore> &core) { core.reset(); }, false, IVariantEx()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto core = newCore(fx.asset);
        auto owner = std::make_shared<int>(7);
        // A weak pointer watches the owner without keeping it alive, so it expires as soon as the
        // core lets go.
        const std::weak_ptr<int> watch = owner;
        // The owner is moved in, which leaves the core as its sole holder. A copy kept here would
        // make the release impossible to observe.
        core->setUserData(pointer, std::move(owner));
        EXPECT_EQ(core->userData(), pointer);
        c.step(core);
        EXPECT_EQ(!watch.expired(), c.ownerAlive);
        // One step destroys the core itself, and then there is no datum left to compare.
        if (core) {
            EXPECT_EQ(core->userData(), c.datumAfter);
        }
    }
}

// Attaching an asset to a folder also sets a weak reverse link at the asset. When the folder's
// core dies, that link has to be removed, or it would refer to a core that no longer exists.
TEST_F(FwObjCoreTest, DestroyingACoreRemovesTheReverseLinks)
{
    const auto folderNode = FwClassObject::Create(fx.ctx, fx.folder);
    const auto assetNode = FwClassObject::Create(fx.ctx, fx.asset);
    // The slot at end 0 is the folder's asset collection, and the slot at end 1, fetched below, is
    // the asset's single link to its folder.
    const auto assets = std::static_pointer_cast<FwAssocObjectV>(
        folderNode->objCore()->subAssocNode(fx.folderAsset->positionAll(0)));
    assets->Attach(assetNode, nullptr);
    const auto reverse = std::static_pointer_cast<FwAssocObject>(
        assetNode->objCore()->subAssocNode(fx.folderAsset->positionAll(1)));
    ASSERT_TRUE(reverse->isWeakRef());

    EventRecorder recorder;
    // Held weakly, because a shared pointer would keep the core alive and the destruction under
    // test would not take place.
    std::weak_ptr<FwObjCore> folderCore = folderNode->objCore();
    // The node was the last holder, so this call destroys the core and triggers the clean-up.
    folderNode->setObjCore(nullptr);
    EXPECT_TRUE(folderCore.expired());
    EXPECT_FALSE(reverse->isWeakRef());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"detached object"});
}

// The same clean-up when the reverse side is a collection with several entries. Just the entry of
// the dying core may go, and the others keep their order.
TEST_F(FwObjCoreTest, DestroyingACoreRemovesItsOwnReverseLinkAmongOthers)
{
    // Three folders name one parent: the parent's children are three
    // reverse links, and the middle folder's core takes only its own.
    const auto parent = FwClassObject::Create(fx.ctx, fx.folder);
    std::vector<std::shared_ptr<FwClassObject>> folders;
    for (int i = 0; i < 3; ++i) {
        folders.push_back(FwClassObject::Create(fx.ctx, fx.folder));
        // Each folder attaches the parent through its own single link. The entries in the parent's
        // children collection come into being as the reverse of these links.
        std::static_pointer_cast<FwAssocObject>(
            folders.back()->objCore()->subAssocNode(fx.folderParent->positionAll(1)))
            ->Attach(parent, nullptr);
    }
    const auto children = std::static_pointer_cast<FwAssocObjectV>(
        parent->objCore()->subAssocNode(fx.folderParent->positionAll(0)));
    ASSERT_EQ(children->size(), 3u);

    EventRecorder recorder;
    folders[1]->setObjCore(nullptr);
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ(children->at(0)->classObject()->weakObjCore(), folders[0]->objCore());
    EXPECT_EQ(children->at(1)->classObject()->weakObjCore(), folders[2]->objCore());
    // The reverse side is a collection here, so the event is that of an item and not that of a
    // single object.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"detached item"});
}

// The scope id is kept as an ordinary attribute at a position looked up from the class. Setting it
// raises the usual event and must not touch the built-in dates.
TEST_F(FwObjCoreTest, ScopeProxyKeepsTheScopeIdInItsOwnField)
{
    FwClass *proxyClass = dynamic_cast<FwClass *>(fx.root->findClassById(-4));
    ASSERT_NE(proxyClass, nullptr);
    auto proxy = std::make_shared<FwObjScopeProxy>(-9, proxyClass);
    const int pos = proxy->scopeIdPos();
    // Positions 0 to 2 belong to the validity dates and the time stamp, so the scope id has to
    // stand behind them.
    ASSERT_GE(pos, 3);
    EXPECT_EQ(proxyClass->fieldsAll()[static_cast<size_t>(pos)]->name(), "scopeID");

    EventRecorder recorder;
    proxy->setScopeId(42);
    EXPECT_EQ(proxy->scopeId(), 42);
    EXPECT_EQ(proxy->value(pos), IVariantEx(42));
    EXPECT_EQ(proxy->value(0).type(), IV_EMPTY);
    EXPECT_EQ(proxy->validFrom(), IDateTime());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"changed core -9"});

    // The reverse direction: writing a built-in date must leave the scope id as it was.
    proxy->setValidFrom(at(1));
    EXPECT_EQ(proxy->scopeId(), 42);

    FwScopeIdMap map;
    map.scopeIds[-3] = 8;
    proxy->setScopeIdMap(map);
    // The entry is added after the map was handed over. The proxy still shows one entry, so it
    // holds a copy.
    map.scopeIds[-4] = 9;
    EXPECT_EQ(proxy->scopeIdMap().scopeIds.size(), 1u);
}

// A default proxy has no type and so no attribute for the scope id. Reading falls back to 0, but
// setting throws, because there is no place to store the value.
TEST_F(FwObjCoreTest, ScopeProxyWithoutTypeHasNoScopeId)
{
    FwObjScopeProxy proxy;
    EXPECT_EQ(proxy.id(), 0);
    EXPECT_EQ(proxy.scopeId(), 0);
    EXPECT_EQ(proxy.scope(), nullptr);
    expectException([&] { proxy.setScopeId(1); }, IEX_BAD_INDEX, "", "FwObjCore::attribute");
}

// A search by id returns the first match, so id 5 gives a and not b. A search by core goes by
// identity: "outside" is not found although c has the same id 6, and a null pointer finds nothing.
TEST(FwObjCoreVTest, FindsByIdentityAndById)
{
    const auto a = FwObjCore::makeShared(5, nullptr);
    const auto b = FwObjCore::makeShared(5, nullptr);
    const auto c = FwObjCore::makeShared(6, nullptr);
    const auto outside = FwObjCore::makeShared(6, nullptr);
    FwObjCoreV list;
    list.add(a);
    list.add(b);
    list.add(c);
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.find(int64_t(5)), a);
    EXPECT_EQ(list.find(int64_t(6)), c);
    EXPECT_EQ(list.find(int64_t(7)), nullptr);
    EXPECT_EQ(list.find(b), b);
    EXPECT_EQ(list.find(outside), nullptr);
    EXPECT_EQ(list.find(std::shared_ptr<FwObjCore>()), nullptr);
    EXPECT_EQ(list.indexOf(c), 2u);
    // A missing core is reported as npos and not as an exception, in contrast to at() with an
    // index past the end.
    EXPECT_EQ(list.indexOf(outside), FwObjCoreV::npos);
    EXPECT_EQ(list.at(1), b);
    expectException([&] { list.at(3); }, IEX_BAD_INDEX, "", "FwObjCoreV::at", "src/tessary/fwobjcorev");
}
