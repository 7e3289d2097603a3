// UIReferenceChooser: the editor logic of a reference cell, a column whose
// term follows an association to a single object and shows one of its
// fields. It offers the candidate objects that the view's scope read (the
// scoped class objects of the scope item the path leads to) in a combo box,
// selects the one referenced and links the chosen one.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>

class FwAssocPathTermItem;
class FwFieldPathTermItem;
class FwObject;
class FwPathTerm;
class FwScopeItem;
class FwTerm;
class QComboBox;
class QWidget;
class UINodeViewModel;

/// Built on the stack per use; owns nothing. GUI thread only.
class PALLWICK_EXPORT UIReferenceChooser {
public:
    /// Recognises a reference cell: a path term of at least two steps whose
    /// step before the last is an association step to an end of maximum
    /// multiplicity 1 and whose last step is a field step, leading to a
    /// scope item that offers candidate objects. Any argument may be null
    /// (then it is no reference cell).
    UIReferenceChooser(FwScopeItem *scopeItem, FwTerm *term, const UINodeViewModel *owner);

    bool isChooser() const { return m_isChooser; }
    /// A combo box with an empty first entry and one entry per candidate,
    /// showing the candidate's field value where the owner's read
    /// permission allows, else an empty text.
    QComboBox *createEditor(QWidget *parent) const;
    /// Whether the reference of `row` may change: the path up to the
    /// association step evaluates without error and the target scope item's
    /// node permissions hold attach or delete.
    bool isEditable(const std::shared_ptr<FwObject> &row) const;
    /// Selects the entry of the object `row` references; unchanged when it
    /// is none of the candidates or the path fails.
    void setEditorData(QComboBox *editor, const std::shared_ptr<FwObject> &row) const;
    /// Links the chosen candidate through the association node that holds
    /// the reference; true when the graph changed. The empty entry, a
    /// failing path or a missing node change nothing.
    bool setModelData(QComboBox *editor, const std::shared_ptr<FwObject> &row) const;

private:
    /// The object the path up to step `steps` reaches from `row`, or null.
    std::shared_ptr<FwObject> reached(const std::shared_ptr<FwObject> &row, int steps) const;

    FwScopeItem *m_scopeItem = nullptr;             // the cell's row item
    FwScopeItem *m_subScopeItem = nullptr;          // the item the path leads to
    FwTerm *m_term = nullptr;                       // the cell's term
    FwAssocPathTermItem *m_assocItem = nullptr;     // the step before the last
    FwFieldPathTermItem *m_fieldItem = nullptr;     // the last step
    FwPathTerm *m_pathTerm = nullptr;               // the term as a path
    bool m_isChooser = false;                       // a reference cell
    const UINodeViewModel *m_owner = nullptr;       // asks the read permission
};
