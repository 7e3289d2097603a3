/*
 * Lets the user choose portrait, landscape or a custom size, and a resolution to go with it.
 * Picking a format in the list runs selectionChanged(), which refills the preset box or shows the
 * two size fields instead. accept() then reads the list and those widgets again and stores the
 * format number and the resolution before it closes the dialog. The rows, the captions and the
 * preset tables therefore have to stay in step across the constructor and both methods.
 */
#include "templates/formatchooserdialog.h"

#include "pallwick/kit/uiprompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The preset names in table order; the landscape list stops before the last.
const char *const kPresetPrefixes[] = {"360p (", "480p (", "720p (", "1080p (", "1440p (", "4K (", "8K ("};
constexpr int kPortraitPresets = 7;
constexpr int kLandscapePresets = 6;
constexpr int kDefaultPreset = 3; // 1080p

} // namespace

void FormatList::mousePressEvent(QMouseEvent *event)
{
    // Emitted before the base class handles the press, so receivers hear of the click before the
    // selection changes. A press on the empty area reports false.
    emit clickedValid(indexAt(event->position().toPoint()).isValid());
    QListView::mousePressEvent(event);
}

FormatChooserDialog::FormatChooserDialog(QWidget *parent)
    : QDialog(parent),
      m_list(new FormatList(this)),
      m_model(new QStandardItemModel(this)),
      m_combo(new QComboBox(this)),
      m_width(new QSpinBox(this)),
      m_height(new QSpinBox(this)),
      m_widthLabel(new QLabel(tr("Width:"), this)),
      m_heightLabel(new QLabel(tr("Height:"), this)),
      m_buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("formatChooser"));
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Choose Format"));

    const struct {
        QString text;
        const char *icon;
    } formats[] = {
        {tr("Portrait"), ":/images/portrait.png"},
        {tr("Landscape"), ":/images/landscape.png"},
        {tr("Custom"), ":/images/custom.png"},
    };
    // Each cell of the grid is as wide as the longest caption needs (German
    // "Benutzerdefiniert" is wider than the icon).
    int cellWidth = 110;
    for (const auto &f : formats) {
        m_model->appendRow(new QStandardItem(QIcon(QLatin1String(f.icon)), f.text));
        // A caption 120 pixels wide widens the cells to 136; one of 90 needs 106 and leaves them
        // at 110.
        cellWidth = std::max(cellWidth, m_list->fontMetrics().horizontalAdvance(f.text) + 16);
    }
    m_list->setModel(m_model);
    m_list->setViewMode(QListView::IconMode);
    m_list->setGridSize(QSize(cellWidth, 110));
    m_list->setIconSize(QSize(80, 80));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_list->setMovement(QListView::Static);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &FormatChooserDialog::accept);
    // The selection model exists only once setModel() has run, so this connection has to come
    // after it. Setting another model later would bring a new selection model without this
    // connection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FormatChooserDialog::selectionChanged);

    auto *group = new QGroupBox(tr("Resolution"), this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_combo);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_widthLabel);
    sizeRow->addWidget(m_width);
    sizeRow->addSpacing(2);
    sizeRow->addWidget(m_heightLabel);
    sizeRow->addWidget(m_height);
    groupLayout->addLayout(sizeRow);
    for (QSpinBox *spin : {m_width, m_height}) {
        // The lower bound of 1 keeps a custom width or height from ever being zero.
        spin->setRange(1, 20000);
        spin->setValue(1000);
    }
    m_combo->setMaxVisibleItems(kPortraitPresets);

    QPushButton *ok = m_buttons->addButton(QDialogButtonBox::Ok);
    ok->setText(tr("Ok"));
    m_buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &FormatChooserDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(group);
    layout->addWidget(m_buttons);

    // Nothing is picked yet, so the size fields stay hidden and Ok disabled until
    // selectionChanged() sees a format. The preset box is visible but empty.
    for (QWidget *w : std::initializer_list<QWidget *>{m_width, m_height, m_widthLabel, m_heightLabel})
        w->hide();
    ok->setEnabled(false);
    resize(400, 300);
}

FormatChooserDialog::~FormatChooserDialog() = default;

void FormatChooserDialog::selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    m_combo->clear();
    // Nothing newly selected means, with single selection, that the pick was removed. The preset
    // box is already empty by now, and the widgets keep their visibility.
    if (selected.indexes().isEmpty()) {
        ok->setEnabled(false);
        return;
    }
    ok->setEnabled(true);
    // Rows follow the order of the formats array in the constructor: 0 portrait, 1 landscape, 2
    // custom. Reordering that array breaks the choice made here.
    const int row = selected.indexes().first().row();
    const bool custom = row == 2;
    if (!custom) {
        const std::vector<ScreenResolution> &table = row == 0 ? portraitResolutions : landscapeResolutions;
        const int count = row == 0 ? kPortraitPresets : kLandscapePresets;
        // The box is filled from index 0 without gaps, so its index is also the table index that
        // accept() uses. Landscape with i = 3 gives "1080p (1920x1080)", portrait "1080p
        // (1080x1920)".
        for (int i = 0; i < count && i < static_cast<int>(table.size()); ++i)
            m_combo->addItem(QIcon(), QLatin1String(kPresetPrefixes[i]) + table[i].label + QLatin1Char(')'),
                             QVariant());
    }
    m_combo->setVisible(!custom);
    for (QWidget *w : std::initializer_list<QWidget *>{m_width, m_height, m_widthLabel, m_heightLabel})
        w->setVisible(custom);
    // Custom leaves the box empty, so the default is set only when the entry exists.
    if (m_combo->count() > kDefaultPreset)
        m_combo->setCurrentIndex(kDefaultPreset);
}

void FormatChooserDialog::accept()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) {
        showInformation(this, tr("Format"), tr("Please choose a format"));
        return;
    }
    const QString text = rows.first().data(Qt::DisplayRole).toString();
    // Turns the box's current index into a table entry. With no current entry the index is -1 and
    // the result is a 0 by 0 resolution with an empty label.
    const auto preset = [this](const std::vector<ScreenResolution> &table) {
        const int index = m_combo->currentIndex();
        return index >= 0 && index < static_cast<int>(table.size()) ? table[index] : ScreenResolution{0, 0, {}};
    };
    // The format is recognised here by its caption, in English or translated, while
    // selectionChanged() goes by row. A new format needs a branch in both.
    if (text == QLatin1String("Portrait") || text == tr("Portrait")) {
        m_format = 1;
        m_resolution = preset(portraitResolutions);
    } else if (text == QLatin1String("Landscape") || text == tr("Landscape")) {
        m_format = 2;
        m_resolution = preset(landscapeResolutions);
    } else if (text == QLatin1String("Custom") || text == tr("Custom")) {
        m_format = 3;
        // The label has the same form as the presets' labels: 1000 and 600 give "1000x600".
        m_resolution = {m_width->value(), m_height->value(),
                        QString::number(m_width->value()) + QLatin1Char('x') + QString::number(m_height->value())};
    } else {
        showInformation(this, tr("Format"), tr("Unknown format ") + text);
        return;
    }
    // Reached only with format and resolution set; the early returns above leave the dialog open
    // and both unchanged.
    QDialog::accept();
}
