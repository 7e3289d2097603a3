/*
 * Shows a schema as a tree of packages, classes, fields, associations and generalizations, and
 * edits it from there. A reload builds packages, classes, fields and specializations at once;
 * associations are built when an item is expanded and dropped when it is collapsed, with the child
 * indicator policy marking an item as not yet filled. Edit actions run a dialog or a delete
 * cascade that records sync entries, and once these are stored, each entry is applied in turn to
 * patch the affected items in place. The flag m_insertSorted decides whether new items are
 * appended for a later sort or inserted in order.
 */
#include "pallwick/schemaedit/uipackagetree.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uiclassedit.h"
#include "pallwick/schemaedit/uifieldedit.h"
#include "pallwick/schemaedit/uigeneralizationedit.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiresources.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcsvalidate.h"
#include "iexception.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Gives null for a null item, for the invisible root and for the plain top item of an editable
// tree, because those carry another Qt item type. Callers climb or search through mixed items and
// rely on this null to skip or stop.
UITreeWidgetItem *asItem(QTreeWidgetItem *item)
{
    return item && item->type() == UITreeWidgetItem::Type ? static_cast<UITreeWidgetItem *>(item) : nullptr;
}

// Accepts null, so an association end without a type simply counts as not being a class.
bool isClass(const FwTypeEx *t)
{
    return t && t->fwType() == IST_CLASS;
}

FwClass *asClass(FwTypeEx *t)
{
    return isClass(t) ? dynamic_cast<FwClass *>(t) : nullptr;
}

// The step that finds every item of one element.
FwScopePathEntry stepOf(int id, ISchemaType type)
{
    // The zeros and the -1 leave class ids, end position and item kind open. A class item at
    // association end 1 is therefore found as well as one standing below its package, and callers
    // that want only the latter test toClassPos() themselves.
    return FwScopePathEntry(id, type, 0, 0, -1, 0);
}

// A 'D' entry for the element.
FwSyncEntry *deleteEntry(const FwSchema *element)
{
    // The new side stays null for a deletion, so synchronize() takes the id from oldSchema(). The
    // entry gets a clone and not the element the tree items point to.
    return new FwSyncEntry(element->cloneLocal(), nullptr, 'D', 1);
}

// Compares type and id together in a linear scan of what is recorded so far. The delete cascades
// call it because they can reach one association or generalization from both of its ends, and it
// must be recorded once.
bool holdsDelete(const FwSyncEntries &entries, ISchemaType type, int id)
{
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *e = entries.syncEntry(i);
        if (e->action() == 'D' && e->fwType() == type && e->oldSchema() && e->oldSchema()->id() == id)
            return true;
    }
    return false;
}

} // namespace

// The signals are connected before the first reload, and the actions exist before
// setEnabledActions() touches them; keep that order. The given root may be null, which leaves the
// tree without element items.
UIPackageTree::UIPackageTree(FwSchema *root, int options, bool readOnly, bool checkable, QWidget *parent)
    : QTreeWidget(parent), m_root(root), m_options(options), m_readOnly(readOnly), m_checkable(checkable)
{
    setHeaderLabel(QString());
    // Siblings are kept in the items' order by the tree itself (reload and
    // expansion sort what they built, synchronize inserts in place): Qt's
    // own sorting would sort the whole tree again after every insertion.
    setSortingEnabled(false);
    // With automatic sorting off, this sorts the still empty tree once and leaves column 0
    // ascending as the sort column, which Qt's own item comparison reads.
    sortByColumn(0, Qt::AscendingOrder);
    // A double click must not toggle the expansion, since expanding and collapsing builds and
    // deletes items here.
    setExpandsOnDoubleClick(false);
    // The icon paths below name Qt resources, so these have to be registered before the icons are
    // made.
    registerWidgetKitResources();
    m_packageIcon = QIcon(QStringLiteral(":/images/package.png"));
    m_classIcon = QIcon(QStringLiteral(":/images/class.png"));
    m_moduleIcon = QIcon(QStringLiteral(":/images/module.png"));
    m_fieldIcon = QIcon(QStringLiteral(":/images/field.png"));
    m_assocIcon = QIcon(QStringLiteral(":/images/assoc.png"));
    m_generalIcon = QIcon(QStringLiteral(":/images/general.png"));

    m_newPackage = new QAction(tr("New Package..."), this);
    m_newClass = new QAction(tr("New Class..."), this);
    m_newModule = new QAction(tr("New Module..."), this);
    m_newField = new QAction(tr("New Field..."), this);
    m_newAssociation = new QAction(tr("New Association..."), this);
    m_newSpecialization = new QAction(tr("New Specialization..."), this);
    m_edit = new QAction(tr("Edit..."), this);
    m_delete = new QAction(tr("Delete..."), this);
    // Created without a text, because setEnabledActions() and showExplicitImplicit() set it to
    // suit the selected association.
    m_switchAction = new QAction(this);

    connect(m_newPackage, &QAction::triggered, this, &UIPackageTree::newPackage);
    connect(m_newClass, &QAction::triggered, this, &UIPackageTree::newClass);
    connect(m_newModule, &QAction::triggered, this, &UIPackageTree::newModule);
    connect(m_newField, &QAction::triggered, this, &UIPackageTree::newField);
    connect(m_newAssociation, &QAction::triggered, this, &UIPackageTree::newAssociation);
    connect(m_newSpecialization, &QAction::triggered, this, &UIPackageTree::newGeneralization);
    connect(m_edit, &QAction::triggered, this, &UIPackageTree::openSpecification);
    connect(m_delete, &QAction::triggered, this, &UIPackageTree::deleteItem);
    connect(m_switchAction, &QAction::triggered, this, &UIPackageTree::showExplicitImplicit);
    connect(this, &QTreeWidget::itemClicked, this, &UIPackageTree::checkItemState);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &UIPackageTree::setEnabledActions);
    // Qt calls slots in the order of their connection. The successors are thus in place before the
    // column width is measured for an expanded item.
    connect(this, &QTreeWidget::itemExpanded, this, &UIPackageTree::addSuccessors);
    connect(this, &QTreeWidget::itemExpanded, this, &UIPackageTree::updateColumnWidth);
    connect(this, &QTreeWidget::itemCollapsed, this, &UIPackageTree::updateColumnWidth);
    connect(this, &QTreeWidget::itemCollapsed, this, &UIPackageTree::removeSuccessors);

    reload();
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
    // Called directly because an empty tree selects nothing, and then no selection signal would
    // bring the actions into their starting state.
    setEnabledActions();
}

UIPackageTree::~UIPackageTree() = default;

// The switch between explicit and implicit display is left out: it changes the view and not the
// schema, and is offered in the context menu.
QList<QAction *> UIPackageTree::userActions() const
{
    return {m_newPackage, m_newClass, m_newModule, m_newField, m_newAssociation, m_newSpecialization, m_edit,
            m_delete};
}

// --- Building ------------------------------------------------------------------

