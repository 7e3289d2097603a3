// The row statements of one type's table: their SQL texts, the rows they
// write along a generalization chain, and the field history rules of insert,
// update and validity change, on every backend.
#include "rowfixture.h"

#include "tessary/graph/fwattribute.h"

using namespace rowfixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// ---- SQL texts ------------------------------------------------------------------

/// Types with fixed ids in a service without database: Poster (12) with the
/// row fields 30 and 31 and the history field 32, and Tag (13) without
/// fields.
class RowTextTest : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, and the later ones use the earlier
    // ones: the context needs the data root, the service database the context, and the engine the
    // service database. Moving a line up would hand out something not yet built.
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("RowText");
    SvrServiceDb serviceDb{ctx.get()};
    // Null pointers and an empty date-time suffice here, because the tests on this fixture only
    // ask for texts, names and statement objects and execute no SQL.
    SvrObject engine{serviceDb, nullptr, nullptr, IDateTime()};
    FwPackage *root = ctx->fwRootPackage();
    FwClass *poster = new FwClass(ctx.get(), 12, "Poster", false, "", false, root, false);
    FwClass *tag = new FwClass(ctx.get(), 13, "Tag", false, "", false, root, false);
    FwField *f30 = new FwField(ctx.get(), 30, "caption", IV_STRING, 0, false, poster, false);
    FwField *f31 = new FwField(ctx.get(), 31, "width", IV_INT, 0, false, poster, false);
    // The true in this call is what sets the field apart from the two above. It moves the values
    // to a table of their own, TB_FIELD32, so FIELD32 is missing from the row texts of
    // TB_OBJECT12.
    FwField *f32 = new FwField(ctx.get(), 32, "price", IV_DOUBLE, 0, true, poster, false);

    // Built-in types have negative ids, and the minus sign becomes an underscore in table names:
    // -1 is stored in TB_OBJECT_1. The result is null if the class found is no FwTypeEx.
    FwTypeEx *builtIn(int id) { return dynamic_cast<FwTypeEx *>(root->findClassById(id)); }
    /// A core of `type` as after a read, with the attributes at `changed`
    /// updated and the built-in fields changed when `builtIn` is set.
    std::shared_ptr<FwObjCore> changedCore(FwTypeEx *type, std::vector<int> changed, bool builtIn)
    {
        auto core = FwObjCore::makeShared(5, type);
        // Blanking the actions has to come before the values are set. In the other order the
        // changed attributes would be blanked too and updateText would see nothing to write.
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        for (int pos : changed)
            core->attribute(pos)->setValue(IVariantEx(1));
        // The flag is set explicitly in both directions, so the expected text does not depend on
        // what the steps above left in it.
        core->setBuiltInFieldsUpdated(builtIn);
        return core;
    }
};

