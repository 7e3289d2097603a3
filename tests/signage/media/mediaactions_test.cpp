// The import dialog and the media action handler on the rig's service:
// files chosen through Qt's file dialog, thumbnails, stills and durations,
// failures reported and dropped, saves and deletes with the fault library.
#include "media/mediaactionhandler.h"
#include "media/mediadialog.h"
#include "media/mediatreeitem.h"
#include "shell/progresssynctask.h"

#include "../modaldriver.h"
#include "../rig/clientsignin.h"
#include "../testmedia.h"

#include "pallwick/kit/uiprompt.h"
#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"

#include "Folder.h"
#include "Folder_Media.h"
#include "Image.h"
#include "Media.h"
#include "Video.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>

namespace {

using modaltest::chooseFiles;
using modaltest::ModalDriver;
using modaltest::onMediaDialog;
using modaltest::queuedClick;

/// One box shown through the kit's prompt handler.
struct Box {
    UIPromptKind kind;
    QString title;
    QString text;
};

/// Records every box; questions get `answer`.
class BoxSpy : public UIPromptHandler {
public:
    // setPromptHandler() hands back the handler it replaces. It is kept so that the destructor can
    // put it back, so spies that overlap must go in the reverse order of their making. The list of
    // boxes is declared before m_previous and so exists before a prompt can arrive.
    BoxSpy() : m_previous(setPromptHandler(this)) {}
    ~BoxSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        boxes.push_back({kind, title, text});
        // Only a question takes `answer`. With answer false, a Critical box still returns true and
        // a Question returns false.
        return kind != UIPromptKind::Question || answer;
    }
    // In the order shown. Nothing empties it by itself, so a test with several cases clears it
    // before each one.
    std::vector<Box> boxes;
    bool answer = true;

private:
    UIPromptHandler *m_previous;
};

