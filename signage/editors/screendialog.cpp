#include "editors/screendialog.h"

#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "shell/clientcontext.h"

#include "pallwick/uiprompt.h"

#include "NestedItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"

#include "common/iexception.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace {

const char *const kSource = "signage/editors/screendialog";

bool signedInAdmin()
{
    ClientContext *context = ClientContext::instance();
    return context->session && context->session->user() && context->session->user()->isAdmin();
}

QSize primaryScreenSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

/// W and H: the largest 16:9 rectangle on the screen, in integers.
QSize largest169(const QSize &screen)
{
    const int w = screen.width(), h = screen.height();
    const int W = std::min(w, std::min(w, h) * 16 / 9);
    const int H = std::min(h, (W / 16) * 9);
    return {W, H};
}

} // namespace

ScreenViewGroupBox::ScreenViewGroupBox(const QString &title, ScreenView *view, QWidget *parent)
    : QGroupBox(title, parent), m_view(view)
{
}

void ScreenViewGroupBox::resizeEvent(QResizeEvent *event)
{
    event->accept();
    m_view->fitInto(QSize(event->size().width() - 50, event->size().height() - 50));
    QGroupBox::resizeEvent(event);
}

QSize ScreenDialog::initialSize(const QSize &screen)
{
    const QSize wh = largest169(screen);
    return {static_cast<int>(wh.width() * 0.9), static_cast<int>(wh.height() * 0.9)};
}

QSize ScreenDialog::formatSize(const QSize &screen, int format, const QSize &resolution)
{
    const QSize wh = largest169(screen);
    const QSize wide(static_cast<int>(wh.width() * 0.9), static_cast<int>(wh.height() * 0.9));
    const QSize tall(static_cast<int>(wh.height() * 0.9 + 300), static_cast<int>(wh.height() * 0.9));
    if (format == 2)
        return wide;
    if (format == 1)
        return tall;
    return resolution.width() < resolution.height() ? wide : tall;
}

