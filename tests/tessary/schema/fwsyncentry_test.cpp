/*
 * Checks the entries that describe a schema change and the list that collects and folds them. An
 * entry pairs an old and a new element with an action letter and owns both as local copies, which
 * the tests take from the small tree in LiveSchema or build with makeElement. The entries are then
 * copied, undone, sent through a stream or merged, and compared as text from describeEntry or the
 * shorter mergeText. Ownership differs between the list calls: add and insert take over the
 * pointer, while merge copies and leaves the entry with the caller. A record that the reader
 * refuses must leave the live tree as it was.
 */
#include "tessary/schema/fwsyncentry.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vktest::hex;

// Gives a reference as id and type id, the two values a record carries for it, so a live element
// and one rebuilt from a record produce the same text. Null gives "-", which stays distinct from
// an element whose two values are 0, shown as 0/0.
std::string refText(const ISchema *ref)
{
    if (!ref)
        return "-";
    return std::to_string(ref->id()) + "/" + std::to_string(ref->typeId());
}

/// Every value of an element that its record carries, as one line.
std::string describeElement(const FwSchema *e)
{
    // One side of an entry may be missing, so null has a text of its own and describeEntry needs
    // no check.
    if (!e)
        return "null";
    std::string out = "kind=" + std::to_string(e->fwType()) + " id=" + std::to_string(e->id())
                      + " local=" + std::to_string(e->localCopy()) + " name=" + e->name()
                      + " typeId=" + std::to_string(e->typeId());
    // The C++ class picks the values that follow, while kind= above comes from fwType(). An
    // element rebuilt as the wrong class would therefore differ in text even if its kind number
    // were right.
    if (auto *p = dynamic_cast<const FwPackage *>(e)) {
        out += " parent=" + refText(p->parent());
    } else if (auto *c = dynamic_cast<const FwClass *>(e)) {
        out += " np=" + std::to_string(c->notPersistent()) + " code=" + c->code()
               + " module=" + std::to_string(c->isModule()) + " package=" + refText(c->ownerPackage())
               + " fields=" + std::to_string(c->fieldCount());
    } else if (auto *f = dynamic_cast<const FwField *>(e)) {
        // The owner of a field may be a class or an association, so its kind is part of the text
        // next to its id and type id.
        out += " type=" + std::to_string(f->type()) + " size=" + std::to_string(f->typeSize())
               + " static=" + std::to_string(f->isStatic()) + " array=" + std::to_string(f->isArray())
               + " history=" + std::to_string(f->withHistory()) + " owner=" + refText(f->ownerTypeEx())
               + " ownerKind="
               + (f->ownerTypeEx() ? std::to_string(f->ownerTypeEx()->fwType()) : std::string("-"));
    } else if (auto *a = dynamic_cast<const FwAssociation *>(e)) {
        out += " np=" + std::to_string(a->notPersistent());
        for (short end = 0; end < 2; ++end) {
            out += " end" + std::to_string(end) + "=" + refText(a->typeEx(end)) + " role="
                   + a->role(end) + " mult=" + std::to_string(a->multiplicity(end).minAssoc()) + ".."
                   + std::to_string(a->multiplicity(end).maxAssoc())
                   + " cascade=" + std::to_string(a->onDeleteCascade(end));
        }
        // End 0 can be an association instead of a class, as with onX further down, so its kind is
        // compared too.
        out += " end0Kind="
               + (a->typeEx(0) ? std::to_string(a->typeEx(0)->fwType()) : std::string("-"))
               + " history=" + std::to_string(a->withHistory());
    } else if (auto *g = dynamic_cast<const FwGeneralization *>(e)) {
        out += " parent=" + refText(g->parent()) + " sub=" + refText(g->sub());
    }
    return out;
}

/// Every field of an entry, its elements included, as one line.
std::string describeEntry(const FwSyncEntry *entry)
{
    // An invalid time stamp is written as -1, so an entry without a time can still be compared
    // after a round trip.
    return std::string("action=") + entry->action() + " kind=" + std::to_string(entry->fwType())
           + " syncEntryID=" + std::to_string(entry->syncEntryID())
           + " version=" + std::to_string(entry->systemSchemaVersion())
           + " ts=" + std::to_string(entry->updateTS().isValid() ? entry->updateTS().msec() : -1)
           + " old={" + describeElement(entry->oldSchema()) + "} new={"
           + describeElement(entry->newSchema()) + "}";
}

std::vector<std::string> describeList(const FwSyncEntries &list)
{
    // One string per entry, in list order, so that a failed comparison shows the position and the
    // value that differ.
    std::vector<std::string> out;
    for (int i = 0; i < list.syncEntryCount(); ++i)
        out.push_back(describeEntry(list.syncEntry(i)));
    return out;
}

