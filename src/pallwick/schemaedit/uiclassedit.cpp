/*
 * Runs the dialog that creates or edits a class, or a module with a reduced page. While it is
 * open, changes to fields, associations and specializations collect in pending entry lists, and
 * the tables are rebuilt from the stored elements merged with those lists. Nested dialogs record
 * into a local list that is merged only when they are accepted, so cancelling one leaves the
 * pending lists as they were. On OK the name and parent are checked first, then the class's own
 * entries are written to the caller's list, followed by the three pending lists, and sent if
 * asked. The working class is either the stored one or a local one that the dialog frees when it
 * closes.
 */
#include "pallwick/schemaedit/uiclassedit.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uigeneralizationedit.h"
#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcsvalidate.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Removes every field entry whose owner is the type `ownerId`: the type is
// going away with all that the list holds for it.
void dropFieldsOf(FwSyncEntries &entries, int ownerId)
{
    // Runs backwards so that removing entry i does not shift the entries still to be visited.
    for (int i = entries.syncEntryCount() - 1; i >= 0; --i) {
        const FwSyncEntry *e = entries.syncEntry(i);
        if (e->fwType() != IST_FIELD)
            continue;
        // A deletion entry carries only the old schema, so the owner is read from whichever side
        // is present.
        auto *field = dynamic_cast<FwField *>(e->newSchema() ? e->newSchema() : e->oldSchema());
        // Owners are compared by id because entries may refer to a local copy of the type instead
        // of the same object.
        if (field && field->ownerType() && field->ownerType()->id() == ownerId)
            entries.remove(i);
    }
}

// The first association among the sub types of `type`, depth first through
// the specializations; null when none.
const FwTypeEx *firstAssociationBelow(const FwTypeEx *type)
{
    // The type itself is not tested, only what lies below it. A sub type that is an association
    // ends the search at once; otherwise its whole branch is searched before the next sibling.
    for (const FwGeneralization *g : type->specializations()) {
        const FwTypeEx *sub = g->subTypeEx();
        if (!sub)
            continue;
        if (sub->fwType() == IST_ASSOCIATION)
            return sub;
        if (const FwTypeEx *found = firstAssociationBelow(sub))
            return found;
    }
    return nullptr;
}

} // namespace