TEST_F(RowTextTest, StatementTextsOfEachTableKind)
{
    FwTypeEx *object = builtIn(-1);
    FwTypeEx *assoc = builtIn(-3);
    const int width = f31->positionAll();
    const int price = f32->positionAll();
    // A null text means that the case does not check that statement. The update text is compared
    // in every case, and the empty string there means that no UPDATE is needed.
    struct Case {
        const char *name;
        FwTypeEx *type;
        std::vector<int> changed;
        bool builtInChanged;
        const char *insert, *update, *remove, *select;
    };
    // The INSERT of a type names all its row columns whatever has changed, while the UPDATE of a
    // user type names the changed ones and numbers the ID last: width alone gives FIELD31 = :1 and
    // ID = :2. An owner change leaves the user type's text empty, because the owner column is in
    // the base table. There GROUP_OWNER_ID goes along with a changed update time, and an
    // association writes both its links together.
    const Case cases[] = {
        {"user type, one row field changed", poster, {width}, false,
         "INSERT INTO TB_OBJECT12 (ID,FIELD30,FIELD31) VALUES(:1,:2,:3)",
         "UPDATE TB_OBJECT12 SET FIELD31 = :1 WHERE ID = :2", "DELETE FROM TB_OBJECT12 WHERE ID = :1",
         "SELECT ID,FIELD30,FIELD31 FROM TB_OBJECT12 WHERE ID = :1"},
        {"user type, only a history field changed", poster, {price}, false, nullptr, "", nullptr, nullptr},
        {"user type, owner changed", poster, {}, true, nullptr, "", nullptr, nullptr},
        {"type without fields", tag, {}, false, "INSERT INTO TB_OBJECT13 (ID) VALUES(:1)", "",
         "DELETE FROM TB_OBJECT13 WHERE ID = :1", "SELECT ID FROM TB_OBJECT13 WHERE ID = :1"},
        {"base table, update time changed", object, {2}, false,
         "INSERT INTO TB_OBJECT_1 (ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID,VALID_FROM,VALID_UNTIL,UPDATE_TS) "
         "VALUES(:1, :2, :3, :4,:5,:6,:7)",
         "UPDATE TB_OBJECT_1 SET GROUP_OWNER_ID = :1,UPDATE_TS = :2 WHERE ID = :3",
         "DELETE FROM TB_OBJECT_1 WHERE ID = :1", nullptr},
        {"base table, only the group owner changed", object, {}, true, nullptr,
         "UPDATE TB_OBJECT_1 SET GROUP_OWNER_ID = :1 WHERE ID = :2", nullptr, nullptr},
        {"base table, nothing changed", object, {}, false, nullptr, "", nullptr, nullptr},
        {"association base table, links changed", assoc, {}, true,
         "INSERT INTO TB_OBJECT_3 (ID, ID1, ID2) VALUES(:1, :2, :3)",
         "UPDATE TB_OBJECT_3 SET  ID1 = :1, ID2 = :2 WHERE ID = :3", "DELETE FROM TB_OBJECT_3 WHERE ID = :1",
         "SELECT ID, ID1, ID2 FROM TB_OBJECT_3 WHERE ID = :1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A statement object per case keeps an update text built for one set of changes from
        // reaching the next.
        SvrStmtObject stmt(serviceDb, engine, c.type);
        const auto core = changedCore(c.type, c.changed, c.builtInChanged);
        // The null check is required, since comparing a std::string with a null char pointer is
        // undefined.
        if (c.insert) {
            EXPECT_EQ(stmt.insertText(), c.insert);
        }
        EXPECT_EQ(stmt.updateText(*core), c.update);
        if (c.remove) {
            EXPECT_EQ(stmt.deleteText(), c.remove);
        }
        if (c.select) {
            EXPECT_EQ(stmt.selectText(), c.select);
        }
    }
}

TEST_F(RowTextTest, NamesAndFieldStatements)
{
    SvrStmtObject object(serviceDb, engine, builtIn(-1));
    SvrStmtObject proxy(serviceDb, engine, builtIn(-4));
    SvrStmtObject user(serviceDb, engine, poster);
    EXPECT_EQ(object.tableName(), "TB_OBJECT_1");
    EXPECT_EQ(proxy.tableName(), "TB_OBJECT_4");
    EXPECT_TRUE(object.isBaseTable());
    EXPECT_EQ(user.fwClass(), poster);
    EXPECT_EQ(user.fwAssociation(), nullptr);
    // The history field counts as a field of the type although it has no column in the row.
    ASSERT_EQ(user.fieldCount(), 3);
    ASSERT_EQ(object.fieldCount(), 3);

    const SvrStmtField *pricePtr = nullptr;
    // The field is looked up by identity, so the test does not rely on where a history field is
    // placed among the row fields.
    for (int i = 0; i < user.fieldCount(); ++i)
        if (user.field(i)->field() == f32)
            pricePtr = user.field(i);
    ASSERT_NE(pricePtr, nullptr);
    const SvrStmtField &price = *pricePtr;
    EXPECT_EQ(price.tableName(), "TB_FIELD32");
    EXPECT_EQ(price.bufferSize(), 8u);
    // The INSERT names no columns, so the order of its four parameters has to match the column
    // order of the history table.
    EXPECT_EQ(price.insertText(), "INSERT INTO TB_FIELD32 VALUES (:1, :2, :3, :4)");
    // Both deletions compare strictly, so a row that contains or touches the given time survives.
    // With T as the second parameter, a row T-10..T-1 is deleted by the first statement and a row
    // T-10..T is not.
    EXPECT_EQ(price.deleteBeforeText(), "DELETE FROM TB_FIELD32 WHERE ID = :1 AND VALID_UNTIL < :2 ");
    EXPECT_EQ(price.deleteAfterText(), "DELETE FROM TB_FIELD32 WHERE ID = :1 AND VALID_FROM > :2 ");
    // Rows come newest first, the order in which HistoryTest expects ended rows in an attribute's
    // history list.
    EXPECT_EQ(price.selectHistoryText(), "SELECT FIELD32, VALID_FROM, VALID_UNTIL, ID FROM TB_FIELD32 WHERE ID = :1 "
                                         "AND VALID_UNTIL < :2 ORDER BY VALID_FROM DESC");
    EXPECT_EQ(object.field(0)->tableName(), "TB_FIELD_2");
    EXPECT_EQ(user.field(0)->field(), f30);
    EXPECT_EQ(user.field(0)->bufferSize(), 20000u);
}

TEST_F(RowTextTest, EngineKeepsOneRowStatementPerTypeAndKind)
{
    // The engine caches by type and by kind. Asking again returns the same pointer, while the
    // association type -3 has one statement as a class and another as an association.
    SvrStmtObject *posterRows = engine.classStmtObject(poster);
    EXPECT_EQ(posterRows->typeEx(), poster);
    EXPECT_EQ(engine.classStmtObject(poster), posterRows);
    EXPECT_NE(engine.classStmtObject(tag), posterRows);
    SvrStmtObject *assocRows = engine.assocStmtObject(builtIn(-3));
    EXPECT_EQ(engine.assocStmtObject(builtIn(-3)), assocRows);
    EXPECT_NE(engine.classStmtObject(builtIn(-3)), assocRows);
}

// ---- Rows on every backend --------------------------------------------------------

class RowStmtTest : public RowTest {};

TEST_P(RowStmtTest, InsertWritesOneRowPerTypeOfTheChain)
{
    // Clip is derived from Media, so this one object is spread over the tables of both types,
    // TB_OBJECT2 and the base table. The title and the length are columns of different rows that
    // share ID 5.
    auto core = newCore(clipType, 5, at(point - 1000), IDateTime::max_datetime());
    attr(*core, mediaType, "title")->setValue(IVariantEx("Intro"));
    attr(*core, mediaType, "plays")->setValue(IVariantEx(3));
    attr(*core, clipType, "length")->setValue(IVariantEx(90));
    insertChain(*core);

    const std::string media = dbObjectName(mediaType->id(), "TB_OBJECT");
    const std::string clip = dbObjectName(clipType->id(), "TB_OBJECT");
    // The base row names the type the object was created with, not the type whose row is being
    // written. A core without a group owner stores NULL there and not 0.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE ID = 5 AND TYPEEX_ID = " +
                                  std::to_string(clipType->id()) + " AND USER_OWNER_ID = 3 AND GROUP_OWNER_ID IS NULL"),
              1);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT2 WHERE ID = 5"), 1);
    EXPECT_EQ(text("SELECT " + dbColumnName(field(mediaType, "title")->id()) + " FROM " + media + " WHERE ID = 5"),
              "Intro");
    EXPECT_EQ(text("SELECT " + dbColumnName(field(clipType, "length")->id()) + " FROM " + clip + " WHERE ID = 5"),
              "90");
    // The history text lists value@from..until for each row, with times relative to the fixture's
    // point T and max for an open end.
    EXPECT_EQ(history(field(mediaType, "plays"), 5), "3@T-1000..max|");

    // The same prepared INSERTs serve the next object.
    auto second = newCore(clipType, 6, at(point), at(point + 1000), 4);
    insertChain(*second);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM " + clip), 2);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE ID = 6 AND GROUP_OWNER_ID = 4"), 1);
    // The plays attribute was never set on this object, yet a row with NULL covers its whole
    // validity. A later change thus finds a row to split.
    EXPECT_EQ(history(field(mediaType, "plays"), 6), "NULL@T..T+1000|");
}

