// MediaList: the tiles of the media page, one per media of the node view the
// page shows, drawn by the client's icon-list delegate.
#pragma once

#include "pallwick/kit/inodeviewlist.h"

#include <memory>

class ISession;

/// The media page's icon list. GUI thread only; owned by its page.
class MediaList : public INodeViewList {
    Q_OBJECT
public:
    /// A sortable icon list working through `session` (the client context's).
    MediaList(const std::shared_ptr<ISession> &session, QWidget *parent = nullptr);
    ~MediaList() override;

signals:
    /// Emitted by every press: true when it hit a tile, false on empty space.
    void clickedValid(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
