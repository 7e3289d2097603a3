/*
 * Edits an attachment as a name and a path, and opens it either from the local path or from a copy
 * fetched through the session. Both ways of opening end in openLocalFile, which asks before
 * anything that could run a program, and then in one URL opener shared by every editor. Typing in
 * a field or picking a file is announced with editingFinished(this). The buttons do not follow a
 * new file info by themselves: call setReadOnly after setting the info and the path.
 */
#include "pallwick/kit/ifileedit.h"

#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"

#include "iexception.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {

// The opener is made on first use and returned by reference, so that setUrlOpener can replace it
// for editors that already exist.
IFileEdit::UrlOpener &urlOpener()
{
    static IFileEdit::UrlOpener opener;
    return opener;
}

bool openUrl(const QUrl &url)
{
    return urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
}

/// Whether opening the file could run a program.
bool isExecutableType(const QString &path)
{
    // Kept in lower case because the suffix is lowered before the lookup: "Setup.EXE" is found as
    // "exe".
    static const QStringList suffixes = {
        QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("run"), QStringLiteral("bin"),
        QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("jar"), QStringLiteral("py"),
        QStringLiteral("pl"),  QStringLiteral("exe"),  QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("com"), QStringLiteral("msi"),  QStringLiteral("js"),  QStringLiteral("vbs"),
        QStringLiteral("ps1"), QStringLiteral("deb"),  QStringLiteral("rpm")};
    // suffix() is what follows the last dot, so "run.sh.txt" counts as "txt"; a program without a
    // suffix is caught by its execute permission.
    const QFileInfo info(path);
    return info.isExecutable() || suffixes.contains(info.suffix().toLower());
}

} // namespace

IFileEdit::IFileEdit(QWidget *parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(QColor(204, 204, 204)));
    setPalette(pal);
    setAutoFillBackground(true);

    m_nameLabel = new QLabel(tr("File Name:"), this);
    m_nameField = new QLineEdit(this);
    m_pathLabel = new QLabel(tr("File Path:"), this);
    m_pathField = new QLineEdit(this);
    m_openServer = new QPushButton(tr("Open from Server..."), this);
    m_openLocal = new QPushButton(tr("Open from local path..."), this);
    m_browse = new QPushButton(tr("browse..."), this);
    // Both fields report through the same slot, which passes this widget and not the field, so a
    // receiver deals with one editor.
    connect(m_nameField, &QLineEdit::editingFinished, this, &IFileEdit::emitEditingFinished);
    connect(m_pathField, &QLineEdit::editingFinished, this, &IFileEdit::emitEditingFinished);
    connect(m_openServer, &QPushButton::clicked, this, &IFileEdit::openFileServer);
    connect(m_browse, &QPushButton::clicked, this, &IFileEdit::browseFile);
    connect(m_openLocal, &QPushButton::clicked, this, &IFileEdit::openFileLocPath);

    m_layout = new QGridLayout(this);
    m_layout->addWidget(m_nameLabel, 0, 0);
    m_layout->addWidget(m_nameField, 0, 1);
    m_layout->addWidget(m_openServer, 0, 2);
    m_layout->addWidget(m_pathLabel, 2, 0);
    m_layout->addWidget(m_pathField, 2, 1);
    m_layout->addWidget(m_browse, 2, 2);
    m_layout->addWidget(m_openLocal, 3, 2);
    setMinimumSize(400, 120);
    setFilePath(QString());
}

IFileEdit::~IFileEdit() = default;

void IFileEdit::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void IFileEdit::setFilePath(const QString &path)
{
    m_pathField->setText(QDir::toNativeSeparators(path));
    m_openLocal->setEnabled(!path.isEmpty());
}

void IFileEdit::clear()
{
    m_nameField->clear();
    setFilePath(QString());
}

QString IFileEdit::fileName() const
{
    return m_nameField->text().trimmed();
}

QString IFileEdit::filePath() const
{
    // Undoes the conversion of setFilePath: on Windows "C:\a\b" is read back as "C:/a/b".
    return QDir::fromNativeSeparators(m_pathField->text().trimmed());
}

bool IFileEdit::isReadOnly() const
{
    return m_nameField->isReadOnly() && m_pathField->isReadOnly();
}

void IFileEdit::setReadOnly(bool readOnly)
{
    m_nameField->setReadOnly(readOnly);
    m_pathField->setReadOnly(readOnly);
    // The file info is tested before it is used. The result holds for the info present now, so a
    // later setFileInfo needs another call.
    m_openServer->setEnabled(!readOnly && m_fileInfo && !m_fileInfo->fileName().empty() &&
                             m_fileInfo->action() != 'N');
    m_openLocal->setEnabled(!readOnly && !m_pathField->text().trimmed().isEmpty());
    m_browse->setEnabled(!readOnly);
}

void IFileEdit::clearFocus()
{
    // This hides QWidget::clearFocus, which is not virtual: a call through a QWidget pointer does
    // not reach the two fields.
    m_nameField->clearFocus();
    m_pathField->clearFocus();
}

void IFileEdit::emitEditingFinished()
{
    emit editingFinished(this);
}

void IFileEdit::browseFile()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open File"), QString(), m_filter);
    // A cancelled dialog returns an empty string; both fields then keep their texts and nothing is
    // emitted.
    if (chosen.isEmpty())
        return;
    setFilePath(chosen);
    m_nameField->setText(QFileInfo(chosen).fileName());
    // setText does not emit editingFinished, so it is emitted here, once both fields hold the new
    // file.
    emit editingFinished(this);
}

void IFileEdit::openFileLocPath()
{
    const QString path = filePath();
    if (!path.isEmpty())
        openLocalFile(path);
}

void IFileEdit::openLocalFile(const QString &path)
{
    if (isExecutableType(path) &&
        !askYesNo(this, tr("Open File"),
                  tr("\"%1\" is of a type that can run a program. Open it anyway?").arg(QFileInfo(path).fileName())))
        return;
    openUrl(QUrl::fromLocalFile(path));
}

void IFileEdit::openFileServer()
{
    if (!m_fileInfo || !m_session)
        return;
    try {
        // Only the base name of the stored name reaches the file system.
        const std::string name = QFileInfo(fileName()).fileName().toStdString();
        // The transfer works on a separate file info, so the attachment shown stays unchanged; its
        // path goes in empty and is read back afterwards.
        auto fetched = std::make_shared<FwFileInfo>(m_fileInfo->field(), name, std::string());
        fetched->setObjCore(m_fileInfo->objCore());
        fetched->setObjCoreId(m_fileInfo->objCoreId());
        IServerTask task;
        UIServerCalls::bindTask(task, m_session);
        UIServerCalls::instance().transferFile(&task, m_session, fetched, std::string(), false);
        const QString path = QString::fromStdString(fetched->filePath());
        QFile file(path);
        // Must come before openLocalFile, which looks at the permissions. Only the execute bits
        // are removed: 0755 becomes 0644. The check by suffix still applies.
        file.setPermissions(file.permissions() &
                            ~(QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther));
        openLocalFile(path);
    } catch (...) {
        // This runs as a slot, and an exception must not leave it into Qt's event handling.
        showCurrentException(this);
    }
}
