/*
 * Edits a scope list in place through two trees and the panels beside them. Checking a class or
 * association creates scope items, unchecking deletes them, and both end by selecting the tree
 * item again. That selection runs fillItemPanel, which finds the scope item by its path, keeps it
 * in m_item and fills the attribute tree; a selection there runs fillAttrPanel, which keeps m_attr
 * and fills the permission columns. The handlers of boxes and editors write straight into m_item
 * or m_attr. For a forwarded scope, m_origin and its counterparts decide what stays enabled.
 */
#include "pallwick/scopeedit/uiscopeedit.h"

#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/scopeedit/uifieldpermtable.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiresources.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Must equal the ids in uifieldpermtable.cpp: the initial-write boxes of these fields stay
// disabled there, and followCreatePerm sets their bit instead.
constexpr int updateTSFieldId = -4;
constexpr int validFromFieldId = -2;
constexpr int validUntilFieldId = -3;

/// Options of the class tree: packages listed flat with their classes, and
/// the associations (also inherited ones) filled in on expansion.
constexpr int classTreeOptions = UIPT_PACKAGES | UIPT_FLAT | UIPT_CLASSES | UIPT_ASSOCIATIONS | UIPT_INHERITED;
/// Options of the attribute tree: a class with its sub classes.
constexpr int attrTreeOptions = UIPT_CLASSES | UIPT_SPECIALIZATIONS;

UITreeWidgetItem *asItem(QTreeWidgetItem *item)
{
    // The type test has to come before the static_cast, since a tree can hold plain
    // QTreeWidgetItems too. Callers get null for those as well as for a null item.
    return item && item->type() == UITreeWidgetItem::Type ? static_cast<UITreeWidgetItem *>(item) : nullptr;
}

bool showsTypeEx(const UITreeWidgetItem *item)
{
    return item && (item->fwType() == IST_CLASS || item->fwType() == IST_ASSOCIATION);
}

UITreeWidgetItem *selectedItem(const QTreeWidget *tree)
{
    // Both trees are set to single selection, so the front item is the whole selection.
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : asItem(selected.front());
}

void setTextColor(QTextEdit *edit, bool valid)
{
    QPalette palette = edit->palette();
    // The colour is set for all palette groups, so an invalid term stays red while its editor is
    // disabled.
    palette.setColor(QPalette::All, QPalette::Text, valid ? Qt::black : Qt::red);
    edit->setPalette(palette);
}

QGroupBox *groupOf(const QString &title, QWidget *content)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

/// Every attribute of the tree below (and with) `root`, parents first.
std::vector<FwScopeItemAttr *> allAttrs(FwScopeItemAttr *root)
{
    std::vector<FwScopeItemAttr *> out;
    if (!root)
        return out;
    out.push_back(root);
    // The vector grows while it is walked, so the loop goes by index; push_back would invalidate
    // iterators. Each attribute appends its children at the end, which gives level order: a root
    // with children a and b, and c below a, comes out as root, a, b, c.
    for (size_t i = 0; i < out.size(); ++i)
        for (const auto &sub : out[i]->subScopeItemAttrs())
            out.push_back(sub.get());
    return out;
}

} // namespace

// --- UIFocusWatcher -----------------------------------------------------------

UIFocusWatcher::UIFocusWatcher(QWidget *widget) : QObject(widget)
{
    widget->installEventFilter(this);
}

bool UIFocusWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        emit focusIn();
    else if (event->type() == QEvent::FocusOut)
        emit focusOut();
    // The base class returns false, so the watched widget still gets the focus event and keeps its
    // own behaviour.
    return QObject::eventFilter(watched, event);
}

// --- Building -------------------------------------------------------------------