UIClassEdit::UIClassEdit(FwSyncEntries *entries, bool send, FwPackage *package, FwClass *clazz, bool isModule,
                         QWidget *parent)
    : UITypeExEdit(clazz, parent), m_entries(entries), m_send(send), m_package(package), m_storedClass(clazz),
      m_isModule(isModule), m_pendingAssociationEntries(new FwSyncEntries),
      m_pendingSpecializationEntries(new FwSyncEntries)
{
    setWindowIcon(QIcon(QStringLiteral(":/images/class.png")));
    setWindowTitle(tr("Class"));
    if (clazz) {
        m_workingClass = clazz;
    } else {
        IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
        // The local class gives nested dialogs something to refer to before the class is stored.
        // Its new id is used again in accept(), so that entries recorded against this object match
        // the class that is finally created.
        m_workingClass = new FwClass(ctx, FwSchema::newId(), std::string(), false, std::string(), false, package,
                                     /*localCopy=*/true);
    }
    // The base class works on the same object through this pointer, so releaseWorking() has to
    // clear both.
    m_workingType = m_workingClass;

    auto *grid = new QGridLayout(m_generalPage);
    auto *nameLabel = new QLabel(QStringLiteral("Class Name:"), this);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::Bold);
    nameLabel->setFont(bold);
    m_classNameEdit = new QLineEdit(this);
    m_classNameEdit->setMaxLength(255);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_classNameEdit, 0, 1, 1, 2);
    if (!isModule) {
        grid->addWidget(m_parentClassLabel, 1, 0);
        grid->addWidget(m_parentClassEdit, 1, 1);
        grid->addWidget(m_parentClassBrowse, 1, 2);
    } else {
        // The parent widgets come from the base class and exist for a module too; without a place
        // in the grid they have to be hidden.
        m_parentClassLabel->hide();
        m_parentClassEdit->hide();
        m_parentClassBrowse->hide();
    }
    m_packageEdit = new QLineEdit(this);
    m_packageEdit->setEnabled(false);
    m_packageEdit->setText(package ? QString::fromStdString(package->qualifiedName()) : QString());
    grid->addWidget(new QLabel(QStringLiteral("Package:"), this), 2, 0);
    grid->addWidget(m_packageEdit, 2, 1);
    if (!isModule) {
        // Created only for a non-module, which is why later uses test the pointer first.
        m_notPersistentBox = new QCheckBox(this);
        grid->addWidget(new QLabel(QStringLiteral("Not persistent:"), this), 3, 0);
        grid->addWidget(m_notPersistentBox, 3, 1);
    }
    grid->setRowStretch(4, 1);

    if (!isModule) {
        auto *group = new QGroupBox(QStringLiteral("Own associations"), m_associationsPage);
        auto *layout = new QVBoxLayout(group);
        m_ownAssociationsTable =
            makeTable({QStringLiteral("Name"), QStringLiteral("Class 1"), QStringLiteral("Class 2")});
        layout->addWidget(m_ownAssociationsTable);
        auto *row = new QHBoxLayout;
        m_newAssociationButton = new QPushButton(QStringLiteral("New..."), group);
        m_editAssociationButton = new QPushButton(QStringLiteral("Edit..."), group);
        m_deleteAssociationButton = new QPushButton(QStringLiteral("Delete"), group);
        row->addWidget(m_newAssociationButton);
        row->addWidget(m_editAssociationButton);
        row->addWidget(m_deleteAssociationButton);
        layout->addLayout(row);
        m_associationsLayout->addWidget(group);
        m_editAssociationButton->setEnabled(false);
        m_deleteAssociationButton->setEnabled(false);

        auto *page = new QWidget;
        auto *pageGrid = new QGridLayout(page);
        m_specializationsTable = makeTable({QStringLiteral("Parent"), QStringLiteral("Sub Class")});
        pageGrid->addWidget(m_specializationsTable, 0, 0, 1, 2);
        m_newSpecializationButton = new QPushButton(QStringLiteral("New..."), page);
        m_deleteSpecializationButton = new QPushButton(QStringLiteral("Delete"), page);
        pageGrid->addWidget(m_newSpecializationButton, 1, 0);
        pageGrid->addWidget(m_deleteSpecializationButton, 1, 1);
        m_deleteSpecializationButton->setEnabled(false);
        m_tabs->addTab(page, QStringLiteral("Specializations"));
    }

    FwGeneralization *link = clazz ? clazz->generalizationLink() : nullptr;
    // A new class, and a stored one without a link or whose link has no parent, starts under
    // built-in class -2.
    FwClass *parentClass = link && link->parentClass() ? link->parentClass() : builtInClass(-2);
    m_classNameEdit->setText(clazz ? QString::fromStdString(clazz->name()) : QString());
    if (m_notPersistentBox)
        m_notPersistentBox->setChecked(clazz && clazz->notPersistent());
    // A module's stored fields show from the start, as a class's do.
    fillOwnFields();
    if (!isModule) {
        fillOwnAssociations();
        fillSpecializations();
    }
    // A module gets a parent as well, although its parent widgets are hidden, because accept()
    // refuses a null parent.
    setParentClass(parentClass);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &UIClassEdit::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &UIClassEdit::reject);
    if (!isModule) {
        connect(m_newAssociationButton, &QPushButton::clicked, this, &UIClassEdit::newAssociation);
        connect(m_editAssociationButton, &QPushButton::clicked, this, &UIClassEdit::editAssociation);
        connect(m_deleteAssociationButton, &QPushButton::clicked, this, &UIClassEdit::deleteAssociation);
        connect(m_ownAssociationsTable, &QTableWidget::itemDoubleClicked, this, &UIClassEdit::editAssociation);
        connect(m_newSpecializationButton, &QPushButton::clicked, this, &UIClassEdit::newSpecialization);
        connect(m_deleteSpecializationButton, &QPushButton::clicked, this, &UIClassEdit::deleteSpecialization);
        // The first fill ran before this connection and set the button states itself by calling
        // the slot directly.
        connect(m_ownAssociationsTable, &QTableWidget::itemSelectionChanged, this,
                &UIClassEdit::setAssociationButtonsEnabled);
        connect(m_specializationsTable, &QTableWidget::itemSelectionChanged, this,
                &UIClassEdit::setSpecializationButtonsEnabled);
    }
    resize(400, 600);
}

