// MediaCentral: the media page. It lists the media of the "Videos" or
// "Images" node selected in a media tree as tiles (MediaList), sorts them by
// their media file in either order and filters them by a text matched
// against the media file. Sort choice, order and filter text are remembered
// per node for the life of the page. The page owns the action handler that
// imports and deletes media.
#pragma once

#include "media/medialist.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class MediaActionHandler;
class INodeView;
class MediaTreeItem;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

/// The media page. GUI thread only; owned by the main window or the media
/// chooser. Its slots catch what they call and show failures in a critical
/// box titled "Error".
class MediaCentral : public QWidget {
    Q_OBJECT
public:
    explicit MediaCentral(QWidget *parent = nullptr);
    ~MediaCentral() override;

    MediaList *mediaList() const { return m_list; }
    /// The list, as the main window reads it.
    MediaList *list() const { return m_list; }
    /// The handler of the list (imports and deletes media), which the
    /// window gives the media tree too.
    MediaActionHandler *actionHandler() const { return m_actionHandler; }
    /// Shows the media of `item`'s node view and restores the node's sort
    /// choice, order and filter (the filter applied again, the sort not);
    /// a folder item or null empties the list and disables the boxes,
    /// keeping their contents. `item` is not kept beyond the handler's use.
    void setMediaTreeItem(MediaTreeItem *item);

    QComboBox *sortByBox() const { return m_sortBy; }
    QGroupBox *orderBox() const { return m_orderBox; }
    QRadioButton *ascendingButton() const { return m_ascending; }
    QRadioButton *descendingButton() const { return m_descending; }
    QGroupBox *filterBox() const { return m_filterBox; }
    QLineEdit *filterEdit() const { return m_filterEdit; }

public slots:
    /// Applies the filter text to the shown node view and remembers it.
    void filterByName();
    /// sortByChanged with the sort-by box's current index.
    void sortOrderChanged();
    /// Sorts the shown node view by the entry at `index` ("MediaFile ASC",
    /// "MediaFile DESC", or the empty term for the empty entry) and
    /// remembers the choice; the order box is enabled for a real entry.
    void sortByChanged(int index);

private:
    /// What the page remembers of one node view.
    struct NodeState {
        int sortIndex = 0;  // entry of the sort-by box
        int descending = 0; // 1 when a real entry was sorted descending
        QString filter;     // the filter text last applied
    };

    void connectSortControls();
    void disconnectSortControls();
    NodeState &stateOf(const std::shared_ptr<INodeView> &view);

    QComboBox *m_sortBy;
    QGroupBox *m_orderBox;
    QRadioButton *m_ascending;
    QRadioButton *m_descending;
    QGroupBox *m_filterBox;
    QLineEdit *m_filterEdit;
    MediaList *m_list;
    MediaActionHandler *m_actionHandler;
    QMetaObject::Connection m_sortByConnection;
    QMetaObject::Connection m_ascendingConnection;
    QMetaObject::Connection m_descendingConnection;
    // By node-view identity; the weak key keeps the address from being
    // taken by another view while the entry lives.
    std::map<std::weak_ptr<INodeView>, NodeState, std::owner_less<std::weak_ptr<INodeView>>> m_states;
};
