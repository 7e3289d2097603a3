/*
 * Lets a cell whose path ends in a field of a referenced object be edited by picking that object
 * from a combo box. The constructor decides once whether the path qualifies; createEditor then
 * lists the candidates, setEditorData selects the one now referenced, and setModelData attaches
 * the one picked. These three share a numbering in which entry 0 is blank and candidate i is entry
 * i + 1, so the candidates must keep their order while an editor is open.
 */
#include "pallwick/kit/uireferencechooser.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwscopeitem.h"

#include "iexception.h"

#include <QComboBox>

namespace {

// Answers null for a missing item, for one without scoped objects and for a node of another type.
// The type test has to come before the unchecked cast.
std::shared_ptr<FwClassObjectV> candidatesOf(const FwScopeItem *item)
{
    if (!item)
        return nullptr;
    auto node = item->scopedClassObjects();
    if (!node || node->nodeType() != FW_NODE_CLASSOBJECTV)
        return nullptr;
    return std::static_pointer_cast<FwClassObjectV>(node);
}

} // namespace

// Accepts a path only if its last two items are an association step to at most one object and a
// field of that object. Each early return leaves the cell without a chooser.
UIReferenceChooser::UIReferenceChooser(FwScopeItem *scopeItem, FwTerm *term, const UINodeViewModel *owner)
    : m_scopeItem(scopeItem), m_term(term), m_owner(owner)
{
    if (!scopeItem || !term || term->fwType() != T_PATH_TERM)
        return;
    m_pathTerm = static_cast<FwPathTerm *>(term);
    const int count = m_pathTerm->count();
    if (count < 2)
        return;
    // For a path of three items these are items 1 and 2.
    FwPathTermItem *before = m_pathTerm->pathTermItem(count - 2);
    FwPathTermItem *last = m_pathTerm->pathTermItem(count - 1);
    if (!before || !last || before->fwType() != T_ASSOC_PATHTERM_ITEM || last->fwType() != T_FIELD_PATHTERM_ITEM)
        return;
    auto *assocItem = static_cast<FwAssocPathTermItem *>(before);
    // With a maximum of one, a single combo entry can stand for the whole reference.
    if (!assocItem->association() ||
        assocItem->association()->multiplicity(assocItem->toClassPos()).maxAssoc() != 1)
        return;
    m_assocItem = assocItem;
    m_fieldItem = static_cast<FwFieldPathTermItem *>(last);
    m_subScopeItem = scopeItem->findScopeItemByPathTerm(m_pathTerm);
    // A path of the right shape is still no chooser unless its sub scope item has objects to
    // choose from.
    m_isChooser = m_subScopeItem && m_subScopeItem->scopedClassObjects();
}

// Follows the first `steps` items of the path from the row. The result is null when the value
// there is no object; exceptions from the path pass on, and the callers catch IException.
std::shared_ptr<FwObject> UIReferenceChooser::reached(const std::shared_ptr<FwObject> &row, int steps) const
{
    if (steps <= 0)
        return row;
    const IVariantEx value = m_pathTerm->valueLimited(row, steps);
    auto object = value.toObject();
    return object ? std::dynamic_pointer_cast<FwObject>(object->getNode$()) : nullptr;
}

QComboBox *UIReferenceChooser::createEditor(QWidget *parent) const
{
    auto *combo = new QComboBox(parent);
    // The blank entry stays current when no reference is found, and setModelData takes it as no
    // choice.
    combo->addItem(QString());
    auto candidates = candidatesOf(m_subScopeItem);
    if (!candidates || !m_fieldItem)
        return combo;
    for (uint64_t i = 0; i < candidates->size(); ++i) {
        auto object = candidates->at(i);
        QString text;
        // An object whose field may not be read, or fails to read, still gets an entry with empty
        // text. Leaving it out would shift the later entries, and setModelData would attach the
        // wrong object.
        if (m_owner && m_owner->fieldPermitted(object.get(), m_subScopeItem, m_fieldItem->field(),
                                               m_fieldItem->typeExType(), IFP_READ)) {
            try {
                text = QString::fromStdString(object->valueByPos(m_fieldItem->field()->positionAll()).toString());
            } catch (const IException &) {
                text.clear();
            }
        }
        combo->addItem(text);
    }
    return combo;
}