ScreenDialog::ScreenDialog(int editorMode, std::shared_ptr<Playlist> playlist, QWidget *parent)
    : QDialog(parent), m_playlist(std::move(playlist)), m_editorMode(editorMode)
{
    ClientContext *context = ClientContext::instance();
    if (signedInAdmin()) {
        context->layoutEditable = context->timingEditable = context->textFormatEditable =
            context->structureEditable = true;
    } else if (m_playlist) {
        auto root = m_playlist->getPlaylistItem();
        const bool hasRoot = root && !root->isNull();
        // Without a root item every right read from it is false.
        context->layoutEditable = hasRoot && root->hasXPerm(IFP_WRITE);
        context->timingEditable = hasRoot && root->hasBeginPerm(IFP_WRITE);
        context->structureEditable = m_playlist->hasHeightPerm(IFP_WRITE);
    }
    m_dialogSize = initialSize(primaryScreenSize());
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    m_screenView = new ScreenView(this);
    m_screenView->setObjectName(QStringLiteral("screenView"));
    auto *mainLayout = new QHBoxLayout;
    resize(m_dialogSize);

    auto *left = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:"), this));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameRow->addWidget(m_nameEdit);
    left->addLayout(nameRow);
    left->addSpacing(10);
    auto *resolutionBox = new QGroupBox(tr("Resolution"), this);
    auto *resolutionLayout = new QVBoxLayout(resolutionBox);
    m_resolutionLabel = new QLabel(resolutionBox);
    resolutionLayout->addWidget(m_resolutionLabel);
    left->addWidget(resolutionBox);
    left->addSpacing(10);
    auto *settings = new QGroupBox(tr("Scene Settings"), this);
    auto *settingsLayout = new QGridLayout(settings);
    m_dontScale = new QCheckBox(tr("Don't scale view"), settings);
    settingsLayout->addWidget(m_dontScale, 4, 0, 1, 4);
    connect(m_dontScale, &QCheckBox::stateChanged, m_screenView, &ScreenView::changeScale);
    left->addWidget(settings);
    left->addSpacing(10);
    left->addStretch(1);
    mainLayout->addLayout(left, 0);

    auto *centre = new QVBoxLayout;
    auto *screenBox = new ScreenViewGroupBox(tr("Screen"), m_screenView, this);
    screenBox->setObjectName(QStringLiteral("screenBox"));
    auto *screenLayout = new QVBoxLayout(screenBox);
    screenLayout->addWidget(m_screenView, 0, Qt::AlignCenter);
    centre->addWidget(screenBox, 3);
    mainLayout->addLayout(centre, 3);

    m_geometryBox = new QGroupBox(tr("Item Geometry"), this);
    m_geometryBox->setEnabled(false);
    auto *geometry = new QGridLayout(m_geometryBox);
    auto spin = [this](int minimum, const char *name) {
        auto *box = new QSpinBox(m_geometryBox);
        box->setRange(minimum, 20000);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    m_xBox = spin(0, "xBox");
    m_yBox = spin(0, "yBox");
    m_widthBox = spin(1, "widthBox");
    m_heightBox = spin(1, "heightBox");
    geometry->addWidget(new QLabel(tr("PosX:"), m_geometryBox), 0, 0);
    geometry->addWidget(m_xBox, 0, 1);
    geometry->addWidget(new QLabel(tr("PosY:"), m_geometryBox), 0, 2);
    geometry->addWidget(m_yBox, 0, 3);
    geometry->addWidget(new QLabel(tr("Width:"), m_geometryBox), 1, 0);
    geometry->addWidget(m_widthBox, 1, 1);
    geometry->addWidget(new QLabel(tr("Height:"), m_geometryBox), 1, 2);
    geometry->addWidget(m_heightBox, 1, 3);
    connect(m_xBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemXChange);
    connect(m_yBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemYChange);
    connect(m_widthBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemWidthChange);
    connect(m_heightBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemHeightChange);
    connect(m_screenView, &ScreenView::keyUpPressed, m_yBox, &QSpinBox::stepDown);
    connect(m_screenView, &ScreenView::keyDownPressed, m_yBox, &QSpinBox::stepUp);
    connect(m_screenView, &ScreenView::keyLeftPressed, m_xBox, &QSpinBox::stepDown);
    connect(m_screenView, &ScreenView::keyRightPressed, m_xBox, &QSpinBox::stepUp);
    auto *properties = new QVBoxLayout;
    properties->addWidget(m_geometryBox);
    properties->addStretch(1);
    mainLayout->addLayout(properties, 0);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("okButton"));
    QPushButton *saveButton = buttons->addButton(tr("Save"), QDialogButtonBox::ApplyRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ScreenDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScreenDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { quick_save(); });
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(mainLayout);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(buttons);
    outer->addLayout(buttonRow);

    installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
}

ScreenDialog::~ScreenDialog()
{
    if (m_playlist) {
        try {
            clearRegionPointers(m_playlist->getPlaylistItem());
        } catch (...) {
            logCurrentException("ScreenDialog::~ScreenDialog");
        }
    }
}

void ScreenDialog::releaseScene()
{
    if (m_playlist) {
        try {
            clearRegionPointers(m_playlist->getPlaylistItem());
        } catch (...) {
            logCurrentException("ScreenDialog::releaseScene");
        }
    }
    QGraphicsScene *scene = m_screenView->scene();
    if (!scene)
        return;
    disconnect(scene, nullptr, this, nullptr);
    disconnect(m_regionConnection);
    m_selectedRegion = nullptr;
    m_borderItem = nullptr;
    m_screenView->setScene(nullptr);
    delete scene;
}

ScreenItem *ScreenDialog::regionOf(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || item->isNull())
        return nullptr;
    return static_cast<ScreenItem *>(item->userData().toPointer());
}

void ScreenDialog::clearRegionPointers(const std::shared_ptr<PlaylistItem> &root)
{
    if (!root || root->isNull())
        return;
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!visited.insert(item->id()).second)
            continue;
        item->setUserData(IVariantEx());
        if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        auto children = NestedItem(item->getNode$()).getChildItemV();
        for (size_t i = 0; i < children->size(); ++i)
            stack.push_back(children->at(i));
    }
}

void ScreenDialog::setFormat(int format)
{
    m_screenView->setFormat(format);
}