TEST_P(RowStmtTest, InsertTakesTheHistoryListAndStartsAnOpenStartAtTheValidityPoint)
{
    // The object has no real start. The current value cannot begin at the minimum without
    // overlapping the listed rows, so it begins at the validity point.
    auto core = newCore(mediaType, 5, IDateTime::min_datetime(), IDateTime::max_datetime());
    FwAttribute *plays = attr(*core, mediaType, "plays");
    plays->setValue(IVariantEx(3));
    auto list = std::make_shared<FwAttrHistList>();
    // The list holds ended rows only, and the current value comes from the attribute. Value 2 ends
    // at T-1 and value 3 starts at T, so the periods join without gap or overlap.
    list->addDataHist(new FwAttrHist(at(point - 3000), at(point - 1), IVariantEx(2)));
    list->addDataHist(new FwAttrHist(at(point - 9000), at(point - 3001), IVariantEx(1)));
    plays->setAttrHistList(list);
    insertChain(*core);
    EXPECT_EQ(history(field(mediaType, "plays"), 5), "1@T-9000..T-3001|2@T-3000..T-1|3@T..max|");
}

TEST_P(RowStmtTest, UpdateWritesOnlyChangedColumns)
{
    auto core = newCore(clipType, 5, at(point - 1000), IDateTime::max_datetime());
    attr(*core, mediaType, "title")->setValue(IVariantEx("Intro"));
    attr(*core, clipType, "length")->setValue(IVariantEx(90));
    insertChain(*core);
    const std::string lengthColumn = dbColumnName(field(clipType, "length")->id());
    const std::string clip = dbObjectName(clipType->id(), "TB_OBJECT");
    const std::string media = dbObjectName(mediaType->id(), "TB_OBJECT");
    // A value changed behind the engine's back shows which columns it rewrites.
    runSql(db.get(), "UPDATE " + clip + " SET " + lengthColumn + " = 77");
    // No WHERE is needed, as the table holds only this object's row.
    runSql(db.get(), "UPDATE TB_OBJECT_1 SET USER_OWNER_ID = 9");

    // Clears the changes left from the insert. Otherwise the title would not be the only column to
    // write and the 77 would not survive.
    markRead(*core);
    attr(*core, mediaType, "title")->setValue(IVariantEx("Outro"));
    updateChain(*core);
    EXPECT_EQ(text("SELECT " + dbColumnName(field(mediaType, "title")->id()) + " FROM " + media), "Outro");
    // Still 77 and not 90: the core holds 90 for the length, so a rewrite of the whole row would
    // have put it back.
    EXPECT_EQ(text("SELECT " + lengthColumn + " FROM " + clip), "77");
    // An unchanged history field gets no new row, even though the object itself was updated.
    EXPECT_EQ(history(field(mediaType, "plays"), 5), "NULL@T-1000..max|");

    // A new group owner rewrites the base row's group owner only; 0 is NULL.
    markRead(*core);
    core->setGroupOwnerId(6);
    updateChain(*core);
    // The 9 written behind the engine's back is still there, so the user owner was not part of the
    // UPDATE.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE GROUP_OWNER_ID = 6 AND USER_OWNER_ID = 9"), 1);
    markRead(*core);
    core->setGroupOwnerId(0);
    updateChain(*core);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE GROUP_OWNER_ID IS NULL"), 1);
}

