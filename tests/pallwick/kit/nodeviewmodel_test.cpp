// Node-view item models and proxies over a small graph: rows, columns, cells,
// flags and labels, the hub's events as Qt model signals, filtering, sorting
// and the drop rule.
#include "../kitfixture.h"
#include "support/logcapture.h"

#include "pallwick/kit/uinodeviewtablemodel.h"
#include "pallwick/kit/uinodeviewtreemodel.h"
#include "pallwick/kit/uiproxynodeviewmodel.h"
#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "tessary/graph/iobject.h"
#include "tessary/scope/fwscopeitemattr.h"

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <QMimeData>

#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

using kitfixture::FolderGallery;

namespace {

/// Records the row and data signals of a model, one line each.
struct SignalLog {
    // In the order of emission, so a test can compare whole sequences.
    std::vector<std::string> lines;
    // The model is the context of the connections, so they end with it. The lambdas keep the
    // address of this log, which therefore must not be copied or moved once it is connected.
    explicit SignalLog(QAbstractItemModel *model)
    {
        // Both ends are inclusive, as in Qt's signals: one row inserted at 3 reads "beginInsert
        // 3..3". The lambdas hold their own copy of this helper, as it is gone when the
        // constructor returns.
        auto range = [](const char *what, int first, int last) {
            return std::string(what) + " " + std::to_string(first) + ".." + std::to_string(last);
        };
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model,
                         [this, range](const QModelIndex &, int a, int b) { lines.push_back(range("beginInsert", a, b)); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this, range](const QModelIndex &, int a, int b) { lines.push_back(range("endInsert", a, b)); });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                         [this, range](const QModelIndex &, int a, int b) { lines.push_back(range("beginRemove", a, b)); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this, range](const QModelIndex &, int a, int b) { lines.push_back(range("endRemove", a, b)); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &a, const QModelIndex &b) {
                             // Top left and bottom right cell as row,column: "changed 0,0..0,1" is
                             // the first row with both its columns.
                             lines.push_back("changed " + std::to_string(a.row()) + "," + std::to_string(a.column()) +
                                             ".." + std::to_string(b.row()) + "," + std::to_string(b.column()));
                         });
        // Only the end of a reset is recorded, so each reset gives one line.
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { lines.push_back("reset"); });
    }
};

/// The folder's media shown by a table view: the view's model is rooted at
/// the media collection of the folder.
struct MediaTable : FolderGallery {
    // The order of the terms is the order of the columns: title is column 0, ID column 1.
    std::shared_ptr<IScope> mediaScope = scope("Gallery::Folder{media(title, ID)}");
    std::shared_ptr<FwNodeView> root = FwNodeView::Create(folderObject, mediaScope);
    std::shared_ptr<FwNodeView> mediaView = root->fwSubNodeView(0);
    // A plain pointer without ownership, for tests that change the permissions of the media item
    // after the table was built.
    FwScopeItem *mediaItem = mediaView->fwScopeItem().get();
    // With false the table is not sortable, so its rows stand in the order of the collection. The
    // sortable views in later tests pass true.
    INodeViewTable table{nullptr, false};
    UINodeViewModel *model = nullptr;

    MediaTable()
    {
        // Set before the table gets its view, so that the tests start with every cell readable;
        // those about permissions change the mode later.
        mediaScope->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        table.setNodeView(mediaView);
        model = table.nodeViewModel();
    }
    // An invalid value also comes out as an empty string here, so tests that must tell the two
    // apart ask the model itself.
    std::string cell(int row, int column) const
    {
        return model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString();
    }
};

} // namespace

