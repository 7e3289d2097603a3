// PlaylistCentral: the playlist page. Above the playlist list and the item
// tree of the selected playlist it offers sorting by name, width or height in
// either order and filtering by a name pattern and a preset resolution. Sort
// and filter act in memory on the shared playlist node view, so the playlist
// chooser shows the same order and filter.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

class PlaylistList;
class PlaylistTree;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolBar;

/// The playlist page. GUI thread only; owned by the main window. Its slots
/// catch what they call and show failures in a critical box titled "Error".
class PlaylistCentral : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistCentral(QWidget *parent = nullptr);
    ~PlaylistCentral() override;

    /// The tool bar ("new Playlist", "Publish") the main window shows while
    /// the page is current.
    QToolBar *toolBar() const { return m_toolBar; }
    PlaylistList *list() const { return m_list; }
    PlaylistTree *tree() const { return m_tree; }
    /// Whether the main window bound the list to the shared node view once.
    bool loaded() const { return m_loaded; }
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

    QComboBox *sortByBox() const { return m_sortBy; }
    QGroupBox *orderBox() const { return m_orderBox; }
    QRadioButton *ascendingButton() const { return m_ascending; }
    QRadioButton *descendingButton() const { return m_descending; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    QComboBox *resolutionBox() const { return m_resolution; }

    /// The where string of the filter: empty for an empty `name` and
    /// resolution entry 0; else `Name ~ "<name>"` (each `\` and `"` of the
    /// name written as `\\` and `\"`, `*` the like rule's wildcard) and
    /// `Width==<w> && Height==<h>` of entry `resolutionIndex` (1 to 7 the
    /// portrait presets, 8 to 14 the landscape ones), joined by " && ".
    /// An index beyond the presets adds no resolution part. Reentrant.
    static std::string whereString(const QString &name, int resolutionIndex);

public slots:
    /// Applies the name and resolution filter to the shown node view.
    void filter();
    void filterResolutionChanged(int index);
    /// Sorts the shown node view by the entry at `index` in the checked
    /// order; the empty entry restores the view's own order. The order box
    /// is enabled for a real entry.
    void sortByChanged(int index);
    /// sortByChanged with the sort box's current index.
    void sortOrderChanged();

private:
    void createToolBar();

    QComboBox *m_sortBy;
    QGroupBox *m_orderBox;
    QRadioButton *m_ascending;
    QRadioButton *m_descending;
    QGroupBox *m_filterBox;
    QLineEdit *m_nameEdit;
    QComboBox *m_resolution;
    PlaylistList *m_list;
    PlaylistTree *m_tree;
    QToolBar *m_toolBar = nullptr;
    bool m_loaded = false;
};
