// What the window tests of the layout editors (the playlist editor and the
// template editor) share: item trees built for the server, the editor's item
// tree and canvas driven as a person drives them (rows found, opened,
// clicked and their menus walked, regions dragged), fields typed over,
// Save clicked, and the editor's question boxes answered as they open.
#pragma once

#include "journeys/person.h"
#include "screenfixture.h"
#include "signagemodel.h"

#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "editors/screendialog.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace itemtreex {

// ---------------------------------------------------------------- the server's side

/// The kind word of `item` ("Sequence", "Image", ...); "?" for another class.
inline std::string kindOf(const std::shared_ptr<PlaylistItem> &item)
{
    static const std::pair<int64_t, const char *> kinds[] = {
        {SequenceItem::TYPE_ID, "Sequence"}, {ParallelItem::TYPE_ID, "Parallel"}, {ScheduleItem::TYPE_ID, "Schedule"},
        {VideoItem::TYPE_ID, "Video"},       {ImageItem::TYPE_ID, "Image"},       {TextItem::TYPE_ID, "Text"},
        {WebItem::TYPE_ID, "Web"},
    };
    for (const auto &[typeId, word] : kinds)
        if (item->IClassObject::instanceOf(typeId))
            return word;
    return "?";
}

/// Appends `child` to `parent` at the place `position`.
inline void add(const std::shared_ptr<PlaylistItem> &parent, const std::shared_ptr<PlaylistItem> &child,
                short position)
{
    screentest::addChild(std::make_shared<NestedItem>(parent->getNode$()), child, position);
}

// ---------------------------------------------------------------- keys and question boxes

/// Types `text` key by key into `window`, where its focus is.
inline void typeInto(QWidget *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

/// Types `text` over what the spin box or line edit `field` shows: a click
/// into it, Ctrl+A, Backspace, the keys, then Tab to the next field.
inline void typeOver(QWidget *field, const QString &text)
{
    ASSERT_TRUE(field && field->isVisible() && field->isEnabled())
        << (field && !field->objectName().isEmpty() ? field->objectName().toStdString() : "the field")
        << " cannot be typed in";
    person::click(field, QPoint(field->width() / 3, field->height() / 2));
    QWidget *window = field->window();
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backspace);
    typeInto(window, text);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
}

/// Processes events until every step of `answers` ran and `front` (null:
/// nothing) is the modal widget in front again, with no popup over it.
inline void settle(person::Answers &answers, QWidget *front = nullptr)
{
    EXPECT_TRUE(answers.settle([front] {
        return QApplication::activeModalWidget() == front && !QApplication::activePopupWidget();
    })) << "stuck at: " << answers.pending();
}

/// A step on the real message box titled `title` saying `text`: clicks
/// `button` (rejects the box when it has no such button, a failure).
inline person::Answers::Step answerBox(const QString &title, const QString &text,
                                       QMessageBox::StandardButton button)
{
    return person::on<QMessageBox>(
        [=](QMessageBox *box) {
            person::markAnswered(box);
            EXPECT_EQ(box->text().toStdString(), text.toStdString());
            QAbstractButton *pressed = box->button(button);
            EXPECT_NE(pressed, nullptr) << "no such button on \"" << title.toStdString() << "\"";
            if (pressed)
                person::queuedClick(pressed);
            else
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        },
        [=](QMessageBox *box) { return box->windowTitle() == title && box->isVisible() && !person::answered(box); });
}

/// A step on the editor's question before it deletes an item: clicks Yes.
inline person::Answers::Step deleteItemQuestion()
{
    return answerBox(QStringLiteral("Delete item"), QStringLiteral("Do you really want to delete this item?"),
                     QMessageBox::Yes);
}

/// A step on the editor's question before it closes without saving: clicks
/// `button`.
inline person::Answers::Step quitQuestion(QMessageBox::StandardButton button)
{
    return answerBox(QStringLiteral("Quit"), QStringLiteral("Do you really want to quit without saving?"), button);
}

// ---------------------------------------------------------------- the item tree

/// Whether the row text `text` shows the item `id` ("<kind>: <id>", a
/// media item's file after it).
inline bool showsItem(const QString &text, int64_t id)
{
    const QString marker = QStringLiteral(": ") + QString::number(id);
    const int at = text.indexOf(marker);
    return at >= 0 && (at + marker.size() == text.size() || text.at(at + marker.size()) == QLatin1Char(' '));
}

