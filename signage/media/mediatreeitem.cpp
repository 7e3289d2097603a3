#include "media/mediatreeitem.h"

#include "Folder.h"
#include "Image.h"
#include "Video.h"

#include "tessary/view/inodeview.h"

#include <string>

namespace {

/// The rank of an item kind in the tree's order: videos, images, folders;
/// anything else after them.
int rankOf(int64_t kind)
{
    if (kind == Video::TYPE_ID)
        return 0;
    if (kind == Image::TYPE_ID)
        return 1;
    if (kind == Folder::TYPE_ID)
        return 2;
    return 3;
}

std::string folderName(const MediaTreeItem &item)
{
    return item.folder() ? std::string(item.folder()->getName()) : std::string();
}

} // namespace

MediaTreeItem::~MediaTreeItem() = default;

bool MediaTreeItem::isMediaNode() const
{
    return m_kind == Video::TYPE_ID || m_kind == Image::TYPE_ID;
}

bool MediaTreeItem::operator<(const QTreeWidgetItem &other) const
{
    const auto *right = dynamic_cast<const MediaTreeItem *>(&other);
    if (!right)
        return QTreeWidgetItem::operator<(other);
    const int leftRank = rankOf(m_kind);
    const int rightRank = rankOf(right->m_kind);
    if (leftRank != rightRank)
        return leftRank < rightRank;
    if (m_kind != Folder::TYPE_ID)
        return QTreeWidgetItem::operator<(other);
    // std::string compares its bytes as unsigned char, the shorter string
    // first on a common prefix.
    return folderName(*this) < folderName(*right);
}
