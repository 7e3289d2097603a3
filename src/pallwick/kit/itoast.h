// IToast: a frameless notice that fades in, stays for a while and fades out.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

class IToastPrivate;
class QTimer;

/// GUI thread only. Closes itself after its fade-out.
class PALLWICK_EXPORT IToast : public QDialog {
    Q_OBJECT
public:
    explicit IToast(QWidget *parent = nullptr);
    ~IToast() override;

    void setText(const QString &text);
    /// The picture at `path`, scaled to 25 by 25 pixels.
    void setImage(const QString &path);
    void setFont(const QFont &font);
    void setTextColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    /// The time from show to the start of the fade-out (default 3000 ms).
    void setTimeoutMillis(int millis);
    int timeoutMillis() const;
    QTimer *hideTimer() const;

public slots:
    /// Fades in over 250 ms and starts the hide timer.
    void show();
    /// Fades out over 250 ms, then closes.
    void hide();

private:
    IToastPrivate *d;
};
