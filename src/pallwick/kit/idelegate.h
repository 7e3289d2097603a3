// IDelegate: the item delegate of every node-view list, table, tree and form
// page: one editor per cell by the value type of the cell's select term,
// filled from the cell's value and written back through the node-view model;
// reference cells go to UIReferenceChooser; table rows that show an action
// button get it painted in their last column and open the row's context
// menu from it.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QStyledItemDelegate>

#include <memory>

class IDelegatePrivate;
class INodeView;

/// GUI thread only. Client programs derive from it to paint cells of their
/// own.
///
/// Editors show floating-point values in full precision and times with
/// milliseconds, and an editor whose text the user did not change writes
/// nothing back, so that opening and closing an editor never rounds a
/// stored value. Errors of a write are shown in an "Error" box.
class PALLWICK_EXPORT IDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit IDelegate(QObject *parent = nullptr);
    ~IDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    /// The node view of the row `index` shows (mapped to the source model
    /// behind a proxy), not owning it; empty for an index with a negative
    /// row or column or without model.
    std::shared_ptr<INodeView> modelIndexToNodeView(const QModelIndex &index) const;
    /// The editor for select term `column` of a row of `nodeView`'s scope
    /// item, as a form page needs it (no model index).
    QWidget *createTermEditor(QWidget *parent, const std::shared_ptr<INodeView> &nodeView, int column) const;

    IDelegatePrivate *p() const { return d; }

private:
    /// Has the person's edits in `editor` (typing in a line edit, a choice
    /// in a combo box) reported as an update of the objects.
    void announceEdits(QWidget *editor) const;
    bool handleEditorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                           const QModelIndex &index);
    IDelegatePrivate *d;
};
