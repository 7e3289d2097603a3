// The schema store on every backend: the load at start-up, a batch of change
// records turned into rows, DDL and stored ids, and the checks that protect
// stored objects.
#include "storefixture.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"

#include "sommbase/sqlschemarows.h"


using namespace storefixture;
using vktest::thrown;

namespace {

// Saves batches of schema change entries through SvrSchema on the backends under test, then checks
// the in-memory tree below root and the database side by side. applyBatch sets up the starting
// schema, and the tests that call it first rely on the ids its saves draw: package, class and
// generalization 1, fields 1 and 2. A later change is a pair of cloned objects, old and new,
// wrapped by changeEntry with 'U' or 'D' and given to the save method of its kind. The
// SchemaStoreText tests at the end need no database: they compare the text of generated SQL and
// the rule for view names.
class SchemaStoreTest : public StoreTest {
protected:
    /// The ids the batch of applyBatch stored.
    struct Stored {
        // Filled after the saves, so these are the stored positive ids and not the negative
        // temporary ones the objects were built with.
        int package = 0, clazz = 0, generalization = 0, title = 0, pages = 0;
    };

    /// One batch as a client sends it: package "Shop", class "Book" in it,
    /// Book <- IClassObject, the string field "title" and the integer field
    /// "pages" with history, all with temporary ids.
    Stored applyBatch(SvrSchema &s)
    {
        // Temporary ids are negative like those of the built-in schema, but start at -11, clear of
        // the built-in classes -1 to -4 and fields -2 to -5. The objects refer to each other by
        // pointer, and their stored ids are read from these same objects once the saves are done.
        auto *package = new FwPackage(ctx(), -11, "Shop", root, true);
        auto *book = new FwClass(ctx(), -12, "Book", false, "code", false, package, true);
        // The parent comes first and the child second: -2 is the built-in IClassObject.
        auto *generalization = new FwGeneralization(ctx(), -13, "IClassObject<-Book", builtIn(-2), book, true);
        auto *title = new FwField(ctx(), -14, "title", IV_STRING, 255, false, book, true);
        // The flag before the owner is the history flag. It puts the values of pages into a table
        // of their own, TB_FIELD2, while title becomes a column of Book's table.
        auto *pages = new FwField(ctx(), -15, "pages", IV_INT, 4, true, book, true);
        auto packageEntry = newEntry(package);
        auto classEntry = newEntry(book);
        auto generalizationEntry = newEntry(generalization);
        auto titleEntry = newEntry(title);
        auto pagesEntry = newEntry(pages);
        // The order matters: a class is refused when its package is not stored yet, and the
        // generalization and the fields name the class. Title goes before pages, which is what
        // gives them the field ids 1 and 2.
        s.savePackage(packageEntry.get());
        s.saveClass(classEntry.get());
        s.saveGeneralization(generalizationEntry.get());
        s.saveField(titleEntry.get());
        s.saveField(pagesEntry.get());
        // These are EXPECT and not ASSERT checks because GoogleTest allows fatal assertions only
        // in functions that return void. A class also gets a type id, and the local object and the
        // node in the tree must agree on it.
        EXPECT_NE(book->typeId(), 0);
        EXPECT_EQ(book->typeId(), root->findClassById(book->id())->typeId());
        return {package->id(), book->id(), generalization->id(), title->id(), pages->id()};
    }

