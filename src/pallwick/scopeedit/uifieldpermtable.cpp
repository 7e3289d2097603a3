/*
 * Each column object edits one permission bit of a scope item attribute, straight in its field
 * permission entries. fillColumn builds the boxes; a click reaches handlePerm or handlePermAll,
 * which change the entries through setPerm and then call refreshCheckBoxes. In the write and
 * initial-write columns setPerm goes on to updateTimestampPerm, which may change one more entry
 * and its box. Boxes and entries are matched by index, so clearCheckBoxes has to run before a
 * column is filled again.
 */
#include "pallwick/scopeedit/uifieldpermtable.h"

#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

#include <QCheckBox>
#include <QVariant>

#include <vector>

namespace {

const char *const fieldPermIndexProperty = "field_perm_index";

// uiscopeedit.cpp declares the same three ids for followCreatePerm; the two sets must stay equal.
constexpr int updateTSFieldId = -4;
constexpr int validFromFieldId = -2;
constexpr int validUntilFieldId = -3;

int fieldId(const FwFieldPerm *fp)
{
    // An entry without a field yields 0, which equals none of the negative ids, so it counts as an
    // ordinary field.
    return fp->field() ? fp->field()->id() : 0;
}

bool isUpdateTS(const FwFieldPerm *fp)
{
    return fieldId(fp) == updateTSFieldId;
}

/// "updateTS", "validFrom" and "validUntil": written by the system when an
/// object is created, never initially by a person.
bool isTimeField(const FwFieldPerm *fp)
{
    const int id = fieldId(fp);
    return id == updateTSFieldId || id == validFromFieldId || id == validUntilFieldId;
}

} // namespace

QSize PermFieldTable::sizeHint() const
{
    return QSize(600, 800);
}

UIFieldPermWidget::UIFieldPermWidget(int perm, PermFieldTable *table)
    : QObject(table), m_table(table), m_all(new QCheckBox(table)), m_perm(perm)
{
    // clicked comes from the user and not from setChecked or setCheckState, so refreshCheckBoxes
    // can set this box without starting handlePermAll.
    connect(m_all, &QCheckBox::clicked, this, &UIFieldPermWidget::handlePermAll);
}

void UIFieldPermWidget::clearCheckBoxes()
{
    // The boxes live on until control returns to the event loop but leave the list at once, so a
    // refresh in between does not reach them.
    for (QCheckBox *box : m_boxes)
        box->deleteLater();
    m_boxes.clear();
}

void UIFieldPermWidget::fillColumn(FwScopeItem *item, FwScopeItemAttr *attr, FwScopeItemAttr *origin, int column,
                                   UITreeWidgetItem *treeItem)
{
    m_item = item;
    m_attr = attr;
    m_origin = origin;
    const bool explicitAssoc = treeItem && treeItem->scopePathEntry().scopeItemType == 3;
    for (int i = 0; attr && i < attr->fieldPermCount(); ++i) {
        FwFieldPerm *fp = attr->fieldPerm(static_cast<short>(i));
        // Row 0 belongs to "All fields", so entry i sits in row i + 1 and needs i + 2 rows: entry
        // 0 needs 2.
        if (m_table->rowCount() < i + 2)
            m_table->setRowCount(i + 2);
        std::string label = fp->field() ? fp->field()->name() : std::string();
        if (fp->typeExType() == IST_ASSOCIATION && !explicitAssoc)
            label = "parentAssoc." + label;
        auto *box = new QCheckBox(m_table);
        m_boxes.append(box);
        box->setChecked(fp->hasFieldPerm(static_cast<IFieldPerm>(m_perm)));
        box->setProperty(fieldPermIndexProperty, i);
        connect(box, &QCheckBox::clicked, this, &UIFieldPermWidget::handlePerm);
        setCellWidgetCentered(m_table, i + 1, column, box);
        // Every column filled sets the label again; QTableWidget deletes the item that is
        // replaced.
        auto *name = new QTableWidgetItem(QString::fromStdString(label));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(i + 1, 3, name);
    }
    refreshCheckBoxes();
}

bool UIFieldPermWidget::boxEnabled(int index) const
{
    // Callers test m_attr first. The origin's entry is taken by the same index, so both attributes
    // must list their fields in the same order; an index the origin lacks counts as not granted.
    const FwFieldPerm *fp = m_attr->fieldPerm(static_cast<short>(index));
    const FwFieldPerm *originPerm =
        m_origin && index < m_origin->fieldPermCount() ? m_origin->fieldPerm(static_cast<short>(index)) : nullptr;
    switch (m_perm) {
    case IFP_READ:
        return !m_origin || (originPerm && originPerm->hasFieldPerm(IFP_READ));
    case IFP_WRITE:
        // updateTimestampPerm derives this bit from the other fields, so a choice made by hand
        // would not last.
        if (isUpdateTS(fp))
            return false;
        return !m_origin || (originPerm && originPerm->hasFieldPerm(IFP_WRITE));
    default:
        if (isTimeField(fp))
            return false;
        if (m_origin)
            return originPerm && originPerm->hasFieldPerm(IFP_INIT_WRITE) && m_item && m_item->hasNodePerm(INP_NEW);
        if (fp->typeExType() == IST_CLASS)
            return m_item && m_item->hasNodePerm(INP_NEW);
        if (fp->typeExType() == IST_ASSOCIATION)
            return m_item && m_item->hasNodePerm(INP_ATTACH);
        return true;
    }
}

