// TemplateCentral: the template page. A stand-in with what the main window relies on.
#pragma once

#include <QWidget>

class QAction;
class TemplateList;
class QToolBar;

/// The template page. GUI thread only; owned by the main window.
class TemplateCentral : public QWidget {
    Q_OBJECT
public:
    explicit TemplateCentral(QWidget *parent = nullptr);

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    TemplateList *list() const { return m_list; }
    /// Whether the page was bound to its list once.
    bool loaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }
    /// Disables the action that makes a new template.
    void disableNewTemplate();
    QAction *newTemplateAction() const { return m_newTemplate; }

public slots:
    /// Opens the template editor on a new 1920 x 1080 landscape template
    /// with one parallel root item filling the screen; a template saved in
    /// the editor joins the client context's template collection.
    void newTemplate();

private:
    QToolBar *m_toolBar;
    TemplateList *m_list;
    QAction *m_newTemplate;
    bool m_loaded = false;
};