    /// An association "Loan" from `from` ("lender", 0..*) to `to`
    /// ("borrower", 0..max1) with its generalization, applied and stored.
    int addAssociation(SvrSchema &s, FwClass *from, FwClass *to, uint32_t max1)
    {
        // The `from` end is position 0 and the `to` end position 1, so max1 limits how many links
        // may share one ID1, the id of the lender.
        auto *association = new FwAssociation(ctx(), -21, "Loan", false, from, "lender", FwMultiplicity(0, FwMultiplicity::UNBOUNDED),
                                              false, to, "borrower", FwMultiplicity(0, max1), false, false, true);
        auto *generalization = new FwGeneralization(ctx(), -22, "IAssocObject<-Loan", builtIn(-3), association, true);
        auto associationEntry = newEntry(association);
        auto generalizationEntry = newEntry(generalization);
        // The generalization has the association as its child, so the association is saved first.
        s.saveAssociation(associationEntry.get());
        s.saveGeneralization(generalizationEntry.get());
        return association->id();
    }
};

// Saves nothing itself, so root is just as the fixture left it.
TEST_P(SchemaStoreTest, LoadGivesTheBuiltInSchema)
{
    std::string classes;
    int generalizations = 0;
    for (int i = 0; i < root->classCount(); ++i) {
        const IClass *c = root->clazz(i);
        classes += std::to_string(c->id()) + " " + c->name() + "|";
        // Four classes with three generalizations leave one class without a parent, the root of
        // the inheritance tree.
        generalizations += c->generalization() ? 1 : 0;
    }
    // The string also pins the order in which the root package lists its classes: ascending by id,
    // hence -4 first.
    EXPECT_EQ(classes, "-4 IScopeProxy|-3 IAssocObject|-2 IClassObject|-1 IObject|");
    EXPECT_EQ(generalizations, 3);
    std::string fields;
    for (int id = -2; id >= -5; --id) {
        const IField *f = root->findFieldById(id);
        // Fatal, because the next line dereferences the field; the id is printed to show which one
        // is missing.
        ASSERT_NE(f, nullptr) << id;
        fields += f->name() + "@" + std::to_string(f->ownerTypeEx()->id()) + "|";
    }
    EXPECT_EQ(fields, "validFrom@-1|validUntil@-1|updateTS@-1|scopeID@-4|");
    // IScopeProxy hangs below IClassObject.
    EXPECT_EQ(builtIn(-4)->generalization()->parent()->id(), -2);
    EXPECT_EQ(root->subPackageCount(), 0);
}

// Goes from the ids through the generated view text and real rows to a second load, so a failure
// shows at which stage the tree and the database part.
TEST_P(SchemaStoreTest, BatchStoresRowsTablesAndViews)
{
    SvrSchema s = store();
    const Stored ids = applyBatch(s);
    // Packages, classes and generalizations are numbered independently, each from 1. The two
    // fields share one numbering and get 1 and 2 in the order of their saves.
    EXPECT_EQ(ids.package, 1);
    EXPECT_EQ(ids.clazz, 1);
    EXPECT_EQ(ids.generalization, 1);
    EXPECT_EQ(ids.title, 1);
    EXPECT_EQ(ids.pages, 2);

    const auto *book = dynamic_cast<const FwTypeEx *>(root->findClassById(1));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->qualifiedName(), "Shop::Book");
    // The columns follow the type's fields in the order of an object's
    // attributes (the tree keeps own fields sorted: pages before title).
    ASSERT_EQ(book->fieldAllCount(), 5);
    // Indexes 0 to 2 hold the inherited validFrom, validUntil and updateTS, so Book's own fields
    // start at 3. The same order puts FIELD2 before FIELD1 in the view.
    EXPECT_EQ(book->fieldAll(3)->name(), "pages");
    // An underscore in a table name stands for the minus sign of the id: TB_OBJECT_1 belongs to
    // IObject (-1), TB_OBJECT1 to Book (1). The inner joins run from the base type down to Book
    // and then to the history table of field 2, so an object shows up only when it has a row in
    // each of them.
    EXPECT_EQ(typeViewSql(book),
              "CREATE VIEW VI_OBJECT1 AS SELECT TB_OBJECT_1.ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, "
              "TB_OBJECT_1.VALID_FROM, TB_OBJECT_1.VALID_UNTIL, TB_OBJECT_1.UPDATE_TS, TB_FIELD2.VALID_FROM "
              "VALID_FROM_FIELD2, TB_FIELD2.VALID_UNTIL VALID_UNTIL_FIELD2, FIELD2, FIELD1 FROM TB_OBJECT_1 JOIN TB_OBJECT_2 "
              "ON TB_OBJECT_1.ID = TB_OBJECT_2.ID JOIN TB_OBJECT1 ON TB_OBJECT_1.ID = TB_OBJECT1.ID JOIN TB_FIELD2 ON "
              "TB_OBJECT1.ID = TB_FIELD2.ID");