void ScreenDialog::setResolution(const ScreenResolution &resolution)
{
    m_screenView->setScreenResolution(resolution);
    const QSize size = m_screenView->screenSize();
    m_playlist->setHeight(size.height());
    m_playlist->setWidth(size.width());
    switch (m_screenView->format()) {
    case 1:
        m_playlist->setFormat("Portrait");
        m_resolutionLabel->setText(QString::number(resolution.width) + "p (" + resolution.label + ")");
        break;
    case 2:
        m_playlist->setFormat("Landscape");
        m_resolutionLabel->setText(QString::number(resolution.height) + "p (" + resolution.label + ")");
        break;
    case 3:
        m_playlist->setFormat("Custom");
        m_resolutionLabel->setText(resolution.label);
        break;
    default:
        break;
    }
}

void ScreenDialog::showFormat()
{
    const QString stored = QString::fromStdString(m_playlist->getFormat());
    int format = 0;
    if (stored == QLatin1String("Portrait") || stored == tr("Portrait"))
        format = 1;
    else if (stored == QLatin1String("Landscape") || stored == tr("Landscape"))
        format = 2;
    else if (stored == QLatin1String("Custom") || stored == tr("Custom"))
        format = 3;
    else
        throw IException(IEX_INTERNAL, kSource, __LINE__, "ScreenDialog::showFormat",
                         "Unknown Playlist Format: " + stored.toStdString());
    setFormat(format);
    const int width = m_playlist->getWidth();
    const int height = m_playlist->getHeight();
    if (format == 3) {
        const QString label = QString::number(width) + "x" + QString::number(height);
        m_resolutionLabel->setText(label);
        m_screenView->setScreenResolution({width, height, label});
    } else {
        const std::vector<ScreenResolution> &table = format == 1 ? portraitResolutions : landscapeResolutions;
        const ScreenResolution *preset = nullptr;
        for (const ScreenResolution &r : table) {
            if (r.width == width && r.height == height)
                preset = &r;
        }
        if (!preset)
            return;
        m_resolutionLabel->setText(QString::number(format == 1 ? preset->width : preset->height) + "p (" +
                                   preset->label + ")");
        m_screenView->setScreenResolution(*preset);
    }
    m_dialogSize = formatSize(primaryScreenSize(), format, QSize(width, height));
    resize(m_dialogSize);
}

void ScreenDialog::arrangeScene()
{
    if (!m_playlist)
        return;
    m_zCounter = 0;
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{m_playlist->getPlaylistItem()};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!item || item->isNull() || !visited.insert(item->id()).second)
            continue;
        if (ScreenItem *region = regionOf(item)) {
            region->setZValue(m_zCounter++);
            region->setVisible(true);
            region->setSelectable(true);
        }
        if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        // Display order first, then the children it leaves out, in
        // collection order; pushed in reverse so they pop in order.
        auto children = NestedItem(item->getNode$()).getChildItemV();
        const size_t count = children->size();
        std::vector<int> order = ScreenItem::orderedChildIndices(item);
        std::vector<bool> placed(count, false);
        for (int i : order)
            placed[static_cast<size_t>(i)] = true;
        for (size_t i = 0; i < count; ++i) {
            if (!placed[i])
                order.push_back(static_cast<int>(i));
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            stack.push_back(children->at(static_cast<size_t>(*it)));
    }
    if (m_borderItem)
        m_borderItem->setZValue(m_zCounter++);
}

void ScreenDialog::reject()
{
    if (!askYesNo(this, tr("Quit"), tr("Do you really want to quit without saving?")))
        return;
    QDialog::reject();
}

void ScreenDialog::setSelectedItem()
{
    if (m_selectedRegion)
        disconnect(m_regionConnection);
    m_selectedRegion = ScreenScene::selectedScreenItem(m_screenView->scene());
    if (m_borderItem)
        m_borderItem->setScreenItem(m_selectedRegion);
    const bool editable = m_selectedRegion && m_selectedRegion->playlistItem() &&
                          ClientContext::instance()->layoutEditable;
    m_geometryBox->setEnabled(editable);
    if (m_selectedRegion) {
        m_selectedRegion->updateRelativeGeometry();
        showGeometry();
        m_regionConnection = connect(m_selectedRegion, &ScreenItem::mouseEventFinished, this,
                                     &ScreenDialog::adjustSelectedItemGeometry);
    }
    emit itemSelectionChanged();
}

