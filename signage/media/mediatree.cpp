#include "media/mediatree.h"

#include "shell/clientcontext.h"
#include "media/mediatreeitem.h"

#include "Folder.h"

#include "tessary/scope/iscope.h"

MediaTree::MediaTree(int mode, QWidget *parent) : QTreeWidget(parent), m_mode(mode)
{
    setHeaderLabel(tr("Media"));
}

void MediaTree::load()
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    auto root = Folder::CreateRef(context->serviceCtx);
    context->readNode(context->session, root, IScope::Create(context->serviceCtx, "Folder[name==\"root\"]"));
    context->rootFolder = root;
}

MediaTreeItem *MediaTree::selectedItem() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : dynamic_cast<MediaTreeItem *>(items.first());
}

QSize MediaTree::sizeHint() const
{
    return m_preferredSize.width() != -1 ? m_preferredSize : QTreeWidget::sizeHint();
}
