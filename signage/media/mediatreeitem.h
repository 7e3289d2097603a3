// MediaTreeItem: an item of the media tree, either a folder or one of a
// folder's "Videos" and "Images" nodes.
#pragma once

#include <QTreeWidgetItem>

#include <cstdint>
#include <memory>

class Folder;
class INodeView;

/// An item of MediaTree. GUI thread only; owned by its tree.
///
/// Order (operator<, used by the tree's sorting): every media node comes
/// before every folder item; of two media nodes the "Videos" node comes
/// first; two folder items compare their folders' names as byte strings
/// (bytes compared unsigned, on a common prefix the shorter name first), so
/// "B" comes before "a". Items of other kinds compare by their text.
class MediaTreeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    ~MediaTreeItem() override;

    /// For a media node the node view of its folder's media of its kind;
    /// null for a folder item.
    std::shared_ptr<INodeView> nodeView() const { return m_nodeView; }
    void setNodeView(std::shared_ptr<INodeView> view) { m_nodeView = std::move(view); }
    /// The folder the item belongs to (the root folder for the top-level
    /// media nodes).
    std::shared_ptr<Folder> folder() const { return m_folder; }
    void setFolder(std::shared_ptr<Folder> folder) { m_folder = std::move(folder); }
    /// Folder::TYPE_ID for a folder item, Video::TYPE_ID or Image::TYPE_ID
    /// for a media node.
    int64_t kind() const { return m_kind; }
    void setKind(int64_t kind) { m_kind = kind; }
    /// Whether the item is a "Videos" or "Images" node.
    bool isMediaNode() const;

    bool operator<(const QTreeWidgetItem &other) const override;

private:
    std::shared_ptr<INodeView> m_nodeView;
    std::shared_ptr<Folder> m_folder;
    int64_t m_kind = 0;
};