/// The row of `tree` that shows the item `id`, at any depth below `parent`;
/// invalid when none does.
inline QModelIndex rowOf(const QAbstractItemView *tree, int64_t id, const QModelIndex &parent = {})
{
    const QAbstractItemModel *model = tree->model();
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (showsItem(index.data().toString(), id))
            return index;
        if (const QModelIndex below = rowOf(tree, id, index); below.isValid())
            return below;
    }
    return {};
}

/// The item tree's row of the item `id`; for 0 the tree's first row (the
/// layout's empty root entry once it has no root item).
inline QModelIndex treeRow(QAbstractItemView *tree, int64_t id)
{
    return id == 0 ? tree->model()->index(0, 0) : rowOf(tree, id);
}

/// Opens the closed parents of `row` with clicks on their arrows and
/// scrolls it into view.
inline void reveal(QTreeView *tree, const QModelIndex &row)
{
    std::vector<QModelIndex> parents;
    for (QModelIndex p = row.parent(); p.isValid(); p = p.parent())
        parents.insert(parents.begin(), p);
    for (const QModelIndex &p : parents) {
        if (tree->isExpanded(p))
            continue;
        tree->scrollTo(p);
        const QRect rect = tree->visualRect(p);
        person::click(tree->viewport(), QPoint(rect.left() - tree->indentation() / 2, rect.center().y()));
        EXPECT_TRUE(person::waitFor([&] { return tree->isExpanded(p); }, 5000));
    }
    tree->scrollTo(row);
}

// ---------------------------------------------------------------- the editor

/// The id of the item whose region the editor has selected; 0 for none.
inline int64_t selectedId(ScreenDialog *editor)
{
    ScreenItem *region = editor->selectedRegion();
    return region && region->playlistItem() ? region->playlistItem()->id() : 0;
}

