// Scope item attributes over the schema fixture: where strings and their
// combined filters, the where part of a scope string, the downcast check,
// moving entries between the association forms, copying, relinking and
// the take-over of stored ids.
//
//   Asset (20) <- Image (21), Video (22); Folder (23)
//   FolderAsset (50): Folder "folder" (end 0) - Asset "assets" (end 1); sortKey
//   Review (51): FolderAsset "placement" (end 0) - Image "reviewer" (end 1)

#include "support/schemafixture.h"

#include "tessary/scope/fwfieldperm.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"

#include "iexception.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vktest::thrown;
using vktest::exceptionText;

using schemafixture::SchemaFixture;

/// The entries of one attribute as field/schema type/bits/history/action.
std::string entriesText(const FwScopeItemAttr *attr)
{
    std::string out;
    for (int i = 0; i < attr->fieldPermCount(); ++i) {
        // The accessor takes a short, so the int loop index is narrowed explicitly here and in the
        // backup loop.
        const FwFieldPerm *e = attr->fieldPerm(static_cast<short>(i));
        // The action character is printed raw, so an entry with action ' ' ends in a slash and two
        // blanks, as in "size/2/0/0/  ". The expected strings below depend on that spacing.
        out += e->field()->name() + "/" + std::to_string(e->typeExType()) + "/" + std::to_string(e->fieldPerm()) +
               "/" + std::to_string(e->readHistory()) + "/" + e->action() + " ";
    }
    out += "| backups:";
    for (int i = 0; i < attr->backupFieldPermCount(); ++i) {
        const FwFieldPerm *e = attr->backupFieldPerm(static_cast<short>(i));
        // Backups show only field, schema type and action. The blank comes first, so an empty list
        // ends exactly in "backups:".
        out += " " + e->field()->name() + "/" + std::to_string(e->typeExType()) + "/" + e->action();
    }
    return out;
}

/// The where state of an attribute: text, validity, both expressions.
std::string whereText(const FwScopeItemAttr *attr)
{
    // Either expression may be null, and "-" stands for that case, so a missing filter can be
    // compared as text without a dereference.
    return "[" + attr->whereStr() + "] valid=" + std::to_string(attr->whereValid()) +
           " all=" + std::to_string(attr->whereValidAll()) +
           " expr=" + (attr->logExpr() ? attr->logExpr()->toString() : std::string("-")) +
           " combined=" + (attr->logExprAll() ? attr->logExprAll()->toString() : std::string("-"));
}

/// Records the where-string events of FwMain::instance() while it lives.
class WhereEventRecorder : public FwNodeViewListener {
public:
    WhereEventRecorder() { FwMain::instance().registerNodeView(this); }
    // Undoes the registration of the constructor, because the recorder is a local of a test while
    // the FwMain instance outlives it.
    ~WhereEventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    std::vector<const FwScopeItem *> events;
    // Keeps the bare pointer only to compare it, so the recorded items must not be dereferenced
    // after their owner is gone.
    void scopeItemWhereStrChangedEvent(FwScopeItem *item) override { events.push_back(item); }
};

/// An Asset class item with its attribute tree Asset, Image, Video.
struct AssetItem : SchemaFixture {
    // The base fixture is constructed before the members, so asset is ready here. The pointers
    // below are initialised in declaration order from item, so item has to stay first.
    std::shared_ptr<FwScopeItem> item = std::make_shared<FwScopeItem>(0, SIT_CLASS, asset, -1, nullptr);
    FwScopeItemAttr *root = item->fwRootScopeItemAttr().get();
    // The attribute pointers do not own anything; they point into the tree that item holds.
    FwScopeItemAttr *imageAttr = root->findScopeItemAttrByTypeEx(image);
    FwScopeItemAttr *videoAttr = root->findScopeItemAttrByTypeEx(video);
};

// ---- Where strings -----------------------------------------------------------------