UIClassEdit::~UIClassEdit()
{
    // Also reached after accept() or reject() has already released. The second run does no harm:
    // the working pointer is null by then, so either the comparison fails or a null pointer is
    // deleted.
    releaseWorking();
    delete m_pendingAssociationEntries;
    delete m_pendingSpecializationEntries;
}

void UIClassEdit::releaseWorking()
{
    // The rows hold plain pointers to schema elements, so they are dropped before the working
    // class is deleted.
    m_ownFieldRows.clear();
    m_ownAssociationRows.clear();
    m_specializationRows.clear();
    m_workingType = nullptr;
    // Only a class made by the constructor belongs to the dialog. The stored class is left alone.
    if (m_workingClass != m_storedClass)
        delete m_workingClass;
    m_workingClass = nullptr;
}

void UIClassEdit::fillOwnAssociations()
{
    m_ownAssociationsTable->clearContents();
    std::vector<FwSchema *> stored;
    // A new class has no stored associations, so its rows come from the pending entries alone.
    if (m_storedClass)
        stored.assign(m_storedClass->associations().begin(), m_storedClass->associations().end());
    // Table row i shows m_ownAssociationRows[i]. Edit and delete use the table's current row as an
    // index into this vector, so the two have to stay in step.
    m_ownAssociationRows = mergeRows(stored, *m_pendingAssociationEntries, IST_ASSOCIATION);
    m_ownAssociationsTable->setRowCount(int(m_ownAssociationRows.size()));
    for (size_t i = 0; i < m_ownAssociationRows.size(); ++i) {
        auto *a = dynamic_cast<FwAssociation *>(m_ownAssociationRows[i].element);
        setCell(m_ownAssociationsTable, int(i), 0, a->name());
        // Ends count from 0 here, so the column "Class 1" shows end 0. A missing end leaves the
        // cell blank.
        setCell(m_ownAssociationsTable, int(i), 1, a->endTypeEx(0) ? a->endTypeEx(0)->name() : std::string());
        setCell(m_ownAssociationsTable, int(i), 2, a->endTypeEx(1) ? a->endTypeEx(1)->name() : std::string());
    }
    setAssociationButtonsEnabled();
}

void UIClassEdit::fillSpecializations()
{
    m_specializationsTable->clearContents();
    std::vector<FwSchema *> stored;
    if (m_storedClass)
        stored.assign(m_storedClass->specializations().begin(), m_storedClass->specializations().end());
    // Works as for the associations: the vector and the table share their row numbers, and
    // deleteSpecialization() depends on that.
    m_specializationRows = mergeRows(stored, *m_pendingSpecializationEntries, IST_GENERALIZATION);
    m_specializationsTable->setRowCount(int(m_specializationRows.size()));
    for (size_t i = 0; i < m_specializationRows.size(); ++i) {
        auto *g = dynamic_cast<FwGeneralization *>(m_specializationRows[i].element);
        // The sub type may be an association: it is shown as the type it is.
        setCell(m_specializationsTable, int(i), 0, g->parentClass() ? g->parentClass()->name() : std::string());
        setCell(m_specializationsTable, int(i), 1, g->subTypeEx() ? g->subTypeEx()->name() : std::string());
    }
    setSpecializationButtonsEnabled();
}

void UIClassEdit::newAssociation()
{
    // Declared before the dialog, so the list outlives the dialog that records into it.
    FwSyncEntries local;
    // The send flag is false: the association is only recorded and goes out with the class when
    // this dialog is accepted.
    UIAssociationEdit dialog(&local, false, m_workingClass, nullptr, this);
    if (dialog.exec() == QDialog::Accepted && local.syncEntryCount() > 0) {
        m_pendingAssociationEntries->merge(local);
        fillOwnAssociations();
    }
}

void UIClassEdit::editAssociation()
{
    const int row = m_ownAssociationsTable->currentRow();
    // The negative test has to come first. With no current row the value is -1, which as size_t
    // would be a huge number.
    if (row < 0 || size_t(row) >= m_ownAssociationRows.size())
        return;
    auto *association = dynamic_cast<FwAssociation *>(m_ownAssociationRows[size_t(row)].element);
    // End 0 may itself be an association. The cast then gives null, which the association dialog
    // accepts as its first class.
    FwClass *class1 = dynamic_cast<FwClass *>(association->endTypeEx(0));
    // A pending association names the class under edit by a reference copy.
    if (class1 && class1->id() == m_workingClass->id())
        class1 = m_workingClass;
    FwSyncEntries local;
    UIAssociationEdit dialog(&local, false, class1, association, this);
    if (dialog.exec() == QDialog::Accepted) {
        m_pendingAssociationEntries->merge(local);
        fillOwnAssociations();
    }
}

