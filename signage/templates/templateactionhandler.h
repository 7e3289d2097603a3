// TemplateActionHandler: the actions of the template list: a new template
// for a chosen screen format, copies of the selected templates, deleting a
// template with its layout.
#pragma once

#include "pallwick/kit/iactionhandler.h"

/// GUI thread only; owned by its list. Every action reports its own
/// failures in an "Error" box: no exception leaves a slot.
class TemplateActionHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit TemplateActionHandler(QWidget *parent);
    ~TemplateActionHandler() override;

    /// Asks for a screen format, builds a template with an empty layout of
    /// that format, named "Template<n>" with the smallest free n, owned by
    /// the user's first group, and runs the template editor on it. Only a
    /// template the editor stored joins ClientContext::templateV. A user in
    /// no group gets the owner-group error before anything is asked or
    /// made. `parent` and `typeId` are ignored.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    /// Asks for confirmation, deletes the template at `index` of the
    /// collection `node` on the server with its layout, items and nested
    /// children, commits, then drops it from the collection.
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

public slots:
    void newObjectSlot();
    /// Asks a name for a copy of each selected template (an empty or
    /// cancelled name skips that one), stores all copies in one request
    /// and appends them to ClientContext::templateV. A copy's thumbnail and
    /// its layout's thumbnail are files of its own. On failure nothing of
    /// the copies stays.
    void copyTemplate();
};
