// The media page and its list against the rig's service: the filter's
// where-string (quotes and backslashes escaped, `*` the wildcard) and what
// it shows, the sort terms, the state remembered per node, the boxes'
// enabled states, and the list's press signal.
#include "../medialibraryfixture.h"

#include "media/mediacentral.h"
#include "media/mediafilter.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QSignalSpy>
#include <QTest>

namespace {

using medialibtest::MediaLibraryTest;

/// The media file names of the tiles the list shows, in row order.
QStringList shownFiles(const MediaCentral &page)
{
    QStringList files;
    const MediaList *list = page.mediaList();
    // The list shows a proxy, so its row numbers are not those of the node view model. Each index
    // is mapped to the source before the node is looked up. With any other model the loop does not
    // run and the result is empty.
    const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(list->model());
    for (int row = 0; proxy && row < proxy->rowCount(); ++row) {
        const FwNodeView *view = list->nodeViewModel()->nodeViewOf(proxy->mapToSource(proxy->index(row, 0)));
        const std::shared_ptr<Media> media = view ? Media::fromFwNode(view->node()) : nullptr;
        // A row without media still adds an entry, so the length equals the row count and a
        // comparison with real names fails visibly.
        files << (media ? QString::fromStdString(media->getMediaFile()->fileName()) : QStringLiteral("?"));
    }
    return files;
}

/// A page over a loaded tree whose folders the test stored.
class MediaPageTest : public MediaLibraryTest {
protected:
    // The base fixture comes first because the tree and the page are built on what it sets up.
    // TearDown goes the other way round, with the page before the tree whose items it was given.
    void SetUp() override
    {
        MediaLibraryTest::SetUp();
        m_tree = std::make_unique<MediaTree>(MediaTree::ShowVideos | MediaTree::ShowImages);
        m_page = std::make_unique<MediaCentral>();
    }
    void TearDown() override
    {
        m_page.reset();
        m_tree.reset();
        MediaLibraryTest::TearDown();
    }
    // Kept out of SetUp because a test has to store its folders before the tree reads them. The
    // fixed size gives the list room to lay out its tiles.
    void load()
    {
        tree().load();
        page().resize(800, 600);
    }
    MediaTree &tree() const { return *m_tree; }
    MediaCentral &page() const { return *m_page; }
    /// The "Images" node of the folder `name`.
    MediaTreeItem *imagesOf(const std::string &name) const
    {
        // The tree is made with both kinds, so child 0 is "Videos" and child 1 "Images". For an
        // unknown folder the failure is recorded and null returned, which the page takes as no
        // node.
        MediaTreeItem *folder = tree().folderItem(childNamed(ClientContext::instance()->rootFolder, name));
        EXPECT_NE(folder, nullptr);
        return folder ? dynamic_cast<MediaTreeItem *>(folder->child(1)) : nullptr;
    }
    // Setting the text in code does not count as finished editing, so the filter is applied by an
    // explicit call.
    void filter(const QString &text)
    {
        page().filterEdit()->setText(text);
        page().filterByName();
    }