/// Records, for each progress dialog shown, which of its parts show.
class ShowRecorder : public QObject {
public:
    // What one Show event found. The label is the text of all QLabel children joined, so an extra
    // text in the dialog changes it too.
    struct Progress {
        QString label;
        bool barShown;
        bool cancelShown;
    };
    // A filter on the application sees the events of every object of the GUI thread, so a dialog
    // that the handler creates and destroys inside one call is recorded without a pointer to it.
    ShowRecorder() { qApp->installEventFilter(this); }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *task = qobject_cast<ProgressSyncTask *>(watched);
        if (task && event->type() == QEvent::Show) {
            QString label;
            for (QLabel *child : task->findChildren<QLabel *>())
                label += child->text();
            // isHidden() tells whether the part itself was hidden, whatever the state of the
            // windows around it.
            progress.push_back({label, !task->progressBar()->isHidden(), !task->cancelButton()->isHidden()});
        }
        // False passes the event on; the recorder only looks.
        return false;
    }
    std::vector<Progress> progress;
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary, so the bytes are flushed and the file closed by the end of this
    // statement. An older file of that name is replaced whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void writeImage(const std::string &path, int width, int height, QColor colour = Qt::magenta)
{
    // A new QImage of a given size holds undefined pixels until it is filled.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The format follows from the file's suffix. A failed assertion leaves only this helper: the
    // test that called it goes on with the failure recorded.
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

/// The rig's admin (or another user) as the client's context, with the
/// root folder and its media read, a "Videos" or "Images" node on it and
/// scratch files.
class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset follows the sign-in because signIn() stores a folder, and that save must not
        // be in the counts of saveNode_i the tests compare. FaultControl objects are made and
        // dropped at each use, so the faults and counts outlive them.
        signIn("admin");
        faultsvr::FaultControl().reset();
    }
    void TearDown() override
    {
        // Faults are lifted first, so that none set by the test hits the release of the objects.
        // The item holds a folder made in the context of signin and therefore goes before it.
        faultsvr::FaultControl().reset();
        item.reset();
        signin.reset();
    }

    void signIn(const std::string &user)
    {
        // A test may call this again to change the user after SetUp(), so what belongs to the
        // former sign-in is released first, in the same order as in TearDown().
        item.reset();
        signin.reset();
        signin.emplace(user);
        item = std::make_unique<MediaTreeItem>();
        item->setKind(Image::TYPE_ID);
        ClientContext &context = signin->context();
        if (user == "nogroup") {
            // This user works on the root folder and stores nothing here. folderName keeps its
            // value from an earlier sign-in, so readFolder() would still look for that folder.
            item->setFolder(context.rootFolder);
            return;
        }
        // A folder of its own: the service copy lives as long as the
        // process.
        static int folders = 0;
        // The counter is static, so the names run on over the tests of one process: "media test
        // 1", "media test 2" and so on. readFolder() finds the folder by name alone, so two tests
        // must not share one.
        folderName = "media test " + std::to_string(++folders);
        auto folder = Folder::Create(context.serviceCtx);
        folder->setName(folderName);
        context.saveNodeAndCommit(context.session, folder);
        // The item gets a copy read back from the server with its media collection, not the object
        // just created.
        item->setFolder(readFolder());
    }

    /// The test's folder with its media as the server has it now.
    std::shared_ptr<Folder> readFolder() const
    {
        ClientContext &context = signin->context();
        // Each call fills a new object, so the result is independent of the folder the handler
        // changes in memory. Tests compare the two to find a list that differs from what is
        // stored. For the third folder the scope reads Folder[name=="media test 3"]{Media}.
        auto folder = Folder::CreateRef(context.serviceCtx);
        context.readNode(context.session, folder,
                         IScope::Create(context.serviceCtx, "Folder[name==\"" + folderName + "\"]{Media}"));
        return folder;
    }

    /// The file names of the folder's media, in collection order.
    static std::vector<std::string> names(const std::shared_ptr<Folder> &folder)
    {
        std::vector<std::string> result;
        const std::shared_ptr<MediaV> media = folder->getMediaV();
        for (uint64_t i = 0; i < media->size(); ++i)
            result.push_back(media->at(i)->getMediaFile()->fileName());
        return result;
    }
    static std::multiset<int64_t> ids(const std::shared_ptr<Folder> &folder)
    {
        // A multiset ignores the order but keeps duplicates, so an entry listed twice does not
        // compare equal to the same entry listed once.
        std::multiset<int64_t> result;
        const std::shared_ptr<MediaV> media = folder->getMediaV();
        for (uint64_t i = 0; i < media->size(); ++i)
            result.insert(media->at(i)->id());
        return result;
    }

    /// Imports `files` of the scratch directory through the handler.
    void importFiles(MediaActionHandler &handler, const QStringList &files)
    {
        ModalDriver driver;
        // The step is queued before newObject(), because the dialog opens and is answered inside
        // that call.
        driver.steps.push_back(onMediaDialog([&](MediaDialog *dialog) {
            QStringList paths;
            for (const QString &file : files)
                paths << QString::fromStdString(dir / file.toStdString());
            dialog->addFiles(paths);
            queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
        }));
        handler.newObject(nullptr, 0);
        // A step still queued after the call means that no import dialog took it; without this
        // check an import that never began could look like one that stored nothing.
        EXPECT_TRUE(driver.steps.empty()) << "the import dialog did not come";
    }

    vktest::TempDir dir{"vkmedia"};
    // Lives as long as the fixture, so a box shown during SetUp() is recorded too and fails the
    // tests that expect none.
    BoxSpy spy;
    // Optional, so that signIn() can replace one user by another within a test.
    std::optional<rig::ClientSignIn> signin;
    std::unique_ptr<MediaTreeItem> item;
    std::string folderName;
};

// ---- MediaDialog --------------------------------------------------------------

using MediaDialogTest = MediaFixture;

