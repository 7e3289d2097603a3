/*
 * Loads the templates into the shared ClientContext and shows them as a grid of icons. load()
 * shapes a scope with names and permissions, reads the collection through it, then publishes the
 * scope, the node view and the editable flag that the event handlers and the template chooser rely
 * on. A double click opens the editor on a clone, or in chooser mode is left to the view so that
 * the dialog can accept. The context menu extends the action handler's menu with a copy entry. The
 * mouse and menu handlers catch their own exceptions where they do more than forward, while load()
 * lets them out to its caller.
 */
#include "templates/templatelist.h"
#include "shell/errortext.h"

#include "editors/templatedialog.h"
#include "templates/templateactionhandler.h"
#include "shell/clientcontext.h"
#include "shell/iconlistdelegate.h"
#include "shell/transferfilerunnable.h"

#include "Playlist.h"
#include "Template.h"

#include "pallwick/kit/uiprompt.h"
#include "common/iexception.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

const char *const kSource = "signage/media/templatelist";

/// The scope of the template page: each template with its layout playlist
/// and the layout's items, nested at any depth.
const char *const kTemplateScope =
    "Template{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, NestedItem::ChildItem*{BeginSyncRef, EndSyncRef}}}}";

// Without a session or a user the answer is false, so callers fall back to the permission checks.
bool userIsAdmin(const ClientContext &context)
{
    IUser *user = context.session ? context.session->user() : nullptr;
    return user && user->isAdmin();
}

/// Throws what the layout editor throws for a stored format it does not
/// know, before the editor is built: the editor would show the error and
/// open on a layout of no size.
void checkEditorFormat(const std::shared_ptr<Template> &edited)
{
    // A template without a layout has no format to check and passes.
    auto playlist = edited->getPlaylist();
    if (!playlist || playlist->isNull())
        return;
    const QString stored = QString::fromStdString(playlist->getFormat());
    for (const char *known : {"Portrait", "Landscape", "Custom"}) {
        // Accepts the plain English word or its translation in the "ScreenDialog" context, since
        // either may be stored. The comparison is case-sensitive: with no translation installed,
        // "Portrait" passes and "portrait" throws.
        if (stored == QLatin1String(known) || stored == QCoreApplication::translate("ScreenDialog", known))
            return;
    }
    throw IException(IEX_INTERNAL, kSource, __LINE__, "TemplateList::mouseDoubleClickEvent",
                     "Unknown Playlist Format: " + stored.toStdString());
}

} // namespace

TemplateList::TemplateList(QWidget *parent)
    : INodeViewList(parent, /*sortable=*/true), m_handler(new TemplateActionHandler(this))
{
    setObjectName(QStringLiteral("templateList"));
    setViewMode(QListView::IconMode);
    // The item rule below asks for 150 by 150 pixels, so each 170 pixel cell has 20 to spare in
    // either direction.
    setGridSize(QSize(170, 170));
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setStyleSheet(QStringLiteral("QListView::item{ width: 150; height: 150; }"));
    // A double click is meant for the template editor or the chooser, not for renaming in place.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several templates may be copied at once; the chooser narrows it to one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDelegate(new IconListDelegate(this));
    setActionHandler(m_handler);
}

TemplateList::~TemplateList() = default;

