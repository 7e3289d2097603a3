// TemplateCentral: the template page of the main window: the template list
// beside the item tree of the selected template's layout, and the page's
// tool bar ("new Template", and "Set GroupOwnerID" for administrators).
#pragma once

#include <QWidget>

#include <memory>

class INodeView;
class PlaylistTree;
class QAction;
class QSplitter;
class QToolBar;
class TemplateList;

/// The template page. GUI thread only; owned by the main window. Its slots
/// report their own failures in "Error" boxes.
class TemplateCentral : public QWidget {
    Q_OBJECT
public:
    explicit TemplateCentral(QWidget *parent = nullptr);
    ~TemplateCentral() override;

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    TemplateList *list() const { return m_list; }
    PlaylistTree *layoutTree() const { return m_tree; }
    /// Whether the main window bound the list to the shared node view.
    bool loaded() const { return m_loaded; }
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }
    /// Disables "new Template".
    void disableNewTemplate();
    QAction *newTemplateAction() const { return m_newTemplate; }
    QAction *setGroupOwnerAction() const { return m_setGroupOwner; }

public slots:
    /// Shows the layout of the template of `nodeview` in the tree, reading
    /// it first when it was not read with the template. A node that is no
    /// template empties the tree; a failed read shows "Error".
    void showTemplateLayout(std::shared_ptr<INodeView> nodeview);
    /// Hands the one selected template, its layout and items to the group
    /// chosen in a group dialog and stores them. The listed template takes
    /// the new owner only once it is stored: after a failed save (the
    /// session rolled back) the old owner shows still.
    void setGroupOwnerId();

private:
    void createToolBar();

    QToolBar *m_toolBar = nullptr;
    QAction *m_newTemplate = nullptr;
    QAction *m_setGroupOwner = nullptr;
    QSplitter *m_splitter;
    TemplateList *m_list;
    PlaylistTree *m_tree;
    bool m_loaded = false;
};
