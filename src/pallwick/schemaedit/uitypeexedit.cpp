/*
 * Builds the tabbed dialog that edits the own fields of a type and shows what it inherits from a
 * chosen parent class. Field changes are not saved at once: creating, editing or deleting a field
 * merges sync entries into m_pendingFieldEntries, and fillOwnFields then rebuilds the table from
 * the stored fields overlaid with those entries. setParentClass drives the two inherited tables,
 * whose rows open dialogs in inherited view. Table rows are used as indexes into m_ownFieldRows or
 * the parent's lists, so a table and its list must change together. sendEntries does the saving
 * and turns an exception into a false result.
 */
#include "pallwick/schemaedit/uitypeexedit.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uifieldedit.h"
#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcsvalidate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// `type` is the stored type and may be null, in which case the own fields come from pending
// entries alone. The constructor fills no table; fillOwnFields and setParentClass do that. The
// field dialogs and deleteField also read m_workingType, which is not set here.
UITypeExEdit::UITypeExEdit(FwTypeEx *type, QWidget *parent)
    : QDialog(parent), m_pendingFieldEntries(new FwSyncEntries), m_storedType(type)
{
    // The parent class widgets are created and wired here but put into no layout. The line edit is
    // disabled, so the parent changes only through the browse button or setParentClass.
    m_parentClassLabel = new QLabel(QStringLiteral("Parent class:"), this);
    m_parentClassEdit = new QLineEdit(this);
    m_parentClassEdit->setEnabled(false);
    m_parentClassBrowse = new QPushButton(QStringLiteral("Browse..."), this);

    m_tabs = new QTabWidget(this);
    m_generalPage = new QWidget;
    m_fieldsPage = new QWidget;
    m_associationsPage = new QWidget;
    m_tabs->addTab(m_generalPage, QStringLiteral("General"));
    m_tabs->addTab(m_fieldsPage, QStringLiteral("Fields"));
    m_tabs->addTab(m_associationsPage, QStringLiteral("Associations"));

    auto *fieldsLayout = new QVBoxLayout(m_fieldsPage);
    auto *inheritedGroup = new QGroupBox(QStringLiteral("Inherited fields"), m_fieldsPage);
    auto *inheritedLayout = new QVBoxLayout(inheritedGroup);
    m_inheritedFieldsTable = makeTable({QStringLiteral("Name"), QStringLiteral("Type")});
    inheritedLayout->addWidget(m_inheritedFieldsTable);
    fieldsLayout->addWidget(inheritedGroup);
    auto *ownGroup = new QGroupBox(QStringLiteral("Own fields"), m_fieldsPage);
    auto *ownLayout = new QVBoxLayout(ownGroup);
    m_ownFieldsTable = makeTable({QStringLiteral("Name"), QStringLiteral("Type")});
    ownLayout->addWidget(m_ownFieldsTable);
    auto *buttons = new QHBoxLayout;
    m_newFieldButton = new QPushButton(QStringLiteral("New..."), ownGroup);
    m_editFieldButton = new QPushButton(QStringLiteral("Edit..."), ownGroup);
    m_deleteFieldButton = new QPushButton(QStringLiteral("Delete"), ownGroup);
    buttons->addWidget(m_newFieldButton);
    buttons->addWidget(m_editFieldButton);
    buttons->addWidget(m_deleteFieldButton);
    ownLayout->addLayout(buttons);
    fieldsLayout->addWidget(ownGroup);

    m_associationsLayout = new QVBoxLayout(m_associationsPage);
    auto *inheritedAssocGroup = new QGroupBox(QStringLiteral("Inherited associations"), m_associationsPage);
    auto *inheritedAssocLayout = new QVBoxLayout(inheritedAssocGroup);
    m_inheritedAssociationsTable =
        makeTable({QStringLiteral("Name"), QStringLiteral("Begins"), QStringLiteral("Ends")});
    inheritedAssocLayout->addWidget(m_inheritedAssociationsTable);
    m_associationsLayout->addWidget(inheritedAssocGroup);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *main = new QVBoxLayout(this);
    main->addWidget(m_tabs);
    main->addWidget(m_buttonBox);

    // Both buttons need a selected row, and the table starts empty. From here on
    // setFieldButtonsEnabled keeps them in step with the selection.
    m_editFieldButton->setEnabled(false);
    m_deleteFieldButton->setEnabled(false);
    connect(m_parentClassBrowse, &QPushButton::clicked, this, &UITypeExEdit::browseParentClass);
    connect(m_newFieldButton, &QPushButton::clicked, this, &UITypeExEdit::newField);
    connect(m_editFieldButton, &QPushButton::clicked, this, &UITypeExEdit::editField);
    connect(m_deleteFieldButton, &QPushButton::clicked, this, &UITypeExEdit::deleteField);
    connect(m_ownFieldsTable, &QTableWidget::itemSelectionChanged, this, &UITypeExEdit::setFieldButtonsEnabled);
    connect(m_ownFieldsTable, &QTableWidget::itemDoubleClicked, this, &UITypeExEdit::editField);
    connect(m_inheritedFieldsTable, &QTableWidget::itemDoubleClicked, this, &UITypeExEdit::showInheritedField);
    connect(m_inheritedAssociationsTable, &QTableWidget::itemDoubleClicked, this,
            &UITypeExEdit::showInheritedAssociation);
}

