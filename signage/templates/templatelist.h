// TemplateList: the icon list of the template page and of the template
// chooser: one tile per template of the shared template node view, drawn by
// the client's icon-list delegate. A double click opens the template editor
// on a copy of the template; in chooser mode it is left to the chooser.
#pragma once

#include "pallwick/kit/inodeviewlist.h"

class QMouseEvent;
class QContextMenuEvent;
class TemplateActionHandler;

/// GUI thread only; owned by its page or chooser.
class TemplateList : public INodeViewList {
    Q_OBJECT
public:
    explicit TemplateList(QWidget *parent = nullptr);
    ~TemplateList() override;

    /// Reads the templates with their layouts into ClientContext::templateV
    /// and sets templateScope, templateNodeView and templatesEditable; binds
    /// the list to the node view and starts the thumbnail transfers. Throws
    /// the server's IException to the caller, which reports it; the context
    /// keeps what it held before.
    void load();
    /// In chooser mode the list opens no menu and no editor.
    void setChooserMode(bool chooserMode) { m_chooserMode = chooserMode; }
    bool chooserMode() const { return m_chooserMode; }
    TemplateActionHandler *templateHandler() const { return m_handler; }

signals:
    /// Emitted by every press: true when it hit a tile.
    void clickedValid(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    /// Opens the template editor on a clone of the first selected template
    /// (only when the user may edit templates). A stored format the editor
    /// does not know shows "Error" and opens nothing.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TemplateActionHandler *m_handler; // owned as the list's action handler
    bool m_chooserMode = false;
};
