#include "media/mediacentral.h"

#include "pallwick/iactionhandler.h"
#include "pallwick/inodeviewlist.h"

#include <QVBoxLayout>

MediaCentral::MediaCentral(QWidget *parent)
    : QWidget(parent), m_list(new INodeViewList(this, /*sortable=*/true)), m_actionHandler(new IActionHandler(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
}
