// INodeViewWidget: one object of a node view as a tab widget of pages: a
// form page for the object (one label, editor and optional value history per
// select term) and one page per association of the scope: a form page for an
// end that holds at most one object, a table page for one that holds many.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QTabWidget>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

class IActionHandler;
class IDelegate;
class INodeView;
class INodeViewMaskWidgetPrivate;
class INodeViewSubWidgetPrivate;
class INodeViewTable;
class INodeViewTableWidgetPrivate;
class INodeViewWidgetPrivate;
class ISession;
class QLabel;
class UIAttrHistory;
class UINodeViewModel;

/// One line of a form page.
struct PALLWICK_EXPORT INodeViewEditorEntry {
    QLabel *label = nullptr;          ///< the term's display name
    QWidget *editor = nullptr;        ///< made by the page's delegate
    UIAttrHistory *history = nullptr; ///< value history, or null
};

/// Base of both page kinds; paints a light grey background. GUI thread only.
class PALLWICK_EXPORT INodeViewSubWidget : public QWidget {
    Q_OBJECT
public:
    ~INodeViewSubWidget() override;
    INodeViewSubWidgetPrivate *p() const { return d; }

protected:
    INodeViewSubWidget(INodeViewSubWidgetPrivate *d, QWidget *parent);
    INodeViewSubWidgetPrivate *d;
};

/// A form page: label, editor and optional history list per select term of
/// its node view's scope item, bound to a table model through a
/// QDataWidgetMapper.
class PALLWICK_EXPORT INodeViewMaskWidget : public INodeViewSubWidget {
    Q_OBJECT
public:
    INodeViewMaskWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr);
    ~INodeViewMaskWidget() override;

    IActionHandler *actionHandler() const;
    /// Replaces the action handler like a view does.
    void setActionHandler(IActionHandler *handler);
    /// Binds the mapper to `model`, whose permission question the page asks.
    void setModel(UINodeViewModel *model);
    /// The entry whose term's name is `name`; three nulls when none.
    INodeViewEditorEntry nodeViewEditorEntry(const std::string &name) const;
    /// The entry at `index`; std::out_of_range beyond the entries.
    INodeViewEditorEntry nodeViewEditorEntry(int index) const;
    int nodeViewEditorEntryCount() const;
    INodeViewMaskWidgetPrivate *maskPrivate() const;
};

/// A table page: an INodeViewTable over an association collection.
class PALLWICK_EXPORT INodeViewTableWidget : public INodeViewSubWidget {
    Q_OBJECT
public:
    INodeViewTableWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr);
    ~INodeViewTableWidget() override;
    INodeViewTable *nodeviewTable() const;
};

/// The tab widget. GUI thread only. Its model is created, and moved to
/// another root, while FwMain::globalMutex is held.
class PALLWICK_EXPORT INodeViewWidget : public QTabWidget {
    Q_OBJECT
public:
    /// Shows `nodeView`.
    explicit INodeViewWidget(const std::shared_ptr<INodeView> &nodeView, QWidget *parent = nullptr);
    ~INodeViewWidget() override;

    /// Deletes every page later, clears the tabs and drops the model and the
    /// current node view.
    void reset();
    std::shared_ptr<INodeView> nodeView() const;
    const std::shared_ptr<ISession> &session() const;
    /// Stores the session and hands it to every page.
    void setSession(const std::shared_ptr<ISession> &session);
    /// The main form page for an empty name; else the page of the sub node
    /// view whose scope item's derived name is `name`; null when none.
    QWidget *roleWidget(const std::string &name) const;
    INodeViewWidgetPrivate *p() const { return d; }
    /// The widget's model (null before the first object is shown).
    UINodeViewModel *model() const;

public slots:
    /// Shows `nodeview` (see the class file). Throws IException kind 0
    /// "nodeview is null" for a null node view. Called through a signal, it
    /// shows any error in the "Error" box instead of throwing into Qt.
    void setNodeView(std::shared_ptr<INodeView> nodeview);

protected:
    explicit INodeViewWidget(QWidget *parent = nullptr);
    virtual QVariant iconOfNodeView(const std::shared_ptr<INodeView> &nodeView);

private:
    void showNodeView(const std::shared_ptr<INodeView> &nodeview);
    INodeViewWidgetPrivate *d;
};