TEST_F(MediaDialogTest, AddsEachFileOnceAndDecodesItOnce)
{
    writeImage(dir / "a.png", 40, 30);
    writeImage(dir / "b.png", 30, 40);
    MediaDialog dialog(Image::TYPE_ID);
    const QString a = QString::fromStdString(dir / "a.png");
    const QString b = QString::fromStdString(dir / "b.png");
    dialog.addFiles({a, b});
    // Read again, a would fail now.
    writeBytes(dir / "a.png", "not a picture");
    // The second add of a must be recognised by its path. Decoding it again would bring an error
    // box, which the check of spy.boxes below would catch.
    dialog.addFiles({a});
    auto *model = qobject_cast<QStringListModel *>(dialog.fileList()->model());
    EXPECT_EQ(model->stringList(), QStringList({a, b}));
    // Row 1 is b, the last file of the first add; adding a again is expected not to move the
    // selection to row 0.
    EXPECT_EQ(dialog.fileList()->currentIndex().row(), 1);
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_FALSE(dialog.previewLabel()->pixmap().isNull());

    // Deleting every file clears the preview.
    for (int row : {1, 0}) {
        // deleteFile() works on the current row. The rows go from 1 to 0, so removing one does not
        // shift the next.
        dialog.fileList()->setCurrentIndex(model->index(row));
        dialog.deleteFile();
    }
    EXPECT_TRUE(model->stringList().isEmpty());
    EXPECT_TRUE(dialog.previewLabel()->pixmap().isNull());
}