TEST(FwScopeItemAttrWhereTest, SetWhereStrStoresParsesAndReports)
{
    AssetItem t;
    // Blanks the actions of the whole tree, so that a 'U' seen later can only come from a
    // where-string change.
    t.root->setActionRec(' ');
    WhereEventRecorder recorder;
    struct Step {
        const char *name;
        const char *where;
        const char *state; // whereText afterwards
        char action;       // the attribute's action afterwards
        size_t events;     // where events so far
        const char *error; // whole exception text, or null
    };
    // The rows build on each other: each starts from the text its predecessor left. Row two leaves
    // action and event count alone only because row one already stored "size > 10". The failing
    // rows store their text and set 'U' but raise no event, so the count stays at 1 until the
    // filter is removed.
    const Step steps[] = {
        {"a filter", "  size > 10 ", "[size > 10] valid=1 all=1 expr=size > 10 combined=size > 10", 'U', 1, nullptr},
        {"the same text after trimming", "size > 10", "[size > 10] valid=1 all=1 expr=size > 10 combined=size > 10",
         ' ', 1, nullptr},
        {"stray text after the filter", "size > 10 big",
         "[size > 10 big] valid=0 all=0 expr=- combined=-", 'U', 1,
         "2|Character not expected: b|FwScopeItemAttr::setWhereStr|src/tessary/fwscopeitemattr|17:10;"},
        {"a filter that does not parse", "size >", "[size >] valid=0 all=0 expr=- combined=-", 'U', 1, ""},
        {"the empty text removes the filter", "", "[] valid=1 all=1 expr=- combined=-", 'U', 2, nullptr},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Only the action is reset per row; where text and event count carry over on purpose.
        t.root->setAction(' ');
        if (!s.error) {
            t.root->setWhereStr(s.where);
        } else {
            const std::string got = exceptionText(thrown([&] { t.root->setWhereStr(s.where); }));
            // An empty error text means that the message is not compared; the state checks below
            // still apply. For a null error the call above is unguarded, so an exception would
            // fail the test.
            if (*s.error) {
                EXPECT_EQ(got, s.error);
            }
        }
        EXPECT_EQ(whereText(t.root), s.state);
        EXPECT_EQ(t.root->action(), s.action);
        EXPECT_EQ(recorder.events.size(), s.events);
    }
    // Both events carry the owning item, not the attribute. They belong to the first filter and to
    // its removal.
    EXPECT_EQ(recorder.events, (std::vector<const FwScopeItem *>{t.item.get(), t.item.get()}));
}

// The combined filter of an attribute joins its own filter with those of the attributes above it,
// root first. With "size > 10" at Asset and "width > 5" at Image, Image gets both joined by &&,
// while Video, having no filter, gets just the one of Asset.
TEST(FwScopeItemAttrWhereTest, CombinedFiltersFollowTheChainFromTheRoot)
{
    AssetItem t;
    t.imageAttr->setWhereStr("width > 5");
    EXPECT_EQ(whereText(t.imageAttr), "[width > 5] valid=1 all=1 expr=width > 5 combined=width > 5");
    // The root filter is set after the one of Image, so this also shows that a change at the root
    // rebuilds the combined filters below it.
    t.root->setWhereStr("size > 10");
    EXPECT_EQ(whereText(t.imageAttr), "[width > 5] valid=1 all=1 expr=width > 5 combined=size > 10  &&  width > 5");
    EXPECT_EQ(whereText(t.videoAttr), "[] valid=1 all=1 expr=- combined=size > 10");

    // An invalid root filter takes every combined filter below away.
    EXPECT_THROW(t.root->setWhereStr("size >"), IException);
    for (const FwScopeItemAttr *attr : {t.root, t.imageAttr, t.videoAttr}) {
        EXPECT_FALSE(attr->whereValidAll());
        EXPECT_EQ(attr->logExprAll(), nullptr);
    }
    // The filter of Image itself stays valid while its combined one is gone. That is why clearing
    // the root text is enough to bring the combined filter back, without setting the Image text
    // again.
    EXPECT_TRUE(t.imageAttr->whereValid());
    t.root->setWhereStr("");
    EXPECT_EQ(whereText(t.imageAttr), "[width > 5] valid=1 all=1 expr=width > 5 combined=width > 5");
    EXPECT_EQ(whereText(t.root), "[] valid=1 all=1 expr=- combined=-");

    // An invalid sub filter leaves its siblings and the root alone.
    EXPECT_THROW(t.imageAttr->setWhereStr("width ="), IException);
    EXPECT_TRUE(t.root->whereValidAll());
    EXPECT_TRUE(t.videoAttr->whereValidAll());
    EXPECT_FALSE(t.imageAttr->whereValidAll());
}