void UIPackageTree::reload()
{
    // Deletes all items, so item pointers taken before a reload are invalid afterwards, including
    // the old m_rootItem, which is set anew below.
    clear();
    if (m_readOnly) {
        // In a read-only tree the elements become top-level items. An editable tree puts them
        // below one plain item, which asItem() turns into null, so searches and edits don't take
        // it for an element.
        m_rootItem = invisibleRootItem();
    } else {
        m_rootItem = new QTreeWidgetItem(invisibleRootItem());
        m_rootItem->setText(0, QStringLiteral("Velkaris"));
    }
    m_rootItem->setExpanded(true);
    if (!m_root)
        return;
    // Items are built whole before they join the tree and sorted once here:
    // a change of an item inside a sorted tree moves it at once.
    struct SortAtEnd {
        UIPackageTree *tree;
        // The destructor sorts when reload() returns, whichever case of the switch was taken, and
        // after the items have been attached.
        ~SortAtEnd() { tree->sortItems(0, Qt::AscendingOrder); }
    } sortAtEnd{this};
    switch (m_root->fwType()) {
    case IST_PACKAGE:
        if (m_options & UIPT_PACKAGES)
            addPackage(dynamic_cast<FwPackage *>(m_root), m_rootItem);
        break;
    case IST_CLASS:
        // A class as the root is shown when one of these bits is set; its id is not matched
        // against the bits the way classPasses() does it for classes in packages.
        if (m_options & (UIPT_CLASSES | UIPT_IOBJECT | UIPT_ICLASSOBJECT | UIPT_IASSOCOBJECT))
            addClass(dynamic_cast<FwClass *>(m_root), m_rootItem, -1);
        break;
    case IST_ASSOCIATION: {
        // Kind 3 with end position -1 stands for the association itself, not for one reached from
        // a class, and so its text is the plain association name.
        auto *item = new UITreeWidgetItem(m_root, FwScopePathEntry(m_root->id(), IST_ASSOCIATION, 0, 0, -1, 3));
        item->setText(0, QString::fromStdString(m_root->name()));
        item->setIcon(0, m_assocIcon);
        attach(m_rootItem, item);
        break;
    }
    default:
        break;
    }
}

// Stored classes have positive ids, and the built-in ones from -1 to -4 each have a bit of their
// own. With options 7 a class with id 12 passes and -2 does not; with 39 both pass. A module also
// passes through its own bit when stored classes are switched off.
bool UIPackageTree::classPasses(const FwClass *c) const
{
    const int id = c->id();
    return (id > 0 && (m_options & UIPT_CLASSES)) || (id == -1 && (m_options & UIPT_IOBJECT)) ||
           (id == -2 && (m_options & UIPT_ICLASSOBJECT)) || (id == -3 && (m_options & UIPT_IASSOCOBJECT)) ||
           (id == -4 && (m_options & UIPT_ISCOPEPROXY)) || (c->isModule() && (m_options & UIPT_MODULES));
}

// Recurses through the package, which must not be null. In the flat form sub packages are attached
// to the same parent as their owner, so three nested packages become three siblings, while classes
// still go below their own package's item. The order of adding does not matter in a reload, which
// sorts at the end.
UITreeWidgetItem *UIPackageTree::addPackage(FwPackage *package, QTreeWidgetItem *parent)
{
    UITreeWidgetItem *item = addPackageLocal(package, parent);
    for (FwPackage *sub : package->subPackages())
        addPackage(sub, (m_options & UIPT_FLAT) ? parent : item);
    for (FwClass *c : package->classes()) {
        if (classPasses(c))
            addClass(c, item, -1);
    }
    return item;
}

// Adds the package's own row without its contents, which is what synchronize() wants for an 'N'
// entry. The flat form shows the qualified name, since the position in the tree no longer tells
// the owner.
UITreeWidgetItem *UIPackageTree::addPackageLocal(FwPackage *package, QTreeWidgetItem *parent)
{
    auto *item = new UITreeWidgetItem(package, FwScopePathEntry(package->id(), IST_PACKAGE, 0, 0, -1, 0));
    item->setText(0, QString::fromStdString((m_options & UIPT_FLAT) ? package->qualifiedName() : package->name()));
    item->setIcon(0, m_packageIcon);
    attach(parent, item);
    return item;
}

// An endPosition of -1 means the class stands in its own right and gets its specializations and
// fields; 0 or 1 means it is the class at that end of an explicit association, shown without them.
// The kind is 1 or 2 accordingly. The item is attached last, when its children are complete.
UITreeWidgetItem *UIPackageTree::addClass(FwClass *clazz, QTreeWidgetItem *parent, short endPosition)
{
    auto *item = new UITreeWidgetItem(
        clazz, FwScopePathEntry(clazz->id(), IST_CLASS, 0, 0, endPosition, endPosition == -1 ? 1 : 2));
    item->setText(0, QString::fromStdString(clazz->name()));
    item->setIcon(0, clazz->isModule() ? m_moduleIcon : m_classIcon);
    // Setting a state is what gives the row a check box. Package items never get one, and
    // checkItemState() uses that to tell them apart.
    if (m_checkable)
        item->setCheckState(Qt::Unchecked);
    if (endPosition == -1) {
        if (m_options & UIPT_SPECIALIZATIONS) {
            for (FwGeneralization *g : clazz->specializations())
                addSpecialization(g, item);
        }
        if (m_options & UIPT_FIELDS) {
            for (FwField *f : clazz->fields())
                addField(f, item);
        }
    }
    // The parent is passed along because the new item is not attached yet and could not name it.
    if (classHasSuccessors(clazz, parent, endPosition))
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    attach(parent, item);
    return item;
}

// Tells whether an expansion would yield at least one association, without building items. Below
// an explicit association, those already passed on the way down don't count, as addAssociation()
// would refuse them.
bool UIPackageTree::classHasSuccessors(FwClass *clazz, QTreeWidgetItem *parent, short endPosition) const
{
    if (!(m_options & UIPT_ASSOCIATIONS) || !clazz)
        return false;
    UITreeWidgetItem *above = asItem(parent);
    return anySuccessor(clazz, [&](FwAssociation *a) {
        return endPosition == -1 || !above ||
               !above->hasPassed(FwScopePathEntry(a->id(), IST_ASSOCIATION, 0, 0, -1, 0));
    });
}