TEST_F(MediaDialogTest, ReportsAndDropsFilesWithoutPicture)
{
    writeImage(dir / "good1.png", 20, 20);
    // Both the suffix and the first bytes look like a PNG, so only decoding the file can tell that
    // it is none.
    dir.write("broken.png", "\x89PNG but not really");
    writeImage(dir / "good2.png", 20, 20);
    dir.write("clip.mp4", "not a video either");
    // `files` are added in one call, `listed` is what must remain in the list, and `failed` is the
    // file the box must name.
    struct Case {
        const char *name;
        int64_t kind;
        QStringList files;
        QStringList listed;
        QString failed;
    };
    const Case cases[] = {
        {"an undecodable image among good ones", Image::TYPE_ID, {"good1.png", "broken.png", "good2.png"},
         {"good1.png", "good2.png"}, "broken.png"},
        {"a video the grabber refuses", Video::TYPE_ID, {"clip.mp4"}, {}, "clip.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's spy; without this the second would count the box of the
        // first.
        spy.boxes.clear();
        MediaDialog dialog(c.kind);
        QStringList paths, listed;
        for (const QString &file : c.files)
            paths << QString::fromStdString(dir / file.toStdString());
        for (const QString &file : c.listed)
            listed << QString::fromStdString(dir / file.toStdString());
        // In the first case the bad file stands between two good ones, so the list ends as good1,
        // good2 only if the dialog goes on after the failure.
        dialog.addFiles(paths);
        EXPECT_EQ(qobject_cast<QStringListModel *>(dialog.fileList()->model())->stringList(), listed);
        // Fatal, because the next lines read boxes[0]. One bad file per case gives one box.
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        EXPECT_TRUE(spy.boxes[0].text.contains(QString::fromStdString(dir / c.failed.toStdString())))
            << spy.boxes[0].text.toStdString();
        // The dialog must be usable again after a failure: a disabled dialog or an override cursor
        // left set would show here. overrideCursor() is null once every one set was restored.
        EXPECT_TRUE(dialog.isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(MediaDialogTest, OkAfterAFailedOkCreatesEachFileOnce)
{
    writeImage(dir / "a.png", 20, 20);
    writeImage(dir / "b.png", 20, 20);
    MediaDialog dialog(Image::TYPE_ID);
    dialog.addFiles({QString::fromStdString(dir / "a.png"), QString::fromStdString(dir / "b.png")});
    // b disappears after it was added and previewed, so it is the creation of its medium on OK
    // that fails, with a before it in the list.
    std::filesystem::rename(dir / "b.png", dir / "b.moved");
    dialog.accept();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    // Rejected is also the result of a dialog that has not finished, so this shows that the failed
    // OK did not accept it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    std::filesystem::rename(dir / "b.moved", dir / "b.png");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Two, not three: what the first OK made of a must not be there a second time.
    EXPECT_EQ(dialog.createdMedia()->size(), 2u);
}

TEST_F(MediaDialogTest, VideoGetsItsFrameSizeStillAndDuration)
{
    testmedia::writeClip(dir / "intro.mp4", testmedia::twoSecondClip());
    // A thumbnail name already taken in the temporary directory.
    const std::string tmp = signin->context().serviceCtx->tmpDir();
    writeBytes(tmp + "intro-icon.png", "taken");
    MediaDialog dialog(Video::TYPE_ID);
    dialog.addFiles({QString::fromStdString(dir / "intro.mp4")});
    dialog.accept();
    // The message is built only when the assertion fails, which is when there is a box, so
    // boxes[0] exists then.
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0].text.toStdString();
    ASSERT_EQ(dialog.createdMedia()->size(), 1u);
    const std::shared_ptr<Media> video = dialog.createdMedia()->at(0);
    EXPECT_TRUE(video->instanceOf<Video>());
    EXPECT_EQ(video->getWidth(), 320);
    EXPECT_EQ(video->getHeight(), 240);
    // In microseconds: two seconds are 2000000, and 40 ms either way are allowed.
    EXPECT_NEAR(static_cast<double>(video->getDuration()), 2000000.0, 40000.0);
    EXPECT_EQ(video->getMediaFile()->fileName(), "intro.mp4");
    // intro-icon.png was occupied above, so the thumbnail must take the next free name and leave
    // the other file alone.
    EXPECT_EQ(video->getIcon()->filePath(), tmp + "intro-icon-1.png");
    EXPECT_FALSE(video->getIcon()->memCache() == nullptr);
    const std::string still = video->getIconFullRes()->filePath();
    EXPECT_EQ(still, tmp + "intro-iconfullres.png");
    EXPECT_EQ(QImage(QString::fromStdString(still)).size(), QSize(320, 240));
    // The thumbnail fits a width of 150 with the proportions kept: 240 * 150 / 320 = 112.5, cut to
    // 112. The full still above keeps the 320 x 240 of the clip.
    EXPECT_EQ(QImage(QString::fromStdString(video->getIcon()->filePath())).size(), QSize(150, 112));
    // These lie in the service's temporary directory, not in the scratch directory. An icon left
    // there would change the number in the name the next run expects.
    std::filesystem::remove(tmp + "intro-icon.png");
    std::filesystem::remove(tmp + "intro-icon-1.png");
    std::filesystem::remove(still);
}

// ---- MediaActionHandler -------------------------------------------------------

using MediaActionHandlerTest = MediaFixture;

TEST_F(MediaActionHandlerTest, ImportsChosenFilesInPathOrderWithOneSave)
{
    writeImage(dir / "b.png", 300, 200);
    writeImage(dir / "A.PNG", 100, 400);
    dir.write("notes.txt", "text");
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    ModalDriver driver;
    // Both start at the value that fails the test, so a file dialog step that never ran cannot
    // pass for a good result.
    bool upperCasePasses = false, textPasses = true;
    driver.steps.push_back(onMediaDialog([](MediaDialog *dialog) { queuedClick(dialog->browseButton()); }));
    // The files are chosen with b first, while the import is expected to store A.PNG first.
    driver.steps.push_back(chooseFiles(dir.path(), {"b.png", "A.PNG"}, [&](QFileDialog *dialog) {
        auto *model = dialog->findChild<QFileSystemModel *>();
        ASSERT_NE(model, nullptr);
        const QModelIndex folder = model->index(QString::fromStdString(dir.path()));
        QDeadlineTimer deadline(10000);
        // The file system model reads a folder in a thread of its own, so its rows arrive only
        // while events are processed. Two rows suffice, since the filter may hide notes.txt; after
        // 10 s the loop gives up and the checks below fail.
        while (model->rowCount(folder) < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Files that do not pass are hidden or disabled.
        const auto passes = [&](const std::string &name) {
            // True only for a row that is present and enabled. A hidden file has no row and falls
            // through to false, like a disabled one.
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QModelIndex index = model->index(row, 0, folder);
                if (index.data().toString() == QString::fromStdString(name))
                    return (index.flags() & Qt::ItemIsEnabled) != 0;
            }
            return false;
        };
        upperCasePasses = passes("A.PNG");
        textPasses = passes("notes.txt");
    }));
    // The import dialog is in front twice, before and after the file dialog. The row count makes
    // this step wait for the second time, when both files are listed.
    driver.steps.push_back(
        onMediaDialog([](MediaDialog *dialog) { queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok)); },
                      [](MediaDialog *dialog) { return dialog->fileList()->model()->rowCount() == 2; }));
    handler.newObject(nullptr, 0);
    EXPECT_TRUE(driver.steps.empty());
    EXPECT_TRUE(upperCasePasses);
    EXPECT_FALSE(textPasses);
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0].text.toStdString();
    // Two media, one save: saving each by itself would count 2.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 1);

    const std::vector<std::string> expected = {"A.PNG", "b.png"};
    EXPECT_EQ(names(item->folder()), expected);
    const std::shared_ptr<MediaV> media = item->folder()->getMediaV();
    // In the order of `expected`, the longer side scaled to 150: A.PNG is 100 x 400 and gives
    // 37.5, cut to 37, by 150; b.png is 300 x 200 and gives 150 by 100.
    const QSize icons[] = {QSize(37, 150), QSize(150, 100)};
    const int groupId = signin->context().ownerGroupId();
    for (uint64_t i = 0; i < media->size(); ++i) {
        SCOPED_TRACE(i);
        const std::shared_ptr<IFileInfo> icon = media->at(i)->getIcon();
        ASSERT_TRUE(icon->memCache() != nullptr);
        QImage thumbnail;
        // The cache holds an encoded image, not raw pixels; its format is found from the data, as
        // none is named.
        ASSERT_TRUE(thumbnail.loadFromData(reinterpret_cast<const uchar *>(icon->memCache()->data()),
                                           static_cast<int>(icon->memCache()->size())));
        EXPECT_EQ(thumbnail.size(), icons[i]);
        EXPECT_GT(media->at(i)->id(), 0);
        EXPECT_EQ(media->at(i)->groupOwnerId(), groupId);
    }
    // The checks above look at the folder in memory; this one shows that the server has the same
    // media in the same order.
    EXPECT_EQ(names(readFolder()), expected);
}

