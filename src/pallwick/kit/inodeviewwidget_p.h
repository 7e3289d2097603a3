// Private part of INodeViewWidget and its pages; not part of the kit's
// interface. Included by the kit's sources and tests only.
#pragma once

#include "pallwick/kit/inodeviewwidget.h"

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

class FwNodeView;
class FwScopeItem;
class QDataWidgetMapper;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

/// State of a page. Virtual operations per page kind.
class PALLWICK_EXPORT INodeViewSubWidgetPrivate : public QObject {
    Q_OBJECT
public:
    enum Kind { Form = 0, Table = 1 };
    INodeViewSubWidgetPrivate(INodeViewSubWidget *page, Kind kind);
    ~INodeViewSubWidgetPrivate() override;

    virtual void clearEditors() = 0;
    virtual void setEditorsReadOnly(bool readOnly) = 0;
    virtual void commitEditors() = 0;
    virtual void buildEditors() = 0;
    virtual void removeEditors() = 0;
    virtual void setParentNodeView(const std::shared_ptr<INodeView> &nodeView) = 0;
    virtual void setCurrentNodeView(const std::shared_ptr<INodeView> &nodeView) = 0;
    virtual void setSession(const std::shared_ptr<ISession> &session) = 0;

    INodeViewSubWidget *page;
    Kind kind;
    std::shared_ptr<ISession> session;
};

class PALLWICK_EXPORT INodeViewMaskWidgetPrivate : public INodeViewSubWidgetPrivate {
    Q_OBJECT
public:
    INodeViewMaskWidgetPrivate(INodeViewMaskWidget *page, const std::shared_ptr<INodeView> &nodeView);
    ~INodeViewMaskWidgetPrivate() override;

    void clearEditors() override;
    void setEditorsReadOnly(bool readOnly) override;
    void commitEditors() override;
    void buildEditors() override;
    void removeEditors() override;
    void setParentNodeView(const std::shared_ptr<INodeView> &nodeView) override;
    void setCurrentNodeView(const std::shared_ptr<INodeView> &nodeView) override;
    void setSession(const std::shared_ptr<ISession> &session) override;

    FwScopeItem *scopeItem() const;

    UINodeViewModel *model = nullptr;      // asked for permissions; not owned
    std::shared_ptr<INodeView> nodeView;   // the object shown
    IDelegate *delegate = nullptr;         // view kind 2; child of the page
    QDataWidgetMapper *mapper = nullptr;   // child of the page
    IActionHandler *actionHandler = nullptr;
    int editorCount = 0;
    QGridLayout *grid = nullptr;
    QHBoxLayout *buttons = nullptr;
    QVBoxLayout *layout = nullptr;
    std::vector<INodeViewEditorEntry> entries;
    QPushButton *actionButton = nullptr;   // "Action..."
};

class PALLWICK_EXPORT INodeViewTableWidgetPrivate : public INodeViewSubWidgetPrivate {
    Q_OBJECT
public:
    INodeViewTableWidgetPrivate(INodeViewTableWidget *page);
    void clearEditors() override;
    void setEditorsReadOnly(bool) override {}
    void commitEditors() override;
    void buildEditors() override {}
    void removeEditors() override {}
    void setParentNodeView(const std::shared_ptr<INodeView> &nodeView) override;
    void setCurrentNodeView(const std::shared_ptr<INodeView> &) override {}
    void setSession(const std::shared_ptr<ISession> &session) override;

    INodeViewTable *table = nullptr;
};

class PALLWICK_EXPORT INodeViewWidgetPrivate : public QObject {
    Q_OBJECT
public:
    explicit INodeViewWidgetPrivate(INodeViewWidget *q) : q(q) {}

    void commitEditors();
    void clearPages();
    /// Adds the page of `sub`, unless its scope item offers candidates.
    void addPage(const std::shared_ptr<INodeView> &sub);
    /// The page that shows the rows of scope item `item` (not the main page).
    INodeViewSubWidget *pageOf(const FwScopeItem *item) const;
    std::vector<INodeViewSubWidget *> pages() const;

    INodeViewWidget *q;
    std::shared_ptr<INodeView> current;             // the node view shown
    std::shared_ptr<INodeView> holder;              // parent made for a node view without one
    std::shared_ptr<ISession> session;
    UINodeViewModel *model = nullptr;               // owned
    INodeViewMaskWidget *mainPage = nullptr;
    std::vector<std::pair<const FwScopeItem *, INodeViewSubWidget *>> subPages; // in tab order

signals:
    void layoutChanged();
    void objectsUpdated(bool changed);
};