UIScopeWidget::UIScopeWidget(const std::shared_ptr<IScopeV> &scopes, QWidget *parent)
    : QWidget(parent), m_scopes(std::dynamic_pointer_cast<FwScopeV>(scopes))
{
    registerWidgetKitResources();
    setWindowIcon(QIcon(QStringLiteral(":/images/scope.png")));
    // A null argument or a list that is no FwScopeV is replaced by an empty list, because
    // checkItem adds new scopes to m_scopes without testing it.
    if (!m_scopes)
        m_scopes = std::make_shared<FwScopeV>();

    // A list that already holds a scope roots the class tree at that scope's class; an empty list
    // roots it at the root package of the service context. Without a context the root stays null.
    FwSchema *root = nullptr;
    if (m_scopes && m_scopes->scopeCount() > 0) {
        root = m_scopes->fwScope(0)->clazz();
    } else if (const auto &ctx = UIMain::instance()->serviceCtx()) {
        root = dynamic_cast<FwPackage *>(ctx->rootPackage());
    }

    m_classTree = new UIPackageTree(root, classTreeOptions, /*readOnly=*/true, /*checkable=*/true);
    m_classTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_attrTree = new UIPackageTree(nullptr, attrTreeOptions, /*readOnly=*/true, /*checkable=*/true);
    m_attrTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_selectEdit = new QTextEdit;
    m_orderByEdit = new QTextEdit;
    m_whereEdit = new QTextEdit;
    m_historyList = new QListWidget;

    auto *perms = new QWidget;
    auto *permsLayout = new QVBoxLayout(perms);
    m_newBox = new QCheckBox(QStringLiteral("NEW"));
    m_deleteBox = new QCheckBox(QStringLiteral("DELETE"));
    m_attachBox = new QCheckBox(QStringLiteral("ATTACH"));
    m_detachBox = new QCheckBox(QStringLiteral("DETACH"));
    for (QCheckBox *box : {m_newBox, m_deleteBox, m_attachBox, m_detachBox})
        permsLayout->addWidget(box);
    permsLayout->addStretch();

    m_permTable = new PermFieldTable(0, 4);
    m_permTable->setHorizontalHeaderLabels(
        {QStringLiteral("Read"), QStringLiteral("Write"), QStringLiteral("Initial Write"), QStringLiteral("Field Name")});
    m_permTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_permTable->horizontalHeader()->setSectionsClickable(false);
    m_permTable->horizontalHeader()->setStretchLastSection(true);
    m_permTable->verticalHeader()->hide();
    m_permTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_permTable->verticalHeader()->setDefaultSectionSize(24);
    m_permTable->setStyleSheet(QStringLiteral("QHeaderView::section { background-color:#F0F0F0 }"));
    m_permTable->setRowCount(1);
    for (int column = 0; column < 3; ++column) {
        // Columns 0, 1 and 2 get the bits 1, 2 and 4: read, write and initial write.
        // followCreatePerm relies on index 2 being initial write.
        m_columns[column] = new UIFieldPermWidget(1 << column, m_permTable);
        auto *cell = new QTableWidgetItem;
        cell->setBackground(QColor(240, 240, 240));
        m_permTable->setItem(0, column, cell);
        setCellWidgetCentered(m_permTable, 0, column, m_columns[column]->allCheckBox());
    }
    auto *allFields = new QTableWidgetItem(QStringLiteral("All fields"));
    allFields->setFlags(allFields->flags() & ~Qt::ItemIsEditable);
    m_permTable->setItem(0, 3, allFields);
    // No field rows exist yet, so the widths come from the header texts and the boxes of row 0.
    for (int column = 0; column < 3; ++column)
        m_permTable->resizeColumnToContents(column);

    auto *other = new QWidget;
    auto *otherLayout = new QVBoxLayout(other);
    m_iterateBox = new QCheckBox(QStringLiteral("Iterate"));
    m_userOwnerBox = new QCheckBox(QStringLiteral("Restricted to user owner"));
    m_groupOwnerBox = new QCheckBox(QStringLiteral("Restricted to group owner"));
    otherLayout->addWidget(m_iterateBox);
    otherLayout->addWidget(m_userOwnerBox);
    otherLayout->addWidget(m_groupOwnerBox);
    auto *limitRow = new QHBoxLayout;
    m_readLimitEdit = new QLineEdit;
    // The pattern accepts digits and also empty text, so editingFinished is still emitted for a
    // cleared field and handleReadLimit has to cope with it.
    m_readLimitEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_readLimitEdit));
    limitRow->addWidget(new QLabel(QStringLiteral("Read limit")));
    limitRow->addWidget(m_readLimitEdit);
    otherLayout->addLayout(limitRow);
    otherLayout->addStretch();

    m_errorLabel = new QLabel;
    m_errorLabel->setStyleSheet(QStringLiteral("QLabel { color : red }"));

    auto *trees = new QSplitter(Qt::Vertical);
    trees->addWidget(groupOf(QStringLiteral("ScopeItem Classes"), m_classTree));
    trees->addWidget(groupOf(QStringLiteral("ScopeItemAttr TypeEx"), m_attrTree));
    trees->setStretchFactor(0, 3);
    trees->setStretchFactor(1, 1);
    auto *panels = new QSplitter(Qt::Vertical);
    panels->addWidget(groupOf(QStringLiteral("Selection terms"), m_selectEdit));
    panels->addWidget(groupOf(QStringLiteral("Where string:"), m_whereEdit));
    panels->addWidget(groupOf(QStringLiteral("Order by terms"), m_orderByEdit));
    auto *permRow = new QWidget;
    auto *permRowLayout = new QHBoxLayout(permRow);
    permRowLayout->addWidget(groupOf(QStringLiteral("Object permissions"), perms));
    permRowLayout->addWidget(groupOf(QStringLiteral("Field permissions"), m_permTable));
    panels->addWidget(permRow);
    auto *otherRow = new QWidget;
    auto *otherRowLayout = new QHBoxLayout(otherRow);
    otherRowLayout->addWidget(groupOf(QStringLiteral("Other properties"), other));
    otherRowLayout->addWidget(groupOf(QStringLiteral("Field History:"), m_historyList));
    panels->addWidget(otherRow);
    auto *main = new QSplitter(Qt::Horizontal);
    main->addWidget(trees);
    main->addWidget(panels);
    main->setStretchFactor(0, 2);
    main->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(main);
    layout->addWidget(m_errorLabel);

    // No scope item is selected yet, so there is nothing these widgets could write to.
    // fillItemPanel and fillAttrPanel enable them again as far as the selection allows.
    for (QWidget *w : std::initializer_list<QWidget *>{m_selectEdit, m_orderByEdit, m_whereEdit, m_iterateBox,
                                                       m_userOwnerBox, m_groupOwnerBox, m_readLimitEdit, m_newBox,
                                                       m_deleteBox, m_attachBox, m_detachBox, m_permTable,
                                                       m_historyList})
        w->setEnabled(false);

    // Connected before the first scope is shown below, because setCurrentItem there relies on this
    // signal to fill the panels.
    connect(m_classTree, &QTreeWidget::itemSelectionChanged, this, &UIScopeWidget::scopeItemSelected);
    connect(m_classTree, &UIPackageTree::assocItemAboutToBeExplicit, this, &UIScopeWidget::assocItemAboutToBeExplicit);
    connect(m_classTree, &UIPackageTree::assocItemAboutToBeImplicit, this, &UIScopeWidget::assocItemAboutToBeImplicit);
    connect(m_classTree, &UIPackageTree::assocItemChangedToExplicit, this, &UIScopeWidget::assocItemChangedToExplicit);
    connect(m_classTree, &UIPackageTree::assocItemChangedToImplicit, this, &UIScopeWidget::assocItemChangedToImplicit);
    connect(m_classTree, &QTreeWidget::itemExpanded, this, &UIScopeWidget::itemExpanded);
    connect(m_classTree, &QTreeWidget::itemCollapsed, this, &UIScopeWidget::itemCollapsed);
    connect(m_attrTree, &QTreeWidget::itemSelectionChanged, this, &UIScopeWidget::scopeItemAttrSelected);
    // Terms are stored when the editor loses focus and not on each key, so a half-typed term is
    // not parsed and reported as an error.
    connect(new UIFocusWatcher(m_selectEdit), &UIFocusWatcher::focusOut, this, &UIScopeWidget::handleSelectStr);
    connect(new UIFocusWatcher(m_orderByEdit), &UIFocusWatcher::focusOut, this, &UIScopeWidget::handleOrderByStr);
    connect(new UIFocusWatcher(m_whereEdit), &UIFocusWatcher::focusOut, this, &UIScopeWidget::handleWhereStr);
    // The boxes are connected through clicked, which setChecked does not emit; fillItemPanel can
    // therefore show an item's values without writing them back.
    connect(m_newBox, &QCheckBox::clicked, this, &UIScopeWidget::handleNewPerm);
    connect(m_deleteBox, &QCheckBox::clicked, this, &UIScopeWidget::handleDelPerm);
    connect(m_attachBox, &QCheckBox::clicked, this, &UIScopeWidget::handleAttPerm);
    connect(m_detachBox, &QCheckBox::clicked, this, &UIScopeWidget::handleDetPerm);
    connect(m_iterateBox, &QCheckBox::clicked, this, &UIScopeWidget::handleIterate);
    connect(m_userOwnerBox, &QCheckBox::clicked, this, &UIScopeWidget::handleRestrictedToUserOwner);
    connect(m_groupOwnerBox, &QCheckBox::clicked, this, &UIScopeWidget::handleRestrictedToGroupOwner);
    connect(m_readLimitEdit, &QLineEdit::editingFinished, this, &UIScopeWidget::handleReadLimit);
    // itemChanged also fires for changes made by code, unlike clicked, which is why fillAttrPanel
    // completes an entry before adding it to the list.
    connect(m_historyList, &QListWidget::itemChanged, this, &UIScopeWidget::handleFieldHistory);
    m_classTree->clearSelection();

    if (FwScope *scope = scope0()) {
        // From here on the widget works on the first scope of the list: checkItem gives it a new
        // root item instead of adding a scope, and uncheckItem does not delete the scope itself.
        m_editing = true;
        // m_origin has to be set before an item is selected, since fillItemPanel looks up the
        // counterpart in it. Switching associations between explicit and implicit is turned off
        // for a forwarded scope.
        if (scope->originPermScopeId() > 0) {
            m_origin = scope->originPermScope();
            m_classTree->setExplicitImplicitEnabled(false);
        }
        if (auto rootItem = scope->fwRootScopeItem()) {
            if (UITreeWidgetItem *item = m_classTree->findItemByScopePath(rootItem->scopePath())) {
                // Checked first, selected second: fillItemPanel looks up a scope item for checked
                // tree items only, so the reverse order would leave the panels empty.
                item->setCheckState(Qt::Checked);
                m_classTree->setCurrentItem(item);
            }
        }
    }
    // Connected last, so that checking the root item above cannot reach checkItem, which would put
    // a new, empty scope item in place of the existing root.
    connect(m_classTree, &UIPackageTree::itemCheckStateChanged, this, &UIScopeWidget::scopeItemChanged);
}