TEST_F(MediaActionHandlerTest, KeepsTheOwnersOfMediaAlreadyInTheFolder)
{
    writeImage(dir / "old.png", 10, 10);
    writeImage(dir / "new.png", 10, 10);
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    importFiles(handler, {"old.png"});
    // Someone else's media: another owner on the server.
    const std::shared_ptr<Media> old = item->folder()->getMediaV()->at(0);
    // An offset from the current group gives a different one whatever the rig's numbers are: 5
    // would become 1005.
    const int otherGroup = old->groupOwnerId() + 1000;
    old->setGroupOwnerId(otherGroup);
    signin->context().saveNodeAndCommit(signin->context().session, item->folder()->getMediaAssocV());
    // The second import works on the same folder object, so the old entry is in the collection
    // when the new one gets its owner.
    importFiles(handler, {"new.png"});
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0].text.toStdString();
    const std::shared_ptr<Folder> stored = readFolder();
    // Fatal, since the owners are read at positions 0 and 1 next.
    ASSERT_EQ(names(stored), (std::vector<std::string>{"old.png", "new.png"}));
    EXPECT_EQ(stored->getMediaV()->at(0)->groupOwnerId(), otherGroup);
    EXPECT_EQ(stored->getMediaV()->at(1)->groupOwnerId(), signin->context().ownerGroupId());
}

TEST_F(MediaActionHandlerTest, CancelledDialogSavesNothing)
{
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    ModalDriver driver;
    // Shows that the dialog did open; otherwise a handler that did nothing at all would pass the
    // checks for no box and no save.
    bool seen = false;
    driver.steps.push_back(onMediaDialog([&](MediaDialog *dialog) {
        seen = true;
        queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Cancel));
    }));
    handler.newObject(nullptr, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
}

TEST_F(MediaActionHandlerTest, ProgressDialogShowsOnlyItsLabelInProcess)
{
    writeImage(dir / "a.png", 10, 10);
    // Set before the import so that the handler takes the service as local. The upload test at the
    // end covers the other case, where the Cancel button shows.
    signin->context().localServerStarted = true;
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    // Must exist before newObject(), as the progress dialog comes and goes within that call.
    ShowRecorder shows;
    ModalDriver driver;
    driver.steps.push_back(onMediaDialog([&](MediaDialog *dialog) {
        dialog->addFiles({QString::fromStdString(dir / "a.png")});
        queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
    }));
    handler.newObject(nullptr, 0);
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0].text.toStdString();
    // With nothing recorded the loop below would check nothing and pass.
    ASSERT_FALSE(shows.progress.empty());
    for (const ShowRecorder::Progress &shown : shows.progress) {
        EXPECT_EQ(shown.label, "Saving media files...");
        EXPECT_FALSE(shown.barShown);
        EXPECT_FALSE(shown.cancelShown);
    }
}

