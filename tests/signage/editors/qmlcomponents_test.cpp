// The preview's item components, driven through startPlay with durations of
// milliseconds: the order in which elements show and hide (passes, repeats,
// skipped items, schedules, the parent's notification), the root scene's
// fitting of the playlist into the window, and a video played to its end.
#include "../qmlpreviewfixture.h"
#include "../qtmedialeaks.h"
#include "../testmedia.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextStream>

#include <map>

namespace {

/// A document of the components, loaded from the preview directory.
class Scene {
public:
    // Wraps the body in a plain 1000 x 1000 Rectangle and writes it beside the components, since
    // QML finds element types by the document's own directory. Each Scene overwrites the same
    // Scene.qml, which is fine because a document is fully loaded before the next one is written.
    // A constructor cannot use the ASSERT macros, so a document that fails to compile is only
    // reported here and leaves the root null; tests check root() before going on.
    Scene(const qmlpreview::PreviewDir &dir, const QString &body)
    {
        const QString path = QString::fromStdString(dir.path("Scene.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick 2.0\nimport QtMultimedia\n\nRectangle {\n    width: 1000\n    height: 1000\n");
        file.write(body.toUtf8());
        file.write("\n}\n");
        // Closing flushes the text to disk; the component below reads the file through its own
        // handle and could otherwise see a shortened document.
        file.close();
        QQmlComponent component(&m_engine, QUrl::fromLocalFile(path));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        m_root.reset(component.create());
    }

    QObject *root() const { return m_root.get(); }
    // Looks an element up by its objectName, not its QML id, which is why the test documents set
    // both to the same word. Gives null for an unknown name and needs a root that loaded.
    QQuickItem *item(const char *name) const { return m_root->findChild<QQuickItem *>(QString::fromLatin1(name)); }

    /// Records "<name>+" and "<name>-" whenever the named elements (those
    /// the document has) show or hide, with the time since the call.
    /// Hiding a parent hides its shown children first.
    void record(std::initializer_list<const char *> names)
    {
        // The clock starts here and not in startPlay, so record() has to come before call().
        // Otherwise the first events are lost and the times have no common start.
        m_clock.start();
        for (const char *name : names) {
            QQuickItem *element = item(name);
            if (!element)
                continue;
            const std::string text = name;
            // The element is also the context object, so the connection ends with it. isVisible()
            // gives the effective visibility, including that of the parents, so a child also
            // reports when its parent shows or hides.
            QObject::connect(element, &QQuickItem::visibleChanged, element, [this, element, text] {
                events.push_back(text + (element->isVisible() ? "+" : "-"));
                times[events.back()] = m_clock.elapsed();
            });
        }
    }

    void call(const char *name, const char *method)
    {
        // The elements live in the test's own thread, so the method runs directly and has returned
        // before the next line of the test. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(QMetaObject::invokeMethod(item(name), method)) << name << "." << method;
    }

    /// Runs the event loop until `count` events were recorded (or 10 s).
    bool waitForEvents(size_t count)
    {
        // Waits for at least `count` events, so surplus ones stay in the list and fail the
        // comparison that follows. Events that come after the wait has ended are not seen, so each
        // expected list should end with the event that proves the point.
        return qmlpreview::waitFor([&] { return events.size() >= count; }, 10000);
    }

    std::vector<std::string> events;
    std::map<std::string, qint64> times; // the last time of each event text

private:
    // Members are destroyed in reverse order: the root goes before the engine that created it, and
    // events and times, declared further up, still exist if an element signals while it is torn
    // down.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    QElapsedTimer m_clock;
};

class QmlComponentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qmlpreview::useSoftwareRenderer(); }

    /// No script error or warning was printed while the test ran.
    void TearDown() override
    {
        // Runs after the test body's local objects are gone, so messages printed while a Scene is
        // destroyed count as well. Each test in this class therefore also checks that its
        // documents run without a warning.
        EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    }

    qmlpreview::PreviewDir dir;
    qmlpreview::MessageRecorder messages;
};

