// The media page's action handler, made through two functions so that the
// page depends only on the widget kit's IActionHandler interface: the
// handler that imports and deletes media is chosen here.
#pragma once

class IActionHandler;
class MediaTreeItem;
class QWidget;

/// A new action handler for the media list of a media page, owned by
/// `parent` (Qt parenthood). GUI thread only.
IActionHandler *makeMediaActionHandler(QWidget *parent);

/// Tells `handler` (made by makeMediaActionHandler) which tree node the page
/// shows: the folder and kind that imports go to. `item` may be null; the
/// handler keeps the pointer only while the page shows that node.
void setMediaActionTreeItem(IActionHandler *handler, MediaTreeItem *item);
