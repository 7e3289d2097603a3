// The video player: PlayerDialog, the modal window the main window opens on
// a double click on a video, and its parts: PlayerWidget (Qt Multimedia's
// player with its video surface, position slider, time label, controls,
// audio-output choice and metadata), MyVideoWidget (the surface with full
// screen) and MySlider (a position slider that jumps to the clicked place).
#pragma once

#include <QDialog>
#include <QPointF>
#include <QSlider>
#include <QVideoWidget>

#include <cstdint>

class PlayerControls;
class QAudioOutput;
class QComboBox;
class QLabel;
class QLineEdit;
class QMediaDevices;
class QMediaPlayer;
class QPushButton;

/// The video surface: black, full screen on a double click or Alt+Enter,
/// left with Escape or Back. GUI thread only; owned by its Qt parent.
class MyVideoWidget : public QVideoWidget {
    Q_OBJECT
public:
    explicit MyVideoWidget(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

/// A horizontal position slider: a left press emits the value under the
/// pointer before the slider's own handling. GUI thread only.
class MySlider : public QSlider {
    Q_OBJECT
public:
    explicit MySlider(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

signals:
    void positionChanged(int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

/// The player and its widgets. GUI thread only; owned by its Qt parent.
class PlayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlayerWidget(QWidget *parent = nullptr);

    /// Plays the local file `path`; nothing without a player.
    void playFile(const QString &path);

    /// "current / total" for positions in seconds: "mm:ss" below an hour of
    /// duration, else hours (all of them, also past 24) ":mm:ss"; empty when
    /// both are 0.
    static QString durationText(int64_t currentSeconds, int64_t durationSeconds);

    /// The parts, for tests. Player, audio output and video widget are null
    /// when no media backend loads (the widget then only shows the warning).
    QMediaPlayer *player() const { return m_player; }
    QAudioOutput *audioOutput() const { return m_audioOutput; }
    MyVideoWidget *videoWidget() const { return m_videoWidget; }
    MySlider *slider() const { return m_slider; }
    QLabel *timeLabel() const { return m_timeLabel; }
    PlayerControls *controls() const { return m_controls; }
    QPushButton *fullScreenButton() const { return m_fullScreenButton; }
    QComboBox *audioOutputBox() const { return m_audioOutputBox; }

public slots:
    void durationChanged(qint64 duration);
    void positionChanged(qint64 progress);
    void metaDataChanged();
    /// Shows the player's error on the title of the window the widget is in.
    void displayErrorMessage();
    void audioOutputChanged(int index);

public:
    /// Shows the position `currentInfo` (seconds) against the duration.
    void updateDurationInfo(qint64 currentInfo);
    /// Refills the audio-output choice: "Default", then every output.
    void updateAudioOutputs();

private:
    /// The connections of the player, its audio output and video surface.
    void connectPlayer();

    QMediaDevices *m_devices = nullptr;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    MyVideoWidget *m_videoWidget = nullptr;
    MySlider *m_slider = nullptr;
    QLabel *m_timeLabel = nullptr;
    PlayerControls *m_controls = nullptr;
    QPushButton *m_fullScreenButton = nullptr;
    QComboBox *m_audioOutputBox = nullptr;
    QLabel *m_metaDataLabels[3] = {};
    QLineEdit *m_metaDataEdits[3] = {};
    int64_t m_duration = 0; // whole seconds
};

/// The player window. GUI thread only; made on the stack for one exec(),
/// which the caller runs after play(). Dragging with the left button moves
/// it.
class PlayerDialog : public QDialog {
    Q_OBJECT
public:
    explicit PlayerDialog(QWidget *parent = nullptr);
    ~PlayerDialog() override;

    /// Starts playing the local file `path`.
    void play(const QString &path);
    /// The path last given to play(); empty before.
    const QString &path() const { return m_path; }
    PlayerWidget *playerWidget() const { return m_playerWidget; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PlayerWidget *m_playerWidget = nullptr;
    QString m_path;        // last played file
    bool m_dragging = false; // a left press started a drag
    QPointF m_lastPos;     // global position of the last drag event
};