// The pending entries are a plain owned pointer. Rows in m_ownFieldRows point into them and must
// not be used after this.
UITypeExEdit::~UITypeExEdit()
{
    delete m_pendingFieldEntries;
}

// Sorting stays off, so a visual row keeps the number under which its element sits in the list
// behind the table. Switching it on would make the edit and delete slots act on the wrong element.
QTableWidget *UITypeExEdit::makeTable(const QStringList &columns)
{
    auto *table = new QTableWidget(0, int(columns.size()), this);
    table->setHorizontalHeaderLabels(columns);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setSectionsClickable(false);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

void UITypeExEdit::setCell(QTableWidget *table, int row, int column, const std::string &text)
{
    auto *item = new QTableWidgetItem(QString::fromStdString(text));
    // Double clicks on these tables open dialogs, so the cell itself must not go into in-place
    // editing.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
}

// Linear search over the type table by code. An unknown code gives an empty string, which leaves
// the type cell blank.
std::string UITypeExEdit::typeName(int code)
{
    // setCell decodes its text as UTF-8, which is the character set asked for here.
    const CmCSValidate *types = CmCSValidate::instance(CmCSValidate::CS_UTF8);
    for (int i = 0; i < types->typeStructCount(); ++i) {
        if (types->typeStruct(i).type == code)
            return types->typeStruct(i).name;
    }
    return std::string();
}

// Overlays pending entries on stored elements without changing either. The returned rows hold
// plain pointers to both, so they are valid only until `pending` is merged into again or the
// stored elements go away.
std::vector<UISchemaRow> UITypeExEdit::mergeRows(const std::vector<FwSchema *> &stored,
                                                 const FwSyncEntries &pending, int kind)
{
    std::vector<UISchemaRow> rows;
    for (FwSchema *element : stored) {
        FwSyncEntry *found = nullptr;
        for (int i = 0; i < pending.syncEntryCount() && !found; ++i) {
            FwSyncEntry *e = pending.syncEntry(i);
            // Kind and id must both match, so an entry for another kind of element with the same
            // number is ignored. The first match ends the search.
            if (e->fwType() == kind && e->schemaId() == element->id())
                found = e;
        }
        // An untouched element is shown as stored, an updated one through the entry's new schema,
        // and one with a 'D' entry gets no row. With stored ids 5, 6 and 7, a 'U' for 6 and a 'D'
        // for 7, the rows are stored 5 and the new version of 6.
        if (!found)
            rows.push_back({element, nullptr});
        else if (found->action() == 'U')
            rows.push_back({found->newSchema(), found});
    }
    // New elements have no stored counterpart to replace, so a second pass appends them after the
    // stored ones, in the order of the entries.
    for (int i = 0; i < pending.syncEntryCount(); ++i) {
        FwSyncEntry *e = pending.syncEntry(i);
        if (e->fwType() == kind && e->action() == 'N')
            rows.push_back({e->newSchema(), e});
    }
    return rows;
}

// Must run after every merge into m_pendingFieldEntries, because the old rows may point to entries
// the merge replaced or deleted.
void UITypeExEdit::fillOwnFields()
{
    m_ownFieldsTable->clearContents();
    std::vector<FwSchema *> stored;
    // Copies the field pointers into a vector of the base type that mergeRows takes; the fields
    // themselves are not copied.
    if (m_storedType)
        stored.assign(m_storedType->fields().begin(), m_storedType->fields().end());
    m_ownFieldRows = mergeRows(stored, *m_pendingFieldEntries, IST_FIELD);
    m_ownFieldsTable->setRowCount(int(m_ownFieldRows.size()));
    for (size_t i = 0; i < m_ownFieldRows.size(); ++i) {
        auto *field = dynamic_cast<FwField *>(m_ownFieldRows[i].element);
        setCell(m_ownFieldsTable, int(i), 0, field->name());
        setCell(m_ownFieldsTable, int(i), 1, typeName(field->type()));
    }
    // Refilling can drop the selection, so the edit and delete buttons are set again from what is
    // selected now.
    setFieldButtonsEnabled();
}

void UITypeExEdit::fillInheritedFields()
{
    m_inheritedFieldsTable->clearContents();
    // Without a parent class the count is 0, which empties the table and keeps the loop from
    // touching the null pointer.
    const int count = m_parentClass ? m_parentClass->fieldAllCount() : 0;
    m_inheritedFieldsTable->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        FwField *field = m_parentClass->fieldsAll()[size_t(i)];
        setCell(m_inheritedFieldsTable, i, 0, field->name());
        setCell(m_inheritedFieldsTable, i, 1, typeName(field->type()));
    }
}