void UIPackageTree::renewIndicators()
{
    // Items of elements that later entries of the same change delete may
    // still stand: elements are looked up by id, never through the items.
    FwPackage *root = rootPackage();
    if (!root)
        return;
    std::vector<UITreeWidgetItem *> all;
    readItemsByScopePathEntry(all, FwScopePathEntry());
    for (UITreeWidgetItem *i : all) {
        // An expanded item is left alone: its policy records that it has been filled, and setting
        // ShowIndicator would make the next expansion signal add the same associations again.
        if (i->isExpanded())
            continue;
        const FwScopePathEntry &step = i->scopePathEntry();
        bool show = false;
        // Class items and association items with an end position are the ones whose successors are
        // built on demand. If the element is no longer in the schema, the item keeps its
        // indicator.
        if (i->fwType() == IST_CLASS) {
            auto *c = dynamic_cast<FwClass *>(root->findClassById(step.elementId));
            if (!c)
                continue;
            show = classHasSuccessors(c, i->parent(), step.toClassPos);
        } else if (i->fwType() == IST_ASSOCIATION && step.toClassPos >= 0) {
            auto *a = dynamic_cast<FwAssociation *>(root->findAssociationById(step.elementId));
            if (!a)
                continue;
            show = hasAssociationSuccessors(i, asClass(a->endTypeEx(step.toClassPos)), i->parent());
        } else {
            continue;
        }
        i->setChildIndicatorPolicy(show ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

// Returns null when the parent already shows the field. That happens when an item was just built
// from the current schema, with its fields, and the 'N' entry of one of those fields is applied
// afterwards.
UITreeWidgetItem *UIPackageTree::addField(FwField *field, QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        UITreeWidgetItem *c = asItem(parent->child(i));
        if (c && c->fwType() == IST_FIELD && c->scopePathEntry().elementId == field->id())
            return nullptr;
    }
    auto *item = new UITreeWidgetItem(field, FwScopePathEntry(field->id(), IST_FIELD, 0, 0, -1, 0));
    // An unknown type number yields null and leaves the type text empty: a field "size" then reads
    // "size : ".
    const CmTypeStruct *type = CmCSValidate::instance(CmCSValidate::CS_UTF8)->typeStructByType(field->type());
    item->setText(0, QString::fromStdString(field->name() + " : " + (type ? type->name : "")));
    item->setIcon(0, m_fieldIcon);
    attach(parent, item);
    return item;
}

// The item stands for the link but shows the sub type's name. Its step holds the parent class id
// and the sub type id, and the latter is what renewItemsNaming() and synchronize() search for. The
// recursion goes down the sub type's own links, so the whole hierarchy is built at once. Without a
// sub type, id and text stay empty and there are no children.
UITreeWidgetItem *UIPackageTree::addSpecialization(FwGeneralization *generalization, QTreeWidgetItem *parent)
{
    FwTypeEx *sub = generalization->subTypeEx();
    auto *item = new UITreeWidgetItem(generalization,
                                      FwScopePathEntry(generalization->id(), IST_GENERALIZATION,
                                                       generalization->parentClass() ? generalization->parentClass()->id() : 0,
                                                       sub ? sub->id() : 0, -1, 0));
    item->setText(0, QString::fromStdString(sub ? sub->name() : std::string()));
    item->setIcon(0, m_generalIcon);
    if (m_checkable)
        item->setCheckState(Qt::Unchecked);
    if ((m_options & UIPT_SPECIALIZATIONS) && sub) {
        for (FwGeneralization *g : sub->specializations())
            addSpecialization(g, item);
    }
    attach(parent, item);
    return item;
}

// The test counterpart of addAssociations(): it visits the same relations but stops at the first
// association the caller accepts. Both must follow the same rules, or items would show an
// expansion arrow with nothing behind it or hide one that has something. The type must not be
// null.
bool UIPackageTree::anySuccessor(FwTypeEx *type, const std::function<bool(FwAssociation *)> &accept) const
{
    auto leadsAway = [&](const FwTypeEx *t) {
        for (FwAssociation *a : t->associations()) {
            // An association leads away from its end 0, and from its end 1 only if end 0 is a
            // class. Where end 0 is itself an association, the type at end 1 does not count it as
            // a successor.
            const bool leads = a->endTypeEx(0) == t || (isClass(a->endTypeEx(0)) && a->endTypeEx(1) == t);
            if (leads && accept(a))
                return true;
        }
        return false;
    };
    if (leadsAway(type))
        return true;
    if (!(m_options & UIPT_INHERITED))
        return false;
    // With the inherited option, associations of the base types count too, and for a class also
    // those of its direct and indirect sub classes, which the stack below walks through.
    for (FwTypeEx *p = type->parentTypeEx(); p; p = p->parentTypeEx()) {
        if (leadsAway(p))
            return true;
    }
    if (!isClass(type))
        return false;
    std::vector<const FwTypeEx *> stack{type};
    while (!stack.empty()) {
        const FwTypeEx *t = stack.back();
        stack.pop_back();
        for (const FwGeneralization *g : t->specializations()) {
            const FwTypeEx *sub = g->subTypeEx();
            if (!isClass(sub))
                continue;
            if (leadsAway(sub))
                return true;
            stack.push_back(sub);
        }
    }
    return false;
}

// Decides on the arrow of an association item. In the explicit form it is always shown. Otherwise
// the class reached must have an association that is neither this one nor one passed above. The
// parent is an argument because addAssociation() asks before the item is attached.
bool UIPackageTree::hasAssociationSuccessors(UITreeWidgetItem *item, FwClass *clazz, QTreeWidgetItem *parent) const
{
    if (m_options & UIPT_EXPLICIT)
        return true;
    if (!clazz)
        return false;
    UITreeWidgetItem *above = asItem(parent);
    return anySuccessor(clazz, [&](FwAssociation *a) {
        const FwScopePathEntry passed(a->id(), IST_ASSOCIATION, 0, 0, -1, 0);
        return !passed.contains(item->scopePathEntry()) && !(above && above->hasPassed(passed));
    });
}

// The argument end is the end being reached, so the other end is where the path comes from.
// Returns null if the path down to the parent already used this association. Otherwise, with one
// association between classes A and B, expanding would go from A to B and back to A without end.
UITreeWidgetItem *UIPackageTree::addAssociation(FwAssociation *association, short end, QTreeWidgetItem *parent)
{
    const FwScopePathEntry passed(association->id(), IST_ASSOCIATION, 0, 0, -1, 0);
    if (UITreeWidgetItem *p = asItem(parent); p && p->hasPassed(passed))
        return nullptr;
    FwTypeEx *other = association->endTypeEx(end == 1 ? 0 : 1);
    FwTypeEx *reached = association->endTypeEx(end);
    auto *item = new UITreeWidgetItem(association,
                                      FwScopePathEntry(association->id(), IST_ASSOCIATION, other ? other->id() : 0,
                                                       reached ? reached->id() : 0, end,
                                                       (m_options & UIPT_EXPLICIT) ? 3 : 4));
    if (m_checkable)
        item->setCheckState(Qt::Unchecked);
    setAssocItemText(item);
    item->setIcon(0, m_assocIcon);
    if (m_options & UIPT_FIELDS) {
        for (FwField *f : association->fields())
            addField(f, item);
    }
    if (hasAssociationSuccessors(item, asClass(reached), parent))
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    attach(parent, item);
    return item;
}

// Adds an item for each association leading away from the type. One whose two ends are the same
// class gets two items, one for each direction, since the two tests are independent. For that
// reason an association item is identified by its id together with its end position.
void UIPackageTree::addAssociations(FwTypeEx *type, QTreeWidgetItem *item)
{
    auto plain = [&](FwTypeEx *t) {
        for (FwAssociation *a : t->associations()) {
            if (a->endTypeEx(0) == t)
                addAssociation(a, 1, item);
            if (isClass(a->endTypeEx(0)) && a->endTypeEx(1) == t)
                addAssociation(a, 0, item);
        }
    };
    if (!(m_options & UIPT_INHERITED)) {
        plain(type);
        return;
    }
    // This part covers ends that are the type or one of its bases, as told by a parentFrom() that
    // is not negative. The associations of sub classes are added after it, each taken at its own
    // class.
    for (FwAssociation *a : type->associationsAll()) {
        if (a->endTypeEx(0) && a->endTypeEx(0)->parentFrom(type) >= 0)
            addAssociation(a, 1, item);
        if (isClass(a->endTypeEx(0)) && a->endTypeEx(1) && a->endTypeEx(1)->parentFrom(type) >= 0)
            addAssociation(a, 0, item);
    }
    if (FwClass *c = asClass(type)) {
        std::vector<FwClass *> subs;
        c->collectSubClasses(subs);
        for (FwClass *s : subs)
            plain(s);
    }
}

// An explicit item shows the association's name. An implicit one shows the role at the end it
// reaches, followed by the type's name unless both are equal: role "owner" reaching Person gives
// "owner : Person", role "Person" gives just "Person".
void UIPackageTree::setAssocItemText(UITreeWidgetItem *item)
{
    auto *a = dynamic_cast<FwAssociation *>(item->fwSchema());
    if (!a)
        return;
    const FwScopePathEntry &step = item->scopePathEntry();
    if (step.scopeItemType == 3 || step.toClassPos < 0) {
        item->setText(0, QString::fromStdString(a->name()));
        return;
    }
    std::string text = a->role(step.toClassPos);
    FwTypeEx *reached = a->endTypeEx(step.toClassPos);
    if (reached && reached->name() != text)
        text += " : " + reached->name();
    item->setText(0, QString::fromStdString(text));
}

// --- Expansion and display ------------------------------------------------------

void UIPackageTree::addSuccessors(QTreeWidgetItem *qitem)
{
    // ShowIndicator doubles as the mark of an item that is still to be filled. It is taken off at
    // the end, so a second expansion signal for a filled item returns here and adds nothing twice.
    UITreeWidgetItem *item = asItem(qitem);
    if (!item || item->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return;
    const FwScopePathEntry &step = item->scopePathEntry();
    if (item->fwType() == IST_CLASS) {
        if (m_options & UIPT_ASSOCIATIONS)
            addAssociations(item->typeEx(), item);
    } else if (item->fwType() == IST_ASSOCIATION) {
        auto *a = dynamic_cast<FwAssociation *>(item->fwSchema());
        // An explicit item opens to the class at its reached end and to associations that start at
        // the association itself. An implicit item skips the class and continues directly with the
        // reached type's associations.
        if (step.scopeItemType == 3) {
            if (step.toClassPos >= 0) {
                if (FwClass *c = asClass(a->endTypeEx(step.toClassPos)))
                    addClass(c, item, step.toClassPos);
            }
            addAssociations(a, item);
        } else if (step.toClassPos >= 0) {
            addAssociations(a->endTypeEx(step.toClassPos), item);
        }
    }
    // An item that turned out to have no children loses its arrow with this policy. The sort
    // follows because outside of synchronize() the new children were merely appended.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->sortChildren(0, Qt::AscendingOrder);
}

void UIPackageTree::removeSuccessors(QTreeWidgetItem *qitem)
{
    // Undoes addSuccessors(). Field and specialization children stay, because they are built
    // together with the item and an expansion would not bring them back. The loop runs backwards
    // since each delete shifts the later children.
    UITreeWidgetItem *item = asItem(qitem);
    if (item && (item->fwType() == IST_CLASS || item->fwType() == IST_ASSOCIATION)) {
        for (int i = item->childCount() - 1; i >= 0; --i) {
            UITreeWidgetItem *c = asItem(item->child(i));
            if (c && (c->fwType() == IST_CLASS || c->fwType() == IST_ASSOCIATION))
                delete c;
        }
    }
    // Marks the item as unfilled, so the next expansion builds the successors anew from the
    // schema. A package item gets the mark as well; expanding it adds nothing and just resets the
    // policy and sorts.
    qitem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

// Collapsing comes first, so that removeSuccessors() drops the children built for the old kind.
// The policy is set explicitly because a collapsed item sends no signal; without the mark,
// expandItem() would not fill the item.
void UIPackageTree::changeAssocToExplicit(UITreeWidgetItem *item)
{
    collapseItem(item);
    item->scopePathEntry().scopeItemType = 3;
    setAssocItemText(item);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    expandItem(item);
}

// The item stays collapsed afterwards. Its arrow is worked out anew, since an implicit item can be
// a dead end where the explicit one still had its class to show.
void UIPackageTree::changeAssocToImplicit(UITreeWidgetItem *item)
{
    collapseItem(item);
    item->scopePathEntry().scopeItemType = 4;
    setAssocItemText(item);
    item->setChildIndicatorPolicy(hasAssociationSuccessors(item, item->toClass(), item->parent())
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void UIPackageTree::showExplicitImplicit()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    UITreeWidgetItem *item = selected.isEmpty() ? nullptr : asItem(selected.front());
    if (!item || item->fwType() != IST_ASSOCIATION)
        return;
    // The signals before and after the change let a listener read the old state of the item and
    // then the new one. The text is set after clearSelection() because setEnabledActions() leaves
    // it as it is when nothing is selected.
    if (item->scopePathEntry().scopeItemType == 3) {
        emit assocItemAboutToBeImplicit(item);
        changeAssocToImplicit(item);
        clearSelection();
        m_switchAction->setText(tr("Show Explicit"));
        emit assocItemChangedToImplicit(item);
    } else {
        emit assocItemAboutToBeExplicit(item);
        changeAssocToExplicit(item);
        clearSelection();
        m_switchAction->setText(tr("Show Implicit"));
        emit assocItemChangedToExplicit(item);
    }
}

// Starts from a fixed state in which creating is possible and the actions needing an item are off,
// then opens or closes actions for the first selected item. An early return therefore leaves a
// consistent set.
void UIPackageTree::setEnabledActions()
{
    m_newPackage->setEnabled(true);
    m_newClass->setEnabled(true);
    m_newModule->setEnabled(true);
    m_newAssociation->setEnabled(true);
    m_newSpecialization->setEnabled(true);
    m_newField->setEnabled(false);
    m_edit->setEnabled(false);
    m_delete->setEnabled(false);
    m_switchAction->setEnabled(false);
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    UITreeWidgetItem *item = asItem(selected.front());
    if (item && item->fwSchema()) {
        const int id = item->fwSchema()->id();
        // The class with id -1 cannot be chosen as the starting point of a new specialization.
        // Built-in elements, whose ids are not positive, also keep editing, deleting and new
        // fields disabled.
        if (id == -1)
            m_newSpecialization->setEnabled(false);
        if (id > 0) {
            bool editable = true;
            if (item->fwType() == IST_GENERALIZATION) {
                auto *g = dynamic_cast<FwGeneralization *>(item->fwSchema());
                // A generalization directly below the class with id -1 is fixed: it can be neither
                // edited nor deleted.
                editable = g && g->parentClass() && g->parentClass()->id() != -1;
            }
            m_edit->setEnabled(editable);
            m_delete->setEnabled(editable);
            if (item->fwType() == IST_CLASS || item->fwType() == IST_ASSOCIATION)
                m_newField->setEnabled(true);
        }
    }
    if (item && item->fwType() == IST_ASSOCIATION) {
        const int kind = item->scopePathEntry().scopeItemType;
        m_switchAction->setEnabled(!(m_options & UIPT_EXPLICIT) && m_switchEnabled);
        m_switchAction->setText(kind == 3 ? tr("Show Implicit") : tr("Show Explicit"));
    } else {
        m_switchAction->setText(tr("Show Explicit/Implicit"));
    }
}

void UIPackageTree::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    if (!m_readOnly) {
        menu.addActions({m_newPackage, m_newClass, m_newModule, m_newField, m_newAssociation, m_newSpecialization,
                         m_edit, m_delete});
        menu.addSeparator();
    }
    // The switch is offered in a read-only tree too, because it changes only how an association is
    // shown.
    menu.addAction(m_switchAction);
    menu.exec(event->globalPos());
}

void UIPackageTree::mousePressEvent(QMouseEvent *event)
{
    if (!itemAt(event->position().toPoint()))
        setCurrentItem(invisibleRootItem());
    QTreeWidget::mousePressEvent(event);
}

void UIPackageTree::keyPressEvent(QKeyEvent *event)
{
    // The base class goes first, as it is what toggles the check box; checkItemState() then
    // compares the new state with the saved one.
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select)
        checkItemState(currentItem(), 0);
}

QSize UIPackageTree::sizeHint() const
{
    QSize hint = QTreeWidget::sizeHint();
    hint.setWidth(400);
    return hint;
}

void UIPackageTree::updateColumnWidth()
{
    header()->resizeSection(0, 0);
    resizeColumnToContents(0);
}

void UIPackageTree::checkItemState(QTreeWidgetItem *qitem, int column)
{
    UITreeWidgetItem *item = asItem(qitem);
    // A row without a check box (a package's) has no state to report: it
    // reads as unchecked, and taking that as a change would uncheck what
    // lies below it.
    if (!item || !item->data(column, Qt::CheckStateRole).isValid())
        return;
    const Qt::CheckState state = item->checkState(column);
    // A click next to the box leaves the state equal to the saved one and is not reported. The
    // signal goes out before the new state is saved, so a receiver can still read the previous one
    // from the item.
    if (state != item->savedCheckState()) {
        emit itemCheckStateChanged(item, state);
        item->setSavedCheckState(state);
    }
}

// --- Searches ------------------------------------------------------------------

void UIPackageTree::readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &items,
                                              const FwScopePathEntry &entry) const
{
    if (!m_rootItem)
        return;
    // Package items stand only below the root item and other package
    // items, so a search for packages leaves the other items' subtrees out.
    const bool packagesOnly = entry.schemaType == IST_PACKAGE;
    // Walks without recursion, and the matches come in no display order. Reading into a vector
    // first also lets callers move or delete items without disturbing the walk.
    std::vector<QTreeWidgetItem *> stack;
    stack.reserve(256);
    for (int i = 0; i < m_rootItem->childCount(); ++i)
        stack.push_back(m_rootItem->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem *item = stack.back();
        stack.pop_back();
        UITreeWidgetItem *u = asItem(item);
        // A match does not end the search below it, so an item and its descendant can both be in
        // the result. deleteItems() relies on its own ordering to cope with that.
        if (u && entry.contains(u->scopePathEntry()))
            items.push_back(u);
        if (packagesOnly && (!u || u->fwType() != IST_PACKAGE))
            continue;
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
}

// Searches level by level, so the match closest to the top is returned. Only items that exist at
// the moment are found; nothing is expanded to reach a path. An empty path gives the first
// top-level item, or null if that is the plain one.
UITreeWidgetItem *UIPackageTree::findItemByScopePath(const std::vector<FwScopePathEntry> &path) const
{
    if (path.empty())
        return asItem(topLevelItem(0));
    std::vector<QTreeWidgetItem *> queue;
    for (int i = 0; i < topLevelItemCount(); ++i)
        queue.push_back(topLevelItem(i));
    // The queue grows while it is read, so it is walked by index; an iterator would not survive a
    // reallocation.
    for (size_t next = 0; next < queue.size(); ++next) {
        QTreeWidgetItem *item = queue[next];
        if (UITreeWidgetItem *u = asItem(item); u && u->scopePath() == path)
            return u;
        for (int i = 0; i < item->childCount(); ++i)
            queue.push_back(item->child(i));
    }
    return nullptr;
}

void UIPackageTree::readCheckedItems(std::vector<QTreeWidgetItem *> &items) const
{
    std::vector<QTreeWidgetItem *> stack{invisibleRootItem()};
    while (!stack.empty()) {
        QTreeWidgetItem *item = stack.back();
        stack.pop_back();
        if (item->checkState(0) == Qt::Checked)
            items.push_back(item);
        // Children are pushed from last to first, so they come off the stack from first to last
        // and the result is in display order, each item before its descendants.
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
}

// Id 0 would leave the id open and match each element of the type. synchronize() passes 0 when an
// entry lacks that side, and deleting on such a match would empty the tree, so 0 gives an empty
// list.
std::vector<UITreeWidgetItem *> UIPackageTree::itemsOf(int id, ISchemaType type) const
{
    std::vector<UITreeWidgetItem *> items;
    if (id != 0)
        readItemsByScopePathEntry(items, stepOf(id, type));
    return items;
}

void UIPackageTree::deleteItems(std::vector<UITreeWidgetItem *> items)
{
    // Nested matches go before their ancestors, so no pointer dangles.
    auto depth = [](const QTreeWidgetItem *i) {
        int d = 0;
        for (; i; i = i->parent())
            ++d;
        return d;
    };
    // Deleting a Qt item deletes its children too. Matches at depths 3, 5 and 4 are thus deleted
    // as 5, 4, 3, and a child is gone before its ancestor could take it along.
    std::sort(items.begin(), items.end(), [&](auto *a, auto *b) { return depth(a) > depth(b); });
    for (UITreeWidgetItem *i : items)
        delete i;
}

// --- Editing --------------------------------------------------------------------

FwPackage *UIPackageTree::rootPackage() const
{
    // A root that is itself a package leads up to the schema's root package. For a class or
    // association as root, the way goes through its service context. Null means there is neither,
    // and synchronize() then does nothing.
    if (auto *p = dynamic_cast<FwPackage *>(m_root))
        return p->rootPackage();
    if (m_root && m_root->serviceCtx())
        return dynamic_cast<FwPackage *>(m_root->serviceCtx()->rootPackage());
    return nullptr;
}

// Null also when the plain top item is current, so the edit methods need no test of their own for
// an item without an element.
UITreeWidgetItem *UIPackageTree::currentSchemaItem() const
{
    UITreeWidgetItem *item = asItem(currentItem());
    return item && item->fwSchema() ? item : nullptr;
}

// Climbs from the current item to the nearest package, so a class or field yields the package it
// is shown in. Without one the tree's root is used, which gives null if that root is not a
// package.
FwPackage *UIPackageTree::currentPackage() const
{
    for (QTreeWidgetItem *i = currentItem(); i; i = i->parent()) {
        UITreeWidgetItem *u = asItem(i);
        if (u && u->fwType() == IST_PACKAGE)
            return dynamic_cast<FwPackage *>(u->fwSchema());
    }
    return dynamic_cast<FwPackage *>(m_root);
}

// Applies the entries in the order they were recorded. It is called once the change is stored,
// because synchronize() looks new and changed elements up in the schema and skips those it cannot
// find.
void UIPackageTree::applyAll(FwSyncEntries &entries)
{
    for (int i = 0; i < entries.syncEntryCount(); ++i)
        synchronize(entries.syncEntry(i));
}

// The pattern of the editing methods: the entries live here and are declared before the dialog, so
// they outlive it. The true argument makes the dialog store the change itself, so after an accept
// only the tree remains to be updated.
void UIPackageTree::newPackage()
{
    FwSyncEntries entries;
    UIPackageEdit dialog(&entries, true, currentPackage(), nullptr, this);
    if (dialog.exec() == QDialog::Accepted)
        applyAll(entries);
}

void UIPackageTree::newClass()
{
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, true, currentPackage(), nullptr, /*isModule=*/false, this);
    if (dialog.exec() == QDialog::Accepted)
        applyAll(entries);
}

void UIPackageTree::newModule()
{
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, true, currentPackage(), nullptr, /*isModule=*/true, this);
    if (dialog.exec() == QDialog::Accepted)
        applyAll(entries);
}

void UIPackageTree::newAssociation()
{
    try {
        // The starting type: a class item's class (not a module's), an
        // explicit association item's association, the class an implicit
        // association or a generalization item reaches.
        FwTypeEx *start = nullptr;
        if (UITreeWidgetItem *item = currentSchemaItem()) {
            if (item->fwType() == IST_CLASS) {
                FwClass *clazz = item->toClass();
                start = clazz && !clazz->isModule() ? clazz : nullptr;
            } else if (item->fwType() == IST_ASSOCIATION && item->scopePathEntry().scopeItemType == 3) {
                start = dynamic_cast<FwAssociation *>(item->fwSchema());
            } else if (item->fwType() == IST_ASSOCIATION || item->fwType() == IST_GENERALIZATION) {
                start = item->toClass();
            }
        }
        FwSyncEntries entries;
        UIAssociationEdit dialog(&entries, true, start, nullptr, this);
        if (dialog.exec() == QDialog::Accepted)
            applyAll(entries);
    } catch (...) {
        showCurrentException(this);
    }
}

void UIPackageTree::newField()
{
    try {
        UITreeWidgetItem *item = currentSchemaItem();
        // Only classes and associations own fields, so another current item ends the method
        // without a dialog.
        if (!item || (item->fwType() != IST_CLASS && item->fwType() != IST_ASSOCIATION))
            return;
        FwSyncEntries entries;
        UIFieldEdit dialog(&entries, true, item->fwSchema(), nullptr, this);
        if (dialog.exec() == QDialog::Accepted)
            applyAll(entries);
    } catch (...) {
        showCurrentException(this);
    }
}

// Finds the class to start from. A module is not used as one and leaves it null, and for an
// association or generalization item it is the class the item reaches.
void UIPackageTree::newGeneralization()
{
    FwClass *clazz = nullptr;
    if (UITreeWidgetItem *item = currentSchemaItem()) {
        if (item->fwType() == IST_CLASS) {
            clazz = item->toClass();
            if (clazz && clazz->isModule())
                clazz = nullptr;
        } else if (item->fwType() == IST_ASSOCIATION || item->fwType() == IST_GENERALIZATION) {
            clazz = item->toClass();
        }
    }
    FwSyncEntries entries;
    UIGeneralizationEdit dialog(&entries, true, clazz, nullptr, this);
    if (dialog.exec() == QDialog::Accepted)
        applyAll(entries);
}

void UIPackageTree::openSpecification()
{
    UITreeWidgetItem *item = currentSchemaItem();
    if (!item)
        return;
    FwSyncEntries entries;
    int result = QDialog::Rejected;
    // Passing the existing element as the fourth argument is what turns each dialog from creating
    // to editing; the New methods pass null there. The owner argument is read from the element and
    // not from the position in the tree, where a class can also stand below an association.
    switch (item->fwType()) {
    case IST_PACKAGE: {
        auto *package = dynamic_cast<FwPackage *>(item->fwSchema());
        UIPackageEdit dialog(&entries, true, package->parent(), package, this);
        result = dialog.exec();
        break;
    }
    case IST_FIELD: {
        auto *field = dynamic_cast<FwField *>(item->fwSchema());
        UIFieldEdit dialog(&entries, true, field->ownerType(), field, this);
        result = dialog.exec();
        break;
    }
    case IST_GENERALIZATION: {
        auto *g = dynamic_cast<FwGeneralization *>(item->fwSchema());
        UIGeneralizationEdit dialog(&entries, true, g->parentClass(), g, this);
        result = dialog.exec();
        break;
    }
    case IST_CLASS: {
        auto *clazz = dynamic_cast<FwClass *>(item->fwSchema());
        UIClassEdit dialog(&entries, true, dynamic_cast<FwPackage *>(clazz->ownerPackage()), clazz,
                           clazz->isModule(), this);
        result = dialog.exec();
        break;
    }
    case IST_ASSOCIATION: {
        auto *association = dynamic_cast<FwAssociation *>(item->fwSchema());
        UIAssociationEdit dialog(&entries, true, association->endTypeEx(0), association, this);
        result = dialog.exec();
        break;
    }
    default:
        return;
    }
    if (result == QDialog::Accepted)
        applyAll(entries);
}

void UIPackageTree::itemDoubleClick(QTreeWidgetItem *qitem, int)
{
    UITreeWidgetItem *item = asItem(qitem);
    // Built-in elements have no positive id and cannot be opened. The item is made current first
    // because openSpecification() works on the current item.
    if (m_readOnly || !item || !item->fwSchema() || item->fwSchema()->id() <= 0)
        return;
    setCurrentItem(item);
    openSpecification();
}

// Asks, then records the element together with what depends on it, stores the entries and finally
// updates the tree. When recording or storing throws, applyAll() is not reached and the items stay
// as they were.
void UIPackageTree::deleteItem()
{
    UITreeWidgetItem *item = currentSchemaItem();
    if (!item)
        return;
    const char *kind = nullptr;
    switch (item->fwType()) {
    case IST_PACKAGE: kind = "package"; break;
    case IST_CLASS: kind = "class"; break;
    case IST_FIELD: kind = "field"; break;
    case IST_ASSOCIATION: kind = "association"; break;
    case IST_GENERALIZATION: kind = "generalization"; break;
    default: return;
    }
    if (!askYesNo(this, QStringLiteral("Delete item"),
                  QStringLiteral("Do you really want to delete this %1 ?").arg(QLatin1String(kind))))
        return;
    try {
        FwSyncEntries entries;
        FwSchema *element = item->fwSchema();
        switch (item->fwType()) {
        case IST_PACKAGE: fillDelSyncPackage(entries, dynamic_cast<FwPackage *>(element)); break;
        // The empty list says that no other class is being deleted along with this one, so each
        // sub class will get a new base link.
        case IST_CLASS: fillDelSyncClass(entries, dynamic_cast<FwClass *>(element), {}); break;
        case IST_FIELD: fillDelSyncField(entries, dynamic_cast<FwField *>(element)); break;
        case IST_ASSOCIATION: fillDelSyncAssociation(entries, dynamic_cast<FwAssociation *>(element)); break;
        default: fillDelSyncGeneralization(entries, dynamic_cast<FwGeneralization *>(element), true); break;
        }
        saveSchemaEntries(&entries);
        applyAll(entries);
    } catch (...) {
        showCurrentException(this);
    }
}

// --- Delete cascades --------------------------------------------------------------

void UIPackageTree::fillDelSyncField(FwSyncEntries &entries, FwField *field) const
{
    entries.add(deleteEntry(field));
}

// Records a link's deletion once; null is accepted because a type may have no base link. With
// reparent, a sub class that stays is linked to the class with id -2, so it is not left without a
// base. For a base named R and a sub class Car, the new link is named "R<-Car". Sub types that are
// associations get no such link.
void UIPackageTree::fillDelSyncGeneralization(FwSyncEntries &entries, FwGeneralization *generalization,
                                              bool reparent) const
{
    if (!generalization || holdsDelete(entries, IST_GENERALIZATION, generalization->id()))
        return;
    entries.add(deleteEntry(generalization));
    if (!reparent)
        return;
    FwClass *sub = asClass(generalization->subTypeEx());
    FwPackage *root = rootPackage();
    FwClass *base = root ? dynamic_cast<FwClass *>(root->findClassById(-2)) : nullptr;
    if (!sub || !base)
        return;
    auto *link = new FwGeneralization(sub->serviceCtx(), FwSchema::newId(), base->name() + "<-" + sub->name(), base,
                                      sub, true);
    entries.add(new FwSyncEntry(nullptr, link, 'N', 1));
}

// Records dependents before the association: its fields, its own base link, then the associations
// that have it as an end, recursively. The first test matters because a class cascade can reach
// the same association through either end.
void UIPackageTree::fillDelSyncAssociation(FwSyncEntries &entries, FwAssociation *association) const
{
    if (holdsDelete(entries, IST_ASSOCIATION, association->id()))
        return;
    for (FwField *f : association->fields())
        fillDelSyncField(entries, f);
    fillDelSyncGeneralization(entries, association->generalizationLink(), false);
    // The list may change under the recursion only by our own entries, never
    // by the schema, which stays as it is until the server answers.
    const std::vector<FwAssociation *> onThis = association->associations();
    for (FwAssociation *a : onThis) {
        if (a != association)
            fillDelSyncAssociation(entries, a);
    }
    entries.add(deleteEntry(association));
}

// Records what hangs on the class before the class itself. deletedTogether lists the classes that
// disappear in the same operation, so that none of them is given a new base link just before it is
// deleted.
void UIPackageTree::fillDelSyncClass(FwSyncEntries &entries, FwClass *clazz,
                                     const std::vector<FwClass *> &deletedTogether) const
{
    for (FwField *f : clazz->fields())
        fillDelSyncField(entries, f);
    for (FwAssociation *a : clazz->associations())
        fillDelSyncAssociation(entries, a);
    fillDelSyncGeneralization(entries, clazz->generalizationLink(), false);
    for (FwGeneralization *g : clazz->specializations()) {
        const FwTypeEx *sub = g->subTypeEx();
        const bool together = sub && std::any_of(deletedTogether.begin(), deletedTogether.end(),
                                                 [&](const FwClass *c) { return c->id() == sub->id(); });
        // Say Base and its sub class Car are deleted together. Handling Base records the link
        // without a replacement, and handling Car meets the same link again as its base link,
        // which holdsDelete() turns away. In the other order the result is the same single entry.
        fillDelSyncGeneralization(entries, g, !together);
    }
    entries.add(deleteEntry(clazz));
}

void UIPackageTree::fillDelSyncPackage(FwSyncEntries &entries, FwPackage *package) const
{
    // All packages and classes below are collected before anything is recorded, because
    // fillDelSyncClass() needs the complete class list to recognise sub classes that go too, even
    // in a different package.
    std::vector<FwPackage *> recorded;
    std::vector<FwClass *> classes;
    std::vector<FwPackage *> stack{package};
    while (!stack.empty()) {
        FwPackage *p = stack.back();
        stack.pop_back();
        recorded.push_back(p);
        classes.insert(classes.end(), p->classes().begin(), p->classes().end());
        for (FwPackage *sub : p->subPackages())
            stack.push_back(sub);
    }
    for (FwClass *c : classes)
        fillDelSyncClass(entries, c, classes);
    // The walk lists a package before its sub packages, and the reversal puts the inner ones
    // first: P containing Q containing R is collected as P, Q, R and recorded as R, Q, P, after
    // the classes.
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        entries.add(deleteEntry(*it));
}

// --- Applying stored entries --------------------------------------------------------

void UIPackageTree::selectNewChild(QTreeWidgetItem *newItem)
{
    // The parent is expanded so that the new row can be seen. A top-level item has a null parent
    // in Qt and needs no expanding.
    clearSelection();
    if (QTreeWidgetItem *parent = newItem->parent())
        parent->setExpanded(true);
    newItem->setSelected(true);
}

// Appends while a reload or expansion is building, as these sort afterwards. In sorted mode a
// binary search finds the place, which requires the parent's children to be in order already. An
// equal item goes after the existing ones: inserting C into A, C, E gives index 2.
void UIPackageTree::attach(QTreeWidgetItem *parent, UITreeWidgetItem *item)
{
    if (!m_insertSorted) {
        parent->addChild(item);
        return;
    }
    int low = 0;
    int high = parent->childCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (*item < *parent->child(mid))
            high = mid;
        else
            low = mid + 1;
    }
    parent->insertChild(low, item);
    // Done after the insertion, because Qt sorts the children only of an item that belongs to a
    // tree.
    if (item->childCount() > 0)
        item->sortChildren(0, Qt::AscendingOrder);
}

// Called after a text change. It compares the item with its two neighbours and moves it only when
// one of them is out of order, which is enough because the other siblings were sorted before.
void UIPackageTree::resort(UITreeWidgetItem *item)
{
    QTreeWidgetItem *parent = item->parent() ? item->parent() : invisibleRootItem();
    const int index = parent->indexOfChild(item);
    const bool afterPrevious = index == 0 || !(*item < *parent->child(index - 1));
    const bool beforeNext = index + 1 >= parent->childCount() || !(*parent->child(index + 1) < *item);
    if (afterPrevious && beforeNext)
        return;
    // Taking an item out of the tree loses its expansion and its place as current item, so both
    // are noted and restored. Expanding it again does not refill it, since its policy already
    // marks it as filled.
    const bool expanded = item->isExpanded();
    const bool current = currentItem() == item;
    parent->takeChild(index);
    const bool sorted = m_insertSorted;
    m_insertSorted = true;
    attach(parent, item);
    m_insertSorted = sorted;
    item->setExpanded(expanded);
    if (current)
        setCurrentItem(item);
}

// Moves a newly added association to where collapsing and expanding the owner would put it. This
// matters for rows with equal sort order, which attach() would place by arrival. Null is accepted,
// since addAssociation() returns it for an association already passed.
void UIPackageTree::placeAsExpansion(UITreeWidgetItem *added)
{
    QTreeWidgetItem *parent = added ? added->parent() : nullptr;
    UITreeWidgetItem *owner = asItem(parent);
    if (!owner)
        return;
    // The order an expansion builds, on a detached copy of the parent item.
    UITreeWidgetItem scratch(owner->fwSchema(), owner->scopePathEntry());
    // Sorting is off while the copy is filled, so its children keep the plain build order, from
    // which the ranks below are read. The copy is a local object and its children are deleted with
    // it.
    const bool sorted = m_insertSorted;
    m_insertSorted = false;
    if (owner->fwType() == IST_CLASS) {
        addAssociations(owner->typeEx(), &scratch);
    } else if (auto *a = dynamic_cast<FwAssociation *>(owner->fwSchema())) {
        const FwScopePathEntry &step = owner->scopePathEntry();
        if (step.scopeItemType == 3)
            addAssociations(a, &scratch);
        else if (step.toClassPos >= 0)
            addAssociations(a->endTypeEx(step.toClassPos), &scratch);
    }
    m_insertSorted = sorted;
    // Id and end position are both needed, because an association between a class and itself
    // appears twice. Items that the copy does not hold rank behind the others.
    auto rankOf = [&](const UITreeWidgetItem *i) {
        for (int k = 0; k < scratch.childCount(); ++k) {
            const UITreeWidgetItem *c = asItem(scratch.child(k));
            if (c && c->scopePathEntry().elementId == i->scopePathEntry().elementId &&
                c->scopePathEntry().toClassPos == i->scopePathEntry().toClassPos)
                return k;
        }
        return scratch.childCount();
    };
    // Build order first, then the stable sort an expansion ends with.
    std::vector<UITreeWidgetItem *> order;
    for (int k = 0; k < parent->childCount(); ++k) {
        if (UITreeWidgetItem *c = asItem(parent->child(k)); c && c->fwType() == IST_ASSOCIATION)
            order.push_back(c);
    }
    // Sorting by rank first and then stably by item order keeps the rank among equals. Items a, a,
    // b with ranks 2, 0, 1 become a0, b1, a2 and then a0, a2, b1.
    std::stable_sort(order.begin(), order.end(), [&](auto *x, auto *y) { return rankOf(x) < rankOf(y); });
    std::stable_sort(order.begin(), order.end(), [](auto *x, auto *y) { return *x < *y; });
    const auto at = std::find(order.begin(), order.end(), added);
    if (at == order.end())
        return;
    // Associations come last among the children.
    const int target = parent->childCount() - int(order.size()) + int(at - order.begin());
    // With 5 children, 3 of them associations, and the new one second among these, the target is 5
    // - 3 + 1 = 3. The count includes the item itself, so after taking it out, inserting at the
    // target gives exactly that final index.
    const int index = parent->indexOfChild(added);
    if (index == target)
        return;
    parent->takeChild(index);
    parent->insertChild(target, added);
}

void UIPackageTree::renewItemsNaming(FwTypeEx *type)
{
    // Generalization items show their sub type's name, implicit association
    // items the name of the class they reach.
    std::vector<UITreeWidgetItem *> items;
    // The element id is left open and the sub type id is fixed, so this finds the links leading to
    // the type wherever they are shown. The search is complete before resort() starts to move
    // items.
    readItemsByScopePathEntry(items, FwScopePathEntry(0, IST_GENERALIZATION, 0, type->id(), -1, 0));
    for (UITreeWidgetItem *i : items) {
        i->renewName();
        i->setText(0, QString::fromStdString(type->name()));
        resort(i);
    }
    items.clear();
    readItemsByScopePathEntry(items, FwScopePathEntry(0, IST_ASSOCIATION, 0, type->id(), -1, 4));
    for (UITreeWidgetItem *i : items) {
        i->renewName();
        setAssocItemText(i);
        resort(i);
    }
}

// Brings the tree in line with one stored entry. Deletions go by the old id; new and changed
// elements are read from the schema by the new id and not taken from the entry, so the schema must
// already contain the change. Entries whose kind the options don't show are ignored.
void UIPackageTree::synchronize(FwSyncEntry *entry)
{
    if (!entry)
        return;
    struct SortedInsert {
        bool &flag;
        bool previous;
        // Puts the previous insert mode back on each of the many returns below. Left on, the flag
        // would make later expansions insert one by one instead of appending and sorting once.
        ~SortedInsert() { flag = previous; }
    } sortedInsert{m_insertSorted, m_insertSorted};
    m_insertSorted = true;
    const char action = entry->action();
    if (action != 'N' && action != 'U' && action != 'D')
        return;
    const int oldId = entry->oldSchema() ? entry->oldSchema()->id() : 0;
    const int newId = entry->newSchema() ? entry->newSchema()->id() : 0;
    FwPackage *root = rootPackage();
    if (!root)
        return;
    switch (entry->fwType()) {
    case IST_PACKAGE: {
        if (!(m_options & UIPT_PACKAGES))
            return;
        if (action == 'D') {
            auto items = itemsOf(oldId, IST_PACKAGE);
            // A package has one item in the tree, so the first match is enough, and deleting it
            // takes along what is shown below.
            if (!items.empty())
                delete items.front();
            return;
        }
        FwPackage *package = root->findPackageById(newId);
        if (!package)
            return;
        if (action == 'N') {
            QTreeWidgetItem *parent = nullptr;
            if (m_options & UIPT_FLAT) {
                parent = m_rootItem;
            } else if (package->parent()) {
                auto items = itemsOf(package->parent()->id(), IST_PACKAGE);
                parent = items.empty() ? nullptr : items.front();
            }
            // Without an item for the parent package, the new one has no place in this tree and is
            // not shown.
            if (parent)
                selectNewChild(addPackageLocal(package, parent));
            return;
        }
        auto items = itemsOf(newId, IST_PACKAGE);
        if (items.empty())
            return;
        UITreeWidgetItem *item = items.front();
        item->setFwSchema(package);
        item->renewName();
        const bool flat = m_options & UIPT_FLAT;
        item->setText(0, QString::fromStdString(flat ? package->qualifiedName() : package->name()));
        resort(item);
        // In the flat form the rows show qualified names, so renaming a package changes the text,
        // and perhaps the position, of each package below it. They are siblings there and must be
        // looked up by id, not through child items.
        if (flat) {
            for (FwPackage *below : package->subPackages()) {
                std::vector<FwPackage *> stack{below};
                while (!stack.empty()) {
                    FwPackage *p = stack.back();
                    stack.pop_back();
                    for (UITreeWidgetItem *i : itemsOf(p->id(), IST_PACKAGE)) {
                        i->renewName();
                        i->setText(0, QString::fromStdString(p->qualifiedName()));
                        resort(i);
                    }
                    for (FwPackage *s : p->subPackages())
                        stack.push_back(s);
                }
            }
        }
        return;
    }
    case IST_CLASS: {
        if (!(m_options & UIPT_CLASSES))
            return;
        if (action == 'D') {
            // Every item of the class goes: one left behind would point to
            // a deleted element.
            deleteItems(itemsOf(oldId, IST_CLASS));
            return;
        }
        auto *clazz = dynamic_cast<FwClass *>(root->findClassById(newId));
        if (!clazz)
            return;
        if (action == 'N') {
            if (!clazz->ownerPackage())
                return;
            auto parents = itemsOf(clazz->ownerPackage()->id(), IST_PACKAGE);
            if (parents.empty() || !classPasses(clazz))
                return;
            selectNewChild(addClass(clazz, parents.front(), -1));
            return;
        }
        // The same class can stand below its package and below several explicit associations, so
        // each of its items is renamed. Rows that merely mention the class are handled by
        // renewItemsNaming().
        for (UITreeWidgetItem *i : itemsOf(newId, IST_CLASS)) {
            i->setFwSchema(clazz);
            i->renewName();
            i->setText(0, QString::fromStdString(clazz->name()));
            resort(i);
        }
        renewItemsNaming(clazz);
        return;
    }
    case IST_FIELD: {
        if (!(m_options & UIPT_FIELDS))
            return;
        if (action == 'D') {
            deleteItems(itemsOf(oldId, IST_FIELD));
            return;
        }
        auto *field = dynamic_cast<FwField *>(root->findFieldById(newId));
        if (!field || !field->ownerType())
            return;
        if (action == 'N') {
            FwTypeEx *owner = field->ownerType();
            const bool classOwner = owner->fwType() == IST_CLASS;
            for (UITreeWidgetItem *i : itemsOf(owner->id(), classOwner ? IST_CLASS : IST_ASSOCIATION)) {
                // Fields show below classes reached directly only, as a
                // reload builds them.
                if (!classOwner || i->toClassPos() == -1)
                    addField(field, i);
            }
            return;
        }
        const CmTypeStruct *type = CmCSValidate::instance(CmCSValidate::CS_UTF8)->typeStructByType(field->type());
        for (UITreeWidgetItem *i : itemsOf(newId, IST_FIELD)) {
            i->setFwSchema(field);
            i->renewName();
            i->setText(0, QString::fromStdString(field->name() + " : " + (type ? type->name : "")));
            resort(i);
        }
        return;
    }
    case IST_ASSOCIATION: {
        if (!(m_options & UIPT_ASSOCIATIONS))
            return;
        if (action == 'D') {
            // Deleting items can change the selection, and setEnabledActions() reads the element
            // of the selected item. That element may already be gone while the entries of one
            // change are still being applied, so the slot is disconnected for the duration.
            disconnect(this, &QTreeWidget::itemSelectionChanged, this, &UIPackageTree::setEnabledActions);
            deleteItems(itemsOf(oldId, IST_ASSOCIATION));
            connect(this, &QTreeWidget::itemSelectionChanged, this, &UIPackageTree::setEnabledActions);
            // Classes that had only the deleted association as successor lose their arrow here,
            // while collapsed.
            renewIndicators();
            return;
        }
        auto *a = dynamic_cast<FwAssociation *>(root->findAssociationById(newId));
        if (!a)
            return;
        if (action == 'U') {
            for (UITreeWidgetItem *i : itemsOf(newId, IST_ASSOCIATION)) {
                i->setFwSchema(a);
                i->renewName();
                setAssocItemText(i);
                resort(i);
            }
            // An association can itself be an end of another association or a sub type, so rows
            // that show its name are renewed as well.
            renewItemsNaming(a);
            return;
        }
        // Filled are the items expanded with their successors: an item
        // that never had any keeps the default policy without being filled,
        // and gets the association with its indicator when expanded.
        auto filled = [](UITreeWidgetItem *i) {
            return i->isExpanded() && i->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless;
        };
        // Collects the items whose expansion lists associations of the type: for a class its own
        // items and the implicit association items reaching it, for an association its explicit
        // items. A null type gives an empty list.
        auto candidates = [&](FwTypeEx *t) {
            std::vector<UITreeWidgetItem *> found;
            if (isClass(t)) {
                found = itemsOf(t->id(), IST_CLASS);
                std::vector<UITreeWidgetItem *> implicit;
                readItemsByScopePathEntry(implicit, FwScopePathEntry(0, IST_ASSOCIATION, 0, t->id(), -1, 4));
                found.insert(found.end(), implicit.begin(), implicit.end());
            } else if (t) {
                readItemsByScopePathEntry(found, FwScopePathEntry(t->id(), IST_ASSOCIATION, 0, 0, -1, 3));
            }
            return found;
        };
        // From an item at end 0 the association leads to end 1, and the second loop covers the way
        // back, under the same class condition on end 0 as in addAssociations(). Items not filled
        // are skipped and build the association when expanded.
        for (UITreeWidgetItem *c : candidates(a->endTypeEx(0))) {
            if (filled(c))
                placeAsExpansion(addAssociation(a, 1, c));
        }
        if (isClass(a->endTypeEx(0))) {
            for (UITreeWidgetItem *c : candidates(a->endTypeEx(1))) {
                if (filled(c))
                    placeAsExpansion(addAssociation(a, 0, c));
            }
        }
        // Collapsed items did not get the new association as a child, but may need an arrow now
        // that there is something to expand.
        renewIndicators();
        return;
    }
    case IST_GENERALIZATION: {
        if (!(m_options & UIPT_SPECIALIZATIONS))
            return;
        if (action == 'D') {
            deleteItems(itemsOf(oldId, IST_GENERALIZATION));
            return;
        }
        // A changed generalization alters no row here, so 'U' entries end at this point.
        if (action != 'N')
            return;
        auto *g = dynamic_cast<FwGeneralization *>(root->findGeneralizationById(newId));
        if (!g || !g->parentClass())
            return;
        const int parentId = g->parentClass()->id();
        std::vector<UITreeWidgetItem *> targets;
        // Specializations are listed below the class where it stands in its own right and below
        // generalization items that reach it as sub type. Both sorts are collected before anything
        // is added, so the new items are not searched.
        for (UITreeWidgetItem *i : itemsOf(parentId, IST_CLASS)) {
            if (i->toClassPos() == -1)
                targets.push_back(i);
        }
        readItemsByScopePathEntry(targets, FwScopePathEntry(0, IST_GENERALIZATION, 0, parentId, -1, 0));
        for (UITreeWidgetItem *t : targets) {
            bool shown = false;
            // The link may be there already if an earlier entry built the class with its
            // specializations from the current schema. Adding it again would show the sub type
            // twice.
            for (int k = 0; k < t->childCount() && !shown; ++k) {
                UITreeWidgetItem *c = asItem(t->child(k));
                shown = c && c->fwType() == IST_GENERALIZATION && c->scopePathEntry().elementId == newId;
            }
            if (!shown)
                addSpecialization(g, t);
        }
        return;
    }
    default:
        return;
    }
}