TEST_F(MediaActionHandlerTest, FailedImportRollsBackAndReports)
{
    struct Case {
        const char *name;
        int kind;
        QString text; // contained in the box
    };
    const Case cases[] = {
        {"connection lost", 9, "Connection to server was lost, please try again."},
        {"database failure", 3, "saveNode_i"},
    };
    writeImage(dir / "a.png", 10, 10);
    writeImage(dir / "b.png", 10, 10);
    writeImage(dir / "c.png", 10, 10);
    // One handler and one item serve both cases and the import after them, so anything a failed
    // import leaves behind turns up in the next.
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.boxes.clear();
        // Clears the fault and the counts of the case before, then the new fault is set for the
        // next import only.
        faultsvr::FaultControl().reset();
        faultsvr::FaultControl().set("saveNode_i", 1, c.kind);
        importFiles(handler, {"a.png", "b.png", "c.png"});
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        EXPECT_TRUE(spy.boxes[0].text.contains(c.text)) << spy.boxes[0].text.toStdString();
        // Both sides count: the entries added to the list in memory must be taken out again, and
        // the server must not have kept any of them.
        EXPECT_TRUE(names(item->folder()).empty());
        EXPECT_TRUE(names(readFolder()).empty());
    }
    // Nothing pending is left: the next import stores exactly its files.
    faultsvr::FaultControl().reset();
    spy.boxes.clear();
    importFiles(handler, {"a.png"});
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0].text.toStdString();
    // Had the two failed imports of three files left their media pending, up to 3 + 3 + 1 = 7
    // names could be here.
    EXPECT_EQ(names(readFolder()), std::vector<std::string>{"a.png"});
}

TEST_F(MediaActionHandlerTest, UserInNoGroupChangesNothing)
{
    // SetUp() has signed in the admin; this replaces that sign-in and the item that went with it.
    signIn("nogroup");
    MediaActionHandler handler(nullptr);
    handler.setTreeItem(item.get());
    ModalDriver driver;
    bool dialogShown = false;
    // No step is queued; the driver only watches. The flag stays set once a dialog was seen, even
    // if it is gone at the next poll.
    driver.onPoll = [&] { dialogShown = dialogShown || qobject_cast<MediaDialog *>(QApplication::activeModalWidget()); };
    handler.newObject(nullptr, 0);
    EXPECT_FALSE(dialogShown);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("You are not a member of any user group")) << spy.boxes[0].text.toStdString();
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
}

/// Deletions on a folder holding three imported images.
class MediaDeleteTest : public MediaFixture {
protected:
    void SetUp() override
    {
        // The base part comes first, as the import needs its sign-in and item. The last reset
        // takes the import's own save out of the counts, so a test sees only the saves of its
        // deletions.
        MediaFixture::SetUp();
        for (const char *name : {"a.png", "b.png", "c.png"})
            writeImage(dir / name, 10, 10);
        handler = std::make_unique<MediaActionHandler>(nullptr);
        handler->setTreeItem(item.get());
        importFiles(*handler, {"a.png", "b.png", "c.png"});
        // A fatal failure in SetUp() keeps the test body from running, so no test deletes from a
        // folder that is not complete.
        ASSERT_EQ(names(item->folder()).size(), 3u);
        faultsvr::FaultControl().reset();
    }
    void TearDown() override
    {
        // The handler was given a plain pointer to the item, so it goes before the base class
        // releases the item.
        handler.reset();
        MediaFixture::TearDown();
    }