    // An object of Book without history row is not in the views; with one
    // it is, under both the type view's and the named view's column names.
    insertObject(db.get(), 5, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    // Title has no history, so its value is a plain column of Book's own table.
    runSql(db.get(), "UPDATE TB_OBJECT1 SET FIELD1 = 'Dune' WHERE ID = 5");
    // The join to TB_FIELD2 finds no partner yet, which hides the object.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT1"), 0);
    // The validity is copied from the object's base row; the equality checks on the
    // VALID_..._FIELD2 columns depend on that.
    runSql(db.get(), "INSERT INTO TB_FIELD2 (FIELD2, VALID_FROM, VALID_UNTIL, ID) SELECT 412, VALID_FROM, VALID_UNTIL, ID "
                   "FROM TB_OBJECT_1 WHERE ID = 5");
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT1 WHERE ID = 5 AND TYPEEX_ID = 1 AND FIELD1 = 'Dune' AND "
                              "FIELD2 = 412 AND VALID_FROM_FIELD2 = VALID_FROM AND VALID_UNTIL_FIELD2 = VALID_UNTIL"),
              1);
    // The named view shows the same data under schema names: FIELD1 is title, FIELD2 is pages,
    // VALID_FROM is validFrom, and the type appears by its name.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM Book WHERE ID = 5 AND TYPEEX_NAME = 'Book' AND title = 'Dune' AND "
                              "pages = 412 AND VALID_FROM_pages = validFrom AND USER_OWNER_ID = 1"),
              1);

    // The rows: a fresh load gives the same tree.
    db->commit();
    // A second context with its own tree and service database shares only the connection, so
    // whatever the new tree holds was read from the rows.
    auto other = std::make_shared<FwServiceCtx>("StoreTestReload");
    SvrServiceDb otherDb(other.get());
    auto *reloaded = new FwPackage(other.get(), -1, "/", nullptr, false);
    other->setRootPackage(reloaded);
    SvrSchema(&otherDb, db.get(), reloaded).loadSchema(reloaded);
    // root grew through the saves and reloaded through the load, so equal dumps show that the two
    // ways of building the tree agree.
    EXPECT_EQ(schemafixture::dumpSchema(reloaded), schemafixture::dumpSchema(root));
    const auto *loadedBook = dynamic_cast<const FwClass *>(reloaded->findClassById(1));
    ASSERT_NE(loadedBook, nullptr);
    // The dumps are compared only with each other; these two checks tie the result to the values
    // applyBatch set, which would catch a loss common to both trees.
    EXPECT_EQ(loadedBook->code(), "code");
    EXPECT_TRUE(loadedBook->findFieldById(2)->withHistory());
}

TEST_P(SchemaStoreTest, RenamingAClassMovesItsNamedView)
{
    SvrSchema s = store();
    applyBatch(s);
    insertObject(db.get(), 5, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    // Without a history row for pages the inner join would hide object 5, and the counts of 1
    // below would fail.
    runSql(db.get(), "INSERT INTO TB_FIELD2 (FIELD2, VALID_FROM, VALID_UNTIL, ID) SELECT 1, VALID_FROM, VALID_UNTIL, ID "
                     "FROM TB_OBJECT_1 WHERE ID = 5");
    const auto *book = dynamic_cast<const FwClass *>(root->findClassById(1));
    // The new name goes on a clone; the tree takes it over through saveClass, which needs both the
    // old and the new state.
    FwClass *novel = book->cloneLocal();
    novel->setName("Novel");
    auto entry = changeEntry(book->cloneLocal(), novel, 'U');
    s.saveClass(entry.get());
    EXPECT_EQ(root->findClassById(1)->name(), "Novel");
    // The named view follows the class name, while VI_OBJECT1 is named after the id and stays
    // valid through a rename.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM Novel WHERE TYPEEX_NAME = 'Novel'"), 1);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT1"), 1);
    // The old view must be gone, so reading it has to fail. On PostgreSQL a failed statement
    // blocks the rest of an open transaction, so further queries belong above this line.
    EXPECT_EQ(lathweyError, thrown([&] { runSql(db.get(), "SELECT * FROM Book"); }).type());
}

TEST_P(SchemaStoreTest, UnknownPackageIsRefused)
{
    SvrSchema s = store();
    // A package without a parent that is never added to root, so the store cannot find it.
    FwPackage ghost(ctx(), 77, "Ghost", nullptr, false);
    ghost.prepare();
    auto entry = newEntry(new FwClass(ctx(), -12, "Orphan", false, "", false, &ghost, true));
    // The message names the package by its type id, so the value is read from the entry's own
    // class before the save instead of being taken as 77.
    const int64_t typeId = dynamic_cast<FwClass *>(entry->newSchema())->ownerPackage()->typeId();
    const IException e = thrown([&] { s.saveClass(entry.get()); });
    // The outer exception only tells which method failed; the reason is in other(), here with a
    // different type, IEX_INTERNAL.
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.function(), "SvrSchema::saveClass");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->type(), IEX_INTERNAL);
    EXPECT_EQ(e.other()->message(), "Package with type id " + std::to_string(typeId) + " was not found");
}