TEST(UINodeViewModelTest, TableShowsOneRowPerObjectAndOneColumnPerTerm)
{
    MediaTable t;
    ASSERT_EQ(t.model->rowCount(), 3);
    ASSERT_EQ(t.model->columnCount(), 2);
    // The rows follow the collection, not the alphabet: b, c, a. Later tests rely on this order
    // when they address a row by number.
    EXPECT_EQ(t.cell(0, 0) + t.cell(1, 0) + t.cell(2, 0), "bca");
    EXPECT_EQ(t.model->headerData(0, Qt::Horizontal).toString().toStdString(), "title");
    EXPECT_FALSE(t.model->headerData(0, Qt::Vertical).isValid());
    // Three rows are 0 to 2, so row 3 is the first one past the end.
    EXPECT_FALSE(t.model->index(3, 0).isValid());
    // The collection is the root of the model and not a row itself, so its rows have no parent
    // index.
    EXPECT_FALSE(t.model->parent(t.model->index(0, 0)).isValid());
    // The title can be written, the id cannot; outside the rows only drops.
    EXPECT_TRUE(t.model->flags(t.model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(t.model->flags(t.model->index(0, 1)) & Qt::ItemIsEditable);
    // Compared as a whole: the area outside the rows is neither enabled nor selectable.
    EXPECT_EQ(t.model->flags(QModelIndex()), Qt::ItemIsDropEnabled);
}

TEST(UINodeViewModelTest, CellsTheScopeDoesNotGrantAreEmptyAndReadOnly)
{
    MediaTable t;
    // The table already has its view. Cells and flags follow the new mode without a new
    // setNodeView(), as the permissions are asked when a cell is read.
    t.mediaScope->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_SCOPE, true);
    EXPECT_FALSE(t.model->data(t.model->index(0, 0)).isValid());
    EXPECT_FALSE(t.model->flags(t.model->index(0, 0)) & Qt::ItemIsEditable);
    // Granting read and write on every field of the item opens the cell.
    t.mediaItem->rootScopeItemAttr()->setFieldPerm("*", static_cast<IFieldPerm>(IFP_READ | IFP_WRITE));
    // The same cell as above, now readable; only the permission changed, not the view or the
    // model.
    EXPECT_EQ(t.cell(0, 0), "b");
    EXPECT_TRUE(t.model->flags(t.model->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(UINodeViewModelTest, SetDataWritesTheGraphAndReportsTheChange)
{
    MediaTable t;
    std::vector<bool> updates;
    QObject::connect(t.model, &UINodeViewModel::objectsUpdated, [&](bool changed) { updates.push_back(changed); });
    EXPECT_TRUE(t.model->setData(t.model->index(1, 0), QStringLiteral("z"), Qt::EditRole));
    // Read from the object and not through the model, which shows that the value reached the
    // graph. Row 1 is the media "c".
    EXPECT_EQ(t.mc->valueByTypeId(t.title->typeId()).toString(), "z");
    // Writing the value that is already there succeeds too, but is reported as no change.
    EXPECT_TRUE(t.model->setData(t.model->index(1, 0), QStringLiteral("z"), Qt::EditRole));
    // Only the edit role writes; with the display role the call is refused and "z" stays.
    EXPECT_FALSE(t.model->setData(t.model->index(1, 0), QStringLiteral("y"), Qt::DisplayRole));
    // The id cannot be written: the error is logged, not thrown.
    EXPECT_FALSE(t.model->setData(t.model->index(1, 1), 7, Qt::EditRole));
    // Four calls but two reports: true for the change and false for the repeated value. The two
    // refused calls report nothing.
    EXPECT_EQ(updates, (std::vector<bool>{true, false}));
}

TEST(UINodeViewModelTest, HubEventsArriveAsBeginEndSequences)
{
    MediaTable t;
    // Connected after the table was filled, so the log holds only what the steps below cause.
    SignalLog log(t.model);
    auto added = t.makeMedia(t.media, "d");
    t.mediaOf(t.folderObject)->Attach(added, nullptr);
    t.mediaOf(t.folderObject)->Detach(0);
    // "c" stands in row 0 by now, since "b" was detached a step before, and the change is reported
    // for that row.
    t.mc->setValueByTypeId(t.title->typeId(), IVariantEx("cc"));
    // Attach gives the insert pair at 3, behind the three existing rows. Detach first reports the
    // row as changed and then removes it, and the last line comes from the new title. Each begin
    // must come directly before its end, as Qt's views and proxies rely on that pairing.
    EXPECT_EQ(graphfixture::lines(log.lines), graphfixture::lines({
                                                  "beginInsert 3..3",
                                                  "endInsert 3..3",
                                                  "changed 0,0..0,1",
                                                  "beginRemove 0..0",
                                                  "endRemove 0..0",
                                                  "changed 0,0..0,1",
                                              }));
    EXPECT_EQ(t.cell(0, 0) + t.cell(1, 0) + t.cell(2, 0), "ccad");
}

// A model reports only changes of the rows it shows: a table over one
// media's row (its root) or over the folder (the media are rows further
// down), and a tree over that media's row, report neither the change of
// the media nor its detach; the table over the media collection reports
// both. An index of a row a model does not show crashed the views.
TEST(UINodeViewModelTest, ChangesOfRowsAModelDoesNotShowAreNotReported)
{
    MediaTable t;
    // The view of "b", which is the object mb that is changed and detached below.
    std::shared_ptr<FwNodeView> firstMedia = t.mediaView->fwSubNodeView(0);
    INodeViewTable objectTable{nullptr, false};
    objectTable.setNodeView(firstMedia);
    INodeViewTable folderTable{nullptr, false};
    folderTable.setNodeView(t.root);
    UINodeViewTreeModel objectTree(firstMedia, nullptr, nullptr);
    SignalLog collection(t.model);
    SignalLog object(objectTable.nodeViewModel());
    SignalLog folder(folderTable.nodeViewModel());
    SignalLog tree(&objectTree);
    // The title is written while "b" is still attached, so that the table over the collection has
    // a row to report.
    t.mb->setValueByTypeId(t.title->typeId(), IVariantEx("bb"));
    t.mediaOf(t.folderObject)->Detach(0);
    // The detach also gives the collection's log remove lines; they are left out, since only the
    // changed rows are compared here.
    auto changes = [](const SignalLog &log) {
        std::vector<std::string> changed;
        for (const std::string &line : log.lines)
            if (line.rfind("changed", 0) == 0)
                changed.push_back(line);
        return changed;
    };
    // One line from the new title and one from the detach, which reports its row as changed before
    // removing it.
    EXPECT_EQ(changes(collection), (std::vector<std::string>{"changed 0,0..0,1", "changed 0,0..0,1"}));
    EXPECT_EQ(changes(object), std::vector<std::string>{});
    EXPECT_EQ(changes(folder), std::vector<std::string>{});
    EXPECT_EQ(changes(tree), std::vector<std::string>{});
}

TEST(UINodeViewModelTest, ReleasedRootLeavesAnEmptyModelUntilANewRoot)
{
    MediaTable t;
    SignalLog log(t.model);
    t.model->releaseNodeView();
    // Without a root the model answers like an empty one: no rows, no columns, and no header
    // although column 0 had one.
    EXPECT_EQ(t.model->rowCount(), 0);
    EXPECT_EQ(t.model->columnCount(), 0);
    EXPECT_FALSE(t.model->headerData(0, Qt::Horizontal).isValid());
    // The model gave up its root, but the fixture still holds the view, so the same one can be set
    // again.
    t.model->setRootNodeView(t.mediaView);
    EXPECT_EQ(t.model->rowCount(), 3);
    // One reset for the release and one for the new root; the rows that go and come back are not
    // reported one by one.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"reset", "reset"}));
}

TEST(UINodeViewModelTest, TreeLabelsObjectsBelowObjectsAndShowsCollections)
{
    FolderGallery g;
    auto s = g.scope("Gallery::Folder{media(title)}");
    s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    // The root of a tree model is not shown. A holder without object and scope takes that place,
    // so that the folder becomes a row itself.
    auto holder = FwNodeView::Create(nullptr, nullptr);
    holder->insert(0, FwNodeView::Create(g.folderObject, s));
    UINodeViewTreeModel model(holder, nullptr, nullptr);
    const QModelIndex folder = model.index(0, 0);
    ASSERT_EQ(model.rowCount(folder), 1);
    const QModelIndex collection = model.index(0, 0, folder);
    // A collection has no object of its own to name it, so its row shows the item's name in
    // brackets.
    EXPECT_EQ(model.data(collection).toString().toStdString(), "[media]");
    // An object directly below its collection is labelled by its title alone; row 2 is "a".
    EXPECT_EQ(model.data(model.index(2, 0, collection)).toString().toStdString(), "a");
    EXPECT_FALSE(model.data(folder, Qt::EditRole).isValid());
    EXPECT_EQ(model.columnCount(), 1);
    // The way back up has to give the index the folder was reached by, or a view would lose its
    // place in the tree.
    EXPECT_EQ(model.parent(collection), folder);
    // A media row below the folder object (via the collapsed collection)
    // carries the item's derived name.
    s->rootScopeItem()->subScopeItem(0)->setCollapsed(true);
    // Made after setCollapsed(), so that the new view leaves out the collection's level.
    auto collapsed = FwNodeView::Create(g.folderObject, s);
    auto holder2 = FwNodeView::Create(nullptr, nullptr);
    holder2->insert(0, collapsed);
    UINodeViewTreeModel model2(holder2, nullptr, nullptr);
    // The same path, row 0 below the folder, gave "[media]" in the first model. With the
    // collection collapsed it leads straight to the first media, and the item's name moves into
    // that row's label.
    EXPECT_EQ(model2.data(model2.index(0, 0, model2.index(0, 0))).toString().toStdString(), "media: b");
}

TEST(UIProxyNodeViewModelTest, FiltersByContainsAndSortsThroughTheView)
{
    FolderGallery g;
    auto s = g.scope("Gallery::Folder{media(title)}");
    s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    auto root = FwNodeView::Create(g.folderObject, s);
    // The true makes the list sortable, which puts a proxy between the list and the tree model.
    INodeViewList list(root->fwSubNodeView(0), nullptr, true);
    QAbstractItemModel *shown = list.model();
    // Reads through the model the list shows, so both the sorting and the filter take effect:
    // ascending gives "abc" although the collection holds b, c, a.
    auto rows = [&] {
        std::string out;
        for (int i = 0; i < shown->rowCount(); ++i)
            out += shown->data(shown->index(i, 0)).toString().toStdString();
        return out;
    };
    list.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(rows(), "abc");
    list.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(rows(), "cba");
    // A where filter hides rows only after the hub asks for a new filtering.
    auto mediaItem = std::dynamic_pointer_cast<FwScopeItem>(s->rootScopeItem()->subScopeItem(0));
    mediaItem->fwRootScopeItemAttr()->setWhereStr("title != \"b\"");
    // The changed where string does not reach the proxy by itself; the rows are filtered again
    // only on this call.
    list.proxyModel()->refreshFilter();
    // "cba" without "b": the descending order survives the new filtering.
    EXPECT_EQ(rows(), "ca");
}

TEST(UIProxyNodeViewModelTest, AnyFailureOfTheViewIsLoggedAndAnsweredEmpty)
{
    /// A client list whose cell values and comparisons fail as the case says.
    struct Failing : INodeViewList {
        using INodeViewList::INodeViewList;
        // Empty while the list is built, because the overrides may already be called then; both
        // test it before calling it.
        std::function<void()> fail;
        QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const override
        {
            if (fail)
                fail();
            // With no failure set, the inherited answer is used, so the list works normally until
            // the case begins.
            return IAbstractItemView::data(nodeView, column, role);
        }
        bool lessThan(const std::shared_ptr<INodeView> &left, int leftColumn, const std::shared_ptr<INodeView> &right,
                      int rightColumn) const override
        {
            // Called for comparisons while the proxy sorts, so a failure here arises in the middle
            // of Qt's sorting.
            if (fail)
                fail();
            return IAbstractItemView::lessThan(left, leftColumn, right, rightColumn);
        }
    };
    struct Case {
        const char *name;
        std::function<void()> fail;
        const char *text;
    };
    // The first two cases carry their own text into the log. The thrown int has none, so a fixed
    // text stands in for it.
    const Case cases[] = {
        {"the system's exception", [] { throw IException("graph refused"); }, "graph refused"},
        {"a standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        {"anything else", [] { throw 42; }, "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FolderGallery g;
        auto s = g.scope("Gallery::Folder{media(title)}");
        s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        auto root = FwNodeView::Create(g.folderObject, s);
        Failing list(root->fwSubNodeView(0), nullptr, true);
        QAbstractItemModel *shown = list.model();
        // Starts before the failure is switched on, so that both log lines are caught.
        vktest::MainLogCapture log;
        // Switched on only now: the list has to be complete before its answers begin to fail.
        list.fail = c.fail;
        // The failed read is answered with an invalid value, which a Qt view shows as an empty
        // cell.
        EXPECT_FALSE(shown->data(shown->index(0, 0)).isValid());
        EXPECT_NO_THROW(list.sortByColumn(0, Qt::AscendingOrder));
        // Place and text must stand together in one line, as in "UINodeViewTreeModel::data: disk
        // full"; finding them in separate lines is not enough.
        auto logged = [&](const std::string &where) {
            for (const std::string &line : log.lines())
                if (line.find(where + ": " + c.text) != std::string::npos)
                    return true;
            return false;
        };
        // Two separate guards are checked: the tree model catches failures of the cell values, the
        // proxy those of the comparison.
        EXPECT_TRUE(logged("UINodeViewTreeModel::data"));
        EXPECT_TRUE(logged("UIProxyNodeViewModel::lessThan"));
    }
}

TEST(UIProxyNodeViewModelTest, SortableViewsOpenInTheNodeViewsOrderUntilAHeaderIsClicked)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<QAbstractItemView>(const std::shared_ptr<INodeView> &)> make;
        // Tables and trees reach their header by different methods. The cast inside fits because
        // each case also makes the view it is applied to.
        std::function<QHeaderView *(QAbstractItemView *)> header;
    };
    const Case cases[] = {
        {"table",
         [](const std::shared_ptr<INodeView> &v) { return std::make_unique<INodeViewTable>(v, nullptr, true); },
         [](QAbstractItemView *v) { return static_cast<QTableView *>(v)->horizontalHeader(); }},
        {"tree",
         [](const std::shared_ptr<INodeView> &v) { return std::make_unique<INodeViewTree>(v, nullptr, true); },
         [](QAbstractItemView *v) { return static_cast<QTreeView *>(v)->header(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FolderGallery g;
        auto s = g.scope("Gallery::Folder{media(title)}");
        s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        auto root = FwNodeView::Create(g.folderObject, s);
        auto view = c.make(root->fwSubNodeView(0));
        QAbstractItemModel *shown = view->model();
        auto rows = [&] {
            std::string out;
            for (int i = 0; i < shown->rowCount(); ++i)
                out += shown->data(shown->index(i, 0)).toString().toStdString() + " ";
            return out;
        };
        // Qt sorts at once when sorting is switched on for a table or tree, so the untouched order
        // "b c a" shows that the view holds this first sort back.
        EXPECT_EQ(rows(), "b c a ");
        // Stands in for the click: the changed indicator is what makes a sortable view sort.
        c.header(view.get())->setSortIndicator(0, Qt::AscendingOrder);
        EXPECT_EQ(rows(), "a b c ");
        c.header(view.get())->setSortIndicator(0, Qt::DescendingOrder);
        EXPECT_EQ(rows(), "c b a ");
    }
}

TEST(UINodeViewModelTest, DropMovesContiguousBlocksOfItsOwnRowsOnly)
{
    struct Case {
        const char *name;
        // The dragged rows, in the order in which they go into the payload.
        std::vector<int> positions;
        // The rows are put in before this one, so 3 means behind the last of the three rows.
        int row;
        bool accepted;
        const char *order;
    };
    // Start is b, c, a. Moving rows 0 and 1 to 3 puts b and c behind a, and moving row 2 to 0 puts
    // a before b, so both give "abc". A target inside the block or right behind it would change
    // nothing and is refused, as are rows that are not consecutive and ascending. Every refused
    // drop leaves "bca".
    const Case cases[] = {
        {"block moves down", {0, 1}, 3, true, "abc"},
        {"block moves up", {2}, 0, true, "abc"},
        {"drop on the block itself", {0, 1}, 1, false, "bca"},
        {"drop right behind the block", {0}, 1, false, "bca"},
        {"gap refuses", {0, 2}, 3, false, "bca"},
        {"descending refuses", {1, 0}, 3, false, "bca"},
        {"position out of range", {5}, 0, false, "bca"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, because an accepted drop changes the order in the graph.
        MediaTable t;
        QModelIndexList indexes;
        for (int p : c.positions)
            indexes.append(t.model->index(p, 0));
        // The caller owns the returned data, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(t.model->mimeData(indexes));
        // Row 5 does not exist, so index() gives an invalid index for it and the position has to
        // be written by hand. It goes into the data the model itself made, since data from
        // elsewhere would be refused before its positions matter.
        if (std::string(c.name) == "position out of range") {
            QByteArray payload;
            // QDataStream writes big-endian by default, the same layout as the payload checked
            // below.
            QDataStream(&payload, QIODevice::WriteOnly) << qint32(5);
            data->setData(QStringLiteral("nodeview"), payload);
        }
        // The invalid parent stands for the top level, where the rows of this model are.
        EXPECT_EQ(t.model->dropMimeData(data.get(), Qt::MoveAction, c.row, 0, QModelIndex()), c.accepted);
        std::string order = t.cell(0, 0) + t.cell(1, 0) + t.cell(2, 0);
        EXPECT_EQ(order, c.order);
    }
    // The payload is the positions alone, as 32-bit integers.
    MediaTable t;
    std::unique_ptr<QMimeData> data(t.model->mimeData({t.model->index(1, 0), t.model->index(2, 0)}));
    // Rows 1 and 2 as four bytes each: 00000001 and 00000002.
    EXPECT_EQ(data->data(QStringLiteral("nodeview")).toHex().toStdString(), "0000000100000002");
    // A payload from elsewhere is refused.
    QMimeData foreign;
    // The same bytes in another object: the model must tell its own data by something other than
    // the payload.
    foreign.setData(QStringLiteral("nodeview"), data->data(QStringLiteral("nodeview")));
    EXPECT_FALSE(t.model->dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
    // The model's own data with the ignore action is answered with true, unlike the foreign data
    // above.
    EXPECT_TRUE(t.model->dropMimeData(data.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
}
