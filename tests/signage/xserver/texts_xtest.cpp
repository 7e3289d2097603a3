// The client's texts on a real X server, in English and in German: the main
// window's pages and the two layout editors at the size they open with.
// Every visible label, button and group title must fit its widget (no text
// cut off), the German windows must show the German texts, and a screenshot
// of each is kept in the build tree and checked.
#include "screenfixture.h"
#include "shellfixture.h"
#include "signagemodel.h"

#include "common/iexception.h"
#include "xserver/xshot.h"

#include "devices/apkdialog.h"
#include "devices/devicebrowse.h"
#include "devices/devicetable.h"
#include "devices/eventdialog.h"
#include "devices/scheduledialog.h"
#include "devices/webaddondialog.h"
#include "editors/playlistdialog.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/templatedialog.h"
#include "editors/texteditdialog.h"
#include "templates/formatchooserdialog.h"
#include "media/mediachooserdialog.h"
#include "playlists/playlistchooserdialog.h"
#include "templates/templatechooserdialog.h"
#include "media/playerdialog.h"
#include "media/mediacentral.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "templates/templatecentral.h"
#include "templates/templatelist.h"
#include "editors/playlisttree.h"
#include "shell/clientmain.h"
#include "shell/errortext.h"
#include "shell/groupdialog.h"
#include "shell/logindialog.h"
#include "testpaths.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QTranslator>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>


namespace {

using namespace xshot;
using shelltest::ShellTest;

/// The visible texts of `window` that do not fit their widget: a label,
/// button or group box narrower than the width its text needs.
std::vector<std::string> cutTexts(QWidget *window)
{
    std::vector<std::string> cut;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        QString text;
        int needed = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()))
                continue;
            text = label->text();
            needed = label->sizeHint().width();
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            // The style's least width of a push button is no need of its
            // text: a small button with a short caption is whole.
            if (button->text().isEmpty())
                continue;
            text = button->text();
            needed = button->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 8 +
                     (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            needed = button->sizeHint().width();
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            if (box->title().isEmpty())
                continue;
            text = box->title();
            needed = box->fontMetrics().horizontalAdvance(box->title()) + 16;
        } else if (auto *list = qobject_cast<QListView *>(w); list && list->viewMode() == QListView::IconMode) {
            // Each caption under its icon must fit its cell, or the view
            // elides it.
            for (int r = 0; list->model() && r < list->model()->rowCount(); ++r) {
                const QModelIndex index = list->model()->index(r, 0);
                const QString caption = index.data().toString();
                const int cell = list->visualRect(index).width();
                const int width = list->fontMetrics().horizontalAdvance(caption);
                if (width > cell)
                    cut.push_back(caption.toStdString() + " (" + std::to_string(cell) + " < " +
                                  std::to_string(width) + ")");
            }
            continue;
        } else {
            continue;
        }
        if (needed > w->width())
            cut.push_back(text.toStdString() + " (" + std::to_string(w->width()) + " < " + std::to_string(needed) +
                          ")");
    }
    return cut;
}

/// Every visible text of `window`: labels, buttons, group titles, table
/// headers.
std::set<QString> shownTexts(QWidget *window)
{
    std::set<QString> texts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            texts.insert(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts.insert(button->text());
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            texts.insert(box->title());
        else if (auto *table = qobject_cast<QTableView *>(w))
            for (int c = 0; c < table->model()->columnCount(); ++c)
                texts.insert(table->model()->headerData(c, Qt::Horizontal).toString());
        else if (auto *tree = qobject_cast<QTreeView *>(w); tree && tree->model()) {
            if (!tree->isHeaderHidden())
                for (int c = 0; c < tree->model()->columnCount(); ++c)
                    texts.insert(tree->model()->headerData(c, Qt::Horizontal).toString());
            // The labels of the top rows that name their kind before their
            // value ("Parallel: 1"); other rows show data.
            for (int r = 0; r < tree->model()->rowCount(); ++r) {
                const QString row = tree->model()->index(r, 0).data().toString();
                if (row.contains(QLatin1String(": ")))
                    texts.insert(row.section(QLatin1String(": "), 0, 0) + QLatin1Char(':'));
            }
        } else if (auto *list = qobject_cast<QListView *>(w); list && list->viewMode() == QListView::IconMode &&
                                                               list->model())
            for (int r = 0; r < list->model()->rowCount(); ++r)
                texts.insert(list->model()->index(r, 0).data().toString());
        else if (auto *bar = qobject_cast<QMenuBar *>(w))
            for (QAction *action : bar->actions())
                if (action->isVisible())
                    texts.insert(action->text().remove(QLatin1Char('&')));
    }
    texts.erase(QString());
    return texts;
}