TEST_P(SchemaStoreTest, GeneralizationOfClassWithObjectsStays)
{
    SvrSchema s = store();
    applyBatch(s);
    // This one object of type Book is what blocks the deletion.
    insertObject(db.get(), 5, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    const auto *stored = dynamic_cast<const FwGeneralization *>(root->findGeneralizationById(1));
    ASSERT_NE(stored, nullptr);
    // A deletion has an old state and no new one.
    auto entry = changeEntry(stored->cloneLocal(), nullptr, 'D');
    const IException e = thrown([&] { s.saveGeneralization(entry.get()); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.function(), "SvrSchema::saveGeneralization");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->message(), "Specialization IClassObject -> Book: Sub class has entries.");
    // The refusal must leave both sides alone: the row in the table and the node in the tree.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_generalization WHERE generalization_id = 1"), 1);
    EXPECT_NE(root->findGeneralizationById(1), nullptr);
}

TEST_P(SchemaStoreTest, DeletingAClassDropsEverything)
{
    SvrSchema s = store();
    applyBatch(s);
    db->commit();
    const auto *book = dynamic_cast<const FwClass *>(root->findClassById(1));
    // The order a schema editor sends: generalization, fields, class.
    auto generalization = changeEntry(dynamic_cast<FwSchema *>(book->generalization())->cloneLocal(), nullptr, 'D');
    // The clones are all taken before the first save, because the saves remove from the tree the
    // very objects that `book` leads to.
    auto title = changeEntry(dynamic_cast<const FwField *>(book->findFieldById(1))->cloneLocal(), nullptr, 'D');
    auto pages = changeEntry(dynamic_cast<const FwField *>(book->findFieldById(2))->cloneLocal(), nullptr, 'D');
    auto clazz = changeEntry(book->cloneLocal(), nullptr, 'D');
    s.saveGeneralization(generalization.get());
    s.saveField(title.get());
    s.saveField(pages.get());
    s.saveClass(clazz.get());
    db->commit();
    EXPECT_EQ(root->findClassById(1), nullptr);
    // What remains are the four built-in classes, and below them the four built-in fields:
    // validFrom, validUntil, updateTS and scopeID.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM vi_class"), 4);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_field"), 4);
    EXPECT_EQ(lathweyError, thrown([&] { runSql(db.get(), "SELECT * FROM TB_OBJECT1"); }).type());
}

TEST_P(SchemaStoreTest, DeletingAClassReparentsItsSubClass)
{
    // The schema tree's cascade: the class's fields and own generalization,
    // the sub class's generalization and its new one to IClassObject, then
    // the class. Both generalization deletes reach the sub class's view.
    SvrSchema s = store();
    applyBatch(s);
    auto *novel = new FwClass(ctx(), -31, "Novel", false, "", false, root->findPackageById(1), true);
    auto novelEntry = newEntry(novel);
    s.saveClass(novelEntry.get());
    // The parent is looked up by its stored id 1, while the child is the object saved just before,
    // which carries its stored id by now.
    auto *link = new FwGeneralization(ctx(), -32, "Book<-Novel", root->findClassById(1), novel, true);
    auto linkEntry = newEntry(link);
    s.saveGeneralization(linkEntry.get());
    db->commit();
    const int novelId = novel->id();
    const auto *book = dynamic_cast<const FwClass *>(root->findClassById(1));
    const auto *stored = dynamic_cast<const FwClass *>(root->findClassById(novelId));
    ASSERT_NE(stored, nullptr);

    auto title = changeEntry(dynamic_cast<const FwField *>(book->findFieldById(1))->cloneLocal(), nullptr, 'D');
    auto pages = changeEntry(dynamic_cast<const FwField *>(book->findFieldById(2))->cloneLocal(), nullptr, 'D');
    auto own = changeEntry(dynamic_cast<FwSchema *>(book->generalization())->cloneLocal(), nullptr, 'D');
    auto subs = changeEntry(dynamic_cast<FwSchema *>(stored->generalization())->cloneLocal(), nullptr, 'D');
    // The entry is built while Novel still hangs below Book and takes effect only when it is
    // saved. That must come after the old link is deleted, since a type has a single
    // generalization, and before Book itself goes.
    auto reparent = newEntry(new FwGeneralization(ctx(), -33, "IClassObject<-Novel", builtIn(-2),
                                                  root->findClassById(novelId), true));
    auto clazz = changeEntry(book->cloneLocal(), nullptr, 'D');
    s.saveField(title.get());
    s.saveField(pages.get());
    s.saveGeneralization(own.get());
    s.saveGeneralization(subs.get());
    s.saveGeneralization(reparent.get());
    s.saveClass(clazz.get());
    db->commit();
    EXPECT_EQ(root->findClassById(1), nullptr);
    const auto *after = dynamic_cast<const FwClass *>(root->findClassById(novelId));
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->parentTypeEx(), nullptr);
    EXPECT_EQ(after->parentTypeEx()->id(), -2);
    // The sub class's object view stands again.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT" + std::to_string(novelId)), 0);
}