void UITypeExEdit::fillInheritedAssociations()
{
    m_inheritedAssociationsTable->clearContents();
    const int count = m_parentClass ? m_parentClass->associationAllCount() : 0;
    m_inheritedAssociationsTable->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        FwAssociation *a = m_parentClass->associationsAll()[size_t(i)];
        setCell(m_inheritedAssociationsTable, i, 0, a->name());
        // An association end may have no type; its cell then stays empty.
        setCell(m_inheritedAssociationsTable, i, 1, a->endTypeEx(0) ? a->endTypeEx(0)->name() : std::string());
        setCell(m_inheritedAssociationsTable, i, 2, a->endTypeEx(1) ? a->endTypeEx(1)->name() : std::string());
    }
}

// Looks the class up by its negative id below the root package. Gives null when there is no
// service context, the root is not a package, or the id does not lead to a class, so callers must
// accept null.
FwClass *UITypeExEdit::builtInClass(int id)
{
    std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
    auto *root = ctx ? dynamic_cast<FwPackage *>(ctx->rootPackage()) : nullptr;
    return root ? dynamic_cast<FwClass *>(root->findClassById(id)) : nullptr;
}

void UITypeExEdit::setParentClass(FwClass *parent)
{
    // Set before the two fill calls, which read the parent from this member. Null is allowed and
    // leaves the name and both inherited tables empty. No sync entry is made here.
    m_parentClass = parent;
    m_parentClassEdit->clear();
    m_parentClassEdit->setText(parent ? QString::fromStdString(parent->name()) : QString());
    fillInheritedFields();
    fillInheritedAssociations();
}