// parseWhereStr reads an optional bracketed part from the tokenizer, stores its trimmed content as
// the where string and leaves the tokenizer on the next character that is not blank. Without an
// opening bracket it consumes nothing but leading blanks.
TEST(FwScopeItemAttrWhereTest, WherePartOfAScopeString)
{
    AssetItem t;
    struct Case {
        const char *name;
        const char *input;
        const char *where; // where string afterwards
        char next;         // next character afterwards
        const char *error; // whole exception text, or null
    };
    // The "[a]" inside the literal must not end the part early; the text runs up to the last
    // bracket. A filter that does not parse is still stored, whereas blank or unclosed brackets
    // leave the where string empty. The next character given in the error rows is not checked.
    const Case cases[] = {
        {"bracketed filter", " [ size > (1 + 2) ] {", "size > (1 + 2)", '{', nullptr},
        {"nested brackets count", "[size > 1 && title ~ \"[a]\"],", "size > 1 && title ~ \"[a]\"", ',', nullptr},
        {"no where part", "{x}", "", '{', nullptr},
        {"only blanks", "[   ]", "", '[',
         "2|Where-string is empty|FwScopeItemAttr::parseWhereStr|src/tessary/fwscopeitemattr|17:4;"},
        {"no closing bracket", "[size > 1", "", '[',
         "2|String not currectly ended|FwTokenizer::cacheEnclosedStr|src/tessary/fwtokenizer|17:9;"},
        {"filter that does not parse", "[size >]", "size >", '[', ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the text of the previous row, which would otherwise remain visible in rows that
        // store nothing.
        t.root->setWhereStr("");
        FwTokenizer tokenizer(c.input);
        if (!c.error) {
            t.root->parseWhereStr(tokenizer);
            EXPECT_EQ(tokenizer.nextChar(), c.next);
        } else {
            const std::string got = exceptionText(thrown([&] { t.root->parseWhereStr(tokenizer); }));
            if (*c.error) {
                EXPECT_EQ(got, c.error);
            }
        }
        EXPECT_EQ(t.root->whereStr(), c.where);
    }
}

/// An attribute without owner item that exposes the downcast check.
class CheckedAttr : public FwScopeItemAttr {
public:
    using FwScopeItemAttr::FwScopeItemAttr;
    using FwScopeItemAttr::checkWhereTerms;
};

// A field reached through a subclass qualifier such as "Image::" is refused for an Asset attribute
// wherever it stands: on either side of a relation, inside arithmetic, below || and !, or as the
// first step of an association path. Following an association of Asset itself, as in
// "folder.validFrom", is no downcast and passes.
TEST(FwScopeItemAttrWhereTest, DowncastCheckRefusesStepsIntoSubclasses)
{
    SchemaFixture f;
    auto attr = std::make_shared<CheckedAttr>(0, f.asset, nullptr, nullptr);
    struct Case {
        const char *name;
        const char *where;
        bool refused;
    };
    const Case cases[] = {
        {"own field", "title == \"a\"", false},
        {"inherited field", "validFrom == null", false},
        {"subclass field", "Image::width > 1", true},
        {"subclass field inside arithmetic", "size + Image::width > 1", true},
        {"subclass field on the right", "1 < Image::width", true},
        {"subclass field behind a connection", "size > 1 || !(Image::height > 2)", true},
        {"association from a subclass", "Image::placement.sortKey > 1", true},
        {"association from the class", "folder.validFrom == null", false},
        {"literals only", "1 == 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.where);
        std::unique_ptr<FwLogExpr> expr(FwLogExpr::parseLogExpr(f.ctx.get(), attr.get(), tokenizer));
        // Refused rows must parse as well: the parser accepts subclass fields, and only the
        // separate check rejects them.
        ASSERT_NE(expr, nullptr);
        if (!c.refused) {
            EXPECT_NO_THROW(attr->checkWhereTerms(expr.get()));
            continue;
        }
        EXPECT_EQ(exceptionText(thrown([&] { attr->checkWhereTerms(expr.get()); })),
                  "2|No downcasting is allowed in where terms|FwScopeItemAttr::checkWhereTermsNoDownCast|"
                  "src/tessary/fwscopeitemattr|2:0;");
    }
    // A null expression, as an attribute without a filter has, passes the check.
    EXPECT_NO_THROW(attr->checkWhereTerms(nullptr));
    // setWhereStr does not apply the check.
    EXPECT_NO_THROW(attr->setWhereStr("Image::width > 1"));
    EXPECT_NE(attr->logExpr(), nullptr);
}

// ---- Association forms, finding ----------------------------------------------------

TEST(FwScopeItemAttrTest, EntriesMoveBetweenTheAssociationForms)
{
    SchemaFixture f;
    // End 1 of FolderAsset is "assets", so the attribute carries two groups of entries: those of
    // the association (schema type 4) followed by those of Asset (schema type 2).
    auto end = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    FwScopeItemAttr *attr = end->fwRootScopeItemAttr().get();
    // The "parentAssoc." prefix addresses the association group; the plain "title" below goes to
    // the class group. Names such as validFrom occur in both.
    attr->setFieldPerm("parentAssoc.sortKey", IFP_READ);
    attr->setFieldPerm("title", IFP_WRITE);
    const std::string implicitEntries = "validFrom/4/0/0/N validUntil/4/0/0/N updateTS/4/0/0/N sortKey/4/1/0/N ";
    const std::string classEntries = "validFrom/2/0/0/N validUntil/2/0/0/N updateTS/2/0/0/N size/2/0/0/N "
                                     "title/2/2/0/N ";
    ASSERT_EQ(entriesText(attr), implicitEntries + classEntries + "| backups:");

    // A new attribute drops the association entries.
    attr->changeAssocImplicitToEndClass();
    EXPECT_EQ(entriesText(attr), classEntries + "| backups:");
    // The association entries come back in front of the class entries but are created afresh:
    // sortKey had bits 1 before the round trip and now has 0.
    attr->changeAssocEndClassToImplicit();
    EXPECT_EQ(entriesText(attr),
              "validFrom/4/0/0/N validUntil/4/0/0/N updateTS/4/0/0/N sortKey/4/0/0/N " + classEntries + "| backups:");

    // A stored one keeps them as backups marked deleted.
    attr->setActionRec(' ');
    attr->changeAssocImplicitToEndClass();
    EXPECT_EQ(entriesText(attr),
              "validFrom/2/0/0/  validUntil/2/0/0/  updateTS/2/0/0/  size/2/0/0/  title/2/2/0/  "
              "| backups: validFrom/4/D validUntil/4/D updateTS/4/D sortKey/4/D");
    EXPECT_FALSE(attr->updated()); // backups are not looked at

    // Without an association nothing is inserted.
    auto classItem = std::make_shared<FwScopeItem>(0, SIT_CLASS, f.asset, -1, nullptr);
    classItem->fwRootScopeItemAttr()->changeAssocEndClassToImplicit();
    // The five are the class entries validFrom, validUntil, updateTS, size and title.
    EXPECT_EQ(classItem->fwRootScopeItemAttr()->fieldPermCount(), 5);
}

// A scope path is matched in full from its first entry. The path of Image has two entries: the
// first alone finds the root, while the second alone finds nothing, and neither does an empty
// path.
TEST(FwScopeItemAttrTest, FindsAttributesByScopePath)
{
    AssetItem t;
    const std::vector<FwScopePathEntry> imagePath = t.imageAttr->scopePath();
    ASSERT_EQ(imagePath.size(), 2u);
    EXPECT_EQ(t.root->findScopeItemAttrByScopePath(imagePath), t.imageAttr);
    EXPECT_EQ(t.root->findScopeItemAttrByScopePath(t.videoAttr->scopePath()), t.videoAttr);
    EXPECT_EQ(t.root->findScopeItemAttrByScopePath({imagePath[0]}), t.root);
    EXPECT_EQ(t.root->findScopeItemAttrByScopePath({}), nullptr);
    EXPECT_EQ(t.root->findScopeItemAttrByScopePath({imagePath[1]}), nullptr);
    // Only the attribute and those below it are searched.
    EXPECT_EQ(t.imageAttr->findScopeItemAttrByScopePath(t.videoAttr->scopePath()), nullptr);
    // The root has the sub attributes Image and Video at 0 and 1, so 2 is the first index past the
    // end. It throws instead of returning null.
    EXPECT_EQ(exceptionText(thrown([&] { t.root->subScopeItemAttr(2); })),
              "5||FwScopeItemAttr::subScopeItemAttr|src/tessary/fwscopeitemattr|");
}

// ---- Copying, relinking, stored ids ------------------------------------------------

TEST(FwScopeItemAttrTest, CopyFromTakesSettingsAndSurvivesABadWhereString)
{
    AssetItem source;
    source.root->setWhereStr("size > 3");
    source.root->setFieldPerm("title", IFieldPerm(IFP_READ | IFP_WRITE));
    source.root->getFieldPermByField(source.size, IST_CLASS)->setReadHistory(true);
    source.imageAttr->setIsActive(false);
    source.videoAttr->setIsActive(false);
    // The call throws but keeps the text "duration >", which gives copyFrom a stored filter that
    // it cannot parse.
    EXPECT_THROW(source.videoAttr->setWhereStr("duration >"), IException);
    // The edits above mark what they touch, so the actions are blanked only after them. The 'U'
    // set next on Image then gives the copy a distinct action to carry over.
    source.root->setActionRec(' ');
    source.imageAttr->setAction('U');

    AssetItem target;
    // FwMain is shared by both items, so the recorder starts after the edits of the source and
    // sees only the events of the copy.
    WhereEventRecorder recorder;
    target.root->copyFrom(*source.root);
    // Video is left out because its active flag is not taken over; it is checked separately below.
    // Entries and filters are compared as text, since each side has its own schema fixture.
    for (const auto &[to, from] : {std::pair{target.root, source.root}, std::pair{target.imageAttr, source.imageAttr}}) {
        EXPECT_EQ(to->id(), from->id());
        EXPECT_EQ(to->action(), from->action());
        EXPECT_EQ(to->isActive(), from->isActive());
        EXPECT_EQ(whereText(to), whereText(from));
        EXPECT_EQ(entriesText(to), entriesText(from));
    }
    // The video filter does not parse: stored invalid, active flag kept.
    EXPECT_EQ(target.videoAttr->id(), source.videoAttr->id());
    EXPECT_EQ(whereText(target.videoAttr), "[duration >] valid=0 all=0 expr=- combined=-");
    EXPECT_TRUE(target.videoAttr->isActive());
    EXPECT_EQ(target.videoAttr->action(), ' ');
    EXPECT_EQ(recorder.events, (std::vector<const FwScopeItem *>{target.item.get()}));
}

// Relinking moves an item to the objects of another schema instance. The filter reads the same
// afterwards, so the type pointer is compared too, and the expression must again be a relation on
// "width".
TEST(FwScopeItemAttrTest, RelinkParsesWhereStringsAgainstTheNewSchema)
{
    AssetItem t;
    t.imageAttr->setWhereStr("width > 5");
    // Removes the mark left by setWhereStr, so the last two checks prove that relinking does not
    // count as a change.
    t.item->setActionRec(' ');
    SchemaFixture other;
    ASSERT_TRUE(t.item->relinkSchemaReferences(other.ctx));
    EXPECT_EQ(t.imageAttr->typeEx(), other.image);
    EXPECT_EQ(whereText(t.imageAttr), "[width > 5] valid=1 all=1 expr=width > 5 combined=width > 5");
    const auto *relation = dynamic_cast<const FwRelation *>(t.imageAttr->logExpr());
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(relation->left()->toString(), "width");
    EXPECT_EQ(t.imageAttr->action(), ' ');
    EXPECT_FALSE(t.item->updated());
}

// The map offers new ids for all three attributes, but only the one with action 'N' takes its id:
// Image becomes 501, while Video ('U') and the root (' ') keep theirs. The call on the root also
// reaches the attributes below it.
TEST(FwScopeItemAttrTest, SynchronizeWithDBMapsNewAttributesAndDropsBackups)
{
    SchemaFixture f;
    auto end = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, f.folderAsset, 1, nullptr);
    FwScopeItemAttr *root = end->fwRootScopeItemAttr().get();
    FwScopeItemAttr *imageAttr = root->findScopeItemAttrByTypeEx(f.image);
    FwScopeItemAttr *videoAttr = root->findScopeItemAttrByTypeEx(f.video);
    // Has to come before the change of form, because a new attribute would drop its association
    // entries without leaving backups to clean up. It also has to precede the two setAction calls,
    // which it would overwrite.
    root->setActionRec(' ');
    root->changeAssocImplicitToEndClass();
    imageAttr->setAction('N');
    videoAttr->setAction('U');
    // Leaves an edited entry behind: its bits must survive the synchronisation while its action
    // ends up blank.
    root->setFieldPerm("title", IFP_READ);
    FwScopeIdMap map;
    map.scopeItemAttrIds = {{imageAttr->id(), 501}, {videoAttr->id(), 502}, {root->id(), 500}};
    // The old ids are saved before the call, since comparing afterwards needs the values from
    // before.
    const int videoId = videoAttr->id();
    const int rootId = root->id();

    root->synchronizeWithDB(map);
    EXPECT_EQ(imageAttr->id(), 501);
    EXPECT_EQ(videoAttr->id(), videoId);
    EXPECT_EQ(root->id(), rootId);
    EXPECT_EQ(root->backupFieldPermCount(), 0);
    EXPECT_EQ(entriesText(root), "validFrom/2/0/0/  validUntil/2/0/0/  updateTS/2/0/0/  size/2/0/0/  title/2/1/0/  "
                                 "| backups:");
    EXPECT_FALSE(root->updated());
}

} // namespace