TEST_P(SchemaStoreTest, LoweredMultiplicityMustFitTheStoredLinks)
{
    SvrSchema s = store();
    applyBatch(s);
    auto *book = dynamic_cast<FwClass *>(root->findClassById(1));
    // Book is linked to itself without an upper limit, so any number of links can be stored before
    // the limit is lowered.
    const int loan = addAssociation(s, book, book, FwMultiplicity::UNBOUNDED);
    // Book 5 lends to books 6 and 7: two links with the same ID1.
    insertObject(db.get(), 5, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    insertObject(db.get(), 6, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    insertObject(db.get(), 7, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    // Link 8 becomes the row (8, 5, 6) and link 9 the row (9, 5, 7): the second end is the link's
    // id minus 2. The ends are columns of the IAssocObject table, so that row is written by hand.
    for (int link : {8, 9}) {
        insertObject(db.get(), link, loan, {});
        runSql(db.get(), "INSERT INTO TB_OBJECT_3 (ID, ID1, ID2) VALUES (" + std::to_string(link) + ", 5, " +
                           std::to_string(link - 2) + ")");
        // The link also needs its row in Loan's own table, the lowest level of its type.
        runSql(db.get(), "INSERT INTO " + dbObjectName(loan, "TB_OBJECT") + " (ID) VALUES (" + std::to_string(link) + ")");
    }
    const auto *stored = dynamic_cast<const FwAssociation *>(root->findAssociationById(loan));
    ASSERT_NE(stored, nullptr);

    struct Case {
        const char *name;
        uint32_t max1;
        const char *violation; // empty: stored
    };
    // The cases build on each other: the first is refused and leaves the end unbounded, the second
    // is stored, so the third lowers the limit from 2 to 1.
    const Case cases[] = {
        {"lowered to 1", 1,
         "Constraint violation on association lender -> borrower.\n Available data on the database causes a "
         "violation on the new constraint of this association"},
        {"lowered to 2 holds", 2, ""},
        {"lowered to 1 below 2", 1,
         "Constraint violation on association lender -> borrower.\n Available data on the database causes a "
         "violation on the new constraint of this association"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fetched again in each round, because a save that succeeds changes the association in the
        // tree.
        const auto *current = dynamic_cast<const FwAssociation *>(root->findAssociationById(loan));
        FwAssociation *after = current->cloneLocal();
        // Position 1 is the borrower end. Links 8 and 9 share ID1 = 5, so a maximum of 2 still
        // holds them and a maximum of 1 does not.
        after->setMultiplicity(1, FwMultiplicity(0, c.max1));
        auto entry = changeEntry(current->cloneLocal(), after, 'U');
        if (*c.violation) {
            const IException e = thrown([&] { s.saveAssociation(entry.get()); });
            EXPECT_EQ(e.function(), "SvrSchema::saveAssociation");
            ASSERT_NE(e.other(), nullptr);
            EXPECT_EQ(e.other()->type(), IEX_DATABASE);
            EXPECT_EQ(e.other()->message(), c.violation);
        } else {
            s.saveAssociation(entry.get());
            EXPECT_EQ(dynamic_cast<const FwAssociation *>(root->findAssociationById(loan))->multiplicity(1).maxAssoc(),
                      c.max1);
        }
    }
}

TEST_P(SchemaStoreTest, HistorySwitchedOffKeepsTheLatestValue)
{
    SvrSchema s = store();
    applyBatch(s);
    insertObject(db.get(), 5, 1, {"TB_OBJECT_2", "TB_OBJECT1"});
    // Two intervals of pages: 100 for an hour, then 412 for a day.
    const int64_t start = IDateTime::now().msec();
    const struct {
        int32_t value;
        int64_t from, until;
    } intervals[] = {{100, start, start + 3600000}, {412, start + 3600001, start + 86400000}};
    for (const auto &interval : intervals) {
        // The binds take addresses, so the values are copied to locals that live until execute has
        // run.
        int32_t value = interval.value;
        IDateTime from = IDateTime::fromMsec(interval.from);
        IDateTime until = IDateTime::fromMsec(interval.until);
        // There is no column list, so the values must follow the table's order: FIELD2,
        // VALID_FROM, VALID_UNTIL, ID.
        DbStmtPtr stmt(db->createStmt("INSERT INTO TB_FIELD2 VALUES(:1, :2, :3, 5)"));
        stmt->bindParam(&value, IV_INT, sizeof value, 1, nullptr);
        stmt->bindParam(&from, IV_DATETIME, 0, 2, nullptr);
        stmt->bindParam(&until, IV_DATETIME, 0, 3, nullptr);
        stmt->execute();
    }
    // The view gives one row for each history interval, so a single object counts twice here.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT1 WHERE ID = 5"), 2);
    const auto *pages = dynamic_cast<const FwField *>(root->findFieldById(2));
    FwField *off = pages->cloneLocal();
    off->setWithHistory(false);
    auto entry = changeEntry(pages->cloneLocal(), off, 'U');
    s.saveField(entry.get());
    // The count helper returns the first number of whatever query it gets, here the value itself.
    // Of 100 and 412 the one with the greatest VALID_UNTIL survives.
    EXPECT_EQ(count(db.get(), "SELECT FIELD2 FROM VI_OBJECT1 WHERE ID = 5"), 412);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM tb_field WHERE field_id = 2 AND with_history = 'N'"), 1);

    // And on again: one history row per object, over its validity.
    FwField *on = dynamic_cast<const FwField *>(root->findFieldById(2))->cloneLocal();
    on->setWithHistory(true);
    auto back = changeEntry(dynamic_cast<const FwField *>(root->findFieldById(2))->cloneLocal(), on, 'U');
    s.saveField(back.get());
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_FIELD2"), 1);
    // The value 412 moves back into the history table, now valid from the start of the object and
    // no longer from its old interval.
    EXPECT_EQ(count(db.get(), "SELECT FIELD2 FROM VI_OBJECT1 WHERE ID = 5 AND VALID_FROM_FIELD2 = VALID_FROM"), 412);

    FwField *retyped = dynamic_cast<const FwField *>(root->findFieldById(2))->cloneLocal();
    // Changing the type of a stored field is refused, and the exception itself has type
    // IEX_INTERNAL instead of wrapping a cause in a database error.
    retyped->setType(IV_STRING);
    auto refused = changeEntry(dynamic_cast<const FwField *>(root->findFieldById(2))->cloneLocal(), retyped, 'U');
    const IException e = thrown([&] { s.saveField(refused.get()); });
    EXPECT_EQ(e.type(), IEX_INTERNAL);
    EXPECT_EQ(e.function(), "SvrSchema::saveField");
}

TEST_P(SchemaStoreTest, TrainingDdlLeavesNothingBehind)
{
    SvrSchema s = store();
    // Run twice on purpose: a table or view left by the first run would get in the way when the
    // second creates it again.
    s.doDbTrainingDDL();
    s.doDbTrainingDDL();
    db->commit();
    std::string sql;
    switch (GetParam()) {
    case DB_SQLITE:
        sql = "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'TB_TEST%' OR name LIKE 'VI_TEST%'";
        break;
    case DB_POSTGRESQL:
        // PostgreSQL folds unquoted names to lower case, hence the lower-case patterns, and its
        // COUNT(*) is a BIGINT, which the cast brings down to the integer the helper reads.
        sql = "SELECT CAST(COUNT(*) AS INT) FROM information_schema.tables WHERE table_schema = current_schema() "
              "AND (table_name LIKE 'tb_test%' OR table_name LIKE 'vi_test%')";
        break;
    default:
        sql = "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
              "(table_name LIKE 'tb_test%' OR table_name LIKE 'vi_test%')";
        break;
    }
    EXPECT_EQ(count(db.get(), sql), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaStoreTest, testing::ValuesIn(testBackends()), backendName);

TEST(SchemaStoreText, NamedViewsOnlyForPlainNames)
{
    struct Case {
        const char *name;
        bool plain;
    };
    // A plain name starts with a letter or underscore and goes on with letters, digits and
    // underscores, all ASCII. Other names would not work unquoted as the name of a view.
    const Case cases[] = {{"Book", true},    {"_x1", true},     {"1Book", false}, {"Book Shelf", false},
                          {"Bo;ok", false},  {"", false},       {"Büch", false},  {"a\"b", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlainIdentifier(c.name), c.plain);
    }
}

TEST(SchemaStoreText, AssociationChecksByMaxima)
{
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx();
    auto *root = ctx->fwRootPackage();
    auto *a = new FwClass(ctx.get(), 20, "A", false, "", false, root, false);
    struct Case {
        uint32_t max0, max1;
        bool history;
        std::vector<std::string> sql;
    };
    // A.ID < B.ID keeps a link from matching itself and looks at each pair from one side only.
    const std::string pairs = "SELECT COUNT(*) FROM VI_OBJECT30 A WHERE EXISTS (SELECT * FROM VI_OBJECT30 B WHERE "
                              "A.ID < B.ID AND ";
    // Two intervals overlap when either end of A lies in B or when B starts within A. The last
    // test catches B lying wholly inside A: with A from 1 to 10 and B from 3 to 5 it is the only
    // one that holds.
    const std::string overlap = " AND (A.VALID_FROM BETWEEN B.VALID_FROM AND B.VALID_UNTIL OR A.VALID_UNTIL BETWEEN "
                                "B.VALID_FROM AND B.VALID_UNTIL OR B.VALID_FROM BETWEEN A.VALID_FROM AND A.VALID_UNTIL)";
    const uint32_t many = FwMultiplicity::UNBOUNDED;
    // A maximum of 1 at the second end forbids two links with the same ID1, at the first end two
    // with the same ID2. If both ends are unbounded, only the same pair twice is a violation. A
    // maximum such as 3 cannot be checked by pairs and needs the second, grouped statement.
    const Case cases[] = {
        {1, 1, false, {pairs + "(A.ID1 = B.ID1 OR A.ID2 = B.ID2))"}},
        {1, many, false, {pairs + "(A.ID2 = B.ID2))"}},
        {many, 1, true, {pairs + "(A.ID1 = B.ID1)" + overlap + ")"}},
        {many, many, false, {pairs + "(A.ID1 = B.ID1 AND A.ID2 = B.ID2))"}},
        {3, 1, false,
         {pairs + "(A.ID1 = B.ID1))",
          "SELECT COUNT(*) FROM (SELECT ID2 FROM VI_OBJECT30 GROUP BY ID2 HAVING COUNT(*) > 3) C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.max0) + "/" + std::to_string(c.max1));
        FwAssociation association(ctx.get(), 30, "AA", false, a, "x", FwMultiplicity(0, c.max0), false, a, "y",
                                  FwMultiplicity(0, c.max1), false, c.history, false);
        EXPECT_EQ(assocCheckSql(&association), c.sql);
    }
}

TEST(SchemaStoreText, PerTypeDdlOnOracle)
{
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx();
    auto *book = new FwClass(ctx.get(), 12, "Book", false, "", false, ctx->fwRootPackage(), false);
    FwField title(ctx.get(), 7, "title", IV_STRING, 255, false, book, false);
    // Only text is compared here, so no Oracle server is needed.
    EXPECT_EQ(objectTableSql(DB_ORACLE, 12), "CREATE TABLE TB_OBJECT12 (ID NUMBER, CONSTRAINT PK_OBJECT12 PRIMARY KEY (ID))");
    EXPECT_EQ(objectTableSql(DB_SQLITE, -3), "CREATE TABLE TB_OBJECT_3 (ID INTEGER, CONSTRAINT PK_OBJECT_3 PRIMARY KEY (ID))");
    // The declared length of 255 does not show in the column type: a string field becomes
    // VARCHAR2(4000).
    EXPECT_EQ(addFieldSql(DB_ORACLE, &title), "ALTER TABLE TB_OBJECT12 ADD FIELD7 VARCHAR2(4000)");
    EXPECT_EQ(historyTableSql(DB_ORACLE, &title),
              "CREATE TABLE TB_FIELD7(FIELD7 VARCHAR2(4000), VALID_FROM TIMESTAMP NOT NULL, VALID_UNTIL TIMESTAMP NOT "
              "NULL, ID NUMBER NOT NULL, CONSTRAINT FK_FIELD7 FOREIGN KEY (ID) REFERENCES TB_OBJECT12(ID) ON DELETE "
              "CASCADE, CONSTRAINT UQ_FIELD7 UNIQUE (ID, VALID_FROM))");
    // The key makes each row of a type depend on a row of its parent type's table. Its name comes
    // from the child's id alone, which is why dropping it takes no parent id.
    EXPECT_EQ(addParentKeySql(12, -2),
              "ALTER TABLE TB_OBJECT12 ADD CONSTRAINT FK_OBJECT12 FOREIGN KEY (ID) REFERENCES TB_OBJECT_2 (ID)");
    EXPECT_EQ(dropParentKeySql(12), "ALTER TABLE TB_OBJECT12 DROP CONSTRAINT FK_OBJECT12");
    // With `true` the history rows are filled with NULL in place of a value, one for each object
    // and over the object's validity.
    EXPECT_EQ(fillToHistorySql(&title, true),
              "INSERT INTO TB_FIELD7(FIELD7,VALID_FROM,VALID_UNTIL,ID) SELECT NULL,VALID_FROM, VALID_UNTIL, "
              "TB_OBJECT12.ID FROM TB_OBJECT12 JOIN TB_OBJECT_1 ON TB_OBJECT12.ID = TB_OBJECT_1.ID");
    // The inner query takes the greatest VALID_UNTIL of the object, so the latest interval
    // supplies the value that is kept.
    EXPECT_EQ(fillFromHistorySql(&title),
              "UPDATE TB_OBJECT12 SET FIELD7 = (SELECT FIELD7 FROM TB_FIELD7 WHERE TB_OBJECT12.ID = ID AND "
              "VALID_UNTIL = (SELECT MAX(VALID_UNTIL) FROM TB_FIELD7 WHERE TB_OBJECT12.ID = ID))");
}

} // namespace
