/*
 * Builds the template page and runs the making of a new template. The toolbar action triggers
 * newTemplate(), which assembles a template, its layout playlist and a root item in memory, then
 * hands them to the modal editor. The shared template collection supplies the taken names and the
 * permissions, and receives the result if the editor saved one.
 */
#include "media/templatecentral.h"

#include "editors/templatedialog.h"
#include "shell/clientcontext.h"
#include "media/templatelist.h"

#include "pallwick/uiprompt.h"

#include "ParallelItem.h"
#include "Playlist.h"
#include "Template.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

TemplateCentral::TemplateCentral(QWidget *parent)
    : QWidget(parent), m_toolBar(new QToolBar(this)), m_list(new TemplateList(this))
{
    m_toolBar->setObjectName(QStringLiteral("templateToolBar"));
    m_toolBar->setMovable(false);
    m_newTemplate = m_toolBar->addAction(tr("New Template"));
    connect(m_newTemplate, &QAction::triggered, this, &TemplateCentral::newTemplate);
    m_toolBar->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
}

void TemplateCentral::disableNewTemplate()
{
    m_newTemplate->setEnabled(false);
}

void TemplateCentral::newTemplate()
{
    try {
        ClientContext *context = ClientContext::instance();
        if (!context->serviceCtx || !context->templateV)
            return;
        auto edited = Template::Create(context->serviceCtx);
        // Takes the lowest free number: with Template1 and Template3 present, n = 1 is taken and n
        // = 2 gives Template2. The prefix is translated, so names made in another language don't
        // count as taken.
        for (int n = 1;; ++n) {
            const std::string candidate = (tr("Template") + QString::number(n)).toStdString();
            bool taken = false;
            for (size_t i = 0; i < context->templateV->size() && !taken; ++i)
                taken = context->templateV->at(i)->getName() == candidate;
            if (!taken) {
                edited->setName(candidate);
                break;
            }
        }
        auto playlist = Playlist::Create(context->serviceCtx);
        playlist->setIsTemplatePlaylist(true);
        playlist->setHeight(1080);
        playlist->setWidth(1920);
        playlist->setFormat("Landscape");
        auto root = ParallelItem::Create(context->serviceCtx);
        // The root starts at the origin with the playlist's own size, so the two sizes must change
        // together.
        root->setX(0);
        root->setY(0);
        root->setWidth(1920);
        root->setHeight(1080);
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        edited->getPlaylistAssoc()->Attach(playlist, nullptr);
        edited->copyPermissionsFrom(context->templateV);
        // Runs after the playlist and root are attached, so that the recursion can reach them.
        edited->setGroupOwnerIdRecursive(context->ownerGroupId(), nullptr);
        TemplateDialog dialog(edited, nullptr, this);
        dialog.exec();
        // A null result means nothing was saved, and the collection stays as it was.
        if (auto saved = dialog.savedTemplate())
            context->templateV->Add(saved);
    } catch (...) {
        // Exceptions end here, because a slot must not let them escape into Qt's event loop.
        showCurrentException(this);
    }
}
