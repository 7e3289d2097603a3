/*
 * Shows playback state in a row of buttons, a volume slider and a rate box, and turns the user's
 * input into signals. A click on play, pause or mute changes nothing shown here: it emits a
 * request, and the display follows when the owner calls the matching setter with what the player
 * reports. The slider and the rate box move at once under the user's hand. Volumes enter and leave
 * on the linear scale and are logarithmic only on the slider.
 */
#include "media/playercontrols.h"

#include <QAudio>
#include <QBoxLayout>
#include <QComboBox>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cmath>

PlayerControls::PlayerControls(QWidget *parent) : QWidget(parent)
{
    m_playButton = new QToolButton(this);
    m_playButton->setIcon(QIcon(QStringLiteral(":/images/play.png")));
    connect(m_playButton, &QAbstractButton::clicked, this, &PlayerControls::playClicked);
    m_pauseButton = new QToolButton(this);
    m_pauseButton->setIcon(QIcon(QStringLiteral(":/images/pause.png")));
    connect(m_pauseButton, &QAbstractButton::clicked, this, &PlayerControls::pauseClicked);
    m_stopButton = new QToolButton(this);
    m_stopButton->setIcon(QIcon(QStringLiteral(":/images/stop.png")));
    connect(m_stopButton, &QAbstractButton::clicked, this, &PlayerControls::stop);
    m_muteButton = new QToolButton(this);
    m_muteButton->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    connect(m_muteButton, &QAbstractButton::clicked, this, &PlayerControls::muteClicked);

    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setSizePolicy(QSizePolicy::MinimumExpanding, m_volumeSlider->sizePolicy().verticalPolicy());
    // valueChanged also fires when setVolume moves the slider, so a volume set from outside comes
    // back out as changeVolume.
    connect(m_volumeSlider, &QSlider::valueChanged, this, &PlayerControls::onVolumeSliderValueChanged);

    m_rateBox = new QComboBox(this);
    m_rateBox->addItem(QStringLiteral("0.5x"), QVariant(0.5));
    m_rateBox->addItem(QStringLiteral("1.0x"), QVariant(1.0));
    m_rateBox->addItem(QStringLiteral("2.0x"), QVariant(2.0));
    m_rateBox->setCurrentIndex(1);
    // activated fires only for a choice by the user, so setPlaybackRate can change the current
    // entry without emitting changeRate.
    connect(m_rateBox, &QComboBox::activated, this, &PlayerControls::updateRate);

    // Needs the three buttons above. m_state already starts as StoppedState, so without force the
    // call would return early and no button would be highlighted.
    setState(QMediaPlayer::StoppedState, /*force=*/true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stopButton);
    layout->addWidget(m_pauseButton);
    layout->addWidget(m_playButton);
    layout->addWidget(m_muteButton);
    layout->addWidget(m_volumeSlider);
    layout->addWidget(m_rateBox);
}

void PlayerControls::setState(QMediaPlayer::PlaybackState state, bool force)
{
    if (state == m_state && !force)
        return;
    m_state = state;
    const QString highlight =
        QStringLiteral("background-color: %1").arg(palette().color(QPalette::Base).name(QColor::HexRgb));
    QToolButton *current = state == QMediaPlayer::PlayingState  ? m_playButton
                           : state == QMediaPlayer::PausedState ? m_pauseButton
                                                                : m_stopButton;
    for (QToolButton *button : {m_stopButton, m_pauseButton, m_playButton})
        button->setStyleSheet(button == current ? highlight : QString());
}

void PlayerControls::setVolume(float volume)
{
    // A linear 0.5 becomes a logarithmic 0.9 and puts the slider at 90.
    const qreal logarithmic = QAudio::convertVolume(volume, QAudio::LinearVolumeScale, QAudio::LogarithmicVolumeScale);
    m_volumeSlider->setValue(static_cast<int>(std::lround(logarithmic * 100)));
}

void PlayerControls::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_muteButton->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void PlayerControls::setPlaybackRate(float rate)
{
    for (int i = 0; i < m_rateBox->count(); ++i) {
        const float item = m_rateBox->itemData(i).toFloat();
        // The tolerance is relative, one part in 100000 of the smaller value: 1.000005 selects the
        // 1.0x entry, 1.001 gets an entry of its own.
        if (std::fabs(item - rate) * 100000.f <= std::min(std::fabs(item), std::fabs(rate))) {
            m_rateBox->setCurrentIndex(i);
            return;
        }
    }
    // The shortest text that reads back as the same float: 1.5 gives "1.5x".
    char digits[32];
    // The buffer is longer than any shortest float text, so the result needs no error check. The
    // text has no terminating zero, hence the end pointer below.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, rate);
    m_rateBox->addItem(QStringLiteral("%1x").arg(QLatin1String(digits, end.ptr)), QVariant(rate));
    m_rateBox->setCurrentIndex(m_rateBox->count() - 1);
}

void PlayerControls::playClicked()
{
    emit play();
}

void PlayerControls::pauseClicked()
{
    emit pause();
}

void PlayerControls::muteClicked()
{
    // m_muted keeps its value until setMuted brings the new state.
    emit changeMuting(!m_muted);
}

void PlayerControls::updateRate()
{
    emit changeRate(m_rateBox->currentData().toDouble());
}

void PlayerControls::onVolumeSliderValueChanged()
{
    const float fraction = static_cast<float>(m_volumeSlider->value()) / 100.f;
    emit changeVolume(static_cast<float>(
        QAudio::convertVolume(fraction, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale)));
}