/// Grabs `window`, keeps the picture as `name` and checks that it shows
/// something.
void keepShot(QWidget *window, const QString &name)
{
    window->repaint();
    QCoreApplication::processEvents();
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    ASSERT_FALSE(shot.isNull()) << name.toStdString();
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(testpaths::artifactDir() + QStringLiteral("/") + name)) << name.toStdString();
    EXPECT_FALSE(oneColour(shot, shot.rect())) << name.toStdString();
}

/// The entries of `menu` and of its submenus, without '&'.
std::set<QString> menuTexts(QMenu *menu)
{
    std::set<QString> texts;
    for (QAction *action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        texts.insert(action->text().remove(QLatin1Char('&')));
        if (action->menu()) {
            const auto sub = menuTexts(action->menu());
            texts.insert(sub.begin(), sub.end());
        }
    }
    texts.erase(QString());
    return texts;
}

/// Right-clicks `at` in `widget` as a person does (through its window) and
/// returns the entries of the context menu that opens, keeping its picture
/// as `shot`; the menu is closed unchosen. Empty when no menu opens.
std::set<QString> contextMenuTexts(QWidget *widget, QPoint at, const QString &shot)
{
    std::set<QString> texts;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen || !menu->isVisible())
            return;
        seen = true;
        texts = menuTexts(menu);
        keepShot(menu, shot);
        menu->close();
    });
    poll.start();
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, widget->mapTo(window, at));
    waitFor([&] { return seen && !QApplication::activePopupWidget(); }, 10000);
    EXPECT_TRUE(seen) << "no context menu: " << shot.toStdString();
    return texts;
}

/// Runs `raise` (which shows a box) and returns the box's title and texts,
/// keeping its picture as `shot`; the box is closed with its button.
std::set<QString> boxTexts(const std::function<void()> &raise, const QString &shot)
{
    std::set<QString> texts;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen || !box->isVisible())
            return;
        seen = true;
        texts.insert(box->windowTitle());
        for (QAbstractButton *button : box->buttons())
            texts.insert(button->text().remove(QLatin1Char('&')));
        keepShot(box, shot);
        QTimer::singleShot(0, box, [box] { box->done(0); });
    });
    poll.start();
    raise();
    EXPECT_TRUE(seen) << "no box: " << shot.toStdString();
    return texts;
}

/// The German translation installed for the life of the object.
class German {
public:
    German() { EXPECT_TRUE(installGermanTranslations(m_client, m_qt)); }
    ~German()
    {
        QCoreApplication::removeTranslator(&m_qt);
        QCoreApplication::removeTranslator(&m_client);
    }

private:
    QTranslator m_client, m_qt;
};

/// What one language's pass saw: the cut texts per window and every text.
struct Pass {
    std::map<std::string, std::vector<std::string>> cut;
    std::set<QString> texts;

    void look(QWidget *window, const std::string &name)
    {
        cut[name] = cutTexts(window);
        const auto shown = shownTexts(window);
        texts.insert(shown.begin(), shown.end());
    }
    void add(const std::set<QString> &shown) { texts.insert(shown.begin(), shown.end()); }
};

/// Checks both passes: nothing cut, and no text shown alike in both
/// languages unless German writes it so too (`same`) or it holds digits.
void checkPasses(const Pass &english, const Pass &german, const std::set<QString> &same)
{
    for (const Pass *pass : {&english, &german})
        for (const auto &[window, texts] : pass->cut)
            EXPECT_TRUE(texts.empty()) << (pass == &german ? "German " : "English ") << window << ": "
                                       << testing::PrintToString(texts);
    std::vector<std::string> untranslated;
    for (const QString &text : german.texts)
        if (english.texts.count(text) && !same.count(text) && !text.contains(QRegularExpression("[0-9]")))
            untranslated.push_back(text.toStdString());
    EXPECT_TRUE(untranslated.empty()) << testing::PrintToString(untranslated);
    EXPECT_GT(german.texts.size(), 20u);
}