using Events = std::vector<std::string>;

// The repeat count gives the passes after the first one, so 2 makes 1 + 2 = 3. The group p stays
// shown from its first to its last pass and only its child a blinks; b may start only once p has
// hidden.
TEST_F(QmlComponentsTest, ARepeatCountOfTwoMakesThreePassesThenTheNextChildStarts)
{
    // Nested items repeat; the parallel group's child shows once per pass.
    Scene scene(dir, R"(
    SequenceItem { id: s; objectName: "s"; visible: false; duration: -1; playlistItemV: [p, b]
        ParallelItem { id: p; objectName: "p"; visible: false; duration: 100; repeatCount: 2
                       parentIsSequence: true; playlistItemV: [a]
            EmptyItem { id: a; objectName: "a"; visible: false; duration: 10 }
        }
        EmptyItem { id: b; objectName: "b"; visible: false; duration: -1; parentIsSequence: true }
    })");
    scene.record({"s", "p", "a", "b"});
    scene.call("s", "startPlay");
    const Events expected{"s+", "p+", "a+", "a-", "a+", "a-", "a+", "a-", "p-", "b+"};
    ASSERT_TRUE(scene.waitForEvents(expected.size()));
    EXPECT_EQ(scene.events, expected);
    // Three passes of 100 ms each came before the next child.
    EXPECT_GE(scene.times["b+"], 3 * 95);
    // The counter is back at zero when the group has finished, so no count of the finished passes
    // is left behind.
    EXPECT_EQ(scene.item("p")->property("repeatCounter").toInt(), 0);
}