/// A request object over a fresh memory stream, no service context.
struct StreamTask {
    // The test and the task share one stream: what a test writes through the task is what the
    // reader gets next, and the test can still look at the bytes or add values by hand.
    IServerTask task;
    std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();
    StreamTask() { task.p()->setIStream(stream); }
};

/// A small live schema: container (-1) > P (10) holding C (20, field F 30)
/// and D (21); association A (40) from C to D; generalization G (50) C<-D.
/// Prepared, so that every element has its type id.
struct LiveSchema {
    // Members are initialised in the order of declaration, so the package has to come before the
    // classes, and the classes before the field and the links that name them. The raw pointers are
    // for access; root alone is held by a smart pointer and nothing here deletes the others.
    // prepare() runs last, when the tree is complete.
    std::unique_ptr<FwPackage> root{new FwPackage(nullptr, -1, "/", nullptr, false)};
    FwPackage *p = new FwPackage(nullptr, 10, "P", root.get(), false);
    FwClass *c = new FwClass(nullptr, 20, "C", true, "code text", true, p, false);
    FwClass *d = new FwClass(nullptr, 21, "D", false, "", false, p, false);
    FwField *f = new FwField(nullptr, 30, "F", IV_STRING, 100, true, c, false);
    FwAssociation *a = new FwAssociation(nullptr, 40, "A", false, c, "left", FwMultiplicity(1, 5),
                                         true, d, "right", FwMultiplicity(), false, true, false);
    FwGeneralization *g = new FwGeneralization(nullptr, 50, "C<-D", c, d, false);
    LiveSchema() { root->prepare(); }
};

/// A local copy of `element` that keeps its type id, as entries carry them.
template <class T>
T *localCopy(const T *element)
{
    // The type id is set explicitly so that the copy's record holds the same number as the live
    // element. The caller gets a plain pointer and has to hand it to an owner; in these tests that
    // is an entry.
    T *copy = element->cloneLocal();
    copy->setTypeId(element->typeId());
    return copy;
}

TEST(FwSyncEntryTest, ConstructorRequiresAnElement)
{
    // The exception is caught by hand because its message, file, function and arguments are
    // checked, where EXPECT_THROW would check the type alone. FAIL ends the test if the
    // constructor accepts two nulls.
    try {
        FwSyncEntry entry(nullptr, nullptr, 'N', 1);
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "neither old_object nor new_object are set");
        EXPECT_EQ(e.file(), "src/tessary/fwsyncentry");
        EXPECT_EQ(e.function(), "FwSyncEntry::FwSyncEntry");
        EXPECT_TRUE(e.args().empty());
    }
}

TEST(FwSyncEntryTest, KindIdAndNameComeFromNewElseOld)
{
    LiveSchema s;
    FwSyncEntry onlyOld(localCopy(s.f), nullptr, 'D', 1);
    EXPECT_EQ(onlyOld.fwType(), IST_FIELD);
    EXPECT_EQ(onlyOld.schemaId(), 30);
    EXPECT_EQ(onlyOld.objectName(), "F");
    // Entry id and time stamp are not constructor arguments. They start as 0 and as an invalid
    // time until their setters are called.
    EXPECT_EQ(onlyOld.syncEntryID(), 0);
    EXPECT_FALSE(onlyOld.updateTS().isValid());

    // The two sides of the next entry differ in kind, id and name, so the results can come from
    // one side alone: class, 99 and C2 from the new element, not field, 30 and F from the old one.
    FwClass *renamed = localCopy(s.c);
    renamed->setName("C2");
    renamed->setId(99);
    FwSyncEntry both(localCopy(s.f), renamed, 'U', 1);
    EXPECT_EQ(both.fwType(), IST_CLASS);
    EXPECT_EQ(both.schemaId(), 99);
    EXPECT_EQ(both.objectName(), "C2");
}

TEST(FwSyncEntryTest, CopyOwnsItsOwnElements)
{
    LiveSchema s;
    auto source = std::make_unique<FwSyncEntry>(localCopy(s.c), localCopy(s.c), 'U', 3);
    source->setSyncEntryID(17);
    source->setUpdateTS(IDateTime::fromMsec(1700000000123));
    const std::string expected = describeEntry(source.get());

    FwSyncEntry copy(*source);
    EXPECT_NE(copy.oldSchema(), source->oldSchema());
    EXPECT_NE(copy.newSchema(), source->newSchema());
    EXPECT_TRUE(copy.newSchema()->localCopy());
    // The source goes before the copy is described. A copy that shared its elements would read
    // freed memory here.
    source.reset();
    EXPECT_EQ(describeEntry(&copy), expected);

    // The target starts with other values: a field as old element, no new element, action D,
    // version 1 and no time stamp. Equal text afterwards shows that the assignment replaced them.
    FwSyncEntry assigned(localCopy(s.f), nullptr, 'D', 1);
    assigned = copy;
    EXPECT_EQ(describeEntry(&assigned), expected);
    // Source and target are the same entry here, so an assignment that freed its elements before
    // copying would have nothing left to copy. Going through a reference avoids the warning some
    // compilers give for a plain self-assignment.
    FwSyncEntry &self = assigned;
    assigned = self;
    EXPECT_EQ(describeEntry(&assigned), expected);
}