TEST_F(ShellTest, EveryPageShowsItsTextsWholeInEnglishAndInGerman)
{
    vktest::TempDir dir{"vkxtexts"};
    const std::string config = seededService(dir, "Xvfb-Admin-1");
    Pass passes[2];
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        userSettings()->setValue("Language", german ? "de-DE" : "en-EN");
        shelltest::ClientDriver driver;
        driver.answers = {{"admin", "Xvfb-Admin-1", ""}};
        driver.onMainWindow = [&](MainWindow &window) {
            ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000));
            int page = 0;
            for (QAction *action : window.pageToolBar()->actions()) {
                if (action->text().isEmpty())
                    continue;
                action->trigger();
                QTest::qWait(50);
                keepShot(&window, QStringLiteral("texts-page%1-%2.png").arg(++page).arg(german ? "de" : "en"));
                passes[german].look(&window, "page " + std::to_string(page));
            }
            // The context menus of the media, template and playlist lists
            // (on empty space: the collection's New and Delete).
            const QString suffix = german ? QStringLiteral("-de.png") : QStringLiteral("-en.png");
            QToolBar *pages = window.pageToolBar();
            pages->actions().at(0)->trigger();
            MediaTree *tree = window.mediaDock()->mediaTree();
            const QList<QTreeWidgetItem *> lobby =
                tree->findItems(QStringLiteral("Lobby"), Qt::MatchExactly | Qt::MatchRecursive);
            QTreeWidgetItem *folder = lobby.isEmpty() ? tree->createFolder(QStringLiteral("Lobby")) : lobby.front();
            ASSERT_NE(folder, nullptr);
            ASSERT_GT(folder->childCount(), 0);
            folder->setExpanded(true);
            tree->scrollToItem(folder->child(0));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              tree->visualItemRect(folder->child(0)).center());
            MediaList *media = window.mediaPage()->mediaList();
            ASSERT_TRUE(waitFor([&] { return media->model() != nullptr; }, 10000));
            const QPoint empty(media->viewport()->width() / 2, media->viewport()->height() - 10);
            passes[german].add(contextMenuTexts(media->viewport(), empty, QStringLiteral("texts-medialistmenu") + suffix));
            pages->actions().at(1)->trigger();
            TemplateList *templates = window.templatePage()->list();
            ASSERT_TRUE(waitFor([&] { return templates->model() != nullptr; }, 10000));
            passes[german].add(contextMenuTexts(templates->viewport(), empty,
                                                QStringLiteral("texts-templatelistmenu") + suffix));
            pages->actions().at(2)->trigger();
            PlaylistList *playlists = window.playlistPage()->list();
            ASSERT_TRUE(waitFor([&] { return playlists->model() != nullptr; }, 10000));
            passes[german].add(contextMenuTexts(playlists->viewport(), empty,
                                                QStringLiteral("texts-playlistlistmenu") + suffix));
        };
        EXPECT_EQ(driver.run({config}), 0);
        EXPECT_TRUE(driver.mainWindowSeen);
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    }
    checkPasses(passes[0], passes[1], {"Details", "Name", "Name:", "Playlist", "Status", "Video", "Videos"});
    // The menu bar and the lists' menus.
    for (const char *caption : {"Datei", "Sprache", "Erweiterungen", "Neu", "Löschen"})
        EXPECT_EQ(passes[1].texts.count(QString::fromUtf8(caption)), 1u) << caption;
    // The administrator's device columns.
    for (const char *caption : {"App-Version", "Apk-Datei", "Systemschema-Version", "Objektschema-Version",
                                "Benutzerschema-Version"})
        EXPECT_EQ(passes[1].texts.count(QString::fromUtf8(caption)), 1u) << caption;
}

