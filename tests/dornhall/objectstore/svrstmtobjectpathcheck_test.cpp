// The counting queries of the association and validity checks, compared
// whole, over the media schema of the schema fixture: Folder 23 and
// FolderAsset 50 (Folder at end 0, Asset at end 1).
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "support/schemafixture.h"

#include "lathwey/lathwey.h"

#include <gtest/gtest.h>

namespace {

using schemafixture::SchemaFixture;

constexpr uint32_t unbounded = FwMultiplicity::UNBOUNDED;

TEST(CheckTextTest, ValidityQueries)
{
    SchemaFixture s;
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

TEST(CheckTextTest, CardinalityQueryPerPairOfUpperBounds)
{
    SchemaFixture s;
    const SvrStmtObjectPath link(DB_SQLITE, IDateTime(), s.folderAsset);
    const std::string head = "SELECT COUNT(*) FROM VI_OBJECT50 ASSOC WHERE ID <> :1 ";
    const std::string overlap = "VI_OBJECT50 WHERE ID = :1 AND (VALID_FROM BETWEEN ASSOC.VALID_FROM AND "
                                "ASSOC.VALID_UNTIL OR VALID_UNTIL BETWEEN ASSOC.VALID_FROM AND ASSOC.VALID_UNTIL "
                                "OR ASSOC.VALID_FROM BETWEEN VALID_FROM AND VALID_UNTIL))";
    struct Case {
        const char *name;
        uint32_t max0, max1;
        bool history;
        std::string expected;
    };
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
        s.folderAsset->setWithHistory(c.history);
        EXPECT_EQ(link.cardinalityText(c.max0, c.max1), c.expected);
    }
}

} // namespace
