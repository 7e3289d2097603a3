#include "media/mediaactionfactory.h"

#include "pallwick/iactionhandler.h"

// The kit's plain handler: it offers the list's Delete and the kit's own
// edits of the in-memory graph, and has no use for the tree node.

IActionHandler *makeMediaActionHandler(QWidget *parent)
{
    return new IActionHandler(parent);
}

void setMediaActionTreeItem(IActionHandler *, MediaTreeItem *) {}