UIScopeWidget::~UIScopeWidget() = default;

FwScope *UIScopeWidget::scope0() const
{
    return m_scopes && m_scopes->scopeCount() > 0 ? m_scopes->fwScope(0) : nullptr;
}

// checkItem gives this type to the scopes it creates, so it should be set before the user checks a
// class. Scopes already in the list keep their own type, and a type other than 'F' or 'P' leaves
// the window title as it is.
void UIScopeWidget::setScopeType(char scopeType)
{
    m_scopeType = scopeType;
    if (scopeType == 'F')
        setWindowTitle(QStringLiteral("User Mode: Data Views"));
    else if (scopeType == 'P')
        setWindowTitle(QStringLiteral("Admin Mode: User Permissions"));
    applyTypeStates();
}

void UIScopeWidget::applyTypeStates()
{
    // Terms, read limit and field history belong to data views. For another type they stay
    // disabled even with an item selected, and the next selection applies the same rule again.
    const bool views = m_scopeType == 'F';
    m_selectEdit->setEnabled(m_item && views);
    m_orderByEdit->setEnabled(m_item && views);
    m_readLimitEdit->setEnabled(m_item && views);
    m_historyList->setEnabled(m_attr && views);
}

// Searches the scopes in list order and returns the first match, or null when no scope has an item
// at this path. The pointer refers into the list and must not be used after that item is deleted.
FwScopeItem *UIScopeWidget::findScopeItem(const std::vector<FwScopePathEntry> &path) const
{
    for (int i = 0; m_scopes && i < m_scopes->scopeCount(); ++i) {
        if (auto root = m_scopes->fwScope(static_cast<size_t>(i))->fwRootScopeItem()) {
            if (FwScopeItem *found = root->findScopeItemByScopePath(path))
                return found;
        }
    }
    return nullptr;
}