TEST_F(QmlComponentsTest, EveryRepeatingKindNotifiesItsParentAfterItsLastPass)
{
    // In each case the next sibling b must come last, because it starts only when r has told the
    // sequence that it is done. The sequence runs passes of its own 60 ms, the schedule has no
    // duration and ends a pass through its end reference c, and the simple item shows just once
    // although its count is 2.
    const struct {
        const char *name;
        const char *element; // the repeated element, objectName "r", repeat count 2
        Events expected;
    } cases[] = {
        {"sequence",
         "SequenceItem { id: r; objectName: 'r'; visible: false; duration: 60; repeatCount: 2;"
         " parentIsSequence: true; playlistItemV: [c]\n"
         "    EmptyItem { id: c; objectName: 'c'; visible: false; duration: 10; parentIsSequence: true } }",
         {"r+", "c+", "c-", "c+", "c-", "c+", "c-", "r-", "b+"}},
        {"schedule",
         "ScheduleItem { id: r; objectName: 'r'; visible: false; duration: -1; repeatCount: 2;"
         " parentIsSequence: true; activeItem: c; endSynchRef: c\n"
         "    EmptyItem { id: c; objectName: 'c'; visible: false; duration: 20; isEndRef: true } }",
         {"r+", "c+", "c-", "c+", "c-", "c+", "c-", "r-", "b+"}},
        {"simple item, one pass whatever its count",
         "EmptyItem { id: r; objectName: 'r'; visible: false; duration: 20; repeatCount: 2;"
         " parentIsSequence: true }",
         {"r+", "r-", "b+"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(dir, QStringLiteral("SequenceItem { id: s; objectName: 's'; visible: false; duration: -1;"
                                        " playlistItemV: [r, b]\n%1\n"
                                        "EmptyItem { id: b; objectName: 'b'; visible: false; duration: -1;"
                                        " parentIsSequence: true } }")
                                .arg(QString::fromLatin1(c.element)));
        // The constructor only records a load failure; without this stop the next line would
        // search for elements below a null root.
        ASSERT_NE(scene.root(), nullptr);
        // The outer sequence s is left out, so the expected lists begin with r.
        scene.record({"r", "c", "b"});
        scene.call("s", "startPlay");
        ASSERT_TRUE(scene.waitForEvents(c.expected.size())) << ::testing::PrintToString(scene.events);
        EXPECT_EQ(scene.events, c.expected);
    }
}

TEST_F(QmlComponentsTest, AnItemOfDurationZeroInASequenceIsNeverShownAndTheNextStarts)
{
    // One element of each kind, all under the name z with duration 0, so the same document frame
    // and the same expected events serve for all of them.
    const char *const skipped[] = {
        "EmptyItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "WebItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "ImageItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "TextItem { id: z; objectName: 'z'; visible: false; duration: 0; text: 'x'; parentIsSequence: true }",
        "VideoItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "SequenceItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "ParallelItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
        "ScheduleItem { id: z; objectName: 'z'; visible: false; duration: 0; parentIsSequence: true }",
    };
    for (const char *element : skipped) {
        SCOPED_TRACE(element);
        Scene scene(dir, QStringLiteral("SequenceItem { id: s; objectName: 's'; visible: false; duration: -1;"
                                        " playlistItemV: [z, b]\n%1\n"
                                        "EmptyItem { id: b; objectName: 'b'; visible: false; duration: 30;"
                                        " parentIsSequence: true } }")
                             .arg(QString::fromLatin1(element)));
        ASSERT_NE(scene.root(), nullptr);
        scene.record({"s", "z", "b"});
        scene.call("s", "startPlay");
        // An appearance of z, however short, would add an event before b+ and break the
        // comparison. With z at index 0 and b at index 1, an active index of 2 after b- means that
        // the sequence has moved past its last child.
        const Events expected{"s+", "b+", "b-"};
        ASSERT_TRUE(scene.waitForEvents(expected.size())) << ::testing::PrintToString(scene.events);
        EXPECT_EQ(scene.events, expected);
        // After the last child nothing starts; the sequence stays shown.
        EXPECT_EQ(scene.item("s")->property("activeChildIndex").toInt(), 2);
        EXPECT_TRUE(scene.item("s")->isVisible());
    }
}

TEST_F(QmlComponentsTest, AScheduleWithoutEndReferenceStaysHiddenForItsDurationThenFinishes)
{
    Scene scene(dir, R"(
    SequenceItem { id: s; objectName: "s"; visible: false; duration: -1; playlistItemV: [sch, b]
        ScheduleItem { id: sch; objectName: "sch"; visible: false; duration: 150; parentIsSequence: true
            EmptyItem { id: c; objectName: "c"; visible: false; duration: 10 }
        }
        EmptyItem { id: b; objectName: "b"; visible: false; duration: -1; parentIsSequence: true }
    })");
    // sch and c are recorded although neither should appear: their absence from the events is what
    // shows that the schedule stayed hidden.
    scene.record({"s", "sch", "c", "b"});
    scene.call("s", "startPlay");
    const Events expected{"s+", "b+"};
    ASSERT_TRUE(scene.waitForEvents(expected.size()));
    EXPECT_EQ(scene.events, expected);
    // The hidden schedule still takes up its 150 ms before b starts; the limit of 140 leaves 10 ms
    // for timer inaccuracy.
    EXPECT_GE(scene.times["b+"], 140);
}

TEST_F(QmlComponentsTest, AnEndReferenceEndsItsParentWhateverTheParentsDuration)
{
    Scene scene(dir, R"(
    SequenceItem { id: s; objectName: "s"; visible: false; duration: -1; playlistItemV: [p, b]
        ParallelItem { id: p; objectName: "p"; visible: false; duration: 60000; endSynchRef: e
                       parentIsSequence: true; playlistItemV: [e]
            EmptyItem { id: e; objectName: "e"; visible: false; duration: 30; isEndRef: true }
        }
        EmptyItem { id: b; objectName: "b"; visible: false; duration: -1; parentIsSequence: true }
    })");
    scene.record({"p", "e", "b"});
    scene.call("s", "startPlay");
    // The child ends after 30 ms while its parent would last 60000 ms. waitForEvents gives up
    // after 10 s, so the list can be complete only if the end reference closed the group. The
    // child hides before the parent.
    const Events expected{"p+", "e+", "e-", "p-", "b+"};
    ASSERT_TRUE(scene.waitForEvents(expected.size()));
    EXPECT_EQ(scene.events, expected);
}

TEST_F(QmlComponentsTest, StopPlayHidesAndStopsEveryTimer)
{
    Scene scene(dir, R"(
    ParallelItem { id: p; objectName: "p"; visible: false; duration: 50; repeatCount: -1; playlistItemV: [a]
        EmptyItem { id: a; objectName: "a"; visible: false; duration: -1 }
    })");
    // Only the group is recorded; its child has no end of its own and is checked directly after
    // the start.
    scene.record({"p"});
    scene.call("p", "startPlay");
    ASSERT_TRUE(scene.waitForEvents(1));
    EXPECT_TRUE(scene.item("a")->isVisible());
    scene.call("p", "stopPlay");
    EXPECT_FALSE(scene.item("p")->isVisible());
    // The timers are reached through properties of the item, so their running state can be read
    // without waiting to see whether they fire.
    for (const char *timer : {"beginTimer", "durationTimer"})
        EXPECT_FALSE(scene.item("p")->property(timer).value<QObject *>()->property("running").toBool()) << timer;
    // An endless group would have started its next pass after 50 ms.
    qmlpreview::waitFor([] { return false; }, 200);
    // The wait above never meets its condition and simply runs the event loop for 200 ms, long
    // enough for several 50 ms passes. A timer that had survived stopPlay could show the group
    // again in that time.
    EXPECT_EQ(scene.events, (Events{"p+", "p-"}));
}

/// The root scene fits a 1920 x 1080 playlist into windows of other shapes.
TEST_F(QmlComponentsTest, TheRootSceneScalesThePlaylistToTheWindowAndCentresIt)
{
    // A directory whose name needs encoding in a URL.
    ASSERT_TRUE(QDir(dir.dir.path()).mkpath(QStringLiteral("a b#c%d?e")));
    // In a URL built without encoding, the '#' would begin a fragment and the '?' a query, and the
    // document would not be found.
    const QString document = dir.dir.filePath(QStringLiteral("a b#c%d?e/Playlist.qml"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick 2.0\nRectangle { anchors.centerIn: parent; color: \"red\"; width: 1920; height: 1080 }");
    file.close();

    // The smaller of the two ratios decides the scale. For 800 x 300 these are 800/1920 = 0.417
    // and 300/1080 = 0.278, so the playlist becomes 533.3 x 300 and starts at x = 400 - 266.7 =
    // 133.3. For 400 x 800 the width decides: 400 x 225, starting at y = 400 - 112.5 = 287.5.
    const struct {
        const char *name;
        QSize window;
        QRectF expected;
    } cases[] = {
        {"wider: scaled to the height, centred across", {800, 300}, {800 / 2.0 - 1920 * (300 / 1080.0) / 2, 0,
                                                                     1920 * (300 / 1080.0), 300}},
        {"taller: scaled to the width, centred down", {400, 800}, {0, 400 - 1080 * (400 / 1920.0) / 2, 400,
                                                                   1080 * (400 / 1920.0)}},
        {"same ratio", {960, 540}, {0, 0, 960, 540}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qmlpreview::PreviewView preview(document, c.window);
        ASSERT_EQ(preview.view.status(), QQuickView::Ready);
        ASSERT_TRUE(preview.showAndWait());
        QQuickItem *playlist = preview.playlist();
        ASSERT_NE(playlist, nullptr);
        // Mapping to the scene applies the scale and offset of every ancestor, so the result is in
        // window coordinates no matter which item carries the transformation.
        const QRectF shown = playlist->mapRectToScene(QRectF(0, 0, 1920, 1080));
        EXPECT_NEAR(shown.x(), c.expected.x(), 0.5);
        EXPECT_NEAR(shown.y(), c.expected.y(), 0.5);
        EXPECT_NEAR(shown.width(), c.expected.width(), 0.5);
        EXPECT_NEAR(shown.height(), c.expected.height(), 0.5);
    }

    // A resized window fits the playlist again, and the pixels show it.
    qmlpreview::PreviewView preview(document, QSize(400, 800));
    // A colour that differs from the red playlist makes the uncovered bars recognisable in the
    // grabbed picture.
    preview.view.setColor(QColor(64, 66, 68));
    ASSERT_TRUE(preview.showAndWait());
    // Going from a tall to a wide window changes the side that limits the scale, so a fit computed
    // only once at the start would be noticed.
    preview.view.resize(800, 300);
    QQuickItem *playlist = preview.playlist();
    ASSERT_NE(playlist, nullptr);
    // A resize reaches the root object through the event loop, so measuring at once could still
    // see the old size.
    ASSERT_TRUE(qmlpreview::waitFor([&] {
        return preview.view.rootObject()->width() == 800 && preview.view.rootObject()->height() == 300;
    }));
    const QRectF shown = playlist->mapRectToScene(QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(shown.height(), 300, 0.5);
    const QImage pixels = preview.view.grabWindow();
    ASSERT_FALSE(pixels.isNull());
    // The grabbed picture is in device pixels. On a screen with ratio 2 it is 1600 wide and the
    // point (400, 150) is read at (800, 300).
    const qreal ratio = pixels.width() / 800.0;
    EXPECT_EQ(pixels.pixelColor(QPoint(400, 150) * ratio), QColor(Qt::red));
    // The playlist covers x from 133.3 to 666.7, so 20 and 780 lie in the bars to its left and
    // right, where the view's own colour must show.
    EXPECT_EQ(pixels.pixelColor(QPoint(20, 150) * ratio), QColor(64, 66, 68));
    EXPECT_EQ(pixels.pixelColor(QPoint(780, 150) * ratio), QColor(64, 66, 68));
}

TEST_F(QmlComponentsTest, AVideoPlaysItsClipToTheEndThenFinishes)
{
    QtMediaLeaks leaks;
    const std::string clip = dir.path("clip.mp4");
    testmedia::writeClip(clip, testmedia::twoSecondClip());
    // The video names itself as its end reference and has no duration, so the end of the clip is
    // what has to finish it.
    Scene scene(dir, QStringLiteral(R"(
    VideoItem { id: v; objectName: "v"; visible: false; duration: -1; endSynchRef: v; source: "%1" })")
                         .arg(QUrl::fromLocalFile(QString::fromStdString(clip)).toString()));
    ASSERT_NE(scene.root(), nullptr);
    auto *player = scene.item("v")->findChild<QMediaPlayer *>();
    ASSERT_NE(player, nullptr);
    // Keeps the largest position reported, because a stopped player goes back to 0 and would hide
    // how far the clip had played.
    qint64 furthest = 0;
    QObject::connect(player, &QMediaPlayer::positionChanged, player,
                     [&](qint64 position) { furthest = std::max(furthest, position); });
    scene.record({"v"});
    scene.call("v", "startPlay");
    // Three outcomes are told apart: a position above 0 continues the test, a reported error fails
    // it at the ASSERT below, and silence for 10 s skips it because the environment cannot play
    // media.
    if (!qmlpreview::waitFor([&] { return furthest > 0 || player->error() != QMediaPlayer::NoError; }, 10000)) {
        GTEST_SKIP() << "the media backend does not play headless here: status " << player->mediaStatus()
                     << ", error \"" << player->errorString().toStdString() << "\"";
    }
    ASSERT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    const Events expected{"v+", "v-"};
    ASSERT_TRUE(scene.waitForEvents(expected.size()));
    EXPECT_EQ(scene.events, expected);
    // The end was recognised within the last stretch of the clip, after
    // it had played: not at once, not only by the media stopping late.
    EXPECT_GE(furthest, 1500);
    // The clip lasts about 2000 ms, so hiding before 1500 ms would mean that the item did not wait
    // for it to play.
    EXPECT_GE(scene.times["v-"], 1500);
    EXPECT_EQ(scene.item("v")->property("notifyInterval").toInt(), 50);
}

} // namespace