void UIClassEdit::deleteAssociation()
{
    const int row = m_ownAssociationsTable->currentRow();
    if (row < 0 || size_t(row) >= m_ownAssociationRows.size())
        return;
    // Nothing is recorded until the user confirms.
    if (!askYesNo(this, QStringLiteral("Delete Association"), QStringLiteral("Delete association?")))
        return;
    auto *a = dynamic_cast<FwAssociation *>(m_ownAssociationRows[size_t(row)].element);
    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    // The entry gets its own copy, under the same id and with both ends filled in, so the element
    // shown in the row is not handed over to it.
    auto *copy = new FwAssociation(ctx, a->id(), a->name(), a->notPersistent(), a->endTypeEx(0), a->role(0),
                                   a->multiplicity(0), a->onDeleteCascade(0),
                                   dynamic_cast<FwClass *>(a->endTypeEx(1)), a->role(1), a->multiplicity(1),
                                   a->onDeleteCascade(1), a->withHistory(), /*localCopy=*/true);
    // Read before the merge, since the row's element may belong to a pending entry that the merge
    // replaces. The element is not used after this point.
    const int id = a->id();
    FwSyncEntry entry(copy, nullptr, 'D', 1);
    m_pendingAssociationEntries->merge(&entry);
    // Field changes recorded for the association would name a deleted
    // owner.
    dropFieldsOf(*m_pendingAssociationEntries, id);
    fillOwnAssociations();
}

void UIClassEdit::newSpecialization()
{
    FwSyncEntries local;
    UIGeneralizationEdit dialog(&local, false, m_workingClass, nullptr, this);
    // A dialog accepted without recording anything needs neither a merge nor a refill.
    if (dialog.exec() == QDialog::Accepted && local.syncEntryCount() > 0) {
        m_pendingSpecializationEntries->merge(local);
        fillSpecializations();
    }
}

void UIClassEdit::deleteSpecialization()
{
    const int row = m_specializationsTable->currentRow();
    if (row < 0 || size_t(row) >= m_specializationRows.size())
        return;
    if (!askYesNo(this, QStringLiteral("Delete Specialization"),
                  QStringLiteral("Are you sure you want to delete this specialization?")))
        return;
    auto *g = dynamic_cast<FwGeneralization *>(m_specializationRows[size_t(row)].element);
    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    // Only the link between the two types is recorded as deleted; the sub type itself gets no
    // entry.
    auto *copy = new FwGeneralization(ctx, g->id(), g->name(), g->parentClass(), g->subTypeEx(), /*localCopy=*/true);
    FwSyncEntry entry(copy, nullptr, 'D', 1);
    m_pendingSpecializationEntries->merge(&entry);
    fillSpecializations();
}

void UIClassEdit::setAssociationButtonsEnabled()
{
    // The buttons follow the selection, while edit and delete act on the current row, so those
    // methods check the row again themselves.
    const bool selected = !m_ownAssociationsTable->selectedItems().isEmpty();
    m_editAssociationButton->setEnabled(selected);
    m_deleteAssociationButton->setEnabled(selected);
}

void UIClassEdit::setSpecializationButtonsEnabled()
{
    m_deleteSpecializationButton->setEnabled(!m_specializationsTable->selectedItems().isEmpty());
}

