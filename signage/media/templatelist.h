// TemplateList: the icon list of the template page. A stand-in with what the
// main window relies on: loading the templates into the client context.
#pragma once

#include "pallwick/inodeviewlist.h"

/// The template list. GUI thread only; owned by its page.
class TemplateList : public INodeViewList {
    Q_OBJECT
public:
    explicit TemplateList(QWidget *parent = nullptr);

    /// Reads the templates into ClientContext::templateV and sets
    /// templateScope, templateNodeView and templatesEditable. Throws the
    /// server's IException.
    void load();
};
