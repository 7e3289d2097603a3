/*
 * Starts the signage client and takes it down again. clientMain() makes sure a QApplication exists
 * and turns escaping exceptions into a box and exit code 1, while runClient() goes through
 * settings, translators, sign-in, context, main window, first load and event loop in that order.
 * The result of the sign-in travels as a ConnectionSettings value, copied out of the handler and
 * then into the context and the window. When the service turns out unseeded, releaseSignIn()
 * undoes the sign-in instead.
 */
#include "shell/clientmain.h"

#include "media/mediabackend.h"
#include "shell/checkinhandler.h"
#include "shell/clientcontext.h"
#include "shell/connectionsettings.h"
#include "shell/mainwindow.h"

#include "Folder.h"

#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uistyle.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"

#include "cmfile.h"
#include "iexception.h"
#include "ilogger.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <memory>

namespace {

/// `text` translated in the context "Main"; the call sites mark their texts
/// with QT_TRANSLATE_NOOP so that lupdate finds them.
QString trMain(const char *text)
{
    return QCoreApplication::translate("Main", text);
}

/// German when "Language" says "de-DE"; with no value, when the system's
/// first user-interface language is German.
bool germanChosen(const QSettings &settings)
{
    const QString language = settings.value(QStringLiteral("Language")).toString();
    // A stored value decides alone: "en-US" gives false even on a German system.
    if (!language.isEmpty())
        return language == QLatin1String("de-DE");
    const QStringList uiLanguages = QLocale().uiLanguages();
    // The system may write the name with an underscore or a hyphen, so both are brought to the
    // hyphen form. The match is exact and looks at the first entry alone: "de_DE" passes, "de-AT"
    // or plain "de" does not.
    return !uiLanguages.isEmpty() && QString(uiLanguages.first()).replace(u'_', u'-') == QLatin1String("de-DE");
}

/// Ends what the sign-in opened when the client stops without a main
/// window; each step runs even when an earlier one failed.
void releaseSignIn(const ConnectionSettings &settings)
{
    IServerTask task;
    // The order runs from the inside out: the session is closed while its application is still
    // there, then the application is disconnected, then the listener stops, and the bindings go
    // last.
    try {
        if (settings.session)
            task.closeSession(settings.session);
    } catch (const IException &e) {
        sysLog(ILOG_WARNING, "closing the session failed: " + e.format());
    }
    try {
        task.disconnectApplication(settings.application);
    } catch (const IException &e) {
        sysLog(ILOG_WARNING, "disconnecting failed: " + e.format());
    }
    if (settings.localServer) {
        try {
            IServerTask::stopLocalServer();
        } catch (const IException &e) {
            sysLog(ILOG_WARNING, "stopping the listener failed: " + e.format());
        }
    }
    try {
        IApplication::cleanup();
    } catch (const IException &e) {
        sysLog(ILOG_WARNING, "releasing the server bindings failed: " + e.format());
    }
}

int runClient(int argc, char **argv)
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/logo_tq.png")));

    ConnectionSettings settings;
    if (argc > 1) {
        const std::string path = argv[1];
        if (!fileExists(path)) {
            showCritical(nullptr, trMain(QT_TRANSLATE_NOOP("Main", "Config file")),
                         trMain(QT_TRANSLATE_NOOP("Main", "File doesn't exist: ")) + QString::fromLocal8Bit(argv[1]));
            return 1;
        }
        settings.configFile = path;
    }

