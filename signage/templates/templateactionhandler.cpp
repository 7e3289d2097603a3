#include "templates/templateactionhandler.h"
#include "shell/errortext.h"

#include "editors/playlisttree.h"
#include "editors/templatedialog.h"
#include "templates/formatchooserdialog.h"
#include "shell/clientcontext.h"

#include "Playlist.h"
#include "Template.h"

#include "pallwick/kit/uiprompt.h"
#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/iscope.h"

#include <QInputDialog>

namespace {

const char *const kCopyScope =
    "Template{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, NestedItem::ChildItem*{BeginSyncRef, EndSyncRef}}}}";
const char *const kDeleteScope = "Template{Playlist{PlaylistItem{NestedItem::ChildItem*}}}";

/// Rolls the client's session back, dropping any failure: the caller is
/// already handling one.
void rollbackQuietly(ClientContext &context)
{
    try {
        context.rollbackSession(context.session);
    } catch (const IException &) {
        // The session is gone or the connection lost; the server drops the
        // work with it.
    }
}

/// The local path of `file`, fetched from the server first when it has
/// none; empty when there is no file.
std::string localCopy(ClientContext &context, const std::shared_ptr<IFileInfo> &file)
{
    if (!file)
        return {};
    if (file->filePath().empty())
        context.transferFile(context.session, file, std::string(), /*toMemory=*/false);
    return file->filePath();
}

/// Gives the copy's file the source's picture, so that saving the copy
/// stores it as a file of the copy's own.
template <typename Setter>
void copyPicture(ClientContext &context, const std::shared_ptr<IFileInfo> &source,
                 const std::shared_ptr<IFileInfo> &target, Setter setOnCopy)
{
    const std::string path = localCopy(context, source);
    if (path.empty())
        return;
    std::shared_ptr<IFileInfo> file = target;
    if (!file) {
        file = IFileInfo::Create();
        setOnCopy(file);
    }
    file->setFilePath(path, /*setName=*/false);
}

/// A name the user enters for a copy; empty when cancelled or left empty.
QString askCopyName(const QString &suggestion)
{
    QInputDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("templateCopyName"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(QString());
    dialog.setTextValue(suggestion);
    dialog.setFixedSize(400, 200);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

} // namespace

TemplateActionHandler::TemplateActionHandler(QWidget *parent) : IActionHandler(parent) {}

TemplateActionHandler::~TemplateActionHandler() = default;

void TemplateActionHandler::newObjectSlot()
{
    newObject(nullptr, -1);
}

void TemplateActionHandler::newObject(const std::shared_ptr<FwNode> &, int)
{
    try {
        ClientContext *context = ClientContext::instance();
        // Before anything is asked or made: a user in no group stops here.
        const int groupId = context->ownerGroupId();

        FormatChooserDialog chooser(nullptr);
        if (chooser.exec() != QDialog::Accepted)
            return;
        const int format = chooser.format();
        const ScreenResolution resolution = chooser.resolution();

        auto created = Template::Create(context->serviceCtx);
        auto layout = Playlist::Create(context->serviceCtx);
        for (int n = 1;; ++n) {
            const std::string candidate = (tr("Template") + QString::number(n)).toStdString();
            bool taken = false;
            for (size_t i = 0; i < context->templateV->size() && !taken; ++i)
                taken = context->templateV->at(i)->getName() == candidate;
            if (!taken) {
                created->setName(candidate);
                break;
            }
        }
        layout->setIsTemplatePlaylist(true);
        layout->setHeight(resolution.height);
        layout->setWidth(resolution.width);
        layout->setFormat(format == 1 ? "Portrait" : format == 2 ? "Landscape" : "Custom");
        created->getPlaylistAssoc()->Attach(layout, nullptr);
        created->copyPermissionsFrom(context->templateV);
        created->setGroupOwnerIdRecursive(groupId, nullptr);

        TemplateDialog editor(created, nullptr, nullptr);
        editor.setFormat(format);
        editor.setResolution(resolution);
        if (auto shown = editor.playlistTree()->playlistNode()) {
            shown->setHeight(resolution.height);
            shown->setWidth(resolution.width);
        }
        editor.exec();
        if (auto saved = editor.savedTemplate())
            context->templateV->Add(saved);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void TemplateActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    ClientContext *context = ClientContext::instance();
    try {
        if (!askYesNo(nullptr, tr("Delete template"), tr("Do you really want to delete this template?")))
            return;
        auto templates = TemplateV::fromFwNode(node);
        if (!templates || index >= templates->size())
            return;
        auto doomed = templates->at(index);
        context->ensureSessionOpen(*context);
        context->deleteNode(context->session, doomed, IScope::Create(context->serviceCtx, kDeleteScope));
        // A server that commits each write call has stored the delete
        // already; a commit then could fail after the fact and leave the
        // list showing a template the server no longer has.
        if (context->writeCallCommits(context->session) != true)
            context->commitSession(context->session);
        IActionHandler::delObject(node, index);
    } catch (const IException &) {
        rollbackQuietly(*context);
        showCurrentError(nullptr);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void TemplateActionHandler::copyTemplate()
{
    ClientContext *context = ClientContext::instance();
    try {
        const auto views = nodeViews();
        auto copies = TemplateV::Create(context->serviceCtx);
        auto scope = IScope::Create(context->serviceCtx, kCopyScope);
        for (const std::shared_ptr<INodeView> &view : views) {
            auto source = view ? Template::fromFwNode(view->node()) : nullptr;
            if (!source || source->isNull())
                continue;
            const QString name = askCopyName(QString::fromStdString(source->getName()) + tr(" - Copy"));
            if (name.isEmpty())
                continue;
            auto copy = source->clone();
            copy->setName(name.toStdString());
            copy->ReCreate(scope);
            // The pictures: each copy stores the source's thumbnails as files
            // of its own, fetched first when this client never loaded them.
            copyPicture(*context, source->getIcon(), copy->getIcon(),
                        [&](const std::shared_ptr<IFileInfo> &f) { copy->setIcon(f); });
            auto sourceLayout = source->getPlaylist();
            auto copyLayout = copy->getPlaylist();
            if (sourceLayout && !sourceLayout->isNull() && copyLayout && !copyLayout->isNull())
                copyPicture(*context, sourceLayout->getIcon(), copyLayout->getIcon(),
                            [&](const std::shared_ptr<IFileInfo> &f) { copyLayout->setIcon(f); });
            copies->Add(copy);
        }
        if (copies->size() == 0)
            return;
        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, copies);
        for (size_t i = 0; i < copies->size(); ++i)
            context->templateV->Add(copies->at(i));
    } catch (const IException &) {
        rollbackQuietly(*context);
        showCurrentError(nullptr);
    } catch (...) {
        showCurrentError(nullptr);
    }
}
