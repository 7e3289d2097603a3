/*
 * Plays a local video file in a dialog that can be dragged by its empty areas and its picture. The
 * dialog hands the path to the player widget, which sets it as the player's source and starts it.
 * From then on the controls and the slider send requests to the player or its audio output, and
 * their change signals update the slider, time label, buttons and metadata fields. The player, the
 * audio output and the video surface exist together or not at all, so code that runs without a
 * media backend has to test for null.
 */
#include "media/playerdialog.h"

#include "media/mediabackend.h"
#include "media/playercontrols.h"

#include "pallwick/kit/uiprompt.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

// ---- MyVideoWidget -----------------------------------------------------------

MyVideoWidget::MyVideoWidget(QWidget *parent) : QVideoWidget(parent)
{
    // Ignored drops the size hint, so the size of the video cannot force the dialog's layout; the
    // surface takes whatever room is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // Tells Qt that the widget paints all its pixels itself, so the background is not erased
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MyVideoWidget::keyPressEvent(QKeyEvent *event)
{
    // Outside full screen, Escape falls through to the base class, which leaves it to the parents,
    // and there QDialog closes on it.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && isFullScreen()) {
        setFullScreen(false);
        event->accept();
    } else if (event->key() == Qt::Key_Enter && (event->modifiers() & Qt::AltModifier)) {
        setFullScreen(!isFullScreen());
        event->accept();
    } else {
        QVideoWidget::keyPressEvent(event);
    }
}

void MyVideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    setFullScreen(!isFullScreen());
    event->accept();
}

void MyVideoWidget::mousePressEvent(QMouseEvent *event)
{
    // QWidget leaves the press unaccepted, so it travels up to PlayerDialog::mousePressEvent and
    // the dialog can be dragged by the picture.
    QWidget::mousePressEvent(event);
}

// ---- MySlider ----------------------------------------------------------------

void MySlider::mousePressEvent(QMouseEvent *event)
{
    // The width test keeps the division below from dividing by zero.
    if (event->button() == Qt::LeftButton && orientation() == Qt::Horizontal && width() > 0) {
        const float fraction = static_cast<float>(event->position().x()) / static_cast<float>(width());
        // Maps the click to the slider's range: x 100 on a width of 400 with the range 0 to 60000
        // gives 15000. The slider's value is not set here; it follows when the player reports its
        // new position.
        emit positionChanged(static_cast<int>(static_cast<float>(minimum())
                                              + fraction * static_cast<float>(maximum() - minimum())));
        event->accept();
    }
    // The base class still gets the press, so the handle can be grabbed and dragged.
    QSlider::mousePressEvent(event);
}

// ---- PlayerWidget ------------------------------------------------------------

PlayerWidget::PlayerWidget(QWidget *parent) : QWidget(parent)
{
    m_devices = new QMediaDevices(this);
    // Without a backend that loads, Qt would end the process in the
    // constructors of the player and of the video surface: both are then
    // left out, a black area stands for the surface and the warning below
    // says why.
    QWidget *surface = nullptr;
    if (mediaBackendAvailable()) {
        // These members are set together: a non-null m_player means that m_audioOutput and
        // m_videoWidget are there too, which connectPlayer relies on.
        m_player = new QMediaPlayer(this);
        m_audioOutput = new QAudioOutput(this);
        m_player->setAudioOutput(m_audioOutput);
        surface = m_videoWidget = new MyVideoWidget(this);
    } else {
        surface = new QWidget(this);
        surface->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        QPalette black = surface->palette();
        black.setColor(QPalette::Window, Qt::black);
        surface->setPalette(black);
        // A plain child widget does not fill its own background, so without this the black palette
        // would not show.
        surface->setAutoFillBackground(true);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(surface, 2);

    m_slider = new MySlider(this);
    // The slider counts in milliseconds, like the player. The duration is 0 until a file is
    // loaded; durationChanged then sets the real maximum.
    m_slider->setRange(0, m_player ? static_cast<int>(m_player->duration()) : 0);
    m_timeLabel = new QLabel(this);
    m_timeLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *positionRow = new QHBoxLayout;
    positionRow->addWidget(m_slider);
    positionRow->addWidget(m_timeLabel);
    layout->addLayout(positionRow);

    m_controls = new PlayerControls(this);
    m_controls->setState(m_player ? m_player->playbackState() : QMediaPlayer::StoppedState);
    // Runs before connectPlayer, so the changeVolume that the moving slider emits does not reach
    // the audio output yet.
    if (m_audioOutput)
        m_controls->setVolume(m_audioOutput->volume());

    m_fullScreenButton = new QPushButton(tr("FullScreen"), this);
    m_fullScreenButton->setCheckable(true);

    m_audioOutputBox = new QComboBox(this);
    updateAudioOutputs();
    // Only a choice by the user emits activated, so refilling the box in updateAudioOutputs does
    // not switch the device.
    connect(m_audioOutputBox, &QComboBox::activated, this, &PlayerWidget::audioOutputChanged);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &PlayerWidget::updateAudioOutputs);

    auto *controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(m_controls);
    controlRow->addStretch(1);
    controlRow->addWidget(m_fullScreenButton);
    controlRow->addWidget(m_audioOutputBox);
    layout->addLayout(controlRow);

    layout->addWidget(new QLabel(tr("Metadata for file:"), this));
    auto *metaData = new QGridLayout;
    // metaDataChanged fills the fields by index from the same list, so the two lists must keep the
    // same keys in the same order.
    const QMediaMetaData::Key keys[3] = {QMediaMetaData::Duration, QMediaMetaData::Resolution,
                                         QMediaMetaData::Orientation};
    for (int i = 0; i < 3; ++i) {
        m_metaDataLabels[i] = new QLabel(QMediaMetaData::metaDataKeyToString(keys[i]), this);
        m_metaDataEdits[i] = new QLineEdit(this);
        m_metaDataLabels[i]->setDisabled(true);
        m_metaDataEdits[i]->setDisabled(true);
        // Each key takes two columns of the single row: key 1 has its label in column 2 and its
        // field in column 3.
        metaData->addWidget(m_metaDataLabels[i], 0, 2 * i);
        metaData->addWidget(m_metaDataEdits[i], 0, 2 * i + 1);
    }
    layout->addLayout(metaData);

    // Comes after the slider, the controls and the full screen button are built, because
    // connectPlayer connects all of them.
    if (m_player)
        connectPlayer();
    if (!m_player || !m_player->isAvailable()) {
        showWarning(this, tr("Service not available"),
                    tr("The QMediaPlayer object does not have a valid service.\n"
                       "Please check the media service plugins are installed."));
        m_controls->setEnabled(false);
        m_fullScreenButton->setEnabled(false);
    }

    // Without a player this fills the fields from empty metadata.
    metaDataChanged();
}

