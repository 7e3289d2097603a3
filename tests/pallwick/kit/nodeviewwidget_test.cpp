// The node-view widget: pages per association, reuse for another object of
// the same scope item, role pages, read-only editors and cleared pages.
#include "../kitfixture.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/inodeviewwidget_p.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Drives the node-view widget over a list of two folders, "F" holding three media and "G" holding
// none. The fixture fills the list and lifts the permission checks before it creates the root
// view, whose sub-views the tests hand to the widget. Each test finds its pages by role name and
// reads the editors and tables inside them. The last test reaches the same setter through a
// signal, where a failure is reported differently.
struct Folders : kitfixture::FolderGallery {
    std::shared_ptr<FwClassObject> second = makeFolder("G");
    std::shared_ptr<FwClassObjectV> list = FwClassObjectV::Create(ctx, folder);
    std::shared_ptr<IScope> s = scope("Gallery::Folder(name, ID){media(title), icon(title)}");
    std::shared_ptr<FwNodeView> root;

    Folders()
    {
        s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        list->Add(folderObject);
        list->Add(second);
        root = FwNodeView::Create(list, s);
    }
    std::shared_ptr<INodeView> folderView(size_t i) const { return root->subNodeView(i); }
    static std::string tabs(const INodeViewWidget &w)
    {
        std::string out;
        for (int i = 0; i < w.count(); ++i)
            out += w.tabText(i).toStdString() + "|";
        return out;
    }
};

// Gives null when the editor at that index is not a line edit; callers use the result unchecked,
// so they pass only indexes of text entries.
QLineEdit *lineOf(INodeViewMaskWidget *page, int index)
{
    return qobject_cast<QLineEdit *>(page->nodeViewEditorEntry(index).editor);
}

} // namespace

TEST(INodeViewWidgetTest, BuildsOnePagePerAssociationAndReusesThem)
{
    Folders f;
    INodeViewWidget widget(f.folderView(0));
    EXPECT_EQ(Folders::tabs(widget), "Folder|media|icon|");
    // The empty role name stands for the page of the folder itself; the associations are found
    // under their own names.
    auto *main = qobject_cast<INodeViewMaskWidget *>(widget.roleWidget(""));
    ASSERT_TRUE(main);
    ASSERT_EQ(main->nodeViewEditorEntryCount(), 2);
    EXPECT_EQ(lineOf(main, 0)->text().toStdString(), "F");
    EXPECT_FALSE(lineOf(main, 0)->isReadOnly());
    EXPECT_TRUE(lineOf(main, 1)->isReadOnly()); // the id is not changeable
    auto *media = qobject_cast<INodeViewTableWidget *>(widget.roleWidget("media"));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->nodeviewTable()->model()->rowCount(), 3);
    EXPECT_TRUE(qobject_cast<INodeViewMaskWidget *>(widget.roleWidget("icon")));
    EXPECT_FALSE(widget.roleWidget("nothing"));
    EXPECT_THROW(main->nodeViewEditorEntry(2), std::out_of_range);
    EXPECT_EQ(main->nodeViewEditorEntry(std::string("name")).editor, main->nodeViewEditorEntry(0).editor);

    int layouts = 0;
    // Connected after construction, so the first layout is not counted and 0 below means that the
    // switch to "G" rebuilt nothing. That is also why the earlier page pointers can still be used.
    QObject::connect(widget.p(), &INodeViewWidgetPrivate::layoutChanged, [&] { ++layouts; });
    widget.setNodeView(f.folderView(1));
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(widget.roleWidget(""), main);
    EXPECT_EQ(lineOf(main, 0)->text().toStdString(), "G");
    EXPECT_EQ(media->nodeviewTable()->model()->rowCount(), 0);
}

TEST(INodeViewWidgetTest, EditsWriteTheShownObjectAndRespectPermissions)
{
    Folders f;
    INodeViewWidget widget(f.folderView(1));
    bool updated = false;
    QObject::connect(widget.p(), &INodeViewWidgetPrivate::objectsUpdated, [&](bool b) { updated = b; });
    auto *main = qobject_cast<INodeViewMaskWidget *>(widget.roleWidget(""));
    lineOf(main, 0)->setText(QStringLiteral("Renamed"));
    // QLineEdit::setText emits no editing signal such as editingFinished, so the commit is
    // requested explicitly.
    widget.p()->commitEditors();
    EXPECT_EQ(f.second->valueByTypeId(f.name->typeId()).toString(), "Renamed");
    EXPECT_TRUE(updated);
    // Without write permission the editors turn read-only.
    f.s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_SCOPE, true);
    // The mode was changed on the scope item the existing views share; showing "F" applies it to
    // the same page, so its pointer stays usable.
    widget.setNodeView(f.folderView(0));
    EXPECT_TRUE(lineOf(main, 0)->isReadOnly());
}

TEST(INodeViewWidgetTest, CollectionsClearThePagesButKeepTheTabs)
{
    Folders f;
    INodeViewWidget widget(f.folderView(0));
    // The root view stands for the whole list, not one folder, so there is no single name to show.
    widget.setNodeView(f.root);
    EXPECT_EQ(Folders::tabs(widget), "Folder|media|icon|");
    auto *main = qobject_cast<INodeViewMaskWidget *>(widget.roleWidget(""));
    EXPECT_TRUE(lineOf(main, 0)->text().isEmpty());
    EXPECT_THROW(widget.setNodeView(nullptr), IException);
}

TEST(INodeViewWidgetTest, ThroughASignalAFailureShowsTheErrorBoxInsteadOfThrowing)
{
    Folders f;
    kitfixture::PromptRecorder prompts;
    INodeViewWidget widget(f.folderView(0));
    INodeViewTable table{nullptr, false};
    // Sender and receiver share a thread, so the slot runs inside the emit and an exception
    // leaving it would surface there.
    QObject::connect(&table, &INodeViewTable::nodeViewSelected, &widget, &INodeViewWidget::setNodeView);
    EXPECT_NO_THROW(emit table.nodeViewSelected(nullptr));
    ASSERT_EQ(prompts.lines.size(), 1u);
    // The recorder writes kind, title and text, so this prefix means a critical box titled
    // "Error".
    EXPECT_NE(prompts.lines[0].find("critical Error: "), std::string::npos);
    EXPECT_NE(prompts.lines[0].find("nodeview is null"), std::string::npos);
    emit table.nodeViewSelected(f.folderView(1));
    EXPECT_EQ(widget.nodeView(), f.folderView(1));
    // Still one line: the valid view that followed raised no further box.
    EXPECT_EQ(prompts.lines.size(), 1u);
}