TEST(TextsXTest, TheEditorsAndThePlayerShowTheirTextsWholeInEnglishAndInGerman)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    auto image = ImageItem::Create(ctx);
    screentest::place(image, 100, 100, 960, 540);
    screentest::addChild(root, image, 0);
    auto text = TextItem::Create(ctx);
    screentest::place(text, 1200, 700, 600, 300);
    screentest::addChild(root, text, 1);
    auto playlist = screentest::makePlaylist(ctx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName("texts");
    auto edited = Template::Create(ctx);
    edited->setName("texts");
    edited->getPlaylistAssoc()->Attach(screentest::makePlaylist(ctx, 1920, 1080, ParallelItem::Create(ctx)),
                                       nullptr);

    Pass passes[2];
    std::vector<QString> rootLabels[2];
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        std::unique_ptr<German> translation = german ? std::make_unique<German>() : nullptr;
        const QString suffix = german ? QStringLiteral("-de.png") : QStringLiteral("-en.png");
        {
            PlaylistDialog dialog(playlist, nullptr);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            for (const auto &[name, item] : {std::pair{"image", std::shared_ptr<PlaylistItem>(image)},
                                             std::pair{"text", std::shared_ptr<PlaylistItem>(text)}}) {
                dialog.playlistScene()->clearSelection();
                ScreenDialog::regionOf(item)->setSelected(true);
                QTest::qWait(50);
                keepShot(&dialog, QStringLiteral("texts-playlisteditor-%1").arg(name) + suffix);
                passes[german].look(&dialog, std::string("playlist editor, ") + name);
            }
            // The item tree's menu on its root row: New (with the kinds)
            // and Delete.
            QTreeView *tree = dialog.playlistTree();
            ASSERT_GT(tree->model()->rowCount(), 0);
            passes[german].add(contextMenuTexts(tree->viewport(), tree->visualRect(tree->model()->index(0, 0)).center(),
                                                QStringLiteral("texts-itemtreemenu") + suffix));
        }
        // The item tree's root row names the root's kind in the language
        // shown, for every kind a root may have, never the model's
        // "PlaylistItem".
        for (const std::shared_ptr<PlaylistItem> &kind :
             std::initializer_list<std::shared_ptr<PlaylistItem>>{
                 SequenceItem::Create(ctx), ParallelItem::Create(ctx), ScheduleItem::Create(ctx), WebItem::Create(ctx),
                 VideoItem::Create(ctx), ImageItem::Create(ctx), TextItem::Create(ctx)}) {
            PlaylistTree tree(PlaylistTree::Editor, nullptr);
            tree.setPlaylistNode(screentest::makePlaylist(ctx, 1920, 1080, kind));
            tree.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
            ASSERT_EQ(tree.model()->rowCount(), 1);
            const QString label = tree.model()->index(0, 0).data().toString();
            rootLabels[german].push_back(label.left(label.indexOf(QLatin1Char(':'))));
        }
        {
            TemplateDialog dialog(edited, nullptr);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QTest::qWait(50);
            keepShot(&dialog, QStringLiteral("texts-templateeditor") + suffix);
            passes[german].look(&dialog, "template editor");
        }
        {
            PlayerDialog dialog;
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            passes[german].look(&dialog, "player");
        }
        // The device side's dialogs with their tables.
        const auto lookAt = [&](QDialog &dialog, const char *name) {
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            keepShot(&dialog, QStringLiteral("texts-%1").arg(name) + suffix);
            passes[german].look(&dialog, name);
        };
        {
            WebAddOnDialog dialog(nullptr, 0);
            lookAt(dialog, "addons");
        }
        {
            ApkDialog dialog(nullptr);
            lookAt(dialog, "packages");
        }
        {
            DeviceBrowse dialog(nullptr);
            lookAt(dialog, "devicechooser");
        }
        // The other dialogs a person meets.
        {
            LoginDialog dialog(ConnectionSettings(), nullptr);
            lookAt(dialog, "login");
        }
        {
            GroupDialog dialog(nullptr);
            lookAt(dialog, "groups");
        }
        {
            ScheduleDialog dialog(Schedule::Create(ctx), nullptr);
            lookAt(dialog, "schedule");
        }
        {
            EventDialog dialog(Event::Create(ctx), /*datesOnly=*/false, nullptr);
            lookAt(dialog, "event");
        }
        {
            DateTimeDialog dialog(nullptr);
            lookAt(dialog, "moment");
        }
        {
            FormatChooserDialog dialog(nullptr);
            lookAt(dialog, "formats");
        }
        {
            TemplateChooserDialog dialog(nullptr);
            lookAt(dialog, "templatechooser");
        }
        {
            PlaylistChooserDialog dialog(nullptr);
            lookAt(dialog, "playlistchooser");
        }
        {
            MediaChooserDialog dialog(Image::TYPE_ID, nullptr);
            lookAt(dialog, "mediachooser");
        }
        {
            TextEditDialog dialog;
            lookAt(dialog, "texteditor");
        }
        // A box raised through the client's catch-all.
        passes[german].add(boxTexts(
            [] {
                try {
                    throw IException(IEX_INTERNAL, "src/tessary/fwnode", 1, "FwNode::save", "the server went away");
                } catch (...) {
                    showCurrentError(nullptr);
                }
            },
            QStringLiteral("texts-errorbox") + suffix));
        if (german) {
            // Qt's own texts follow: the Yes and No of every question box.
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Nein"));
        }
    }
    checkPasses(passes[0], passes[1], {"Max", "Name", "Name:", "OK", "Ok", "PosX:", "PosY:", "Server:", "Playlist",
                                       "Parallel", "Parallel:", "Text", "Video", "Web"});
    // The item tree's menu, the group tree's header and the error box.
    for (const char *caption : {"Neu", "Löschen", "Benutzergruppen", "Fehler"})
        EXPECT_EQ(passes[1].texts.count(QString::fromUtf8(caption)), 1u) << caption;
    // The item tree's root rows and its header.
    EXPECT_EQ(rootLabels[0], (std::vector<QString>{"Sequence", "Parallel", "Schedule", "Web", "Video", "Image", "Text"}));
    EXPECT_EQ(rootLabels[1], (std::vector<QString>{"Sequenz", "Parallel", "Zeitplan", "Web", "Video", "Bild", "Text"}));
    // The player's metadata fields.
    for (const char *field : {"Dauer", "Auflösung"})
        EXPECT_EQ(passes[1].texts.count(QString::fromUtf8(field)), 1u) << field;
}

} // namespace
