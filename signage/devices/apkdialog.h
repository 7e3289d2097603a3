// ApkDialog: the library of application packages that players install, and
// the chooser of the device page's package update.
#pragma once

#include <QDialog>

#include <memory>

class Apk;
class ApkV;
class INodeView;
class INodeViewTable;
class IScope;
class QDialogButtonBox;
class QItemSelection;
class QPushButton;
class QRadioButton;

/// Lists the stored packages, uploads package files, deletes packages, and
/// asks whether players delete their playlists during the update. The server
/// decides who may upload or delete (only users with write rights on
/// packages); a refused step is shown as "Error" and changes nothing. GUI
/// thread only; every server call is synchronous.
class ApkDialog : public QDialog {
    Q_OBJECT
public:
    /// Builds the dialog and reads the packages; a failed read is shown and
    /// leaves the table empty.
    explicit ApkDialog(QWidget *parent = nullptr);
    ~ApkDialog() override;

    /// The package chosen when the dialog was accepted; empty otherwise.
    std::shared_ptr<Apk> selectedApk() const { return m_selected; }
    /// Whether "Yes" is checked.
    bool deletePlaylists() const;

    /// Uploads the package files `paths` as new packages in one save; called
    /// by loadApkFile with the files the user chose. Returns whether the
    /// save succeeded; on failure the new rows are gone again.
    bool uploadFiles(const QStringList &paths);

    INodeViewTable *table() const { return m_table; }
    std::shared_ptr<ApkV> packages() const { return m_packages; }
    QPushButton *loadButton() const { return m_load; }
    QPushButton *deleteButton() const { return m_delete; }
    QRadioButton *yesButton() const { return m_yes; }
    QRadioButton *noButton() const { return m_no; }
    QDialogButtonBox *buttons() const { return m_buttons; }

public slots:
    void accept() override;
    /// Enables Ok and "Delete Apk..." while the table holds a picked row,
    /// whatever ranges the change reports.
    void enableButtons(const QItemSelection &selected, const QItemSelection &deselected);
    void loadApkFile();
    void deleteApkFile();

private:
    void readPackages();

    std::shared_ptr<ApkV> m_packages;
    std::shared_ptr<IScope> m_scope;
    std::shared_ptr<INodeView> m_nodeView;
    std::shared_ptr<Apk> m_selected;
    INodeViewTable *m_table;
    QPushButton *m_load;
    QPushButton *m_delete;
    QRadioButton *m_yes;
    QRadioButton *m_no;
    QDialogButtonBox *m_buttons;
};