bool UIReferenceChooser::isEditable(const std::shared_ptr<FwObject> &row) const
{
    if (!m_isChooser)
        return false;
    try {
        // Evaluated only for its exception: if the path cannot be followed as far as the
        // referenced object, the cell is not editable.
        m_pathTerm->valueLimited(row, m_pathTerm->count() - 1);
    } catch (const IException &) {
        return false;
    }
    // Either of the two permissions is enough.
    return (m_subScopeItem->nodePerm() & (INP_ATTACH | INP_DELETE)) != 0;
}

void UIReferenceChooser::setEditorData(QComboBox *editor, const std::shared_ptr<FwObject> &row) const
{
    if (!m_isChooser || !editor)
        return;
    std::shared_ptr<FwObject> referenced;
    try {
        // One step less than the path stops at the referenced object, before its field: one step
        // for a path of two items.
        referenced = reached(row, m_pathTerm->count() - 1);
    } catch (const IException &) {
        return;
    }
    auto core = referenced ? referenced->activeObjCore() : nullptr;
    auto candidates = candidatesOf(m_subScopeItem);
    if (!core || !candidates)
        return;
    for (uint64_t i = 0; i < candidates->size(); ++i) {
        // Objects match by their active core, so the reference and the candidate need not be the
        // same FwObject. Without a match the editor keeps its current entry.
        if (candidates->at(i)->activeObjCore() == core) {
            editor->setCurrentIndex(static_cast<int>(i) + 1);
            return;
        }
    }
}

bool UIReferenceChooser::setModelData(QComboBox *editor, const std::shared_ptr<FwObject> &row) const
{
    if (!m_isChooser || !editor)
        return false;
    const int index = editor->currentIndex();
    auto candidates = candidatesOf(m_subScopeItem);
    // Index -1 (nothing current) and 0 (the blank entry) leave the reference as it is. The upper
    // bound is inclusive because of the shift by one: with three candidates, index 3 is the last
    // one.
    if (index <= 0 || !candidates || static_cast<uint64_t>(index) > candidates->size())
        return false;
    auto chosen = candidates->at(static_cast<uint64_t>(index - 1));
    // The object that holds the reference: the row itself for a path of two
    // steps, else the object the path reaches before its association step.
    std::shared_ptr<FwObject> holder;
    try {
        // A path of three items gives one step, a path of two gives none and so the row itself.
        holder = reached(row, m_pathTerm->count() - 2);
    } catch (const IException &) {
        return false;
    }
    if (!holder || holder->isNull())
        return false;
    for (int i = 0; i < holder->subAssocNodeCount(); ++i) {
        auto node = holder->subAssocNodeByPos(i);
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            auto assoc = std::static_pointer_cast<FwAssocObject>(node);
            // Both tests are needed: toClassPos tells the ends apart when an association joins a
            // class to itself.
            if (assoc->association() == m_assocItem->association() &&
                assoc->toClassPos() == m_assocItem->toClassPos()) {
                assoc->Attach(chosen, nullptr);
                return true;
            }
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
            // The same association may be held by a collection node instead, so the same match is
            // made there. The first match of either kind ends the search.
            auto assocV = std::static_pointer_cast<FwAssocObjectV>(node);
            if (assocV->association() == m_assocItem->association() &&
                assocV->toClassPos() == m_assocItem->toClassPos()) {
                assocV->Attach(chosen, nullptr);
                return true;
            }
        }
    }
    // The holder has no node for this association, so nothing was attached.
    return false;
}
