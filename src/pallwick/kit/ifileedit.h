// IFileEdit: the editor of an attached-file value: the file's name and path,
// a local file picker, opening the local path with the desktop's default
// application, and fetching the stored file from the server to open it.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class FwFileInfo;
class FwSession;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;

/// GUI thread only.
class PALLWICK_EXPORT IFileEdit : public QWidget {
    Q_OBJECT
public:
    /// Opens a URL with the desktop (QDesktopServices::openUrl by default).
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit IFileEdit(QWidget *parent = nullptr);
    ~IFileEdit() override;

    void setSession(const std::shared_ptr<FwSession> &session) { m_session = session; }
    void setFileInfo(const std::shared_ptr<FwFileInfo> &fileInfo) { m_fileInfo = fileInfo; }
    const std::shared_ptr<FwFileInfo> &fileInfo() const { return m_fileInfo; }
    /// Shows `path` with native separators; "Open from local path..." is
    /// enabled exactly when `path` is not empty.
    void setFilePath(const QString &path);
    /// Empties both fields.
    void clear();
    /// The fields' texts without surrounding blanks; the path with '/'
    /// separators.
    QString fileName() const;
    QString filePath() const;
    /// True when both fields are read-only.
    bool isReadOnly() const;
    /// Both fields take `readOnly`; the buttons follow (see the class file).
    void setReadOnly(bool readOnly);
    /// Takes the keyboard focus from both fields.
    void clearFocus();
    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *pathField() const { return m_pathField; }
    QPushButton *openServerButton() const { return m_openServer; }
    QPushButton *openLocalButton() const { return m_openLocal; }
    QPushButton *browseButton() const { return m_browse; }

    /// Installs the URL opener of every file editor (empty restores the
    /// desktop's).
    static void setUrlOpener(UrlOpener opener);

signals:
    void editingFinished(QWidget *editor);

public slots:
    void emitEditingFinished();
    /// Fetches the stored file into the temporary directory and opens it;
    /// nothing without file info or session; an error shows an "Error" box.
    void openFileServer();
    void browseFile();
    void openFileLocPath();

private:
    /// Opens a local file, asking first when it is of an executable type.
    void openLocalFile(const QString &path);

    std::shared_ptr<FwSession> m_session;    // fetches stored files
    QLabel *m_nameLabel = nullptr;          // "File Name:"
    QLineEdit *m_nameField = nullptr;
    QLabel *m_pathLabel = nullptr;          // "File Path:"
    QLineEdit *m_pathField = nullptr;
    std::shared_ptr<FwFileInfo> m_fileInfo; // the attachment shown
    QPushButton *m_openServer = nullptr;    // "Open from Server..."
    QPushButton *m_openLocal = nullptr;     // "Open from local path..."
    QPushButton *m_browse = nullptr;        // "browse..."
    QGridLayout *m_layout = nullptr;
    QString m_filter;                       // the file dialog's filter
};