// --- Class tree -------------------------------------------------------------------

void UIScopeWidget::scopeItemChanged(UITreeWidgetItem *item, Qt::CheckState state)
{
    try {
        if (!item)
            return;
        // Unchecked and checked change the list; a partially checked item is just selected, so its
        // panels are shown.
        if (state == Qt::Checked)
            checkItem(item);
        else if (state == Qt::Unchecked)
            uncheckItem(item);
        else
            selectClassItem(item);
    } catch (...) {
        showCurrentException(this);
    }
}

// Builds the scope items from the nearest checked ancestor down to `item`. Example: in A > b > c
// only A is checked and c gets checked. The walk up collects c and b and stops at A; reversed, b
// goes below A's scope item and c below b's. Without a checked ancestor the topmost link becomes
// the root item of a scope.
void UIScopeWidget::checkItem(UITreeWidgetItem *item)
{
    // An explicit association is checked through its end class, so that the
    // association object and its end class both become scope items.
    if (item->scopePathEntry().scopeItemType == 3) {
        for (int i = 0; i < item->childCount(); ++i) {
            UITreeWidgetItem *child = asItem(item->child(i));
            if (child && child->scopePathEntry().scopeItemType == 2) {
                item->setCheckState(Qt::Unchecked);
                child->setCheckState(Qt::Checked);
                item = child;
                break;
            }
        }
    }
    std::vector<UITreeWidgetItem *> chain{item};
    QTreeWidgetItem *above = item->parent();
    UITreeWidgetItem *up = asItem(above);
    // The walk ends at a package or at the top, which show no class or association, or at the
    // first checked ancestor, which already has its scope item.
    while (showsTypeEx(up) && up->checkState(0) != Qt::Checked) {
        chain.push_back(up);
        up->setCheckState(Qt::Checked);
        up = asItem(up->parent());
    }
    FwScopeItem *anchor = showsTypeEx(up) && up->checkState(0) == Qt::Checked ? findScopeItem(up->scopePath()) : nullptr;
    // Parents must come first: each link is inserted below the scope item made just before it.
    std::reverse(chain.begin(), chain.end());

    for (UITreeWidgetItem *link : chain) {
        auto created = std::make_shared<FwScopeItem>(
            FwScopeItem::newId(), static_cast<T_SCOPEITEM_TYPE>(link->scopePathEntry().scopeItemType), link->typeEx(),
            link->toClassPos(), nullptr);
        FwScope *rootOf = nullptr;
        if (anchor) {
            // Appended after the existing sub items, so their order stays. The owner scope is
            // taken from the parent, which has its own by then because links are handled from the
            // top down.
            anchor->insert(anchor->subScopeItemCount(), created);
            created->setOwnerScope(anchor->ownerScope());
        } else if (m_editing) {
            // The scope is there whenever m_editing is set, as uncheckItem removes the root item
            // in that mode but leaves the scope in the list.
            rootOf = scope0();
            rootOf->setRootScopeItem(created);
        } else {
            // Outside editing, each class checked without a checked ancestor gets a scope of its
            // own. It starts without name and class; both are filled in below from the new root
            // item.
            auto scope = std::make_shared<FwScope>(FwScope::newId(), std::string(), nullptr, m_scopeType);
            m_scopes->addScope(scope);
            rootOf = scope.get();
            rootOf->setRootScopeItem(created);
        }
        if (rootOf) {
            // A scope takes name and class from its root item. This also replaces the name of a
            // scope being edited when it receives a new root.
            rootOf->setName(created->derivedName());
            rootOf->setClass(created->clazz());
        }
        anchor = created.get();
    }
    // Comes last, because the selection fills the panels by looking up the scope item that the
    // loop has just created.
    selectClassItem(item);
}