void UIClassEdit::accept()
{
    // A failed send leaves the dialog open with the list already filled. Clearing it here keeps
    // the next OK from recording everything twice, and also removes whatever the caller had put in
    // the list.
    m_entries->clear();
    const std::string name = m_classNameEdit->text().toStdString();
    // Shows the message and returns nothing, so "return refuse(...)" leaves accept() with the
    // dialog still open and no entry added.
    auto refuse = [this](const std::string &message) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(message));
    };
    if (!CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidName(name))
        return refuse("Name format is not valid");
    if (m_package) {
        for (FwClass *c : m_package->classes()) {
            // The stored class is skipped so that it can keep its own name.
            if (c != m_storedClass) {
                if (c->name() == name)
                    return refuse("Name already exists");
                // With a class "Order" in the package, "OrderV" is refused because that name is
                // kept for its vector class.
                if (!name.empty() && name.back() == 'V' && name == c->name() + "V")
                    return refuse("Name already reserved for the vector class of " + c->name());
            }
            for (FwAssociation *a : c->associations()) {
                // An association is tested only at the class that is its end 0, so one between two
                // classes of the package is not tested twice. This loop covers the stored class's
                // associations too.
                if (a->endTypeEx(0) != c)
                    continue;
                // An association "Order_Item" blocks "Order_Item", "Order_Item_F" and
                // "Order_Item_B" as class names.
                if (name == a->name() || name == a->name() + "_F" || name == a->name() + "_B")
                    return refuse("Name " + name + " is already in use by an association of the class " + c->name());
            }
        }
        for (FwPackage *sub : m_package->subPackages()) {
            if (sub->name() == name)
                return refuse("Name already in use by a sub package");
        }
    }
    const bool notPersistent = m_notPersistentBox && m_notPersistentBox->isChecked();
    // A subFrom() result of 0 or more means at or below the given class. Choosing this class or
    // one of its sub classes as parent would close a loop in the hierarchy.
    if (!m_parentClass || m_parentClass->id() == -1 || m_parentClass->subFrom(m_workingClass) >= 0)
        return refuse("A parent class cannot be IObject or a sub class of this class");
    // An association several levels down counts as well, since it inherits through this class.
    // Built-in class -3 is IAssocObject; if it cannot be found, the change is refused too.
    if (firstAssociationBelow(m_workingClass)) {
        FwClass *assocObject = builtInClass(-3);
        if (!assocObject || m_parentClass->subFrom(assocObject) < 0)
            return refuse("This class has at least one association as a sub TypeEx and therefore the parent class "
                          "must be equal to or a sub class of IAssocObject");
    }

    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    // Every re-parent names the new link by its parent and sub class.
    auto newLink = [&](FwTypeEx *sub) {
        // The link is named with the typed name, not the stored one: parent "Base" and class
        // "Order" give "Base<-Order". Each call takes a new id.
        return new FwSyncEntry(nullptr,
                               new FwGeneralization(ctx, FwSchema::newId(), m_parentClass->name() + "<-" + name,
                                                    m_parentClass, sub, /*localCopy=*/true),
                               'N', 1);
    };
    if (!m_storedClass) {
        // A second object is built because releaseWorking() deletes the working class, while this
        // one goes into the entry. Both have the same id.
        auto *created = new FwClass(ctx, m_workingClass->id(), name, notPersistent, std::string(), m_isModule,
                                    m_package, /*localCopy=*/true);
        m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
        m_entries->add(newLink(created));
    } else {
        FwGeneralization *link = m_storedClass->generalizationLink();
        // A changed parent is recorded as the old link deleted and a new one added, not as an
        // update. Choosing the same parent again records nothing, and a class without a link gets
        // only the new one.
        if (!link || link->parentClass() != m_parentClass) {
            if (link)
                m_entries->add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
            m_entries->add(newLink(m_storedClass));
        }
        if (name != m_storedClass->name() || notPersistent != m_storedClass->notPersistent()) {
            // The code is carried over from the stored class, since the dialog offers no input for
            // it and an empty value would count as a change.
            auto *changed = new FwClass(ctx, m_storedClass->id(), name, notPersistent, m_storedClass->code(),
                                        m_isModule, m_package, /*localCopy=*/true);
            m_entries->add(new FwSyncEntry(m_storedClass->cloneLocal(), changed, 'U', 1));
        }
    }
    // The pending lists follow the class's own entries, so a new class is recorded before the
    // fields and associations that refer to it.
    m_entries->merge(*m_pendingFieldEntries);
    m_entries->merge(*m_pendingAssociationEntries);
    m_entries->merge(*m_pendingSpecializationEntries);
    // If sending fails, the dialog stays open with the working class intact, so the user can
    // correct something and press OK again.
    if (m_send && !sendEntries(m_entries))
        return;
    // Comes last because the checks and entries above still read the working class.
    releaseWorking();
    QDialog::accept();
}

void UIClassEdit::reject()
{
    // Cancel adds nothing to the caller's list. The pending lists are freed later, by the
    // destructor.
    releaseWorking();
    QDialog::reject();
}