// Wires both directions: requests from the widgets to the player and its audio output, and their
// reports back to the widgets. Must be called only with a player.
void PlayerWidget::connectPlayer()
{
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlayerWidget::durationChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &PlayerWidget::positionChanged);
    connect(m_player, &QMediaPlayer::metaDataChanged, this, &PlayerWidget::metaDataChanged);
    connect(m_player, &QMediaPlayer::errorChanged, this, &PlayerWidget::displayErrorMessage);
    m_player->setVideoOutput(m_videoWidget);
    // A click arrives through positionChanged, a drag through sliderMoved. The slider's
    // valueChanged must stay unconnected: PlayerWidget::positionChanged sets the value on each
    // report, and every report would then become a seek.
    connect(m_slider, &MySlider::positionChanged, m_player, &QMediaPlayer::setPosition);
    connect(m_slider, &QSlider::sliderMoved, m_player, &QMediaPlayer::setPosition);
    connect(m_controls, &PlayerControls::play, m_player, &QMediaPlayer::play);
    connect(m_controls, &PlayerControls::pause, m_player, &QMediaPlayer::pause);
    connect(m_controls, &PlayerControls::stop, m_player, &QMediaPlayer::stop);
    connect(m_controls, &PlayerControls::changeVolume, m_audioOutput, &QAudioOutput::setVolume);
    connect(m_controls, &PlayerControls::changeMuting, m_audioOutput, &QAudioOutput::setMuted);
    connect(m_controls, &PlayerControls::changeRate, m_player, &QMediaPlayer::setPlaybackRate);
    connect(m_controls, &PlayerControls::stop, m_videoWidget, qOverload<>(&QWidget::update));
    // The signal has one argument and setState has two parameters; a default argument does not
    // apply through a member pointer, so the lambda supplies the call and leaves force false.
    connect(m_player, &QMediaPlayer::playbackStateChanged, m_controls,
            [this](QMediaPlayer::PlaybackState state) { m_controls->setState(state); });
    // Together with changeVolume this forms a circle. It ends once the slider's whole number stays
    // the same, since QSlider then emits no valueChanged.
    connect(m_audioOutput, &QAudioOutput::volumeChanged, m_controls, &PlayerControls::setVolume);
    connect(m_audioOutput, &QAudioOutput::mutedChanged, m_controls, &PlayerControls::setMuted);
    connect(m_fullScreenButton, &QPushButton::clicked, m_videoWidget, &QVideoWidget::setFullScreen);
    // Keeps the button right when full screen is left by key or double click. setChecked does not
    // emit clicked, so this does not call setFullScreen again.
    connect(m_videoWidget, &QVideoWidget::fullScreenChanged, m_fullScreenButton, &QPushButton::setChecked);
}

