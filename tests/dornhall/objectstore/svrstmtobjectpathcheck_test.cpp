// The association and validity checks: their counting queries, compared
// whole, over the media schema of the schema fixture (Folder 23 and
// FolderAsset 50 with Folder at end 0, Asset at end 1), and what they find
// after writes on every backend.
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "rowfixture.h"

#include "support/schemafixture.h"

#include "lathwey/lathwey.h"

#include <gtest/gtest.h>

namespace {

using schemafixture::SchemaFixture;

// As an upper bound this stands for an end without a limit. A finite bound other than 1 is another
// matter: for that no query is built at all.
constexpr uint32_t unbounded = FwMultiplicity::UNBOUNDED;

// Both queries count links that stick out of the validity of an object at one of their ends, so
// any count above 0 is a violation. They differ in the starting point: the object's query joins
// VI_OBJECT_3, the view of links of whatever association, and binds the object's id, while the
// link's query joins the view of its own association and binds the link's id. The comparisons are
// strict, so a link may begin and end together with its object.
TEST(CheckTextTest, ValidityQueries)
{
    SchemaFixture s;
    // The two paths are built for different database types, yet the expected texts share one form,
    // with :1 as the placeholder.
    const SvrStmtObjectPath folder(DB_SQLITE, IDateTime(), s.folder);
    const SvrStmtObjectPath link(DB_POSTGRESQL, IDateTime(), s.folderAsset);
    EXPECT_EQ(folder.objectValidityText(),
              "SELECT COUNT(*) FROM VI_OBJECT_1 OBJ JOIN VI_OBJECT_3 ASSOC ON OBJ.ID = ASSOC.ID1 OR OBJ.ID = "
              "ASSOC.ID2 WHERE OBJ.ID = :1 AND (OBJ.VALID_FROM > ASSOC.VALID_FROM OR OBJ.VALID_UNTIL < "
              "ASSOC.VALID_UNTIL)");
    EXPECT_EQ(link.assocValidityText(),
              "SELECT COUNT(*) FROM VI_OBJECT_1 OBJ JOIN VI_OBJECT50 ASSOC ON OBJ.ID = ASSOC.ID1 OR OBJ.ID = "
              "ASSOC.ID2 WHERE ASSOC.ID = :1 AND (OBJ.VALID_FROM > ASSOC.VALID_FROM OR OBJ.VALID_UNTIL < "
              "ASSOC.VALID_UNTIL)");
}

// An upper bound of 1 at one end limits the links of each object at the opposite end. With 1-n an
// asset lies in one folder at most, so the query looks for other links with the same ID2; with n-1
// it compares ID1. When both ends are bounded, either match counts, and when neither is, only a
// link of the very same pair does.
TEST(CheckTextTest, CardinalityQueryPerPairOfUpperBounds)
{
    SchemaFixture s;
    const SvrStmtObjectPath link(DB_SQLITE, IDateTime(), s.folderAsset);
    // The link under check may already be stored, so its own id is excluded; otherwise it would
    // count against itself.
    const std::string head = "SELECT COUNT(*) FROM VI_OBJECT50 ASSOC WHERE ID <> :1 ";
    // The unqualified columns belong to the checked link, ASSOC is the other one. The first two
    // tests ask whether the checked link starts or ends within the other, the third catches a
    // checked link that encloses it: for 0..100 against 40..60 only the third holds. BETWEEN
    // includes its limits, so links that merely touch overlap too.
    const std::string overlap = "VI_OBJECT50 WHERE ID = :1 AND (VALID_FROM BETWEEN ASSOC.VALID_FROM AND "
                                "ASSOC.VALID_UNTIL OR VALID_UNTIL BETWEEN ASSOC.VALID_FROM AND ASSOC.VALID_UNTIL "
                                "OR ASSOC.VALID_FROM BETWEEN VALID_FROM AND VALID_UNTIL))";
    struct Case {
        const char *name;
        uint32_t max0, max1;
        bool history;
        std::string expected;
    };
    // The texts are compared to the last blank, including the one after "EXISTS (" that only the
    // variants with two ids have. Where a single end is compared, its id is bound as :2, whichever
    // end it is.
    const Case cases[] = {
        {"1-1", 1, 1, false, head + "AND (ID1 = :2 OR ID2 = :3) "},
        {"1-n", 1, unbounded, false, head + "AND ID2 = :2 "},
        {"n-1", unbounded, 1, false, head + "AND ID1 = :2 "},
        {"n-n", unbounded, unbounded, false, head + "AND (ID1 = :2 AND ID2 = :3) "},
        {"1-1 with history", 1, 1, true, head + "AND (ID1 = :2 OR ID2 = :3) AND EXISTS ( SELECT ID FROM " + overlap},
        {"1-n with history", 1, unbounded, true, head + "AND ID2 = :2 AND EXISTS (SELECT ID FROM " + overlap},
        {"n-1 with history", unbounded, 1, true, head + "AND ID1 = :2 AND EXISTS (SELECT ID FROM " + overlap},
        {"n-n with history", unbounded, unbounded, true,
         head + "AND (ID1 = :2 AND ID2 = :3) AND EXISTS ( SELECT ID FROM " + overlap},
        {"an upper bound of 2 is not checked", 2, unbounded, false, ""},
        {"an upper bound of 0 is not checked", 1, 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The path was built before this flag changes, so the expected texts hold only if the flag
        // is looked up at the time of the call.
        s.folderAsset->setWithHistory(c.history);
        EXPECT_EQ(link.cardinalityText(c.max0, c.max1), c.expected);
    }
}

} // namespace

// ---- The checks on every backend ----------------------------------------------------

namespace {

using namespace rowfixture;
using vktest::exceptionText;
using vktest::thrown;

class CheckTest : public RowTest {
protected:
    /// Stores `core` of a class through its path.
    void store(FwTypeEx *type, int64_t id, int64_t from = point, int64_t until = 0)
    {
        // An `until` of 0 selects max_datetime, so objects stay valid without an end unless a test
        // says otherwise.
        engine->stmtObjectPath(type)->insert(
            newCore(type, id, at(from), until ? at(until) : IDateTime::max_datetime()));
    }
    /// Stores a link of `association` and gives its path, ready for checks.
    SvrStmtObjectPath &storeLink(FwAssociation *association, int64_t id, int64_t id1, int64_t id2,
                                 int64_t from = point, int64_t until = 0)
    {
        SvrStmtObjectPath &path = *engine->stmtObjectPath(association);
        // The linked ids go to the association's row statement, not into the core, and so have to
        // be set before the insert. The checks take no argument either: they judge the link that
        // the path wrote last.
        path.assocObjectStatement()->setLinkedIds(id1, id2);
        path.insert(newCore(association, id, at(from), until ? at(until) : IDateTime::max_datetime()));
        return path;
    }
    /// Playlists 1 and 2, media 10 and 11.
    void storeEnds()
    {
        store(playlistType, 1);
        store(playlistType, 2);
        store(mediaType, 10);
        store(mediaType, 11);
    }
    /// Starts the next case: nothing stored, fresh statements.
    void nextCase()
    {
        // The rollback removes the rows of the case, which lets the next one store the same ids
        // again.
        db->rollback();
        setPoint(point);
    }
};

TEST_P(CheckTest, CardinalityCountsTheOtherLinksAtABoundedEnd)
{
    const FwMultiplicity one(0, 1), many(0, FwMultiplicity::UNBOUNDED), two(0, 2);
    struct Case {
        const char *name;
        FwMultiplicity m0, m1;
        int64_t id1, id2; // the new link; the stored one links 1 and 10
        bool refused;
    };
    // Traced for 1-n: the stored link is 1 to 10, and a new link 2 to 10 finds it through the same
    // medium, so it is refused, while 1 to 11 finds none. Two unbounded ends still refuse a second
    // link of the same pair; a bound of 2 lets even that pass, because there is no query to run.
    const Case cases[] = {
        {"1-1, same playlist", one, one, 1, 11, true},
        {"1-1, same media", one, one, 2, 10, true},
        {"1-1, other pair", one, one, 2, 11, false},
        {"1-n, same playlist", one, many, 1, 11, false},
        {"1-n, same media", one, many, 2, 10, true},
        {"n-1, same playlist", many, one, 1, 11, true},
        {"n-1, same media", many, one, 2, 10, false},
        {"n-n, same pair", many, many, 1, 10, true},
        {"n-n, other pair", many, many, 1, 11, false},
        {"2-n is not checked", two, many, 1, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        entryType->setMultiplicity(0, c.m0);
        entryType->setMultiplicity(1, c.m1);
        storeEnds();
        // The first link is alone, so this passes only because a link does not count itself.
        storeLink(entryType, 20, 1, 10).chkAssocCardinality();
        // Storing the link succeeds even when it breaks the bound; the refusal comes from the
        // separate check below.
        SvrStmtObjectPath &path = storeLink(entryType, 21, c.id1, c.id2);
        if (c.refused) {
            EXPECT_EQ(exceptionText(thrown([&] { path.chkAssocCardinality(); })),
                      "0|Constraint violation on association: Entry|SvrStmtObjectPath::chkAssocCardinality|"
                      "svrstmtobjectpath|");
        } else {
            path.chkAssocCardinality();
        }
        nextCase();
    }
}

TEST_P(CheckTest, CardinalityWithHistoryCountsOverlappingLinksOnly)
{
    struct Case {
        const char *name;
        int64_t from;
        bool refused;
    };
    // Both links start at playlist 1, so only time can tell them apart. The stored one covers
    // point to point + 1000 and the new one has no end: starting at point + 1000 it still shares
    // one instant and is refused, at point + 1001 it shares none.
    const Case cases[] = {
        {"after the stored link", point + 1001, false},
        {"touching the stored link's end", point + 1000, true},
        {"inside the stored link", point + 10, true},
    };
    coverType->setWithHistory(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeEnds();
        storeLink(coverType, 20, 1, 10, point, point + 1000);
        SvrStmtObjectPath &path = storeLink(coverType, 21, 1, 11, c.from);
        if (c.refused)
            EXPECT_EQ(thrown([&] { path.chkAssocCardinality(); }).message(),
                      "Constraint violation on association: Cover");
        else
            path.chkAssocCardinality();
        nextCase();
    }
    // The flag sits on the type object and not in a row, so the rollback does not reset it.
    coverType->setWithHistory(false);
}

TEST_P(CheckTest, ValidityOfLinksLiesInsideThatOfTheirEnds)
{
    storeEnds();
    storeLink(entryType, 20, 1, 10).chkAssocValidity();
    // Playlist 2 and medium 11 begin at point, one step later than this link, which is enough for
    // a violation. The message names the link.
    SvrStmtObjectPath &early = storeLink(entryType, 21, 2, 11, point - 1);
    EXPECT_EQ(exceptionText(thrown([&] { early.chkAssocValidity(); })),
              "0|Validity violation on object with id: 21|SvrStmtObjectPath::chkAssocValidity|svrstmtobjectpath|");
    nextCase();

    // Shortening an end object's validity below a link's is found at the object.
    storeEnds();
    storeLink(entryType, 20, 1, 10, point, point + 1000);
    auto playlist = FwObjCore::makeShared(1, playlistType);
    playlist->attribute(0)->setValue(at(point));
    playlist->attribute(1)->setValue(at(point + 999));
    playlist->attribute(2)->setValue(at(point));
    // From here on the present values count as the stored ones, so the change to point + 998 is
    // what the update has to write. That ends the playlist 2 before its link, and the message
    // names the playlist.
    markRead(*playlist);
    playlist->attribute(1)->setValue(at(point + 998));
    SvrStmtObjectPath &path = *engine->stmtObjectPath(playlistType);
    path.update(playlist);
    EXPECT_EQ(exceptionText(thrown([&] { path.chkObjectValidity(); })),
              "0|Validity violation on object with id: 1|SvrStmtObjectPath::chkObjectValidity|svrstmtobjectpath|");
    // Ending at the same instant as the link is enough.
    playlist->attribute(1)->setValue(at(point + 1000));
    path.update(playlist);
    path.chkObjectValidity();
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