    /// Marks the entries at `rows` of the folder's media as the kit does.
    void mark(std::initializer_list<size_t> rows)
    {
        // delObject() gets the collection's node and a row and only notes the entry. Nothing is
        // removed before confirmAndDelete(), so the rows of several marks all count in the same
        // unchanged list.
        const std::shared_ptr<MediaV> media = item->folder()->getMediaV();
        for (size_t row : rows)
            handler->delObject(media->getNode$(), row);
    }

    /// Marks the entries named `files`, wherever they are.
    void markNamed(const std::set<std::string> &files)
    {
        const std::shared_ptr<MediaV> media = item->folder()->getMediaV();
        for (uint64_t row = 0; row < media->size(); ++row)
            if (files.count(media->at(row)->getMediaFile()->fileName()))
                handler->delObject(media->getNode$(), row);
    }

    std::unique_ptr<MediaActionHandler> handler;
};

TEST_F(MediaDeleteTest, AsksOnceAndDeletesInOneSave)
{
    mark({0});
    // The kit hands a selected object without its collection by itself.
    handler->delObject(item->folder()->getMediaV()->at(2)->getNode$(), IActionHandler::npos);
    // a is marked by its row in the collection and c as an object without one. Both kinds of mark
    // must end in the same question and the same save, leaving b.
    handler->confirmAndDelete();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Question);
    EXPECT_EQ(spy.boxes[0].title, "Delete item");
    EXPECT_EQ(spy.boxes[0].text, "Do you really want to delete this item?");
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 1);
    EXPECT_EQ(names(readFolder()), std::vector<std::string>{"b.png"});
    // The list in memory must follow the deletion without being read again by the test.
    EXPECT_EQ(names(item->folder()), std::vector<std::string>{"b.png"});
}

TEST_F(MediaDeleteTest, NoDropsTheMarks)
{
    spy.answer = false;
    mark({0});
    handler->confirmAndDelete();
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
    spy.answer = true;
    // Only b is marked now. If the mark on a had survived the No, this Yes would delete both and
    // leave c alone.
    mark({1});
    handler->confirmAndDelete();
    EXPECT_EQ(names(readFolder()), (std::vector<std::string>{"a.png", "c.png"}));
}

TEST_F(MediaDeleteTest, FailedSaveLeavesTheListAsTheServerHasIt)
{
    faultsvr::FaultControl().set("saveNode_i", 1, 3);
    markNamed({"a.png", "b.png"});
    handler->confirmAndDelete();
    // First the question, answered Yes, then the error of the failed save.
    ASSERT_EQ(spy.boxes.size(), 2u);
    EXPECT_EQ(spy.boxes[1].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes[1].title, "Error");
    // Compared by id and without order: the list may come back in another order after the failure,
    // but it must hold the same stored objects, each once.
    EXPECT_EQ(ids(item->folder()), ids(readFolder()));
    EXPECT_EQ(names(item->folder()).size(), 3u);

    faultsvr::FaultControl().reset();
    // The marks are set again, and by name, because the row numbers from before the failure may no
    // longer fit.
    markNamed({"a.png", "b.png"});
    handler->confirmAndDelete();
    EXPECT_EQ(names(readFolder()), std::vector<std::string>{"c.png"});
    EXPECT_EQ(ids(item->folder()), ids(readFolder()));
}

/// The port of the TLS listener that this process's copy of the rig's
/// service is given (SERVERPORT of its configuration); 0 when it has none.
int listenerPort()
{
    // If the file cannot be opened, the loop reads no line and the result is 0, as for a
    // configuration without the entry.
    std::ifstream config(rig::configFile());
    std::string line;
    // rfind() from position 0 matches only at the start of the line. The prefix is 13 characters
    // long, so "SERVERPORT = 7001" leaves "7001" to convert.
    while (std::getline(config, line))
        if (line.rfind("SERVERPORT = ", 0) == 0)
            return std::stoi(line.substr(13));
    return 0;
}

