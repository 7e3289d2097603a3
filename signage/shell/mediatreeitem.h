// MediaTreeItem: an item of the media tree. A stand-in: the media library
// gives it its node view, folder and kind.
#pragma once

#include <QTreeWidgetItem>

/// An item of MediaTree. GUI thread only; owned by its tree.
class MediaTreeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
};