void UIScopeWidget::uncheckItem(UITreeWidgetItem *item)
{
    // A permission scope drops an explicit association together with its
    // end class.
    if (m_scopeType == 'P' && item->scopePathEntry().scopeItemType == 2) {
        if (UITreeWidgetItem *assoc = asItem(item->parent()))
            item = assoc;
    }
    // Done after the switch to the association above, so that the check marks, the path and the
    // deletion all refer to the same tree item.
    item->setCheckStateRecursive(Qt::Unchecked);
    const std::vector<FwScopePathEntry> path = item->scopePath();
    // Goes through every scope, as more than one may hold an item at this path. After a whole
    // scope is deleted, i is not advanced: with scopes 0, 1 and 2, deleting 1 moves the last one
    // to index 1, which has to be looked at next.
    for (int i = 0; m_scopes && i < m_scopes->scopeCount();) {
        FwScope *scope = m_scopes->fwScope(static_cast<size_t>(i));
        auto root = scope->fwRootScopeItem();
        FwScopeItem *found = root ? root->findScopeItemByScopePath(path) : nullptr;
        // An item without parent is the root, and a scope without root has nothing left to show,
        // so the whole scope goes. While editing, the host's scope must survive, so the root item
        // alone is deleted below.
        if (found && !m_editing && !found->parent()) {
            m_scopes->Delete(static_cast<size_t>(i));
            continue;
        }
        if (found)
            found->Delete();
        ++i;
    }
    // m_item may still point into the deleted branch here. Selecting the unchecked item again
    // makes fillItemPanel reset it to null, so nothing that uses m_item may run before this.
    selectClassItem(item);
}

void UIScopeWidget::selectClassItem(UITreeWidgetItem *item)
{
    // Selecting an item that is already selected emits no signal. Clearing first forces a
    // selection change, so the panels are refilled even when the user checked the current item.
    m_classTree->clearSelection();
    item->setSelected(true);
}