class HistoryTest : public RowTest {
protected:
    /// Object 5 of Media valid over [from, until] with plays 3, inserted by
    /// an engine at the fixture's point.
    std::shared_ptr<FwObjCore> stored(int64_t from, int64_t until)
    {
        // An until of 0 stands for an open end.
        auto core = newCore(mediaType, 5, at(from), until == 0 ? IDateTime::max_datetime() : at(until));
        attr(*core, mediaType, "plays")->setValue(IVariantEx(3));
        insertChain(*core);
        // After the insert the core counts as read, so the next update sees only what a test
        // changes.
        markRead(*core);
        return core;
    }
    /// Sets plays to `value` and updates the object at validity point `p`.
    void changeAt(FwObjCore &core, int value, int64_t p)
    {
        // The point has to be moved before the update, because the update splits the history at
        // the point valid when it runs.
        setPoint(p);
        attr(core, mediaType, "plays")->setValue(IVariantEx(value));
        updateChain(core);
        markRead(core);
    }
    std::string plays() { return history(field(mediaType, "plays"), 5); }
};

TEST_P(HistoryTest, ChangesSplitTheHistoryAtTheValidityPoint)
{
    struct Step {
        int value;
        int64_t at;
    };
    struct Case {
        const char *name;
        int64_t from;
        std::vector<Step> steps;
        const char *expected;
    };
    // A change ends the row covering the point one unit earlier and opens a new one: 3 from
    // T-10000, changed to 4 at T, gives 3 up to T-1 and 4 from T on. Rows starting after the point
    // are dropped, so the 4 set at T+500 vanishes when 5 is set at T. If the covering row starts
    // exactly at the point, nothing of it would be left, and it is replaced.
    const Case cases[] = {
        {"inside the first row", point - 10000, {{4, point}}, "3@T-10000..T-1|4@T..max|"},
        {"two changes", point - 10000, {{4, point}, {5, point + 500}}, "3@T-10000..T-1|4@T..T+499|5@T+500..max|"},
        {"a later change replaced by an earlier one", point - 10000, {{4, point + 500}, {5, point}},
         "3@T-10000..T-1|5@T..max|"},
        {"at the start of the first row", point, {{4, point}}, "4@T..max|"},
        {"twice at the same point", point - 10, {{4, point}, {5, point}}, "3@T-10..T-1|5@T..max|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto core = stored(c.from, 0);
        for (const Step &s : c.steps)
            changeAt(*core, s.value, s.at);
        EXPECT_EQ(plays(), c.expected);
        // The steps may have left the point at T+500, so it goes back before the deletion.
        setPoint(point);
        deleteChain(mediaType, 5);
        // The deletion takes the history rows along, which also lets the next case insert object 5
        // again.
        EXPECT_EQ(plays(), "");
    }
}

TEST_P(HistoryTest, ChangeOutsideTheObjectsValidityIsRefused)
{
    struct Case {
        const char *name;
        int64_t from, until;
    };
    // The point must not lie before the start and must lie before the end. An object ending
    // exactly at the point is refused like one that ended earlier, because a new value would have
    // no time left to be valid.
    const Case cases[] = {
        {"validity starts after the point", point + 1, 0},
        {"validity ends at the point", point - 1000, point},
        {"validity ended before the point", point - 1000, point - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto core = stored(c.from, c.until);
        attr(*core, mediaType, "plays")->setValue(IVariantEx(4));
        const IException e = thrown([&] { updateChain(*core); });
        EXPECT_EQ(exceptionText(e), "3|The change valuta is outside of the validity of the owner object|"
                                    "SvrStmtObject::update|src/dornhall/svrstmtobject|");
        // Takes back the inserted object 5, so the next case can use the same id, and drops the
        // fixture's statements so that it starts with new ones.
        db->rollback();
        stmts.clear();
    }
}

TEST_P(HistoryTest, UpdateHandsTheEndedRowsToTheHistoryList)
{
    auto core = stored(point - 10000, 0);
    // This change runs before a list is attached, so the row it ends is known only to the
    // database.
    changeAt(*core, 4, point - 5000);
    FwAttribute *playsAttr = attr(*core, mediaType, "plays");
    // The list starts empty, so everything found in it below was put there by the second update.
    playsAttr->setAttrHistList(std::make_shared<FwAttrHistList>());
    changeAt(*core, 5, point);
    const auto list = playsAttr->attrHistList();
    ASSERT_TRUE(list);
    std::string rows;
    for (int i = 0; i < list->count(); ++i) {
        const auto entry = list->attrHist(i);
        rows += entry->dhValue().toString() + "@" + relative(entry->validFrom()) + ".." + relative(entry->validUntil()) +
                "|";
    }
    // The update hands over the row it has just ended and also the older one from the first
    // change, newest first. The current value 5 is not in the list.
    EXPECT_EQ(rows, "4@T-5000..T-1|3@T-10000..T-5001|");
}

TEST_P(HistoryTest, FitHistoryTrimsToTheNewValidity)
{
    struct Case {
        const char *name;
        int64_t from, until;
        const char *expected;
    };
    // The history starts as 3@T-10000..T-1 and 4@T..max. Rows wholly outside the new validity go,
    // and the outermost rows left are moved to its ends, outwards as well as inwards. For
    // T+10..T+20 the 3 ended too early and is deleted, and the 4 is cut at both ends.
    const Case cases[] = {
        {"both ends move inwards", point - 5000, point + 1000, "3@T-5000..T-1|4@T..T+1000|"},
        {"start moves out, end stays open", point - 20000, 0, "3@T-20000..T-1|4@T..max|"},
        {"only the later row is left", point + 10, point + 20, "4@T+10..T+20|"},
        {"only the earlier row is left", point - 8000, point - 7000, "3@T-8000..T-7000|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto core = stored(point - 10000, 0);
        changeAt(*core, 4, point);
        // Setting the validity changes only the core. The history rows follow when fitHistory is
        // called.
        core->setValidFrom(at(c.from));
        core->setValidUntil(c.until == 0 ? IDateTime::max_datetime() : at(c.until));
        stmt(mediaType).fitHistory(*core);
        EXPECT_EQ(plays(), c.expected);
        deleteChain(mediaType, 5);
    }
}

TEST_P(HistoryTest, FittingAFieldWithoutRowsFails)
{
    auto core = stored(point - 10000, 0);
    // An inserted object has at least one history row, so this state has to be made by hand.
    // Fitting only moves existing rows and reports an error when it finds none.
    runSql(db.get(), "DELETE FROM " + dbObjectName(field(mediaType, "plays")->id(), "TB_FIELD"));
    const IException e = thrown([&] { stmt(mediaType).fitHistory(*core); });
    EXPECT_EQ(exceptionText(e),
              "0|No field history entries available|SvrStmtField::updateLeft|src/dornhall/svrstmtfield|");
}

// The text tests above need no database and run once, so only these two suites are tied to the
// backends.
INSTANTIATE_TEST_SUITE_P(Backends, RowStmtTest, testing::ValuesIn(testBackends()), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, HistoryTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
