// FormatChooserDialog: the modal "Choose Format" dialog in which the user
// picks the screen format of a new template: portrait or landscape with one
// of the preset resolutions, or a custom width and height.
#pragma once

#include "shell/screenresolution.h"

#include <QDialog>
#include <QListView>

class QComboBox;
class QDialogButtonBox;
class QItemSelection;
class QLabel;
class QSpinBox;
class QStandardItemModel;

/// The list of the three formats. GUI thread only.
class FormatList : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

signals:
    /// Emitted by every press: true when it hit a format entry.
    void clickedValid(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

/// GUI thread only. Built, run once with exec() and destroyed by its
/// caller, which reads format() and resolution() after an accepted run.
class FormatChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormatChooserDialog(QWidget *parent = nullptr);
    ~FormatChooserDialog() override;

    /// 1 portrait, 2 landscape, 3 custom; 0 before an accepted run.
    int format() const { return m_format; }
    /// The chosen size and its label "WIDTHxHEIGHT"; valid after an
    /// accepted run.
    const ScreenResolution &resolution() const { return m_resolution; }

    FormatList *formatList() const { return m_list; }
    QComboBox *resolutionCombo() const { return m_combo; }
    QSpinBox *widthSpin() const { return m_width; }
    QSpinBox *heightSpin() const { return m_height; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Stores the selected format and resolution and closes as accepted;
    /// without a selected format it shows "Please choose a format" under
    /// "Format" and stays open.
    void accept() override;
    /// Fills the resolution box for the newly selected format; Ok is
    /// enabled exactly while a format is selected.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private:
    FormatList *m_list;
    QStandardItemModel *m_model;   // the three format entries; owned by the dialog
    QComboBox *m_combo;            // presets of the selected orientation
    QSpinBox *m_width;             // custom width, 1..20000
    QSpinBox *m_height;            // custom height, 1..20000
    QLabel *m_widthLabel;
    QLabel *m_heightLabel;
    QDialogButtonBox *m_buttons;
    int m_format = 0;              // set by accept
    ScreenResolution m_resolution{0, 0, QString()}; // set by accept
};