// Example: 1 of 5 boxes is disabled and unchecked. With the other 4 checked, "all" is partially
// checked; with 3 of them checked, it is unchecked. When the disabled box is checked, as a derived
// updateTS can be, "all" has two states and is checked once all 5 are.
void UIFieldPermWidget::refreshCheckBoxes()
{
    bool anyEnabled = false;
    bool disabledUnchecked = false;
    bool enabledAllChecked = true;
    bool allChecked = true;
    for (int i = 0; i < m_boxes.size(); ++i) {
        QCheckBox *box = m_boxes[i];
        const bool enabled = m_attr && boxEnabled(i);
        box->setEnabled(enabled);
        anyEnabled |= enabled;
        if (!box->isChecked()) {
            allChecked = false;
            if (enabled)
                enabledAllChecked = false;
            else
                disabledUnchecked = true;
        }
    }
    m_all->setEnabled(anyEnabled);
    m_all->setCheckState(Qt::Unchecked);
    if (disabledUnchecked) {
        // Some fields cannot be granted: "all" shows at most partially
        // checked, for every field that may be changed.
        m_all->setTristate(true);
        if (anyEnabled && enabledAllChecked)
            m_all->setCheckState(Qt::PartiallyChecked);
    } else {
        m_all->setTristate(false);
        m_all->setChecked(m_attr && m_attr->fieldPermCount() > 0 && allChecked);
    }
}

void UIFieldPermWidget::setPerm(bool value, int index)
{
    if (!m_attr || index < 0 || index >= m_attr->fieldPermCount())
        return;
    FwFieldPerm *fp = m_attr->fieldPerm(static_cast<short>(index));
    // Only this column's bit changes: granting write (2) on 1 gives 3, withdrawing it from 3 gives
    // 1 again.
    const int bits = value ? (fp->fieldPerm() | m_perm) : (fp->fieldPerm() & ~m_perm);
    fp->setFieldPerm(static_cast<IFieldPerm>(bits));
    if (m_perm == IFP_WRITE || m_perm == IFP_INIT_WRITE)
        updateTimestampPerm(fp->typeExType());
}

void UIFieldPermWidget::updateTimestampPerm(int typeExType)
{
    if (!m_item)
        return;
    FwScopeItemAttr *root = m_item->fwRootScopeItemAttr().get();
    int stamp = -1;
    for (int i = 0; i < root->fieldPermCount(); ++i) {
        const FwFieldPerm *fp = root->fieldPerm(static_cast<short>(i));
        if (fp->typeExType() == typeExType && isUpdateTS(fp)) {
            stamp = i;
            break;
        }
    }
    if (stamp < 0)
        return;
    // updateTS is left out of the count; otherwise it would keep its own bit alive after the last
    // other field lost it. One carrying field, on whichever attribute of the tree, is enough.
    int carrying = 0;
    std::vector<const FwScopeItemAttr *> stack{root};
    while (!stack.empty()) {
        const FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        for (int i = 0; i < attr->fieldPermCount(); ++i) {
            const FwFieldPerm *fp = attr->fieldPerm(static_cast<short>(i));
            if (fp->typeExType() == typeExType && !isUpdateTS(fp) && fp->hasFieldPerm(static_cast<IFieldPerm>(m_perm)))
                ++carrying;
        }
        for (const auto &sub : attr->subScopeItemAttrs())
            stack.push_back(sub.get());
    }
    FwFieldPerm *fp = root->fieldPerm(static_cast<short>(stamp));
    const bool value = carrying > 0;
    fp->setFieldPerm(static_cast<IFieldPerm>(value ? (fp->fieldPerm() | m_perm) : (fp->fieldPerm() & ~m_perm)));
    // The stamp is an index into the root attribute, so it names a box of this column only while
    // that attribute is shown.
    if (root == m_attr && stamp < m_boxes.size())
        m_boxes[stamp]->setChecked(value);
}

void UIFieldPermWidget::handlePerm(bool value)
{
    // An exception must not leave a slot and pass through Qt's event loop, so it ends in a prompt
    // here.
    try {
        QObject *box = sender();
        if (!box)
            return;
        setPerm(value, box->property(fieldPermIndexProperty).toInt());
        refreshCheckBoxes();
    } catch (...) {
        showCurrentException(m_table);
    }
}

// clicked passes true for partially checked as well as for checked, so a three-state box is judged
// by its state instead. Clicking a partially checked box makes it checked for a moment, which
// withdraws the bit; the closing refresh then sets the state that fits the field boxes.
void UIFieldPermWidget::handlePermAll(bool value)
{
    try {
        // A three-state box cycles unchecked, partially checked, checked:
        // showing partially checked now grants, anything else withdraws.
        if (m_all->isTristate())
            value = m_all->checkState() == Qt::PartiallyChecked;
        for (int i = 0; i < m_boxes.size(); ++i) {
            QCheckBox *box = m_boxes[i];
            if (!box->isEnabled())
                continue;
            box->setChecked(value);
            setPerm(value, box->property(fieldPermIndexProperty).toInt());
        }
        refreshCheckBoxes();
    } catch (...) {
        showCurrentException(m_table);
    }
}
