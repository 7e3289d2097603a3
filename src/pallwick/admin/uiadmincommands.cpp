/*
 * Carries out the administrator's menu commands: generating source files, and exporting or
 * importing schema, roles, scheduled tasks and data. A command usually asks for a path through the
 * replaceable dialogs object, shows the wait cursor, works on the administrator's session held by
 * UIMain, and ends with a message. Schema, roles and tasks share one export and one import
 * routine, selected by a kind; data goes through archives and a working directory under the
 * service's temporary directory. Exceptions are caught inside the commands and shown to the user.
 * A failed import also rolls the session back once changes may have reached it.
 */
#include "pallwick/admin/uiadmincommands.h"
#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/scopeedit/uiscopeedit.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/admin/uiexchangefile.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/admin/uisyncentriesdialog.h"
#include "pallwick/admin/uitasktree.h"

#include "tessary/codegen/fwexportcpp.h"
#include "tessary/codegen/fwexportjava.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopev.h"

#include "cmfile.h"
#include "iexception.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const char *const SOURCE = "src/pallwick/uiadmincommands";

// The pointer starts at the built-in dialogs and is never null, so instance() can dereference it
// without a check.
UIAdminDialogs g_defaultDialogs;
UIAdminDialogs *g_dialogs = &g_defaultDialogs;

// The wait cursor on a widget while a command works; the arrow again after.
class WaitCursor {
public:
    // The widget has to outlive this object. The destructor sets the arrow rather than the cursor
    // found here, so a second instance on the same widget would end the wait of the first.
    explicit WaitCursor(QWidget *widget)
        : m_widget(widget)
    {
        m_widget->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { m_widget->setCursor(Qt::ArrowCursor); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    QWidget *m_widget;
};

// Throws when the service context is absent, is of another type or has no server interface, so
// callers use the result without checking it. The pointer is borrowed and must not be deleted.
FwServiceCtx *signedInContext(const char *function)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    if (!ctx || !ctx->svrInterface())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function, "No service is signed in");
    return ctx;
}

// Gives null when the administrator's session is missing or is not an FwSession; the import passes
// the result on unchecked.
std::shared_ptr<FwSession> adminSession()
{
    return std::dynamic_pointer_cast<FwSession>(UIMain::instance()->adminSession());
}

// Rolls the administrator's session back after a failed import; a failing
// rollback is shown as well, and the command goes on.
void rollBack(QWidget *parent)
{
    // Nothing may escape from here: the callers are inside a catch block and still have to show
    // the error that made the import fail.
    try {
        IServerTask task;
        UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
        task.rollbackSession(UIMain::instance()->adminSession());
    } catch (...) {
        showCurrentException(parent);
    }
}

// Removes a command's working directory; a failure is shown.
void removeRunDirectory(QWidget *parent, const std::string &dir)
{
    // An empty name means the command failed before it made its directory, so there is nothing to
    // remove.
    if (dir.empty())
        return;
    // This runs as the last step of a command, outside that command's own try block, so an
    // exception has to end here.
    try {
        if (dirExists(dir))
            removeDirectoryRecursive(dir);
    } catch (...) {
        showCurrentException(parent);
    }
}

// The texts of one kind of exchange file; the success texts are translated
// where shown.
struct ExchangeTexts {
    const char *exportCaption;
    const char *importCaption;
    const char *exported;
    const char *imported;
};

} // namespace

UIAdminDialogs::~UIAdminDialogs() = default;