bool UITypeExEdit::sendEntries(FwSyncEntries *entries)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        saveSchemaEntries(entries);
    } catch (...) {
        // The wait cursor is restored on both paths, since override cursors stack and a missed
        // restore would leave it on for the whole application. Here it goes before the error is
        // shown, so that the user does not meet the message under a wait cursor.
        QApplication::restoreOverrideCursor();
        showCurrentException(this);
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

void UITypeExEdit::browseParentClass()
{
    UIPackageBrowse chooser(this, UIPT_PACKAGES | UIPT_FLAT | UIPT_CLASSES | UIPT_ICLASSOBJECT);
    // Cancelling keeps the present parent class.
    if (chooser.exec() != QDialog::Accepted)
        return;
    FwClass *chosen = nullptr;
    if (UITreeWidgetItem *item = chooser.selectedItem(); item && item->fwType() == IST_CLASS)
        chosen = dynamic_cast<FwClass *>(item->fwSchema());
    // Accepting with no class selected, for example on a package, falls back to a built-in parent:
    // -2 when the working type is a class, -3 for anything else, including no working type.
    if (!chosen) {
        const bool isClass = m_workingType && m_workingType->fwType() == IST_CLASS;
        chosen = builtInClass(isClass ? -2 : -3);
    }
    setParentClass(chosen);
}

void UITypeExEdit::newField()
{
    FwSyncEntries local;
    UIFieldEdit dialog(&local, false, m_workingType, nullptr, this);
    dialog.setPendingFields(m_pendingFieldEntries);
    // The dialog fills its own local set, and only an accepted, non-empty one is merged. A
    // cancelled dialog therefore adds nothing to the pending entries.
    if (dialog.exec() == QDialog::Accepted && local.syncEntryCount() > 0) {
        m_pendingFieldEntries->merge(local);
        fillOwnFields();
    }
}

void UITypeExEdit::editField()
{
    const int row = m_ownFieldsTable->currentRow();
    // No current row gives -1. The sign is tested first, because -1 cast to size_t would become a
    // huge number.
    if (row < 0 || size_t(row) >= m_ownFieldRows.size())
        return;
    auto *field = dynamic_cast<FwField *>(m_ownFieldRows[size_t(row)].element);
    FwSyncEntries local;
    // The working type stands for the owner: a pending field's own owner is
    // only a reference copy without the stored fields and associations the
    // name checks need.
    UIFieldEdit dialog(&local, false, m_workingType, field, this);
    dialog.setPendingFields(m_pendingFieldEntries);
    if (dialog.exec() == QDialog::Accepted)
        m_pendingFieldEntries->merge(local);
    // Runs after a cancel too. After a merge it is required, since `field` and the other rows may
    // point to replaced entries.
    fillOwnFields();
}

void UITypeExEdit::showInheritedField()
{
    const int row = m_inheritedFieldsTable->currentRow();
    // The bounds come from the same parent list that filled the table, so the row number finds the
    // field that was clicked.
    if (!m_parentClass || row < 0 || row >= m_parentClass->fieldAllCount())
        return;
    FwField *field = m_parentClass->fieldsAll()[size_t(row)];
    FwSyncEntries local;
    // The owner passed is the type that declares the field, an ancestor, not the working type. The
    // local set is dropped at the end, so nothing from this view reaches the pending entries.
    UIFieldEdit dialog(&local, false, field->ownerType(), field, this);
    dialog.setInheritedView();
    dialog.exec();
}

void UITypeExEdit::showInheritedAssociation()
{
    const int row = m_inheritedAssociationsTable->currentRow();
    if (!m_parentClass || row < 0 || row >= m_parentClass->associationAllCount())
        return;
    FwAssociation *association = m_parentClass->associationsAll()[size_t(row)];
    FwSyncEntries local;
    // Null when the association begins at something other than a class.
    auto *class1 = dynamic_cast<FwClass *>(association->endTypeEx(0));
    UIAssociationEdit dialog(&local, false, class1, association, this);
    dialog.setInheritedView();
    dialog.exec();
}

void UITypeExEdit::deleteField()
{
    const int row = m_ownFieldsTable->currentRow();
    if (row < 0 || size_t(row) >= m_ownFieldRows.size())
        return;
    if (!askYesNo(this, QStringLiteral("Delete field"), QStringLiteral("Delete field?")))
        return;
    auto *field = dynamic_cast<FwField *>(m_ownFieldRows[size_t(row)].element);
    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    // The copy takes its values from the row's field before the merge, which may delete that
    // field. It keeps the id, by which mergeRows matches the 'D' entry to the stored field and
    // hides it.
    auto *copy = new FwField(ctx, field->id(), field->name(), field->type(), field->typeSize(),
                             field->withHistory(), m_workingType, /*localCopy=*/true);
    FwSyncEntry entry(copy, nullptr, 'D', 1);
    m_pendingFieldEntries->merge(&entry);
    // The merge may have deleted the entry this row showed: rebuild rows
    // and table together, so that they stay in step.
    fillOwnFields();
}

// Reads the selection rather than the current row, as a table can have a current cell with nothing
// selected.
void UITypeExEdit::setFieldButtonsEnabled()
{
    const bool selected = !m_ownFieldsTable->selectedItems().isEmpty();
    m_editFieldButton->setEnabled(selected);
    m_deleteFieldButton->setEnabled(selected);
}