void PlayerWidget::playFile(const QString &path)
{
    if (!m_player)
        return;
    // fromLocalFile also takes paths holding characters such as '#' or '%', which have a meaning
    // of their own in a parsed URL.
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}

// The duration alone decides the format of both times, so they always match: 75 of 200 seconds
// gives "01:15 / 03:20", 75 of 3700 gives "00:01:15 / 01:01:40". Nothing loaded, both 0, gives an
// empty text.
QString PlayerWidget::durationText(int64_t currentSeconds, int64_t durationSeconds)
{
    if (currentSeconds == 0 && durationSeconds == 0)
        return QString();
    const bool withHours = durationSeconds >= 3600;
    const auto format = [withHours](int64_t seconds) {
        const QString minutesSeconds = QStringLiteral("%1:%2")
                                           .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        if (!withHours)
            return minutesSeconds;
        // Every hour counts, also past a day: 90000 s is "25:00:00".
        return QStringLiteral("%1:").arg(seconds / 3600, 2, 10, QLatin1Char('0')) + minutesSeconds;
    };
    return format(currentSeconds) + QStringLiteral(" / ") + format(durationSeconds);
}

void PlayerWidget::durationChanged(qint64 duration)
{
    // Whole seconds for the label, the rest is cut off: 75900 ms becomes 75. The slider's maximum
    // below stays in milliseconds.
    m_duration = duration / 1000;
    m_slider->setMaximum(static_cast<int>(duration));
}

void PlayerWidget::positionChanged(qint64 progress)
{
    // While the user holds the handle, setting the value would pull it away from the mouse; the
    // time label goes on following the playback.
    if (!m_slider->isSliderDown())
        m_slider->setValue(static_cast<int>(progress));
    updateDurationInfo(progress / 1000);
}

void PlayerWidget::updateDurationInfo(qint64 currentInfo)
{
    m_timeLabel->setText(durationText(currentInfo, m_duration));
}

void PlayerWidget::metaDataChanged()
{
    const QMediaMetaData metaData = m_player ? m_player->metaData() : QMediaMetaData();
    const QMediaMetaData::Key keys[3] = {QMediaMetaData::Duration, QMediaMetaData::Resolution,
                                         QMediaMetaData::Orientation};
    for (int i = 0; i < 3; ++i) {
        // A key that the metadata lacks yields an empty string, so nothing remains from the
        // previous file.
        m_metaDataEdits[i]->clear();
        m_metaDataEdits[i]->setText(metaData.stringValue(keys[i]));
    }
}

void PlayerWidget::displayErrorMessage()
{
    // errorChanged also fires when an error is cleared; the title is then left as it is.
    if (!m_player || m_player->error() == QMediaPlayer::NoError)
        return;
    // The title the user sees is the dialog's, not this child's.
    window()->setWindowTitle(m_player->errorString());
}

void PlayerWidget::updateAudioOutputs()
{
    m_audioOutputBox->clear();
    // The null device stands for the system's default output: QAudioOutput::setDevice replaces it
    // with the current default.
    m_audioOutputBox->addItem(tr("Default"), QVariant::fromValue(QAudioDevice()));
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        m_audioOutputBox->addItem(device.description(), QVariant::fromValue(device));
}

void PlayerWidget::audioOutputChanged(int index)
{
    // The entry carries the device itself, so the index need not match the order of the system's
    // device list.
    if (m_audioOutput)
        m_audioOutput->setDevice(m_audioOutputBox->itemData(index).value<QAudioDevice>());
}

// ---- PlayerDialog ------------------------------------------------------------

PlayerDialog::PlayerDialog(QWidget *parent) : QDialog(parent)
{
    m_playerWidget = new PlayerWidget(this);
    auto *close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(7, 7, 7, 7);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_playerWidget);
    layout->addLayout(buttons);
    resize(1280, 720);
}

PlayerDialog::~PlayerDialog()
{
    // The widget is also a child of the dialog, so the base class destructor deletes it right
    // after this body, and the pending deferred delete goes with it.
    m_playerWidget->deleteLater();
}

void PlayerDialog::play(const QString &path)
{
    m_path = path;
    m_playerWidget->playFile(path);
}

void PlayerDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Global coordinates, because local ones would shift with the dialog as it moves. Presses
        // that a child accepts, such as those on buttons, do not get here.
        m_lastPos = event->globalPosition();
    }
    QDialog::mousePressEvent(event);
}

void PlayerDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const QPointF delta = event->globalPosition() - m_lastPos;
        // A move from (100, 100) to (112, 95) shifts the dialog 12 pixels right and 5 up. The last
        // position must then advance, or the next move would add the same distance again.
        move(pos() + QPoint(static_cast<int>(delta.x()), static_cast<int>(delta.y())));
        m_lastPos = event->globalPosition();
    }
    QDialog::mouseMoveEvent(event);
}

void PlayerDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of any button ends the drag, not just that of the left one.
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}
