/*
 * Shows a borderless notice that fades in, waits and fades out by itself. show() starts the
 * fade-in and a single-shot timer, the timer's timeout calls hide(), and the end of the fade-out
 * closes the dialog. Both methods shadow non-virtual Qt slots, so a call through a QWidget pointer
 * skips the fades and the timer.
 */
#include "pallwick/kit/itoast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

class IToastPrivate {
public:
    IToast *q;
    QLabel *imageLabel = nullptr;
    QLabel *textLabel = nullptr;
    QTimer *hideTimer = nullptr;
    int fadeInMillis = 250;
    int fadeOutMillis = 250;
    int timeoutMillis = 3000;
};

IToast::IToast(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), d(new IToastPrivate)
{
    d->q = this;
    setFocusPolicy(Qt::NoFocus);
    d->imageLabel = new QLabel(this);
    d->textLabel = new QLabel(this);
    d->textLabel->setFont(QFont(QStringLiteral("Arial"), 10));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(d->imageLabel);
    layout->addWidget(d->textLabel);
    d->hideTimer = new QTimer(this);
    d->hideTimer->setSingleShot(true);
    connect(d->hideTimer, &QTimer::timeout, this, &IToast::hide);
}

IToast::~IToast()
{
    delete d;
}

void IToast::setText(const QString &text) { d->textLabel->setText(text); }

void IToast::setImage(const QString &path)
{
    // The aspect ratio is dropped: a 100 by 50 picture is squashed to 25 by 25.
    d->imageLabel->setPixmap(QPixmap(path).scaled(25, 25, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void IToast::setFont(const QFont &font) { d->textLabel->setFont(font); }

void IToast::setTextColor(const QColor &color)
{
    QPalette pal = d->textLabel->palette();
    pal.setBrush(QPalette::All, d->textLabel->foregroundRole(), QBrush(color));
    d->textLabel->setPalette(pal);
}

void IToast::setBackgroundColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(color));
    setPalette(pal);
}

void IToast::setTimeoutMillis(int millis) { d->timeoutMillis = millis; }
int IToast::timeoutMillis() const { return d->timeoutMillis; }
QTimer *IToast::hideTimer() const { return d->hideTimer; }

void IToast::show()
{
    setWindowOpacity(1.0);
    QDialog::show();
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(d->fadeInMillis);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The animation deletes itself once it stops, so its pointer must not be kept.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // The wait counts from here, not from the end of the fade-in: with the default 3000 ms, about
    // 2750 ms remain at full opacity.
    d->hideTimer->start(d->timeoutMillis);
}

void IToast::hide()
{
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(d->fadeOutMillis);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &IToast::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // After an early call, say at 1000 ms, a running timer would still fire and start a second
    // fade-out.
    d->hideTimer->stop();
}