// The order matters: the scope is prepared first, the read uses it, and the context is updated
// only after the read returned. If opening the session or reading throws, templateScope,
// templateNodeView and templatesEditable keep their former values, so a chooser that found no view
// will try to load again next time.
void TemplateList::load()
{
    ClientContext *context = ClientContext::instance();
    auto scope = IScope::Create(context->serviceCtx, kTemplateScope);
    if (auto item = scope->findScopeItemByPath("Template")) {
        auto attr = item->rootScopeItemAttr();
        attr->setName(tr("Template").toStdString());
        attr->setFieldPerm("*", IFP_READ);
        // Combining two enumerators with | yields an integer, which has to be cast back to the
        // enum type.
        item->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
        item->setVisibleNodeActions(static_cast<INodeAction>(INA_NEW | INA_DELETE));
    }
    // New and Delete are offered for templates alone; the layouts, and the items in the loop
    // below, offer no actions.
    if (auto item = scope->findScopeItemByPath("Template->Playlist"))
        item->setVisibleNodeActions(INA_NONE);
    // QT_TR_NOOP only marks the words for the translation tools. The translation itself happens in
    // the loop below, through tr() at run time.
    const struct {
        const char *className;
        const char *name;
    } itemNames[] = {
        {"SequenceItem", QT_TR_NOOP("Sequence")}, {"ParallelItem", QT_TR_NOOP("Parallel")},
        {"VideoItem", QT_TR_NOOP("Video")},       {"ImageItem", QT_TR_NOOP("Image")},
        {"ScheduleItem", QT_TR_NOOP("Schedule")}, {"WebItem", QT_TR_NOOP("Web")},
        {"TextItem", QT_TR_NOOP("Text")},
    };
    // Items directly in a layout and items nested in other items are separate scope items, so
    // names and hidden actions have to be set on both.
    for (const char *path : {"Template->Playlist->PlaylistItem", "Template->Playlist->PlaylistItem->NestedItem::ChildItem"}) {
        auto item = scope->findScopeItemByPath(path);
        if (!item)
            continue;
        item->setVisibleNodeActions(INA_NONE);
        for (const auto &n : itemNames) {
            // A class the scope item does not know is skipped and keeps its default name.
            if (auto attr = item->findScopeItemAttrByClassName(n.className))
                attr->setName(tr(n.name).toStdString());
        }
    }
    context->ensureSessionOpen(*context);
    context->readNode(context->session, context->templateV, scope);
    context->templateScope = scope;
    context->templateNodeView = INodeView::Create(context->templateV, scope);
    // Evaluated after the read, since a user who is no administrator is judged by the permission
    // of the collection just read.
    context->templatesEditable = userIsAdmin(*context) || context->templateV->hasNodePerm(INP_NEW);
    // Takes back the New and Delete permission granted before the read, on the same scope object
    // that the context now holds.
    if (!context->templatesEditable) {
        if (auto item = scope->findScopeItemByPath("Template"))
            item->setNodePerm(INP_NONE);
    }
    setNodeView(context->templateNodeView);
    std::vector<std::shared_ptr<IFileInfo>> icons;
    for (size_t i = 0; i < context->templateV->size(); ++i)
        icons.push_back(context->templateV->at(i)->getIcon());
    // Comes last, so that no thumbnail is requested when the read failed, and the view is already
    // bound when the transfers start.
    TransferFileRunnable::startAll(icons);
}

void TemplateList::mousePressEvent(QMouseEvent *event)
{
    // Sent before the base class handles the press, so the selection is still the old one at this
    // moment; receivers should go by the flag. Any mouse button counts, and a press between the
    // entries sends false. The event position is in viewport coordinates, as indexAt expects.
    emit clickedValid(indexAt(event->position().toPoint()).isValid());
    INodeViewList::mousePressEvent(event);
}

void TemplateList::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_chooserMode) {
        // The view's own handling emits doubleClicked, which the chooser
        // takes as acceptance.
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    try {
        ClientContext *context = ClientContext::instance();
        // Set by load(): true for administrators and for users allowed to create templates. For
        // others a double click does nothing.
        if (!context->templatesEditable)
            return;
        const auto views = selectedNodeViews();
        if (views.empty() || !views.front())
            return;
        auto listed = Template::fromFwNode(views.front()->node());
        if (!listed || listed->isNull())
            return;
        auto edited = listed->clone();
        // Throws for an unknown format while no dialog exists yet, so the user gets the error box
        // below and no editor opens.
        checkEditorFormat(edited);
        TemplateDialog dialog(edited, listed, nullptr);
        dialog.exec();
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void TemplateList::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_chooserMode)
        return;
    try {
        ClientContext *context = ClientContext::instance();
        // The menu belongs to this method and is destroyed on every way out, also when something
        // below throws.
        std::unique_ptr<QMenu> menu(m_handler->createMenu());
        menu->addSeparator();
        QAction *copy = menu->addAction(tr("Copy..."));
        copy->setObjectName(QStringLiteral("copyTemplate"));
        connect(copy, &QAction::triggered, m_handler, &TemplateActionHandler::copyTemplate);
        const auto views = selectedNodeViews();
        std::shared_ptr<Template> first;
        // Only the first selected template decides whether copying is enabled, while copyTemplate
        // then works through the handler's node views. With nothing selected, `first` stays null
        // and the entry is disabled.
        if (!views.empty() && views.front())
            first = Template::fromFwNode(views.front()->node());
        if (!first || first->isNull()) {
            copy->setEnabled(false);
        } else if (!first->hasNamePerm(IFP_WRITE) && !userIsAdmin(*context)) {
            copy->setEnabled(false);
            if (context->templateScope) {
                // This changes the shared scope, not just this menu, so the withdrawn permission
                // outlasts the menu; a later load() builds a new scope.
                if (auto item = context->templateScope->findScopeItemByPath("Template"))
                    item->setNodePerm(INP_NONE);
            }
        }
        // Blocks until the menu closes. A chosen action runs its slot within this call, so the
        // menu must stay alive until it returns.
        menu->exec(event->globalPos());
    } catch (...) {
        showCurrentError(nullptr);
    }
}
