// Not part of the kit's interface: the least administration window that
// UIMain::run shows, and its in-process sign-in.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QTreeWidgetItem;
class UICodeEdit;
class UIMain;
class UIPackageTree;

/// The schema tree beside the user and group trees, each with its editing
/// actions in a menu; a double click on a stored class opens its code
/// editor (one per class). GUI thread only. Exported for the tests.
class PALLWICK_EXPORT UIAdminWindow : public QMainWindow {
    Q_OBJECT
public:
    /// Starts the framework with `configFile`, connects to the in-process
    /// server and signs "admin" in to the configuration's first service; the
    /// password of a new database is asked twice, else once. The handles go
    /// to `ui`. Null with `exitCode` 0 when the person cancels the sign-in,
    /// 1 when it fails (after an "Error" box).
    static std::unique_ptr<UIAdminWindow> signIn(UIMain *ui, const std::string &configFile, int &exitCode);

    explicit UIAdminWindow(UIMain *ui);
    UIPackageTree *schemaTree() const { return m_schemaTree; }

private slots:
    void openCode(QTreeWidgetItem *item, int column);

private:
    UIPackageTree *m_schemaTree = nullptr;
    std::vector<QPointer<UICodeEdit>> m_codeEditors;
};