TEST(MediaUploadWireTest, CancelDuringTheUploadStoresNothing)
{
    const int port = listenerPort();
    ASSERT_GT(port, 0) << "the rig's service has no listener";
    BoxSpy spy;
    // A second connection beside the remote one. It creates the folder and at the end reads what
    // the server really stored, whatever the client's objects say.
    rig::Connection admin = rig::signIn("admin");
    IServerTask task;
    auto folder = Folder::Create(admin.serviceCtx);
    folder->setName("upload test");
    task.saveNodeAndCommit(admin.session, folder);
    // A scope belongs to a service context, and this test has two, so it is built anew for each.
    const auto scope = [](const std::shared_ptr<IServiceCtx> &ctx) {
        return IScope::Create(ctx, "Folder[name==\"upload test\"]{Media}");
    };

    // The client talks to the listener through the stub, as on the network.
    IServerTask::startLocalServer();
    // Stops the listener on every way out, also when an assertion returns early. Declared before
    // `remote`, it is destroyed after it.
    struct Stop {
        ~Stop() { IServerTask::stopLocalServer(); }
    } stop;
    rig::Connection remote;
    remote.application = IApplication::Create("127.0.0.1", port);
    task.connectApplication(remote.application);
    remote.serviceCtx = task.getServiceCtx(remote.application, "VelkarisTQ");
    remote.session = ISession::Create(remote.serviceCtx, "admin", rig::kPassword);
    // Without autocommit, what the session saves is not final until a commit, so a cancelled
    // upload can still be undone.
    task.openSession(remote.session, /*autoCommit=*/false);
    {
        // There is no fixture here, so the client's shared context is pointed at the remote
        // connection by hand. The block ends the life of the item, the handler and the folder
        // before the connections are signed out.
        ClientContext &context = *ClientContext::instance();
        context.application = remote.application;
        context.serviceCtx = remote.serviceCtx;
        context.session = remote.session;
        auto remoteFolder = Folder::CreateRef(remote.serviceCtx);
        task.readNode(remote.session, remoteFolder, scope(remote.serviceCtx));
        MediaTreeItem item;
        item.setKind(Image::TYPE_ID);
        item.setFolder(remoteFolder);

        // A picture of noise, so that its PNG stays large.
        vktest::TempDir dir{"vkupload"};
        QImage noise(2000, 2000, QImage::Format_RGB32);
        // A fixed seed gives the same picture on each run. Random pixels hardly compress: 2000 x
        // 2000 at 3 bytes each stay at about 12 MB, enough for an upload that can be interrupted.
        std::mt19937 random(11);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
            // Each pixel is one 32-bit value; the OR sets its top byte to 0xff, as Format_RGB32
            // expects.
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random() | 0xff000000u;
        }
        ASSERT_TRUE(noise.save(QString::fromStdString(dir / "large.png")));

        MediaActionHandler handler(nullptr);
        handler.setTreeItem(&item);
        int presses = 0;
        ModalDriver driver;
        driver.onPoll = [&] {
            auto *progress = qobject_cast<ProgressSyncTask *>(QApplication::activeModalWidget());
            // Skips the import dialog and other windows, presses once at most, and waits until the
            // bar has reached 5, so that the cancel falls into an upload already under way.
            if (!progress || presses > 0 || progress->progressBar()->value() < 5)
                return;
            ++presses;
            EXPECT_TRUE(progress->cancelButton()->isVisible());
            progress->cancelButton()->click();
        };
        driver.steps.push_back(onMediaDialog([&](MediaDialog *dialog) {
            dialog->addFiles({QString::fromStdString(dir / "large.png")});
            queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
        }));
        handler.newObject(nullptr, 0);
        // Zero would mean that the upload ended, or never showed progress, before it could be
        // cancelled.
        EXPECT_EQ(presses, 1);
        // A cancel by the user is no error and brings no box.
        EXPECT_TRUE(spy.boxes.empty()) << spy.boxes.front().text.toStdString();
        EXPECT_EQ(remoteFolder->getMediaV()->size(), 0u);
        // The context still holds the remote application, service context and session; it lets go
        // of them before the sign-out below.
        ClientContext::deleteInstance();
    }
    auto stored = Folder::CreateRef(admin.serviceCtx);
    task.readNode(admin.session, stored, scope(admin.serviceCtx));
    EXPECT_EQ(stored->getMediaV()->size(), 0u);
    // Both objects were made in the admin's service context, so they are released before that
    // connection is signed out.
    stored.reset();
    folder.reset();
    rig::signOut(remote);
    rig::signOut(admin);
}

} // namespace