void UIScopeWidget::itemExpanded(QTreeWidgetItem *tree_item)
{
    try {
        UITreeWidgetItem *item = asItem(tree_item);
        if (!item)
            return;
        // Associations join the tree on expansion, so the check marks of existing sub items are
        // set here, one level at a time.
        if (FwScopeItem *scopeItem = findScopeItem(item->scopePath())) {
            for (const auto &sub : scopeItem->subScopeItems()) {
                for (int i = 0; i < item->childCount(); ++i) {
                    UITreeWidgetItem *child = asItem(item->child(i));
                    // Matched by type and class position rather than by path: a child still shown
                    // as implicit has another scope item type than an explicit sub item, and
                    // comparing paths would miss it.
                    if (!child || child->typeEx() != sub->typeEx() || child->toClassPos() != sub->toClassPos())
                        continue;
                    child->setCheckState(Qt::Checked);
                    if (sub->scopeItemType() == SIT_ASSOCOBJECT && child->scopePathEntry().scopeItemType != 3)
                        m_classTree->changeAssocToExplicit(child);
                }
            }
        }
        // Without an origin permission scope nothing is barred. The rest limits a forwarded scope
        // to what its origin contains.
        if (!m_origin)
            return;
        auto disableChildren = [item] {
            for (int i = 0; i < item->childCount(); ++i)
                item->child(i)->setDisabled(true);
        };
        // Disabling is handed down level by level: children of a disabled item are disabled
        // without asking the origin.
        if (item->isDisabled()) {
            disableChildren();
            return;
        }
        auto originRoot = m_origin->fwRootScopeItem();
        // An item the origin does not contain grants nothing below it, so all of its children are
        // disabled.
        FwScopeItem *counterpart = originRoot ? originRoot->findScopeItemByScopePath(item->scopePath()) : nullptr;
        if (!counterpart) {
            disableChildren();
            return;
        }
        for (int i = 0; i < item->childCount(); ++i) {
            UITreeWidgetItem *child = asItem(item->child(i));
            if (!child)
                continue;
            // A child stays enabled when the origin's item has a sub item with the same path
            // entry. If 2 of 5 children have one, the other 3 are disabled.
            bool granted = false;
            for (const auto &sub : counterpart->subScopeItems())
                granted = granted || sub->scopePathEntry() == child->scopePathEntry();
            child->setDisabled(!granted);
        }
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::itemCollapsed(QTreeWidgetItem *) {}

// Runs before the tree item changes, while its path still matches the scope item. The path
// contains the scope item type, so a lookup after the change would no longer find it. An unchecked
// association has no scope item to convert.
void UIScopeWidget::assocItemAboutToBeExplicit(UITreeWidgetItem *item)
{
    try {
        if (item && item->checkState(0) == Qt::Checked) {
            if (FwScopeItem *scopeItem = findScopeItem(item->scopePath()))
                scopeItem->changeAssocToExplicit();
        }
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::assocItemAboutToBeImplicit(UITreeWidgetItem *item)
{
    try {
        // As for the change to explicit, the scope item is converted while the tree item still has
        // its old path.
        if (item && item->checkState(0) == Qt::Checked) {
            if (FwScopeItem *scopeItem = findScopeItem(item->scopePath()))
                scopeItem->changeAssocToImplicit();
        }
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::assocItemChangedToExplicit(UITreeWidgetItem *) {}

void UIScopeWidget::assocItemChangedToImplicit(UITreeWidgetItem *) {}

// --- Item panel -------------------------------------------------------------------

void UIScopeWidget::scopeItemSelected()
{
    try {
        fillItemPanel(selectedItem(m_classTree));
    } catch (...) {
        showCurrentException(this);
    }
}

// Empties the panel, looks up the scope item and fills the panel again, so nothing of the former
// item remains when the new one is unchecked or null. The enabled states are set last, from the
// item and its counterpart in the origin.
void UIScopeWidget::fillItemPanel(UITreeWidgetItem *treeItem)
{
    m_attrTree->clear();
    m_selectEdit->clear();
    m_orderByEdit->clear();
    setTextColor(m_selectEdit, true);
    setTextColor(m_orderByEdit, true);
    for (QCheckBox *box : {m_iterateBox, m_userOwnerBox, m_groupOwnerBox, m_newBox, m_deleteBox, m_attachBox,
                           m_detachBox})
        box->setChecked(false);
    m_readLimitEdit->clear();
    // Both pointers are dropped before the lookup, so an unchecked or missing tree item leaves
    // them null and the handlers do nothing.
    m_item = nullptr;
    m_originItem = nullptr;

    if (showsTypeEx(treeItem) && treeItem->checkState(0) == Qt::Checked) {
        m_item = findScopeItem(treeItem->scopePath());
        if (m_item && m_origin) {
            if (auto originRoot = m_origin->fwRootScopeItem())
                m_originItem = originRoot->findScopeItemByScopePath(m_item->scopePath());
        }
    }
    if (m_item) {
        m_selectEdit->setPlainText(QString::fromStdString(m_item->selectStr()));
        setTextColor(m_selectEdit, m_item->selectValid());
        m_orderByEdit->setPlainText(QString::fromStdString(m_item->orderByStr()));
        setTextColor(m_orderByEdit, m_item->orderByValid());
        m_iterateBox->setChecked(m_item->iterate());
        m_userOwnerBox->setChecked(m_item->restrictedToUserOwner());
        m_groupOwnerBox->setChecked(m_item->restrictedToGroupOwner());
        m_readLimitEdit->setText(QString::number(m_item->readLimit()));
        const int perm = m_item->nodePerm();
        m_newBox->setChecked(perm & INP_NEW);
        m_deleteBox->setChecked(perm & INP_DELETE);
        m_attachBox->setChecked(perm & INP_ATTACH);
        m_detachBox->setChecked(perm & INP_DETACH);

        // For an explicit association the attribute tree shows the association itself, otherwise
        // the class of the scope item with its sub classes.
        const bool explicitAssoc = treeItem->scopePathEntry().scopeItemType == 3;
        m_attrTree->setRootSchemaObj(explicitAssoc ? static_cast<FwSchema *>(m_item->association())
                                                   : static_cast<FwSchema *>(m_item->clazz()));
        m_attrTree->reload();
        FwScopeItemAttr *originRootAttr = m_originItem ? m_originItem->fwRootScopeItemAttr().get() : nullptr;
        for (FwScopeItemAttr *attr : allAttrs(m_item->fwRootScopeItemAttr().get())) {
            // Attributes are matched to the rebuilt tree by path, and one without a row is
            // skipped. An attribute that is inactive in the origin cannot be activated here, so
            // its row is disabled.
            UITreeWidgetItem *attrItem = m_attrTree->findItemByScopePath(attr->scopePath());
            if (!attrItem)
                continue;
            attrItem->setCheckState(attr->isActive() ? Qt::Checked : Qt::Unchecked);
            if (originRootAttr) {
                FwScopeItemAttr *originAttr = originRootAttr->findScopeItemAttrByTypeEx(attr->typeEx());
                if (originAttr && !originAttr->isActive())
                    attrItem->setDisabled(true);
            }
        }
        // The tree is filled many times but must be connected once. Without the flag, one click
        // after three fills would run scopeItemAttrChanged three times.
        if (!m_attrTreeConnected) {
            connect(m_attrTree, &UIPackageTree::itemCheckStateChanged, this, &UIScopeWidget::scopeItemAttrChanged);
            m_attrTreeConnected = true;
        }
        // Selecting the first row runs fillAttrPanel, which reads m_item and m_originItem; both
        // are already set at this point.
        m_attrTree->clearSelection();
        if (QTreeWidgetItem *first = m_attrTree->topLevelItem(0))
            first->setSelected(true);
    }

    if (!m_item) {
        for (QWidget *w : std::initializer_list<QWidget *>{m_attrTree, m_selectEdit, m_orderByEdit, m_iterateBox,
                                                           m_userOwnerBox, m_groupOwnerBox, m_readLimitEdit, m_newBox,
                                                           m_deleteBox, m_attachBox, m_detachBox})
            w->setEnabled(false);
        return;
    }
    m_attrTree->setEnabled(true);
    applyTypeStates();
    // Null unless the tree item is an association, so below it also serves as the condition for
    // the ATTACH and DETACH boxes. Iterate needs a recursive association on top of that.
    auto *assoc = treeItem->fwType() == IST_ASSOCIATION ? dynamic_cast<FwAssociation *>(treeItem->fwSchema()) : nullptr;
    m_iterateBox->setEnabled(assoc && assoc->isRecursive());
    const bool assocObject = m_item->scopeItemType() == SIT_ASSOCOBJECT;
    // Permissions and restrictions work in opposite directions: a permission can be changed only
    // where the origin grants it, whereas an owner restriction is locked where the origin sets it,
    // because lifting it would widen the scope.
    if (m_originItem) {
        m_newBox->setEnabled(m_originItem->hasNodePerm(INP_NEW) && !assocObject);
        m_deleteBox->setEnabled(m_originItem->hasNodePerm(INP_DELETE) && !assocObject);
        m_attachBox->setEnabled(m_originItem->hasNodePerm(INP_ATTACH) && assoc);
        m_detachBox->setEnabled(m_originItem->hasNodePerm(INP_DETACH) && assoc);
        m_userOwnerBox->setEnabled(!m_originItem->restrictedToUserOwner());
        m_groupOwnerBox->setEnabled(!m_originItem->restrictedToGroupOwner());
    } else {
        m_newBox->setEnabled(!assocObject);
        m_deleteBox->setEnabled(!assocObject);
        m_attachBox->setEnabled(assoc);
        m_detachBox->setEnabled(assoc);
        m_userOwnerBox->setEnabled(true);
        m_groupOwnerBox->setEnabled(true);
    }
}

// --- Attribute panel ------------------------------------------------------------

void UIScopeWidget::scopeItemAttrSelected()
{
    try {
        fillAttrPanel(selectedItem(m_attrTree));
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::fillAttrPanel(UITreeWidgetItem *treeItem)
{
    m_whereEdit->clear();
    setTextColor(m_whereEdit, true);
    // Drops the field rows but keeps row 0 with the "all" boxes, which are reused for the next
    // attribute.
    m_permTable->setRowCount(1);
    for (UIFieldPermWidget *column : m_columns) {
        // fillColumn appends its boxes, so the old ones must leave the list first; otherwise box i
        // would no longer belong to field permission i.
        column->clearCheckBoxes();
        column->allCheckBox()->setTristate(false);
        column->allCheckBox()->setChecked(false);
        column->allCheckBox()->setEnabled(false);
    }
    m_historyList->clear();
    m_errorLabel->clear();
    m_attr = nullptr;
    m_originAttr = nullptr;

    if (treeItem && m_item) {
        // Attributes are found by type: the association for an explicit association, otherwise the
        // class the row leads to. The same type then finds the counterpart in the origin.
        const FwTypeEx *type = treeItem->scopePathEntry().scopeItemType == 3 ? treeItem->typeEx()
                                                                             : static_cast<FwTypeEx *>(treeItem->toClass());
        m_attr = m_item->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(type);
        if (m_attr && m_originItem)
            m_originAttr = m_originItem->fwRootScopeItemAttr()->findScopeItemAttrByTypeEx(type);
    }
    if (m_attr) {
        m_whereEdit->setPlainText(QString::fromStdString(m_attr->whereStr()));
        setTextColor(m_whereEdit, m_attr->whereValid());
        // The three columns share the table; each adds its own boxes, and the label column ends up
        // the same whichever runs last.
        for (int column = 0; column < 3; ++column)
            m_columns[column]->fillColumn(m_item, m_attr, m_originAttr, column, treeItem);
        for (int i = 0; i < m_attr->fieldPermCount(); ++i) {
            const FwFieldPerm *fp = m_attr->fieldPerm(static_cast<short>(i));
            const FwField *field = fp->field();
            // Fields without history get no entry, so a list row is not a field index; the index
            // goes into the entry's user data. If fields 1 and 4 of 5 have history, rows 0 and 1
            // carry 1 and 4.
            if (!field || !field->withHistory())
                continue;
            const bool ofAssoc = field->ownerType() && field->ownerType()->fwType() == IST_ASSOCIATION;
            // Built whole before it joins the list: filling changes no entry.
            auto *entry = new QListWidgetItem(QString::fromStdString((ofAssoc ? "parentAssoc." : "") + field->name()));
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(fp->readHistory() ? Qt::Checked : Qt::Unchecked);
            entry->setData(Qt::UserRole, i);
            m_historyList->addItem(entry);
        }
    }
    m_whereEdit->setEnabled(m_attr);
    m_permTable->setEnabled(m_attr);
    // The type rule of applyTypeStates is repeated here because selecting another attribute runs
    // this method alone.
    m_historyList->setEnabled(m_attr && m_scopeType == 'F');
}

void UIScopeWidget::scopeItemAttrChanged(UITreeWidgetItem *item, Qt::CheckState state)
{
    try {
        if (!item || !m_item)
            return;
        // A partially checked row counts as inactive, since only the checked state activates the
        // attribute.
        if (FwScopeItemAttr *attr = m_item->fwRootScopeItemAttr()->findScopeItemAttrByScopePath(item->scopePath()))
            attr->setIsActive(state == Qt::Checked);
        // Cleared first so that selecting the row emits a change even if it was selected before,
        // which refills the attribute panel.
        m_attrTree->clearSelection();
        item->setSelected(true);
    } catch (...) {
        showCurrentException(this);
    }
}

// --- Terms and strings ------------------------------------------------------------

void UIScopeWidget::handleSelectStr()
{
    try {
        if (!m_item)
            return;
        std::string text = m_selectEdit->toPlainText().trimmed().toStdString();
        // Empty or blank selection terms become "ID", in the editor as well as in the scope item,
        // so the two keep showing the same text.
        if (text.empty()) {
            text = "ID";
            m_selectEdit->setPlainText(QStringLiteral("ID"));
        }
        // A term that is rejected is a normal input error: its message goes to the red label and
        // the user can type on. Other exceptions reach the outer handler and its prompt. The
        // colour is set in either case from what the item reports.
        try {
            m_item->setSelectStr(text);
        } catch (const IException &e) {
            m_errorLabel->setText(QString::fromStdString(e.what()));
        }
        setTextColor(m_selectEdit, m_item->selectValid());
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleOrderByStr()
{
    try {
        if (!m_item)
            return;
        try {
            // Unlike the selection terms, the text is passed on untrimmed, and empty text gets no
            // default.
            m_item->setOrderByStr(m_orderByEdit->toPlainText().toStdString());
        } catch (const IException &e) {
            m_errorLabel->setText(QString::fromStdString(e.what()));
        }
        setTextColor(m_orderByEdit, m_item->orderByValid());
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleWhereStr()
{
    try {
        // The where string belongs to the attribute and not to the scope item, so it depends on
        // the row selected in the attribute tree.
        if (!m_attr)
            return;
        try {
            m_attr->setWhereStr(m_whereEdit->toPlainText().toStdString());
        } catch (const IException &e) {
            m_errorLabel->setText(QString::fromStdString(e.what()));
        }
        setTextColor(m_whereEdit, m_attr->whereValid());
    } catch (...) {
        showCurrentException(this);
    }
}

// --- Other properties -------------------------------------------------------------

void UIScopeWidget::handleIterate(bool b)
{
    try {
        if (m_item)
            m_item->setIterate(b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleRestrictedToUserOwner(bool b)
{
    try {
        if (m_item)
            m_item->setRestrictedToUserOwner(b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleRestrictedToGroupOwner(bool b)
{
    try {
        if (m_item)
            m_item->setRestrictedToGroupOwner(b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleReadLimit()
{
    try {
        // toInt yields 0 for empty text and for a number too large for an int, so clearing the
        // field and entering 99999999999 both store 0.
        if (m_item)
            m_item->setReadLimit(m_readLimitEdit->text().toInt(nullptr, 10));
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleFieldHistory(QListWidgetItem *item)
{
    try {
        if (!item || !m_attr)
            return;
        // The index is the one fillAttrPanel stored with the entry, not the list row; it is
        // checked against the attribute shown before use.
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < m_attr->fieldPermCount())
            m_attr->fieldPerm(static_cast<short>(index))->setReadHistory(item->checkState() == Qt::Checked);
    } catch (...) {
        showCurrentException(this);
    }
}

// --- Object permissions -----------------------------------------------------------

void UIScopeWidget::setNodePermBit(int bit, bool value)
{
    // Callers test m_item first. One bit changes and the others stay: setting bit 4 in 3 gives 7,
    // clearing it gives 3 again.
    const int perm = m_item->nodePerm();
    m_item->setNodePerm(static_cast<INodePerm>(value ? (perm | bit) : (perm & ~bit)));
}

// Lets initial write on the attribute shown follow NEW or ATTACH. Granting touches just the three
// time fields, whose boxes a person cannot tick; the other fields are left to the user.
// Withdrawing takes the bit from every field of the owner kind, so an entry of 7 becomes 3.
// Without an attribute shown nothing follows.
void UIScopeWidget::followCreatePerm(int typeExType, bool value)
{
    if (!m_attr)
        return;
    UIFieldPermWidget *initial = m_columns[2];
    const QList<QCheckBox *> &boxes = initial->checkBoxes();
    for (int i = 0; i < m_attr->fieldPermCount(); ++i) {
        FwFieldPerm *fp = m_attr->fieldPerm(static_cast<short>(i));
        if (fp->typeExType() != typeExType)
            continue;
        const int id = fp->field() ? fp->field()->id() : 0;
        if (value && id != updateTSFieldId && id != validFromFieldId && id != validUntilFieldId)
            continue;
        const int bits = value ? (fp->fieldPerm() | IFP_INIT_WRITE) : (fp->fieldPerm() & ~IFP_INIT_WRITE);
        fp->setFieldPerm(static_cast<IFieldPerm>(bits));
        initial->updateTimestampPerm(typeExType);
        if (i < boxes.size())
            boxes[i]->setChecked(value);
    }
    // The initial-write boxes are enabled according to the item's object permissions, so the
    // caller has to change those first; this call then brings the boxes and the "all" box up to
    // date.
    initial->refreshCheckBoxes();
}

void UIScopeWidget::handleNewPerm(bool b)
{
    try {
        if (!m_item)
            return;
        setNodePermBit(INP_NEW, b);
        // NEW governs initial write on class fields, ATTACH on association fields; handleAttPerm
        // does the same for the latter.
        followCreatePerm(IST_CLASS, b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleDelPerm(bool b)
{
    try {
        // No field permission depends on DELETE or DETACH, so these two handlers change the bit
        // and leave the columns alone.
        if (m_item)
            setNodePermBit(INP_DELETE, b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleAttPerm(bool b)
{
    try {
        if (!m_item)
            return;
        // The bit is set before the fields follow, because the refresh at the end of
        // followCreatePerm reads it to decide which boxes are enabled.
        setNodePermBit(INP_ATTACH, b);
        followCreatePerm(IST_ASSOCIATION, b);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIScopeWidget::handleDetPerm(bool b)
{
    try {
        if (m_item)
            setNodePermBit(INP_DETACH, b);
    } catch (...) {
        showCurrentException(this);
    }
}