    // The handler and the window receive this store by pointer, so it is declared before both and
    // outlives them.
    QSettings userSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                           QString::fromStdString(settings.applicationName));
    const bool german = germanChosen(userSettings);
    QTranslator translator, qtTranslator;
    if (german)
        installGermanTranslations(translator, qtTranslator);
    // Declared after the translators and so destroyed before them: they are taken out of the
    // application on early returns and exceptions too. Removing a translator that was never
    // installed has no effect.
    struct TranslatorGuard {
        QTranslator *translator, *qtTranslator;
        ~TranslatorGuard()
        {
            QCoreApplication::removeTranslator(qtTranslator);
            QCoreApplication::removeTranslator(translator);
        }
    } translatorGuard{&translator, &qtTranslator};

    CheckinHandler handler(&userSettings, settings);
    if (!handler.run()) {
        // A cancelled dialog is a normal end with exit code 0; an unseeded service goes on to the
        // message and code 1.
        if (handler.state() != CheckinState::Unseeded)
            return 0;
        // Nothing the client shows could be read from such a service.
        settings = handler.connectionSettings();
        // Comes before the box, which stays open until the user closes it and asks for vkbseed to
        // be run on the same service.
        releaseSignIn(settings);
        QString text = trMain(QT_TRANSLATE_NOOP("Main", "The service \"%1\" holds no signage data. Prepare it with "
                                                   "vkbseed (vkbseed CONFIGFILE) and start the client again."))
                           .arg(QString::fromStdString(settings.applicationName));
        if (!handler.unseededDetail().isEmpty())
            text += QStringLiteral("\n\n") + handler.unseededDetail();
        showCritical(nullptr, trMain(QT_TRANSLATE_NOOP("Main", "Error")), text);
        return 1;
    }
    settings = handler.connectionSettings();

    // Filled before the window is built, because pages such as DeviceTable fetch the session and
    // the service through instance().
    ClientContext *context = ClientContext::instance();
    context->localServerStarted = settings.localServer;
    context->application = settings.application;
    context->serviceCtx = settings.serviceCtx;
    context->session = settings.session;

    auto window = std::make_unique<MainWindow>();
    window->setSettings(&userSettings);
    window->setConnectionSettings(settings);
    window->setLanguageChecked(!german);
    window->restoreSettings();
    window->show();

    window->setCursor(Qt::WaitCursor);
    try {
        window->loadData();
    } catch (const IException &e) {
        window->unsetCursor();
        showCritical(nullptr, trMain(QT_TRANSLATE_NOOP("Main", "Error")), QString::fromStdString(e.whatAll()));
        return 0;
    }
    window->unsetCursor();

    const int result = QApplication::exec();
    // Destroys the window while the user settings and the translators still exist. Its teardown
    // also deletes the context, so `context` must not be used after this line.
    window.reset();
    return result;
}

} // namespace

bool installGermanTranslations(QTranslator &client, QTranslator &qt)
{
    if (!client.load(QStringLiteral(":/i18n/Translation_de_DE.qm")))
        return false;
    QCoreApplication::installTranslator(&client);
    // Qt's own texts: the standard buttons of the message boxes (Yes, No),
    // the file and colour dialogs, the player's metadata names.
    if (qt.load(QStringLiteral("qt_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    // Missing Qt texts do not change the result: the client's own texts are German then, and Qt's
    // stay untranslated.
    return true;
}

bool serviceHasSignageSchema(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    // Folder stands in for the whole schema, and a context without a root package counts as
    // lacking it.
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    return root && root->findClassByTypeId(Folder::TYPE_ID) != nullptr;
}

int clientMain(int argc, char **argv)
{
    selectMediaBackend();
    std::unique_ptr<QApplication> application;
    if (!QCoreApplication::instance()) {
        // Set ahead of the constructor so that the application starts with this style;
        // QApplication takes ownership of it. An application that already exists keeps its own
        // style.
        QApplication::setStyle(new UIStyle);
        application = std::make_unique<QApplication>(argc, argv);
    }
    // `application` is declared outside this block, so it is still alive when a handler below
    // shows its box.
    try {
        return runClient(argc, argv);
    } catch (const IException &e) {
        showCritical(nullptr, trMain(QT_TRANSLATE_NOOP("Main", "Error")), QString::fromStdString(e.whatAll()));
    } catch (const std::exception &e) {
        showCritical(nullptr, trMain(QT_TRANSLATE_NOOP("Main", "Error")), QString::fromUtf8(e.what()));
    }
    return 1;
}