QString UIAdminDialogs::existingDirectory(QWidget *parent, const QString &caption, const QString &start)
{
    // DontResolveSymlinks keeps a chosen link as the path the user picked instead of replacing it
    // with its target.
    return QFileDialog::getExistingDirectory(parent, caption, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString UIAdminDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &start)
{
    return QFileDialog::getSaveFileName(parent, caption, start);
}

QString UIAdminDialogs::openFileName(QWidget *parent, const QString &caption, const QString &start)
{
    return QFileDialog::getOpenFileName(parent, caption, start);
}

bool UIAdminDialogs::defineScopes(QWidget *parent, const std::shared_ptr<IScopeV> &scopes)
{
    // The scope editor in data-view mode; on OK the dialog has merged the
    // scopes the administrator defined into the list.
    IScopeDialog dialog(scopes, parent);
    dialog.p()->scopeWidget->setScopeType('F');
    // Only OK counts as true; the caller exports nothing after a cancel.
    return dialog.exec() == QDialog::Accepted;
}

UIAdminDialogs &UIAdminDialogs::instance()
{
    return *g_dialogs;
}

// Null brings the built-in dialogs back. The object is not owned, so it must stay alive until
// another call replaces it.
void UIAdminDialogs::setInstance(UIAdminDialogs *dialogs)
{
    g_dialogs = dialogs ? dialogs : &g_defaultDialogs;
}

// The window becomes the QObject parent and so deletes this object. The string behind lastDir
// belongs to the caller, is read and written without a null check, and must live as long as the
// commands are used.
UIAdminCommands::UIAdminCommands(QWidget *window, QString *lastDir)
    : QObject(window), m_window(window), m_lastDir(lastDir)
{
}

// Any of the trees may be null: the import tests a tree before updating or reloading it.
void UIAdminCommands::setTrees(UIPackageTree *schemaTree, IUserTree *userTree, IGroupTree *groupTree,
                               UITaskTree *taskTree)
{
    m_schemaTree = schemaTree;
    m_userTree = userTree;
    m_groupTree = groupTree;
    m_taskTree = taskTree;
}

UIAdminCommands::~UIAdminCommands() = default;

void UIAdminCommands::rememberDir(const QString &file)
{
    *m_lastDir = QFileInfo(file).absolutePath();
}

namespace {

/// Runs `Generator` over the signed-in service's schema into a directory the
/// administrator chooses (starting where the last run of that generator
/// wrote) and reports `done`.
template <class Generator>
void generateClasses(QWidget *window, const QString &caption, const QString &done, const char *function)
{
    try {
        // The path is a static member of the generator class, so C++ and Java output each remember
        // their own directory; the home directory serves until one has been chosen.
        const QString start = Generator::curr_path.empty() ? QDir::homePath()
                                                           : QString::fromStdString(Generator::curr_path);
        const QString dir = UIAdminDialogs::instance().existingDirectory(window, caption, start);
        if (dir.isEmpty())
            return;
        // Stored before the work starts, so the choice is remembered even if the generation then
        // fails.
        Generator::curr_path = dir.toStdString();
        // Created after the dialog has closed. If the export throws, unwinding restores the arrow
        // before the catch block shows the error.
        WaitCursor wait(window);
        Generator generator(dir.toStdString());
        generator.Export(signedInContext(function)->fwRootPackage());
        showInformation(window, QStringLiteral("Export"), done);
    } catch (...) {
        showCurrentException(window);
    }
}

} // namespace

void UIAdminCommands::exportCpp()
{
    generateClasses<FwExportCpp>(m_window, tr("Open Directory"), tr("Header files successfully exported"),
                                 "UIAdminCommands::exportCpp");
}

void UIAdminCommands::exportJava()
{
    generateClasses<FwExportJava>(m_window, tr("Open directory"), tr("Java files successfully exported"),
                                  "UIAdminCommands::exportJava");
}

void UIAdminCommands::exportSchemaAll()
{
    exportExchange(Exchange::Schema);
}

void UIAdminCommands::exportRoles()
{
    exportExchange(Exchange::Roles);
}

void UIAdminCommands::exportSchedTasks()
{
    exportExchange(Exchange::Tasks);
}

void UIAdminCommands::importSchema()
{
    importExchange(Exchange::Schema);
}

void UIAdminCommands::importRoles()
{
    importExchange(Exchange::Roles);
}

void UIAdminCommands::importSchedTasks()
{
    importExchange(Exchange::Tasks);
}

// Takes the integer value of an Exchange, so the enumerators must keep this order: 0 selects the
// schema texts, 1 the roles texts and any other value those of the scheduled tasks.
static ExchangeTexts exchangeTexts(int kind)
{
    switch (kind) {
    case 0:
        // The macro only marks the literal for the translation tools. The lookup happens later in
        // tr(), whose context must match the class name given here.
        return {"Export Schema", "Import Schema", QT_TRANSLATE_NOOP("UIAdminCommands", "Scheme successfully exported"),
                QT_TRANSLATE_NOOP("UIAdminCommands", "Scheme successfully imported")};
    case 1:
        return {"Export Roles", "Import Roles", QT_TRANSLATE_NOOP("UIAdminCommands", "Roles successfully exported"),
                QT_TRANSLATE_NOOP("UIAdminCommands", "Roles successfully imported")};
    default:
        return {"Export scheduled tasks", "Import scheduled tasks",
                QT_TRANSLATE_NOOP("UIAdminCommands", "Scheduled tasks successfully exported"),
                QT_TRANSLATE_NOOP("UIAdminCommands", "Scheduled tasks successfully imported")};
    }
}

// Collects the chosen kind into a list of entries from the signed-in context, then writes that
// list to the file. The inner try covers the work, the outer one the dialog and the preparation.
void UIAdminCommands::exportExchange(Exchange kind)
{
    try {
        const ExchangeTexts texts = exchangeTexts(int(kind));
        const QString file = UIAdminDialogs::instance().saveFileName(m_window, QString::fromLatin1(texts.exportCaption),
                                                                     *m_lastDir);
        if (file.isEmpty())
            return;
        rememberDir(file);
        WaitCursor wait(m_window);
        // Lets the closed dialog disappear and the wait cursor show before the work blocks the
        // event loop. Other pending events are delivered here too.
        QCoreApplication::processEvents();
        try {
            FwServiceCtx *ctx = signedInContext("UIAdminCommands::exportExchange");
            IServerTask task;
            UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
            FwSyncEntries entries;
            switch (kind) {
            case Exchange::Schema:
                ctx->fwRootPackage()->schemaToSyncEntries(entries);
                break;
            case Exchange::Roles: {
                // The cast gives null both for a missing role context and for one of another type;
                // either ends in the exception below.
                auto *roles = dynamic_cast<FwRoleContext *>(ctx->roleContext());
                if (!roles)
                    throw IException(IEX_INTERNAL, SOURCE, __LINE__, "UIAdminCommands::exportRoles",
                                     "The service has no role context");
                roles->rolesToSyncEntries(entries);
                break;
            }
            case Exchange::Tasks:
                if (!ctx->taskScheduler())
                    throw IException(IEX_INTERNAL, SOURCE, __LINE__, "UIAdminCommands::exportSchedTasks",
                                     "The service has no task scheduler");
                ctx->taskScheduler()->schedTaskToSyncEntries(entries);
                break;
            }
            // Writing starts only after the entries are complete, so a failure while collecting
            // them leaves an existing file of that name as it was.
            writeExchangeFile(file.toStdString(), task, entries);
            showInformation(m_window, QStringLiteral("Export"), tr(texts.exported));
        } catch (...) {
            showCurrentException(m_window);
        }
    } catch (...) {
        showCurrentException(m_window);
    }
}

// Reads the file into entries, sends them to the server, brings the open trees up to date and
// commits last. A failure at any of these steps lands in the inner catch block, where `sent`
// decides how much has to be undone.
void UIAdminCommands::importExchange(Exchange kind)
{
    try {
        const ExchangeTexts texts = exchangeTexts(int(kind));
        const QString file = UIAdminDialogs::instance().openFileName(m_window, QString::fromLatin1(texts.importCaption),
                                                                     *m_lastDir);
        if (file.isEmpty())
            return;
        rememberDir(file);
        WaitCursor wait(m_window);
        QCoreApplication::processEvents();
        // Separates failures before the save call, which need only a message, from later ones,
        // which also need a rollback and a reload.
        bool sent = false;
        try {
            FwServiceCtx *ctx = signedInContext("UIAdminCommands::importExchange");
            const std::shared_ptr<FwSession> session = adminSession();
            IServerTask reader;
            UIServerCalls::bindTask(reader, UIMain::instance()->adminSession());
            // An unreadable file throws here while `sent` is still false, so neither the session
            // nor the trees are touched.
            std::unique_ptr<FwSyncEntries> entries = readExchangeFile(file.toStdString(), reader);
            IServerTask task;
            UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
            // Set before the call rather than after it, because a save that throws halfway may
            // already have changed something in the session.
            sent = true;
            switch (kind) {
            case Exchange::Schema:
                ctx->svrInterface()->saveSchema_i(&task, session, *entries, /*storeEntries=*/false);
                break;
            case Exchange::Roles:
                ctx->svrInterface()->saveRoles_i(&task, session, *entries);
                break;
            case Exchange::Tasks:
                ctx->svrInterface()->saveSchedTasks_i(&task, session, *entries);
                break;
            }
            // The trees take the entries before the commit. If the commit fails they show changes
            // the service does not hold, which is why the catch block reloads them.
            for (int i = 0; i < entries->syncEntryCount(); ++i) {
                FwSyncEntry *entry = entries->syncEntry(i);
                switch (kind) {
                case Exchange::Schema:
                    if (m_schemaTree)
                        m_schemaTree->synchronize(entry);
                    break;
                case Exchange::Roles:
                    // Groups and group memberships belong to the group tree and users to the user
                    // tree; entries of other types change neither.
                    if ((entry->fwType() == IST_GROUP || entry->fwType() == IST_GROUPUSER) && m_groupTree)
                        m_groupTree->p()->synchronize(entry);
                    else if (entry->fwType() == IST_USER && m_userTree)
                        m_userTree->p()->synchronize(entry);
                    break;
                case Exchange::Tasks:
                    if (m_taskTree)
                        m_taskTree->synchronize(entry);
                    break;
                }
            }
            // The commit comes after the trees, so the success message appears only when both have
            // worked.
            task.commitSession(UIMain::instance()->adminSession());
            showInformation(m_window, QStringLiteral("Import"), tr(texts.imported));
        } catch (...) {
            // Taken first but shown last, so messages about a failed rollback or reload appear
            // before the reason for the failed import.
            const QString text = currentExceptionText();
            if (sent) {
                rollBack(m_window);
                // The tree shows what the service holds after the rollback.
                try {
                    if (kind == Exchange::Schema && m_schemaTree)
                        m_schemaTree->reload();
                    else if (kind == Exchange::Roles && m_userTree && m_groupTree) {
                        m_userTree->p()->reload();
                        m_groupTree->p()->reload();
                    } else if (kind == Exchange::Tasks && m_taskTree)
                        m_taskTree->reload();
                } catch (...) {
                    showCurrentException(m_window);
                }
            }
            showCritical(m_window, QStringLiteral("Error"), text);
        }
    } catch (...) {
        showCurrentException(m_window);
    }
}

void UIAdminCommands::exportSchemaSelected()
{
    try {
        // The entries are loaded before the dialog opens, so a refused list gives one error
        // message and no empty dialog.
        auto dialog = std::make_unique<UISyncEntriesDialog>();
        try {
            dialog->loadSyncEntries();
        } catch (...) {
            // The server refused the list: nothing to choose from.
            showCurrentException(m_window);
            return;
        }
        dialog->exec();
    } catch (...) {
        showCurrentException(m_window);
    }
}

void UIAdminCommands::exportDataAll()
{
    try {
        FwServiceCtx *ctx = signedInContext("UIAdminCommands::exportDataAll");
        std::shared_ptr<IScopeV> scopes = IScopeV::Create();
        // One scope string built from the root package stands for the whole export, so the rest
        // runs exactly as for scopes chosen by hand.
        scopes->addScope(IScope::Create(UIMain::instance()->serviceCtx(), allDataScopeString(ctx->fwRootPackage())));
        exportData(scopes);
    } catch (...) {
        showCurrentException(m_window);
    }
}

void UIAdminCommands::exportDataSelected()
{
    try {
        std::shared_ptr<IScopeV> scopes = IScopeV::Create();
        // The list starts empty and is filled by the dialog.
        if (UIAdminDialogs::instance().defineScopes(nullptr, scopes))
            exportData(scopes);
    } catch (...) {
        showCurrentException(m_window);
    }
}

void UIAdminCommands::exportData(const std::shared_ptr<IScopeV> &scopes)
{
    // Declared outside the try block so that the cleanup at the end can see it on success and on
    // failure alike. A cancelled dialog returns earlier, when it is still empty.
    std::string exportDir;
    try {
        const QString file =
            UIAdminDialogs::instance().saveFileName(m_window, QStringLiteral("Export Data"), *m_lastDir);
        if (file.isEmpty())
            return;
        rememberDir(file);
        WaitCursor wait(m_window);
        QCoreApplication::processEvents();
        try {
            FwServiceCtx *ctx = signedInContext("UIAdminCommands::exportData");
            // The mode 0700 limits access to the owner. It is passed only when the directory is
            // created here; an existing one is left as it is.
            if (!dirExists(ctx->tmpDir()))
                createDirectoryRecursive(ctx->tmpDir(), "", 0700);
            // The name is kept as soon as the directory exists, so partial output is removed even
            // when the archive step throws.
            exportDir = makeRunDirectory(ctx->tmpDir(), "Export_");
            IServerTask task;
            UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
            // A null list and a list of another type both give null here, and the exception
            // reports them alike.
            auto fwScopes = std::dynamic_pointer_cast<FwScopeV>(scopes);
            if (!fwScopes)
                throw IException(IEX_MISSING_ARGUMENT, SOURCE, __LINE__, "UIAdminCommands::exportData",
                                 "Scope list is null");
            exportDataArchive(task, UIMain::instance()->adminSession(), fwScopes, exportDir, file.toStdString());
            showInformation(m_window, QStringLiteral("Export"), tr("Data successfully exported"));
        } catch (...) {
            showCurrentException(m_window);
        }
    } catch (...) {
        showCurrentException(m_window);
    }
    // Reached after the wait cursor is gone and the result or error has been shown.
    removeRunDirectory(m_window, exportDir);
}

// Unpacks and loads an archive through its own working directory. Unlike the import of schema,
// roles or tasks, it updates no tree.
void UIAdminCommands::importData()
{
    std::string importDir;
    try {
        const QString file =
            UIAdminDialogs::instance().openFileName(m_window, QStringLiteral("Import Data"), *m_lastDir);
        if (file.isEmpty())
            return;
        rememberDir(file);
        WaitCursor wait(m_window);
        try {
            FwServiceCtx *ctx = signedInContext("UIAdminCommands::importData");
            if (!dirExists(ctx->tmpDir()))
                createDirectoryRecursive(ctx->tmpDir(), "", 0700);
            // A non-empty name also serves as the marker that the import may have begun, which the
            // catch block tests before rolling back.
            importDir = makeRunDirectory(ctx->tmpDir(), "Import_");
            IServerTask task;
            UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
            importDataArchive(task, UIMain::instance()->adminSession(), file.toStdString(), importDir);
            showInformation(m_window, QStringLiteral("Import"), tr("Data successfully imported"));
        } catch (...) {
            // The text is saved before the rollback, which may show an error of its own first.
            const QString text = currentExceptionText();
            // With no directory yet, for instance when no service is signed in, the archive step
            // has not run and the session needs no rollback.
            if (!importDir.empty())
                rollBack(m_window);
            showCritical(m_window, QStringLiteral("Error"), text);
        }
    } catch (...) {
        showCurrentException(m_window);
    }
    // Runs after the rollback as well, so a failed import does not keep its unpacked files; if the
    // removal fails, that is shown as a separate message.
    removeRunDirectory(m_window, importDir);
}
