/*
 * Lays out a black dialog with the picture above a Close button and sizes it by a pure function of
 * the screen's size, so the size can be computed without a dialog.
 */
#include "media/imagepreviewer.h"

#include "shell/aspectratiolabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

QSize imagePreviewerSize(const QSize &screen)
{
    const int width = screen.width();
    const int height = screen.height();
    const int w = std::min(std::min(width, height) * 16 / 9, width);
    // The division comes first and drops its remainder: on a 1080 × 1920 screen w is 1080, 1080 /
    // 16 is 67 and h is 603, which gives a dialog of 756 × 422.
    const int h = std::min(height, (w / 16) * 9);
    return QSize(static_cast<int>(w * 0.7), static_cast<int>(h * 0.7));
}

ImagePreviewer::ImagePreviewer(const QString &path, QWidget *parent)
    : QDialog(parent), m_path(path), m_label(new AspectRatioLabel(this)), m_closeButton(new QPushButton(tr("Close"), this))
{
    setObjectName(QStringLiteral("imagePreviewer"));
    QPixmap pixmap;
    if (!path.isEmpty())
        pixmap.load(path);
    m_label->setPixmap(pixmap);
    m_label->setScaledContents(true);
    // Ignored keeps the picture's own size out of the layout; the label takes the space the dialog
    // leaves it.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    QPalette black = palette();
    // Set for all three groups, so the background stays black when the dialog loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        black.setBrush(group, backgroundRole(), QBrush(Qt::black, Qt::SolidPattern));
    setPalette(black);
    setAutoFillBackground(true);

    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(buttons);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(imagePreviewerSize(screen->geometry().size()));
}

ImagePreviewer::~ImagePreviewer() = default;
