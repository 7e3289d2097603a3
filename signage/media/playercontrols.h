// PlayerControls: the play, pause, stop, mute, volume and rate controls of
// the video player.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QSlider;
class QToolButton;

/// The player's control row. GUI thread only; owned by its Qt parent. The
/// controls only show state and emit requests; the player widget connects
/// them to the player and its audio output.
class PlayerControls : public QWidget {
    Q_OBJECT
public:
    explicit PlayerControls(QWidget *parent = nullptr);

    bool isMuted() const { return m_muted; }
    QMediaPlayer::PlaybackState state() const { return m_state; }

    /// The widgets, for tests and layouts.
    QToolButton *playButton() const { return m_playButton; }
    QToolButton *pauseButton() const { return m_pauseButton; }
    QToolButton *stopButton() const { return m_stopButton; }
    QToolButton *muteButton() const { return m_muteButton; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    QComboBox *rateBox() const { return m_rateBox; }

signals:
    void play();
    void pause();
    void stop();
    /// The linear volume 0 ... 1 for the audio output.
    void changeVolume(float volume);
    void changeMuting(bool muting);
    void changeRate(double rate);

public slots:
    /// Highlights the button of `state` when it differs from the shown one
    /// or `force` is set.
    void setState(QMediaPlayer::PlaybackState state, bool force = false);
    /// Shows the linear `volume` 0 ... 1 on the logarithmic slider 0 ... 100.
    void setVolume(float volume);
    void setMuted(bool muted);
    /// Makes the rate entry of `rate` current, appending "<rate>x" when
    /// there is none.
    void setPlaybackRate(float rate);

private slots:
    void playClicked();
    void pauseClicked();
    void muteClicked();
    void updateRate();
    void onVolumeSliderValueChanged();

private:
    QMediaPlayer::PlaybackState m_state = QMediaPlayer::StoppedState; // the highlighted state
    bool m_muted = false;                                             // the mute icon shown
    QToolButton *m_playButton = nullptr;
    QToolButton *m_pauseButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    QToolButton *m_muteButton = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QComboBox *m_rateBox = nullptr;
};