void ScreenDialog::moveSelectedItemUp() {}
void ScreenDialog::moveSelectedItemDown() {}
void ScreenDialog::updatePlaylistItemList() {}

void ScreenDialog::showGeometry()
{
    if (!m_selectedRegion)
        return;
    m_updatingSpinBoxes = true;
    m_xBox->setValue(m_selectedRegion->itemX());
    m_yBox->setValue(m_selectedRegion->itemY());
    m_widthBox->setValue(m_selectedRegion->itemWidth());
    m_heightBox->setValue(m_selectedRegion->itemHeight());
    m_updatingSpinBoxes = false;
}

void ScreenDialog::refitChildren(ScreenItem *region)
{
    std::set<ScreenItem *> visited;
    std::vector<ScreenItem *> stack{region};
    while (!stack.empty()) {
        ScreenItem *parent = stack.back();
        stack.pop_back();
        if (!visited.insert(parent).second)
            continue;
        const double px = parent->itemX(), py = parent->itemY();
        const double pw = parent->itemWidth(), ph = parent->itemHeight();
        for (ScreenItem *child : parent->childScreenItems()) {
            const QPointF pos = child->relativePos();
            const auto size = child->relativeSize();
            child->prepareGeometryUpdate();
            child->setItemX(static_cast<int>(px + pos.x() * pw));
            child->setItemY(static_cast<int>(py + pos.y() * ph));
            child->setWidth(static_cast<int>(size.second * pw));
            child->setHeight(static_cast<int>(size.first * ph));
            stack.push_back(child);
        }
    }
}

void ScreenDialog::refreshSelected()
{
    if (!m_selectedRegion)
        return;
    m_selectedRegion->updateRelativeGeometry();
    refitChildren(m_selectedRegion);
    m_selectedRegion->update();
    if (m_borderItem) {
        m_borderItem->setScreenItem(m_selectedRegion);
        m_borderItem->update();
    }
    showGeometry();
}

void ScreenDialog::adjustSelectedItemGeometry(int x, int y, int width, int height)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    m_selectedRegion->prepareGeometryUpdate();
    m_selectedRegion->setItemX(x);
    m_selectedRegion->setItemY(y);
    m_selectedRegion->setWidth(width);
    m_selectedRegion->setHeight(height);
    refreshSelected();
}

bool ScreenDialog::mayWriteGeometry(bool fieldWritable) const
{
    return fieldWritable || signedInAdmin();
}

void ScreenDialog::itemXChange(int value)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isPositionLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasXPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->moveToX(value);
    refreshSelected();
}

void ScreenDialog::itemYChange(int value)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isPositionLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasYPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->moveToY(value);
    refreshSelected();
}

void ScreenDialog::itemWidthChange(int width)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isSizeLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasWidthPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->resizeToWidth(width);
    if (r->keepsAspectRatio()) {
        const double ratio = r->aspectRatio();
        const int quotient = static_cast<int>(r->itemWidth() / ratio);
        r->resizeToHeight(quotient);
        if (r->itemHeight() != quotient)
            r->setWidth(static_cast<int>(r->itemHeight() * ratio));
    }
    refreshSelected();
}

void ScreenDialog::itemHeightChange(int height)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isSizeLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasHeightPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->resizeToHeight(height);
    if (r->keepsAspectRatio()) {
        const double ratio = r->aspectRatio();
        const int product = static_cast<int>(r->itemHeight() * ratio);
        r->resizeToWidth(product);
        if (r->itemWidth() != product)
            r->setHeight(static_cast<int>(r->itemWidth() / ratio));
    }
    refreshSelected();
}

bool ScreenDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) {
            if (m_resizePending && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_screenView->setRescaleDeferred(true);
        } else if (event->type() == QEvent::MouseButtonRelease ||
                   event->type() == QEvent::NonClientAreaMouseButtonRelease) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_screenView->isRescaleDeferred())
                m_screenView->applyDeferredRescale();
            else
                m_resizePending = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ScreenDialog::resizeEvent(QResizeEvent *event)
{
    event->accept();
    m_resizePending = true;
    QDialog::resizeEvent(event);
}
