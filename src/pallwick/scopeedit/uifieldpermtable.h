// PermFieldTable and UIFieldPermWidget: the field permissions of one scope
// item attribute as a table of check boxes, one row per field and one column
// per permission bit (read, write, initial write), below an "All fields" row
// whose boxes grant or withdraw a column's bit on every field that may be
// changed.
//
// The rules tie the columns to the scope item's object permissions (initial
// write needs NEW for class fields and ATTACH for association fields), keep
// the derived time stamp "updateTS" in line with the other fields of the
// same owner kind, and keep a forwarded scope within its origin permission
// scope. Attributes have a few to a few dozen fields; every refresh walks
// one column.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QList>
#include <QObject>
#include <QTableWidget>

class FwScopeItem;
class FwScopeItemAttr;
class QCheckBox;
class UITreeWidgetItem;

/// The table of the scope editor's "Field permissions" group. GUI thread
/// only.
class PALLWICK_EXPORT PermFieldTable : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    /// 600 by 800 pixels.
    QSize sizeHint() const override;
};

/// One permission column of a PermFieldTable. GUI thread only; a Qt child
/// of the table. The scope item and attributes shown are plain pointers into
/// the edited scope, which outlives the column while they are shown.
///
/// Every change goes straight into the attribute's FwFieldPerm entries; the
/// column holds no copy of them.
class PALLWICK_EXPORT UIFieldPermWidget : public QObject {
    Q_OBJECT
public:
    /// A column for `perm` (1 read, 2 write, 4 initial write) of `table`.
    /// Creates its "all" box (parent the table, not placed yet).
    UIFieldPermWidget(int perm, PermFieldTable *table);

    int perm() const { return m_perm; }
    /// The column's "all" box; the scope editor places it in row 0.
    QCheckBox *allCheckBox() const { return m_all; }
    /// The field boxes, box i for field permission i of the attribute shown.
    const QList<QCheckBox *> &checkBoxes() const { return m_boxes; }

    /// Schedules every field box for deletion and empties the list.
    void clearCheckBoxes();
    /// Shows `attr` (field permissions of `item`; `origin` is its
    /// counterpart in the origin permission scope, null when none) in
    /// column `column`: adds the rows the table lacks, one box per field
    /// permission in row i + 1 and the field's label in column 3 ("parentAssoc."
    /// before an association field unless `treeItem` is an explicit
    /// association), then refreshes the column.
    void fillColumn(FwScopeItem *item, FwScopeItemAttr *attr, FwScopeItemAttr *origin, int column,
                    UITreeWidgetItem *treeItem);
    /// Sets (or clears) the column's bit on field permission `index`; for the
    /// write and initial-write columns derives "updateTS" after it.
    void setPerm(bool value, int index);
    /// Gives "updateTS" of owner kind `typeExType` (2 class, 4 association) in
    /// the item's root attribute the column's bit exactly while another field
    /// of that kind anywhere in the item's attribute tree carries it; its box
    /// follows when the root attribute is shown.
    void updateTimestampPerm(int typeExType);
    /// Enables each field box by the rules of the column and sets the "all"
    /// box from the field boxes.
    void refreshCheckBoxes();

public slots:
    void handlePerm(bool value);
    void handlePermAll(bool value);

private:
    bool boxEnabled(int index) const;

    PermFieldTable *m_table;                 // parent
    QCheckBox *m_all;                        // the column's box in the "All fields" row
    QList<QCheckBox *> m_boxes;              // one per field permission of m_attr
    int m_perm;                              // 1, 2 or 4
    FwScopeItem *m_item = nullptr;           // scope item shown; not owned
    FwScopeItemAttr *m_attr = nullptr;       // attribute shown; not owned
    FwScopeItemAttr *m_origin = nullptr;     // counterpart in the origin scope; may be null
};