    std::unique_ptr<MediaTree> m_tree;
    std::unique_ptr<MediaCentral> m_page;
};

TEST(MediaFilterWhereStringTest, EscapesQuoteAndBackslashAndKeepsTheWildcard)
{
    struct Case {
        const char *name;
        std::string text, where;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "abc", R"(MediaFile ~ F"abc")"},
        {"quote", R"(a"b)", R"(MediaFile ~ F"a\"b")"},
        {"backslash", R"(a\b)", R"(MediaFile ~ F"a\\b")"},
        {"backslash before the closing quote", R"(a\)", R"(MediaFile ~ F"a\\")"},
        {"wildcard", "*.png", R"(MediaFile ~ F"*.png")"},
        {"UTF-8 kept", "bl\xc3\xa4", "MediaFile ~ F\"bl\xc3\xa4\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediaFilterWhereString(c.text), c.where);
    }
}

TEST_F(MediaPageTest, BoxesAreEnabledOnlyForAMediaNodeAndKeepTheirContents)
{
    storeFolders({{"boxes", {"x.png"}}});
    load();
    // Stays attached to the model until the test ends, so it also watches the changes of node and
    // filter below.
    QAbstractItemModelTester tester(page().mediaList()->model());
    EXPECT_FALSE(page().sortByBox()->isEnabled());
    EXPECT_FALSE(page().orderBox()->isEnabled());
    EXPECT_FALSE(page().filterBox()->isEnabled());
    EXPECT_EQ(page().mediaList()->rootNodeView(), nullptr);

    page().setMediaTreeItem(imagesOf("boxes"));
    EXPECT_TRUE(page().sortByBox()->isEnabled());
    // Still on the empty sort entry, where there is nothing to put in order. The box becomes
    // usable once a sort term is chosen.
    EXPECT_FALSE(page().orderBox()->isEnabled());
    EXPECT_TRUE(page().filterBox()->isEnabled());
    EXPECT_EQ(shownFiles(page()), QStringList({"x.png"}));
    // Gives the boxes contents that differ from their defaults, so the checks after the next
    // switch can tell kept from reset.
    page().sortByBox()->setCurrentIndex(1);
    filter("x*");

    // A folder's own item is not a media node: the list empties and the boxes are disabled, yet
    // their contents stay.
    page().setMediaTreeItem(tree().folderItem(childNamed(context().rootFolder, "boxes")));
    EXPECT_FALSE(page().sortByBox()->isEnabled());
    EXPECT_FALSE(page().orderBox()->isEnabled());
    EXPECT_FALSE(page().filterBox()->isEnabled());
    EXPECT_TRUE(shownFiles(page()).isEmpty());
    EXPECT_EQ(page().sortByBox()->currentIndex(), 1);
    EXPECT_EQ(page().filterEdit()->text(), "x*");
    page().setMediaTreeItem(nullptr);
    EXPECT_TRUE(shownFiles(page()).isEmpty());
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

// The pattern has to cover the whole name: abc finds "abc" but not "abc.png", while *abc* finds
// both. Case is ignored, so ZZ.JPG finds "zz.jpg".
TEST_F(MediaPageTest, TheFilterMatchesTheMediaFileByTheLikeRule)
{
    storeFolders({{"filter", {"abc", "abc.png", R"(a"b.png)", R"(a\b.png)", "zz.jpg"}}});
    load();
    page().setMediaTreeItem(imagesOf("filter"));
    // Taken once, before the loop. Each filter is expected to change the where-string of this same
    // attribute, so the node must not be switched in between.
    const std::shared_ptr<IScopeItemAttr> attr = page().mediaList()->rootNodeView()->scopeItem()->rootScopeItemAttr();
    struct Case {
        const char *name;
        QString text, where;
        QStringList shown;
    };
    const Case cases[] = {
        {"a whole name", "abc", R"(MediaFile ~ F"abc")", {"abc"}},
        {"contains", "*abc*", R"(MediaFile ~ F"*abc*")", {"abc", "abc.png"}},
        {"extension", "*.png", R"(MediaFile ~ F"*.png")", {"abc.png", R"(a"b.png)", R"(a\b.png)"}},
        {"a quote filters like any character", R"(*"*)", R"(MediaFile ~ F"*\"*")", {R"(a"b.png)"}},
        {"a backslash too", R"(*\*)", R"(MediaFile ~ F"*\\*")", {R"(a\b.png)"}},
        {"ASCII case does not matter", "ZZ.JPG", R"(MediaFile ~ F"ZZ.JPG")", {"zz.jpg"}},
        {"empty shows all", "", "", {"abc", "abc.png", R"(a"b.png)", R"(a\b.png)", "zz.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        filter(c.text);
        EXPECT_EQ(QString::fromStdString(attr->whereStr()), c.where);
        QStringList shown = shownFiles(page());
        // No sort term is set, so the row order is not part of the check. Both sides are sorted
        // and compared as sets.
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

TEST_F(MediaPageTest, SortingByNameInEitherOrderAndByTheEmptyEntry)
{
    storeFolders({{"sort", {"b.png", "c.png", "a.png"}}});
    load();
    page().setMediaTreeItem(imagesOf("sort"));
    struct Case {
        const char *name;
        int index;
        bool descending;
        QStringList shown;
        bool orderEnabled;
    };
    // The rows build on each other, as page and node stay the same throughout. Ascending comes
    // twice to show that the order also switches back.
    const Case cases[] = {
        {"Name ascending", 1, false, {"a.png", "b.png", "c.png"}, true},
        {"Name descending", 1, true, {"c.png", "b.png", "a.png"}, true},
        {"Name ascending again", 1, false, {"a.png", "b.png", "c.png"}, true},
        {"the empty entry", 0, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page().sortByBox()->setCurrentIndex(c.index);
        // At index 0 the order box is disabled and a click on its buttons would do nothing.
        if (c.index > 0)
            (c.descending ? page().descendingButton() : page().ascendingButton())->click();
        EXPECT_EQ(page().orderBox()->isEnabled(), c.orderEnabled);
        // An empty list in the table means that the order is left open, not that no tiles are
        // expected. The count after the loop covers that row.
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shownFiles(page()), c.shown);
        }
    }
    // The empty term leaves the media all there.
    EXPECT_EQ(shownFiles(page()).size(), 3);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

// Goes from the first node to the second and back, then to the second again. State leaking in
// either direction shows up in the controls or in the files listed.
TEST_F(MediaPageTest, EachNodeGetsItsOwnStateBack)
{
    storeFolders({{"first", {"a.png", "b.jpg", "c.png"}}, {"second", {"d.png"}}});
    load();
    MediaTreeItem *first = imagesOf("first");
    MediaTreeItem *second = imagesOf("second");
    page().setMediaTreeItem(first);
    page().sortByBox()->setCurrentIndex(1);
    page().descendingButton()->click();
    filter("*.png");
    // The filter drops b.jpg and the descending order puts c.png before a.png, so sort and filter
    // are seen working together.
    EXPECT_EQ(shownFiles(page()), QStringList({"c.png", "a.png"}));

    page().setMediaTreeItem(second);
    // A node not visited before starts from the defaults: empty sort entry, ascending, no filter.
    // Nothing set for the first node carries over.
    EXPECT_EQ(page().sortByBox()->currentIndex(), 0);
    EXPECT_TRUE(page().ascendingButton()->isChecked());
    EXPECT_FALSE(page().orderBox()->isEnabled());
    EXPECT_EQ(page().filterEdit()->text(), "");
    EXPECT_EQ(shownFiles(page()), QStringList({"d.png"}));

    page().setMediaTreeItem(first);
    EXPECT_EQ(page().sortByBox()->currentIndex(), 1);
    EXPECT_TRUE(page().descendingButton()->isChecked());
    EXPECT_TRUE(page().orderBox()->isEnabled());
    EXPECT_EQ(page().filterEdit()->text(), "*.png");
    // The text in the edit alone would not prove that the filter is in force, so the where-string
    // is read from the node itself.
    EXPECT_EQ(QString::fromStdString(first->nodeView()->scopeItem()->rootScopeItemAttr()->whereStr()),
              R"(MediaFile ~ F"*.png")");
    QStringList shown = shownFiles(page());
    // Only which files are shown is checked after the return, not their order.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"a.png", "c.png"}));

    // Restoring cut the controls' connections: the restore itself did not
    // sort the second node, which keeps its own state.
    page().setMediaTreeItem(second);
    EXPECT_EQ(page().sortByBox()->currentIndex(), 0);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

TEST_F(MediaPageTest, APressTellsWhetherItHitATile)
{
    storeFolders({{"press", {"p.png"}}});
    load();
    page().setMediaTreeItem(imagesOf("press"));
    // Clicks need a visible, laid out list; the tile's rectangle is measured after this.
    page().show();
    MediaList *list = page().mediaList();
    // Connected before the first click, so that both presses are recorded.
    QSignalSpy clicked(list, &MediaList::clickedValid);
    const QRect tile = list->visualRect(list->model()->index(0, 0));
    ASSERT_FALSE(tile.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tile.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(list->viewport()->width() - 5, list->viewport()->height() - 5));
    // One signal per press, on a tile or not. The count is fatal because both entries are indexed
    // next.
    ASSERT_EQ(clicked.size(), 2);
    // The signal's first argument tells the two apart: true for the press at the tile's centre,
    // false for the one near the bottom right corner, which a single tile does not reach.
    EXPECT_EQ(clicked[0][0].toBool(), true);
    EXPECT_EQ(clicked[1][0].toBool(), false);
}

} // namespace