/// The editor's widget `name` of the class T (a failure when it has none).
template <class T>
T *field(ScreenDialog *editor, const char *name)
{
    auto *found = editor->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

/// Fails on a modal box in front of `editor` (an error nobody expected),
/// quoting it and closing it; waits for the editor to be in front again.
inline void expectEditorInFront(ScreenDialog *editor)
{
    const auto inFront = [&] {
        return QApplication::activeModalWidget() == editor && !QApplication::activePopupWidget();
    };
    if (person::waitFor(inFront, 5000))
        return;
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        ADD_FAILURE() << "box \"" << box->windowTitle().toStdString() << "\": " << box->text().toStdString();
    else
        ADD_FAILURE() << "the editor is not in front";
    person::closeLeftovers();
}

/// Clicks the item tree's row of the item `id` and waits for the canvas to
/// select its region.
inline void selectInTree(ScreenDialog *editor, int64_t id)
{
    PlaylistTree *tree = editor->playlistTree();
    const QModelIndex row = rowOf(tree, id);
    ASSERT_TRUE(row.isValid()) << "no row for the item " << id;
    reveal(tree, row);
    person::click(tree->viewport(), tree->visualRect(rowOf(tree, id)).center());
    ASSERT_TRUE(person::waitFor([&] { return selectedId(editor) == id; }, 5000))
        << "the item " << id << " is not selected after a click on its row";
}

/// Opens the menu of the item tree's row of the item `id` (treeRow) with a
/// right click and walks `entries` through it and its submenus; `then`
/// (named `thenWhat`) answers what the last entry opens.
inline void treeMenu(ScreenDialog *editor, int64_t id, const QStringList &entries,
                     person::Answers::Step then = {}, const std::string &thenWhat = {})
{
    PlaylistTree *tree = editor->playlistTree();
    const QModelIndex row = treeRow(tree, id);
    ASSERT_TRUE(row.isValid()) << "no row for the item " << id;
    reveal(tree, row);
    person::Answers answers;
    for (const QString &e : entries)
        answers.then("menu entry " + e.toStdString(), person::menuEntry(e));
    if (then)
        answers.then(thenWhat, then);
    person::rightPressAndRelease(tree->viewport(), tree->visualRect(treeRow(tree, id)).center());
    settle(answers, editor);
    expectEditorInFront(editor);
}

/// Adds an item of the kind `kind` ("Image", "Parallel", ...) below the
/// item `parent` (treeRow: the layout's empty root entry for 0) from its
/// row's menu; the new item's id (the editor selects it), 0 when none was
/// made.
inline int64_t addFromTheMenu(ScreenDialog *editor, int64_t parent, const QString &kind)
{
    const int64_t before = selectedId(editor);
    treeMenu(editor, parent, {QStringLiteral("New"), kind});
    person::waitFor([&] { return selectedId(editor) < 0 && selectedId(editor) != before; }, 5000);
    const int64_t made = selectedId(editor);
    EXPECT_LT(made, 0) << "no new " << kind.toStdString() << " is selected";
    return made < 0 && made != before ? made : 0;
}

/// Clicks the editor's Save button and waits for the toast that says it
/// saved. With `refocus` the editor then takes the keyboard back from the
/// toast (a window of its own), as a person's next click on the editor
/// gives it through the window manager, which the tests' X server does not
/// run.
inline void clickSave(ScreenDialog *editor, bool refocus)
{
    auto *save = field<QPushButton>(editor, "saveButton");
    ASSERT_TRUE(save && save->isVisible());
    person::click(save);
    expectEditorInFront(editor);
    ASSERT_TRUE(person::waitFor([&] {
        auto *toast = editor->findChild<QWidget *>(QStringLiteral("savedToast"));
        return toast && toast->isVisible();
    })) << "no toast after Save";
    if (!refocus)
        return;
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
}

/// Clicks the editor's Ok button, its name field emptied before, and
/// answers the refusal: an "Error" box whose text names `missing` ("Missing
/// playlist name"). Waits for the editor to be in front again.
inline void okRefusedWithoutName(ScreenDialog *editor, const QString &missing)
{
    person::Answers answers;
    answers.then("the refusal", person::on<QMessageBox>([missing](QMessageBox *box) {
                     EXPECT_EQ(box->windowTitle().toStdString(), "Error");
                     EXPECT_NE(box->text().indexOf(missing), -1) << box->text().toStdString();
                     person::queuedClick(box->button(QMessageBox::Ok));
                 }));
    person::click(field<QPushButton>(editor, "okButton"));
    settle(answers, editor);
}

/// Deletes the region under the scene point `at` from the canvas's menu (a
/// right click there), answering the question with Yes; waits for the
/// editor to be in front again.
inline void deleteOnCanvas(ScreenDialog *editor, QPointF at)
{
    person::Answers answers;
    answers.then("the canvas's menu", person::menuEntry(QStringLiteral("Delete")));
    answers.then("the question of the canvas's menu", deleteItemQuestion());
    ScreenView *view = editor->screenView();
    person::rightPressAndRelease(view->viewport(), view->mapFromScene(at));
    settle(answers, editor);
    expectEditorInFront(editor);
}

/// Drags the canvas at the scene point `from` to `to` with the left button,
/// through the window, in small steps.
inline void dragOnCanvas(ScreenDialog *editor, QPointF from, QPointF to)
{
    ScreenView *view = editor->screenView();
    QWidget *viewport = view->viewport();
    QWindow *window = editor->windowHandle();
    auto at = [&](QPointF scene) { return viewport->mapTo(editor, view->mapFromScene(scene)); };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(from));
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window, at(from + (to - from) * step / 8.0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(to));
    QTest::qWait(30);
}

// ---------------------------------------------------------------- the playlist page

/// Opens the stored playlist `name` as a person does (the playlist page
/// filtered by its typed name, its row double-clicked) and lets `edit` work
/// in the editor once it shows, fitted; `edit` closes it. Fails when the
/// editor stays open.
inline void editFromThePlaylistPage(const std::string &name, const std::function<void(PlaylistDialog *)> &edit)
{
    PlaylistCentral page;
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    PlaylistList *list = page.list();
    list->load();
    person::click(page.nameEdit());
    typeInto(&page, QString::fromStdString(name));
    QTest::keyClick(page.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(person::waitFor([&] { return list->model() && list->model()->rowCount() == 1; }))
        << "rows: " << (list->model() ? list->model()->rowCount() : -1);

    person::Answers answers;
    answers.then("the playlist editor", person::on<PlaylistDialog>([&](PlaylistDialog *editor) {
                     ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
                     ASSERT_TRUE(person::waitFor([&] { return editor->screenView()->fittedSize().width() > 0; }));
                     edit(editor);
                 }));
    person::doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(answers.settle([&] { return !QApplication::activeModalWidget(); })) << answers.pending();
    person::closeLeftovers();
}

} // namespace itemtreex