TEST(FwSyncEntryTest, SettersStoreLocalCopies)
{
    LiveSchema s;
    FwSyncEntry entry(localCopy(s.c), nullptr, 'D', 1);
    // The live class is passed directly, which the constructor would not allow, since it takes
    // over its pointers. The setter stores a clone, so the class still belongs to the tree in s.
    entry.setNewSchema(s.d);
    ASSERT_NE(entry.newSchema(), nullptr);
    EXPECT_NE(entry.newSchema(), static_cast<FwSchema *>(s.d));
    EXPECT_TRUE(entry.newSchema()->localCopy());
    EXPECT_EQ(entry.newSchema()->name(), "D");
    EXPECT_EQ(entry.fwType(), IST_CLASS);
    // Null clears one side. The entry still has its new element, so it is not left without both.
    entry.setOldSchema(nullptr);
    EXPECT_EQ(entry.oldSchema(), nullptr);
    // The live class is untouched and still in its package.
    EXPECT_EQ(s.d->ownerPackage(), s.p);
    EXPECT_EQ(s.p->classCount(), 2);
}

TEST(FwSyncEntryTest, UndoTable)
{
    LiveSchema s;
    struct Case {
        const char *name;
        bool hasOld, hasNew;
        char action;
        char undoneAction;
        bool swapped; // old and new change places
    };
    // Undo exchanges the two sides, and the letter follows: N with a new element becomes D with
    // that element as the old one. U keeps its letter because an update in the other direction is
    // still an update. M keeps both its letter and its sides.
    const Case cases[] = {
        {"new becomes delete", false, true, 'N', 'D', true},
        {"delete becomes new", true, false, 'D', 'N', true},
        {"update swaps", true, true, 'U', 'U', true},
        {"move stays", true, true, 'M', 'M', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntry entry(c.hasOld ? localCopy(s.c) : nullptr, c.hasNew ? localCopy(s.d) : nullptr,
                          c.action, 1);
        // The pointers are kept so that the checks cover identity: undo moves the elements from
        // one side to the other and does not clone them.
        FwSchema *oldBefore = entry.oldSchema();
        FwSchema *newBefore = entry.newSchema();
        const std::string before = describeEntry(&entry);
        entry.undo();
        EXPECT_EQ(entry.action(), c.undoneAction);
        EXPECT_EQ(entry.oldSchema(), c.swapped ? newBefore : oldBefore);
        EXPECT_EQ(entry.newSchema(), c.swapped ? oldBefore : newBefore);
        // Undoing twice must lead back to the start, as in N to D to N, with id, version and time
        // unchanged.
        entry.undo();
        EXPECT_EQ(describeEntry(&entry), before);
    }
}

TEST(FwSyncEntryTest, ListRoundTripKeepsEveryField)
{
    LiveSchema s;
    FwSyncEntries list;
    // The entries cover the five element kinds and the four actions, with an old element alone, a
    // new one alone, and both. Their versions are 1, 1, 2, 1, 1 and 3.
    list.add(new FwSyncEntry(nullptr, localCopy(s.p), 'N', 1));
    FwClass *renamed = localCopy(s.c);
    renamed->setName("C2");
    list.add(new FwSyncEntry(localCopy(s.c), renamed, 'U', 1));
    list.add(new FwSyncEntry(localCopy(s.f), nullptr, 'D', 2));
    list.add(new FwSyncEntry(nullptr, localCopy(s.a), 'N', 1));
    list.add(new FwSyncEntry(nullptr, localCopy(s.g), 'N', 1));
    list.add(new FwSyncEntry(localCopy(s.d), localCopy(s.d), 'M', 3));
    for (int i = 0; i < list.syncEntryCount(); ++i) {
        // Ids and times differ from entry to entry, 100 to 105 for the ids, so values that the
        // reader gave to the wrong entry would show in the text.
        list.syncEntry(i)->setSyncEntryID(100 + i);
        list.syncEntry(i)->setUpdateTS(IDateTime::fromMsec(1700000000000 + i));
    }
    // The last entry loses its time again, so the round trip also covers an invalid time stamp,
    // described as ts=-1.
    list.syncEntry(5)->setUpdateTS(IDateTime());

    StreamTask t;
    // A package unrelated to the list is the task's root. It must still be the root afterwards,
    // although one of the records read is a package.
    FwPackage sentinel(nullptr, 77, "sentinel", nullptr, false);
    t.task.p()->setRootPackage(&sentinel);
    list.serialize(&t.task);
    std::unique_ptr<FwSyncEntries> read(FwSyncEntries::deserialize(&t.task));

    EXPECT_EQ(describeList(*read), describeList(list));
    // Nothing is left over, so the reader took as many bytes as the writer put in.
    EXPECT_EQ(t.stream->available(), 0u);
    // Reading an entry passes its version on to the task. 3 belongs to the entry read last and is
    // also the highest in the list.
    EXPECT_EQ(t.task.p()->remoteSystemSchemaVersion(), 3);
    EXPECT_EQ(t.task.p()->rootPackage(), static_cast<IPackage *>(&sentinel));
}

TEST(FwSyncEntryTest, GoldenRecordOfPackageEntry)
{
    FwPackage root(nullptr, -1, "/", nullptr, false);
    // The type ids are set by hand and prepare() is not called, so the expected bytes do not
    // depend on a hash.
    root.setTypeId(5);
    auto *package = new FwPackage(nullptr, -11, "P", &root, true);
    package->setTypeId(7);
    FwSyncEntry entry(nullptr, package, 'N', 1);
    entry.setSyncEntryID(42);
    entry.setUpdateTS(IDateTime::fromMsec(1700000000000));

    StreamTask t;
    entry.serialize(&t.task);
    // Numbers lie low byte first and negative ones in two's complement: -11 is fffffff5 and
    // appears as f5ffffff. The time is counted in milliseconds: 1700000000000 is 018bcfe56800 in
    // hex and appears as 0068e5cf8b010000. The kind occurs twice, once as the code that picks the
    // reader and once inside the element's record.
    const std::string expected = "0201000000"         // system schema version 1
                                 "022a000000"         // sync entry id 42
                                 "0200000000"         // no old element
                                 "0201000000"         // new element follows
                                 "0200000000"         // its kind: package
                                 "02f5ffffff"         // id -11
                                 "0200000000"         // kind 0
                                 "0601"               // local copy
                                 "090100000050"       // name "P"
                                 "030700000000000000" // type id 7
                                 "02ffffffff"         // parent id -1
                                 "030500000000000000" // parent type id 5
                                 "0200000000"         // no classes
                                 "0200000000"         // no sub packages
                                 "0200000000"         // no associations
                                 "0200000000"         // no generalizations
                                 "074e"               // action 'N'
                                 "0c0068e5cf8b010000"; // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(hex(t.stream->buffer()), expected);

    // The comparison above looked at the buffer without reading the stream, so the record can
    // still be read from its start.
    std::unique_ptr<FwSyncEntry> read(FwSyncEntry::deserialize(&t.task));
    EXPECT_EQ(describeEntry(read.get()), describeEntry(&entry));
}

TEST(FwSyncEntryTest, ReaderRefusesRecordWithoutElements)
{
    struct Case {
        const char *name;
        std::vector<IVariant> values;
    };
    // The values follow the order of an entry record: version, entry id, old element, new element,
    // action, time. In the second case the old flag is 1 and kind code 6 follows, which has no
    // reader. The result is null and nothing more is consumed, so the next 0 is taken as the flag
    // of the new element, and both sides are empty.
    const Case cases[] = {
        {"both flags 0", {IVariant(1), IVariant(0), IVariant(0), IVariant(0), IVariant('N'),
                          IVariant(IDateTime())}},
        {"element of a kind without reader",
         {IVariant(1), IVariant(0), IVariant(1), IVariant(6), IVariant(0), IVariant('D'),
          IVariant(IDateTime())}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t;
        for (const IVariant &v : c.values)
            v.serialize(t.stream);
        try {
            delete FwSyncEntry::deserialize(&t.task);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.message(), "neither old_object nor new_object are set");
            // The exception names the constructor although deserialize was called: the reader
            // passes both nulls on and the constructor refuses them.
            EXPECT_EQ(e.function(), "FwSyncEntry::FwSyncEntry");
        }
    }
}

TEST(FwSyncEntryTest, ReaderRefusesElementsThatWouldJoinTheTasksSchema)
{
    // Records of live elements, as a schema record holds them: read against
    // the task's root package, each would be linked to the elements its ids
    // name there. The last case is what a crafted list did: an association
    // that joined the live class, then one that named it as an end, hung on
    // it, and was freed twice.
    LiveSchema s;
    // The list record is written value by value, because an entry owns its elements and would free
    // the live ones given to it. The number of entries comes first, then per entry version 1, id
    // 0, flag 0 for no old element and flag 1 for the new element that follows.
    auto writeEntries = [](StreamTask &t, const std::vector<const FwSchema *> &elements) {
        IVariant(static_cast<int>(elements.size())).serialize(t.stream);
        for (const FwSchema *element : elements) {
            for (const IVariant &v : {IVariant(1), IVariant(0), IVariant(0), IVariant(1)})
                v.serialize(t.stream);
            element->serializeSchema(&t.task);
            IVariant('N').serialize(t.stream);
            IVariant(IDateTime()).serialize(t.stream);
        }
    };
    // Both associations join the live classes as soon as they are built. C then has A and X, and D
    // has A, X and Y, which gives the counts 2 and 3 asserted below. Declared after s, they are
    // destroyed before the tree they hang on.
    FwAssociation onC(nullptr, 98, "X", false, s.c, "", FwMultiplicity(), false, s.d, "", FwMultiplicity(), false,
                      false, false);
    FwAssociation onX(nullptr, 99, "Y", false, &onC, "", FwMultiplicity(), false, s.d, "", FwMultiplicity(), false,
                      false, false);
    // These are copies of the lists, taken before a record is read, so that later changes to the
    // live tree can be seen against them.
    const std::vector<FwClass *> classes = s.p->classes();
    const std::vector<FwAssociation *> onClassC = s.c->associations();
    const std::vector<FwAssociation *> onClassD = s.d->associations();
    ASSERT_EQ(classes.size(), 2u);
    ASSERT_EQ(onClassC.size(), 2u);
    ASSERT_EQ(onClassD.size(), 3u);
    struct Case {
        const char *name;
        std::function<void(StreamTask &)> write;
        const char *message;
    };
    // The message names the element that stopped the reader. In the last case that is X, the first
    // of the two, so the reader does not get as far as Y, which names X as its end.
    const Case cases[] = {
        {"class", [&](StreamTask &t) { writeEntries(t, {s.c}); },
         "Change record element C of kind 2 is not a local copy"},
        {"association", [&](StreamTask &t) { writeEntries(t, {s.a}); },
         "Change record element A of kind 4 is not a local copy"},
        {"generalization",
         [&](StreamTask &t) {
             // C has no parent while the record is read.
             FwGeneralization dc(nullptr, 51, "D<-C", s.d, s.c, false);
             writeEntries(t, {&dc});
         },
         "Change record element D<-C of kind 5 is not a local copy"},
        {"an association, then one ending at it", [&](StreamTask &t) { writeEntries(t, {&onC, &onX}); },
         "Change record element X of kind 4 is not a local copy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t;
        t.task.p()->setRootPackage(s.root.get());
        c.write(t);
        try {
            delete FwSyncEntries::deserialize(&t.task);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.function(), "FwSyncEntry::deserialize");
            EXPECT_EQ(e.message(), c.message);
        }
        // The live schema is as it was.
        EXPECT_EQ(t.task.p()->rootPackage(), static_cast<IPackage *>(s.root.get()));
        // The vectors hold pointers, so these comparisons also notice an element that was replaced
        // by an equal one or moved to another place in the list.
        EXPECT_EQ(s.p->classes(), classes);
        EXPECT_EQ(s.c->associations(), onClassC);
        EXPECT_EQ(s.d->associations(), onClassD);
        EXPECT_EQ(onC.associations(), std::vector<FwAssociation *>{&onX});
        EXPECT_EQ(s.c->generalizationLink(), nullptr);
        EXPECT_EQ(s.d->generalizationLink(), s.g);
    }
}

// ---- merge ----------------------------------------------------------------

/// One step of a merge program: an entry built from small local copies and
/// either merged or added as it is.
struct Step {
    // Adding puts an entry in without folding. Some cases need that for their starting point, such
    // as a list with an M entry, since a merged M is ignored.
    bool merge;  // false: add
    char action;
    int kind;    // ISchemaType of the element
    int id;
    const char *name;
    const char *newName; // 'U' and 'M': the new element's name
    // Other kinds do not use it, and their steps pass 0.
    int subId;   // generalizations: the id of the sub type
};

// Builds a local copy without package, owner or ends, as the merge tests need little more than
// kind, id and name. The caller owns the result.
FwSchema *makeElement(int kind, int id, const char *name, int subId)
{
    switch (kind) {
    case IST_PACKAGE:
        return new FwPackage(nullptr, id, name, nullptr, true);
    case IST_CLASS:
        return new FwClass(nullptr, id, name, false, "", false, nullptr, true);
    case IST_FIELD:
        return new FwField(nullptr, id, name, IV_INT, 4, false, nullptr, true);
    case IST_ASSOCIATION:
        return new FwAssociation(nullptr, id, name, false, nullptr, "", FwMultiplicity(), false,
                                 nullptr, "", FwMultiplicity(), false, false, true);
    case IST_GENERALIZATION: {
        // The sub type ends with this block. The generalization is built as a local copy, which
        // keeps a reference copy of its own, so it can still tell the id of its sub type when
        // merge asks for it.
        FwClass sub(nullptr, subId, "Sub", false, "", false, nullptr, false);
        return new FwGeneralization(nullptr, id, name, nullptr, &sub, true);
    }
    default:
        // A kind that is not handled leaves the entry without elements, so the FwSyncEntry
        // constructor throws and a wrong number in a table does not go unnoticed.
        return nullptr;
    }
}

std::unique_ptr<FwSyncEntry> makeEntry(const Step &s)
{
    // The action decides which sides are filled: N has a new element, D an old one, U and M have
    // both. A step with U, id 9, "F" and "F2" gives an old field F and a new field F2, both with
    // id 9.
    FwSchema *oldElement = nullptr;
    FwSchema *newElement = nullptr;
    if (s.action != 'N')
        oldElement = makeElement(s.kind, s.id, s.name, s.subId);
    if (s.action == 'N')
        newElement = makeElement(s.kind, s.id, s.name, s.subId);
    else if (s.action != 'D')
        newElement = makeElement(s.kind, s.id, s.newName, s.subId);
    return std::make_unique<FwSyncEntry>(oldElement, newElement, s.action, 1);
}

/// "action kind id names" per entry; 'U' and 'M' show "old->new".
std::string mergeText(const FwSyncEntries &list)
{
    std::string out;
    for (int i = 0; i < list.syncEntryCount(); ++i) {
        const FwSyncEntry *e = list.syncEntry(i);
        // The separator goes in front of later entries, so a list whose entries cancelled out
        // gives an empty text.
        if (!out.empty())
            out += "; ";
        out += std::string(1, e->action()) + " " + std::to_string(e->fwType()) + " "
               + std::to_string(e->schemaId()) + " ";
        if (e->oldSchema() && e->newSchema())
            out += e->oldSchema()->name() + "->" + e->newSchema()->name();
        else
            out += e->objectName();
    }
    return out;
}

// A new generalization in the list depends on the class or association with its subId. If that
// element is deleted and had no entry or just an N, the generalization leaves the list too; if the
// delete meets a pending update, it stays. In the other order, a generalization is not added once
// its sub type has a D entry. A field with the same number has no such effect, because kind and id
// together identify an element.
TEST(FwSyncEntriesTest, MergeTable)
{
    const int P = IST_PACKAGE, C = IST_CLASS, F = IST_FIELD, A = IST_ASSOCIATION,
              G = IST_GENERALIZATION;
    struct Case {
        const char *name;
        std::vector<Step> steps;
        const char *result;
    };
    // The last entry with the same kind and id decides how a merged one folds. N then D removes
    // both. N then U stays N in its place with the new values. U then U keeps the first old and
    // the second new element, P->P3. U then D becomes a D at the end of the list. After D or M, a
    // later U or D changes nothing. With N, an added D and then U for class 5, the D is the last
    // entry, so the update is dropped and the N keeps the name C.
    const Case cases[] = {
        {"new is appended", {{true, 'N', C, 5, "C", "", 0}, {true, 'N', F, 6, "F", "", 0}},
         "N 2 5 C; N 3 6 F"},
        {"new then delete cancels", {{true, 'N', C, 5, "C", "", 0}, {true, 'D', C, 5, "C", "", 0}},
         ""},
        {"update then delete leaves delete at the end",
         {{true, 'U', F, 9, "F", "F2", 0}, {true, 'N', C, 1, "X", "", 0},
          {true, 'D', F, 9, "F2", "", 0}},
         "N 2 1 X; D 3 9 F2"},
        {"new then update keeps new with updated values",
         {{true, 'N', A, 4, "A", "", 0}, {true, 'N', C, 1, "X", "", 0},
          {true, 'U', A, 4, "A", "A2", 0}},
         "N 4 4 A2; N 2 1 X"},
        {"update twice keeps first old and second new",
         {{true, 'U', P, 3, "P", "P2", 0}, {true, 'U', P, 3, "P2", "P3", 0}}, "U 0 3 P->P3"},
        {"update without earlier entry is appended",
         {{true, 'N', C, 1, "X", "", 0}, {true, 'U', C, 5, "C", "C2", 0}}, "N 2 1 X; U 2 5 C->C2"},
        {"delete then update leaves delete",
         {{true, 'D', C, 5, "C", "", 0}, {true, 'U', C, 5, "C", "C2", 0}}, "D 2 5 C"},
        {"delete twice leaves one delete",
         {{true, 'D', C, 5, "C", "", 0}, {true, 'D', C, 5, "C", "", 0}}, "D 2 5 C"},
        {"update after move changes nothing",
         {{false, 'M', C, 5, "C", "C", 0}, {true, 'U', C, 5, "C", "C2", 0}}, "M 2 5 C->C"},
        {"delete after move changes nothing",
         {{false, 'M', C, 5, "C", "C", 0}, {true, 'D', C, 5, "C", "", 0}}, "M 2 5 C->C"},
        {"merged move is ignored",
         {{true, 'N', C, 5, "C", "", 0}, {true, 'M', C, 5, "C", "C", 0}}, "N 2 5 C"},
        {"the last entry of the element decides",
         {{true, 'N', C, 5, "C", "", 0}, {false, 'D', C, 5, "C", "", 0},
          {true, 'U', C, 5, "C", "C2", 0}},
         "N 2 5 C; D 2 5 C"},
        {"same id of another kind does not fold",
         {{true, 'N', C, 5, "C", "", 0}, {true, 'D', F, 5, "F", "", 0},
          {true, 'U', A, 5, "A", "A2", 0}},
         "N 2 5 C; D 3 5 F; U 4 5 A->A2"},
        {"cancelled class takes its pending generalizations",
         {{true, 'N', C, 5, "C", "", 0}, {true, 'N', G, 20, "G", "", 5},
          {true, 'N', G, 21, "H", "", 6}, {true, 'D', C, 5, "C", "", 0}},
         "N 5 21 H"},
        {"deleted class not in list drops pending generalizations",
         {{true, 'N', G, 20, "G", "", 5}, {true, 'N', C, 6, "X", "", 0},
          {true, 'D', C, 5, "C", "", 0}},
         "N 2 6 X; D 2 5 C"},
        {"deleted association drops pending generalizations",
         {{true, 'N', G, 20, "G", "", 5}, {true, 'D', A, 5, "A", "", 0}}, "D 4 5 A"},
        {"deleted field keeps generalizations",
         {{true, 'N', G, 20, "G", "", 5}, {true, 'D', F, 5, "F", "", 0}}, "N 5 20 G; D 3 5 F"},
        {"deleted class with pending update keeps generalizations",
         {{true, 'N', G, 20, "G", "", 5}, {true, 'U', C, 5, "C", "C2", 0},
          {true, 'D', C, 5, "C2", "", 0}},
         "N 5 20 G; D 2 5 C2"},
        {"generalization of deleted class is not added",
         {{true, 'D', C, 5, "C", "", 0}, {true, 'N', G, 20, "G", "", 5}}, "D 2 5 C"},
        {"generalization of deleted association is not added",
         {{true, 'D', A, 5, "A", "", 0}, {true, 'N', G, 20, "G", "", 5}}, "D 4 5 A"},
        {"generalization of deleted field id is added",
         {{true, 'D', F, 5, "F", "", 0}, {true, 'N', G, 20, "G", "", 5}}, "D 3 5 F; N 5 20 G"},
        {"deleted generalization cancels its new entry",
         {{true, 'N', G, 20, "G", "", 5}, {true, 'D', G, 20, "G", "", 5}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries list;
        for (const Step &step : c.steps) {
            std::unique_ptr<FwSyncEntry> entry = makeEntry(step);
            if (step.merge) {
                // merge has to store copies, because the entry stays with the unique_ptr and is
                // destroyed at the end of this pass. The loop below looks for the caller's pointer
                // in the list.
                list.merge(entry.get());
                for (int i = 0; i < list.syncEntryCount(); ++i)
                    EXPECT_NE(list.syncEntry(i), entry.get());
            } else {
                // add takes the entry over, so the unique_ptr has to let go of it; otherwise it
                // would be freed twice.
                list.add(entry.release());
            }
        }
        EXPECT_EQ(mergeText(list), c.result);

        // Merging the same program as a list gives the same result.
        if (std::all_of(c.steps.begin(), c.steps.end(), [](const Step &s) { return s.merge; })) {
            // Programs with added steps are left out, since merging a whole list would fold those
            // steps as well and lead to another result.
            FwSyncEntries program;
            for (const Step &step : c.steps)
                program.add(makeEntry(step).release());
            FwSyncEntries merged;
            merged.merge(program);
            EXPECT_EQ(mergeText(merged), c.result);
            // program was filled with add and holds its steps unfolded. Merging from it must not
            // take entries out of it.
            EXPECT_EQ(program.syncEntryCount(), static_cast<int>(c.steps.size()));
        }
    }
}

TEST(FwSyncEntriesTest, MergedUpdateReplacesNewElementOnly)
{
    LiveSchema s;
    FwSyncEntries list;
    FwClass *second = localCopy(s.c);
    second->setName("C2");
    FwSyncEntry first(localCopy(s.c), localCopy(s.c), 'U', 1);
    FwSyncEntry update(localCopy(s.c), second, 'U', 1);
    list.merge(&first);
    // The pointer is kept to show that the old element itself stays in place, not a copy with the
    // same values.
    FwSchema *keptOld = list.syncEntry(0)->oldSchema();
    list.merge(&update);
    ASSERT_EQ(list.syncEntryCount(), 1);
    EXPECT_EQ(list.syncEntry(0)->oldSchema(), keptOld);
    EXPECT_EQ(describeElement(list.syncEntry(0)->newSchema()), describeElement(second));
    // second belongs to update, which frees it at the end of the test. The list therefore needs an
    // element of its own with the same values.
    EXPECT_NE(list.syncEntry(0)->newSchema(), static_cast<FwSchema *>(second));
}

TEST(FwSyncEntriesTest, ListOperations)
{
    // Gives up ownership of the entry, as add and insert expect. The id tells the entries apart in
    // the text.
    auto entry = [](int id) {
        return makeEntry({true, 'N', IST_CLASS, id, "C", "", 0}).release();
    };
    FwSyncEntries list;
    list.add(entry(1));
    list.add(entry(3));
    // insert puts the entry in front of the one at the index, and an index equal to the count
    // appends. From 1, 3 the calls give 1, 2, 3, then 1, 2, 3, 4, then 0, 1, 2, 3, 4.
    list.insert(1, entry(2));
    list.insert(3, entry(4));
    list.insert(0, entry(0));
    EXPECT_EQ(mergeText(list), "N 2 0 C; N 2 1 C; N 2 2 C; N 2 3 C; N 2 4 C");
    // With five entries, 5 would be the last valid position, so 6 and -1 are refused. A refused
    // insert does not take the entry, which is why a unique_ptr keeps it and frees it.
    std::unique_ptr<FwSyncEntry> outside(entry(9));
    EXPECT_THROW(list.insert(6, outside.get()), std::out_of_range);
    EXPECT_THROW(list.insert(-1, outside.get()), std::out_of_range);

    // Index 2 holds id 2, which leaves 0, 1, 3, 4, and reversed 4, 3, 1, 0.
    list.remove(2);
    list.reverse();
    EXPECT_EQ(mergeText(list), "N 2 4 C; N 2 3 C; N 2 1 C; N 2 0 C");
    // Four entries are left, so remove and syncEntry accept 0 to 3. Index 4, where insert could
    // still append, is out of range for them.
    EXPECT_THROW(list.remove(4), std::out_of_range);
    EXPECT_THROW(list.syncEntry(-1), std::out_of_range);
    EXPECT_THROW(list.syncEntry(4), std::out_of_range);

    // The copied list and the one appended to are both made before list is cleared. They must keep
    // their texts afterwards, so both need entries of their own.
    FwSyncEntries copy(list);
    FwSyncEntries appended;
    appended.add(entry(7));
    appended.append(list);
    EXPECT_NE(copy.syncEntry(0), list.syncEntry(0));
    list.clear();
    EXPECT_EQ(list.syncEntryCount(), 0);
    EXPECT_EQ(mergeText(copy), "N 2 4 C; N 2 3 C; N 2 1 C; N 2 0 C");
    EXPECT_EQ(mergeText(appended), "N 2 7 C; N 2 4 C; N 2 3 C; N 2 1 C; N 2 0 C");
    list = appended;
    EXPECT_EQ(mergeText(list), mergeText(appended));
}

TEST(FwSyncEntriesTest, HasDDL)
{
    struct Case {
        const char *name;
        std::vector<int> kinds;
        bool ddl;
    };
    // Of the five kinds used here, packages alone do not count as DDL. One entry of another kind
    // is enough, also when it comes after a package, and an empty list has none.
    const Case cases[] = {
        {"empty", {}, false},
        {"packages only", {IST_PACKAGE, IST_PACKAGE}, false},
        {"class", {IST_PACKAGE, IST_CLASS}, true},
        {"field", {IST_PACKAGE, IST_FIELD}, true},
        {"association", {IST_ASSOCIATION}, true},
        {"generalization", {IST_GENERALIZATION}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSyncEntries list;
        for (int kind : c.kinds)
            list.add(makeEntry({false, 'N', kind, 1, "E", "", 2}).release());
        EXPECT_EQ(list.hasDDL(), c.ddl);
    }
}

} // namespace
