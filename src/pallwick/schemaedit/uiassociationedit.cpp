/*
 * Edits an association between two classes and records the outcome as sync entries. A new
 * association is held in a local working object that the dialog owns, while an existing one is
 * used directly and must not be deleted here. Changing a role rewrites the association name, so
 * the constructor sets a stored name last. accept() reads the widgets, runs its checks in order
 * and stops at the first refusal, then adds entries for the association and its generalization,
 * merges the pending field entries and optionally sends them. accept(), reject() and the
 * destructor all go through releaseWorking().
 */
#include "pallwick/schemaedit/uiassociationedit.h"

#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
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
#include "cmtext.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The stored package of a class: a local class under construction carries
// only a reference copy of its package, so the package is looked up by id.
FwPackage *packageOf(const FwTypeEx *clazz)
{
    // Falls back step by step: without a class or owner package the result is null; without a
    // service context, root package or match for the id it is the class's own package object.
    auto *own = clazz ? dynamic_cast<FwPackage *>(clazz->ownerPackage()) : nullptr;
    if (!own)
        return nullptr;
    std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
    auto *root = ctx ? dynamic_cast<FwPackage *>(ctx->rootPackage()) : nullptr;
    FwPackage *stored = root ? root->findPackageById(own->id()) : nullptr;
    return stored ? stored : own;
}

// The class of the schema with the id of `type`: an association pending in
// a class editor names its end classes by reference copies.
FwClass *storedClassOf(FwTypeEx *type)
{
    if (!type)
        return nullptr;
    std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
    auto *root = ctx ? dynamic_cast<FwPackage *>(ctx->rootPackage()) : nullptr;
    // The schema's object is preferred. When the id is not found there, the given object is
    // returned if it is an FwClass, otherwise null.
    auto *stored = root ? dynamic_cast<FwClass *>(root->findClassById(type->id())) : nullptr;
    return stored ? stored : dynamic_cast<FwClass *>(type);
}

// Null becomes 0, so two unset ends compare as equal. Ids are compared instead of pointers because
// a reference copy and the stored class are different objects with the same id.
int typeId(const FwTypeEx *t)
{
    return t ? t->id() : 0;
}

} // namespace

UIAssociationEdit::UIAssociationEdit(FwSyncEntries *entries, bool send, FwTypeEx *class1, FwAssociation *association,
                                     QWidget *parent)
    : UITypeExEdit(association, parent), m_entries(entries), m_send(send), m_class1(class1),
      m_storedAssociation(association)
{
    setWindowIcon(QIcon(QStringLiteral(":/images/assoc.png")));
    setWindowTitle(tr("Association"));
    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    if (association) {
        // End 2 is read from the association, whereas end 1 comes from the `class1` argument.
        m_class2 = storedClassOf(association->endTypeEx(1));
        m_workingAssociation = association;
    } else {
        // A local copy: it joins neither end class's association list.
        m_workingAssociation = new FwAssociation(ctx, FwSchema::newId(), std::string(), false, class1, std::string(),
                                                 FwMultiplicity(), false, nullptr, std::string(), FwMultiplicity(),
                                                 false, false, /*localCopy=*/true);
    }
    // The base editor works through this second pointer to the same object, so releaseWorking()
    // has to reset both.
    m_workingType = m_workingAssociation;

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setMaxLength(255);
    m_withHistoryBox = new QCheckBox(this);
    m_notPersistentBox = new QCheckBox(this);
    auto *general = new QVBoxLayout(m_generalPage);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1, 1, 2);
    grid->addWidget(m_parentClassLabel, 1, 0);
    grid->addWidget(m_parentClassEdit, 1, 1);
    grid->addWidget(m_parentClassBrowse, 1, 2);
    m_parentClassBrowse->hide();
    grid->addWidget(new QLabel(QStringLiteral("With History:"), this), 2, 0);
    grid->addWidget(m_withHistoryBox, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Not persistent:"), this), 3, 0);
    grid->addWidget(m_notPersistentBox, 3, 1);
    general->addLayout(grid);
    // Builds the widgets of one end and stores them through references to the member pointers, so
    // both ends share one layout. The radio buttons of an end have their own group box as parent,
    // which makes "1" and "N" exclude each other within that end only.
    auto endGroup = [this, general](const QString &title, QLineEdit *&classEdit, QPushButton *&browse,
                                    QLineEdit *&role, QGroupBox *&multiplicity, QRadioButton *&one,
                                    QRadioButton *&many, QCheckBox *&cascade) {
        auto *group = new QGroupBox(title, this);
        auto *g = new QGridLayout(group);
        classEdit = new QLineEdit(group);
        classEdit->setEnabled(false);
        browse = new QPushButton(tr("Browse..."), group);
        g->addWidget(new QLabel(tr("Class:"), group), 0, 0);
        g->addWidget(classEdit, 0, 1);
        g->addWidget(browse, 0, 2);
        role = new QLineEdit(group);
        role->setMaxLength(255);
        g->addWidget(new QLabel(tr("Role:"), group), 1, 0);
        g->addWidget(role, 1, 1);
        multiplicity = new QGroupBox(tr("Multiplicity:"), group);
        auto *row = new QHBoxLayout(multiplicity);
        one = new QRadioButton(QStringLiteral("1"), multiplicity);
        many = new QRadioButton(QStringLiteral("N"), multiplicity);
        row->addWidget(one);
        row->addWidget(many);
        g->addWidget(multiplicity, 2, 0, 1, 2);
        cascade = new QCheckBox(group);
        g->addWidget(new QLabel(QStringLiteral("On Delete Cascade:"), group), 3, 0);
        g->addWidget(cascade, 3, 1);
        general->addWidget(group);
    };
    endGroup(QStringLiteral("Association End 1"), m_classEdit1, m_browseButton1, m_roleEdit1, m_multiplicityGroup1,
             m_oneButton1, m_manyButton1, m_cascadeBox1);
    endGroup(QStringLiteral("Association End 2"), m_classEdit2, m_browseButton2, m_roleEdit2, m_multiplicityGroup2,
             m_oneButton2, m_manyButton2, m_cascadeBox2);

    FwGeneralization *link = association ? association->generalizationLink() : nullptr;
    // An association without a generalization link starts with the built-in class -3 as its
    // parent, the same class that accept() requires the parent to be or to derive from.
    setParentClass(link && link->parentClass() ? link->parentClass() : builtInClass(-3));
    // When the caller gives the first class it is fixed, and only end 2 can be chosen.
    if (class1)
        m_browseButton1->setEnabled(false);
    // Connected before the roles are filled, so a new association started from class Customer
    // already shows the name "Customer_" and gets its second half once end 2 is chosen.
    connect(m_roleEdit1, &QLineEdit::textChanged, this, &UIAssociationEdit::setAssociationName);
    connect(m_roleEdit2, &QLineEdit::textChanged, this, &UIAssociationEdit::setAssociationName);
    if (association) {
        m_withHistoryBox->setChecked(association->withHistory());
        m_notPersistentBox->setChecked(association->notPersistent());
        m_roleEdit1->setText(QString::fromStdString(association->role(0)));
        m_roleEdit2->setText(QString::fromStdString(association->role(1)));
        m_cascadeBox1->setChecked(association->onDeleteCascade(0));
        m_cascadeBox2->setChecked(association->onDeleteCascade(1));
        // An end counts as "N" only if its maximum is UNBOUNDED; every other maximum is shown as
        // "1". A new association has neither button checked, and accept() insists on a choice.
        const bool many1 = association->multiplicity(0).maxAssoc() == FwMultiplicity::UNBOUNDED;
        const bool many2 = association->multiplicity(1).maxAssoc() == FwMultiplicity::UNBOUNDED;
        (many1 ? m_manyButton1 : m_oneButton1)->setChecked(true);
        (many2 ? m_manyButton2 : m_oneButton2)->setChecked(true);
    } else if (class1) {
        m_roleEdit1->setText(QString::fromStdString(class1->name()));
    }
    if (m_class1)
        m_classEdit1->setText(QString::fromStdString(m_class1->name()));
    if (m_class2)
        m_classEdit2->setText(QString::fromStdString(m_class2->name()));
    fillOwnFields();
    fillInheritedFields();
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &UIAssociationEdit::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &UIAssociationEdit::reject);
    connect(m_browseButton1, &QPushButton::clicked, this, &UIAssociationEdit::browseClasses1);
    connect(m_browseButton2, &QPushButton::clicked, this, &UIAssociationEdit::browseClasses2);
    // Last: undoes the renames that filling the roles caused.
    if (association)
        m_nameEdit->setText(QString::fromStdString(association->name()));
    // An association has no inherited associations to show.
    m_inheritedAssociationsTable->setRowCount(0);
    resize(400, 600);
}

UIAssociationEdit::~UIAssociationEdit()
{
    // Covers a dialog destroyed without accept() or reject(). After either of them the pointers
    // are already null and this does nothing more.
    releaseWorking();
}

void UIAssociationEdit::releaseWorking()
{
    // The alias is cleared first so that it never points to a deleted object. Only the dialog's
    // own working object is deleted; the stored association belongs to others. Repeated calls are
    // harmless because deleting null has no effect.
    m_workingType = nullptr;
    if (m_workingAssociation != m_storedAssociation)
        delete m_workingAssociation;
    m_workingAssociation = nullptr;
}

// For showing an association inherited from another class: accept() then closes before it touches
// the entry list, so nothing is recorded.
void UIAssociationEdit::setInheritedView()
{
    m_inheritedView = true;
    m_buttonBox->button(QDialogButtonBox::Cancel)->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_nameEdit, m_withHistoryBox, m_roleEdit1, m_roleEdit2, m_multiplicityGroup1, m_multiplicityGroup2,
             m_browseButton1, m_browseButton2, m_newFieldButton, m_editFieldButton, m_deleteFieldButton})
        w->setEnabled(false);
    // The field buttons follow the selection otherwise.
    disconnect(m_ownFieldsTable, &QTableWidget::itemSelectionChanged, this, &UITypeExEdit::setFieldButtonsEnabled);
    // Without this a double click on a row would still open the field editor, although the edit
    // button is disabled.
    disconnect(m_ownFieldsTable, &QTableWidget::itemDoubleClicked, this, &UITypeExEdit::editField);
}

// Runs on each change of either role and overwrites a name typed by hand: roles "customer" and
// "order" give "customer_order".
void UIAssociationEdit::setAssociationName(const QString &)
{
    m_nameEdit->setText(m_roleEdit1->text() + QStringLiteral("_") + m_roleEdit2->text());
}

// Null on Cancel, with nothing selected or when the selected item is not a class; the browse slots
// then leave the end as it is.
FwClass *UIAssociationEdit::chooseClass()
{
    UIPackageBrowse chooser(this, UIPT_PACKAGES | UIPT_FLAT | UIPT_CLASSES);
    if (chooser.exec() != QDialog::Accepted || !chooser.selectedItem() ||
        chooser.selectedItem()->fwType() != IST_CLASS)
        return nullptr;
    return dynamic_cast<FwClass *>(chooser.selectedItem()->fwSchema());
}

void UIAssociationEdit::setEndClass(int end, FwClass *clazz)
{
    // The new class is stored before the comparison below, so a self reference is judged by the
    // new pair.
    if (end == 1)
        m_class1 = clazz;
    else
        m_class2 = clazz;
    classEdit(end)->setText(QString::fromStdString(clazz->name()));
    QString role = QString::fromStdString(clazz->name());
    // Only the end being set gets a digit. With Person already at end 1 under the role "Person",
    // choosing Person for end 2 gives the role "Person2" and the name "Person_Person2", so the two
    // roles differ.
    if (m_class1 == static_cast<FwTypeEx *>(m_class2))
        role += end == 1 ? QStringLiteral("1") : QStringLiteral("2");
    // Setting a line edit to the text it already has emits no textChanged. Clearing it first makes
    // sure that setAssociationName() runs and the name is rebuilt.
    roleEdit(end)->clear();
    roleEdit(end)->setText(role);
}

void UIAssociationEdit::browseClasses1()
{
    if (FwClass *c = chooseClass())
        setEndClass(1, c);
}

void UIAssociationEdit::browseClasses2()
{
    if (FwClass *c = chooseClass())
        setEndClass(2, c);
}

void UIAssociationEdit::accept()
{
    if (m_inheritedView) {
        QDialog::accept();
        return;
    }
    // Entries of an earlier attempt that was refused or failed to send must not pile up.
    m_entries->clear();
    const std::string name = m_nameEdit->text().toStdString();
    const bool withHistory = m_withHistoryBox->isChecked();
    const bool notPersistent = m_notPersistentBox->isChecked();
    const std::string role1 = m_roleEdit1->text().toStdString();
    const std::string role2 = m_roleEdit2->text().toStdString();
    const bool cascade1 = m_cascadeBox1->isChecked();
    const bool cascade2 = m_cascadeBox2->isChecked();
    // The dialog chooses the maximum only: a new association takes the
    // minimum 0, an existing one keeps its stored minimum, so that reopening
    // it untouched records no change.
    FwMultiplicity multiplicity1(m_storedAssociation ? m_storedAssociation->multiplicity(0).minAssoc() : 0, 1);
    FwMultiplicity multiplicity2(m_storedAssociation ? m_storedAssociation->multiplicity(1).minAssoc() : 0, 1);
    // Returns void, so a check can show its message and leave accept() in one statement. The
    // dialog stays open with the input intact.
    auto refuse = [this](const std::string &message) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(message));
    };

    if (!m_oneButton1->isChecked() && !m_manyButton1->isChecked())
        return refuse("Please check multiplicity for class 1");
    if (!m_oneButton2->isChecked() && !m_manyButton2->isChecked())
        return refuse("Please check multiplicity for class 2");
    multiplicity1.setMaxAssoc(m_manyButton1->isChecked() ? FwMultiplicity::UNBOUNDED : 1);
    multiplicity2.setMaxAssoc(m_manyButton2->isChecked() ? FwMultiplicity::UNBOUNDED : 1);
    // The checks below dereference both classes, so these two tests have to come first.
    if (!m_class1)
        return refuse("Class1 is not set");
    if (!m_class2)
        return refuse("Class2 is not set");
    const CmCSValidate *validate = CmCSValidate::instance(CmCSValidate::CS_UTF8);
    if (!validate->isValidName(name))
        return refuse("Name is not valid");
    // Sub packages and classes of class 1's package share one set of names with the association.
    // For classes two derived forms count as well: the name "A_B" is refused if a class "A_B",
    // "A_B_F" or "A_B_B" exists there. The package of class 2 is not searched.
    if (FwPackage *package = packageOf(m_class1)) {
        for (FwPackage *sub : package->subPackages()) {
            if (sub->name() == name)
                return refuse("Name is already in use by a package");
        }
        for (FwClass *c : package->classes()) {
            if (c->name() == name || c->name() == name + "_F" || c->name() == name + "_B")
                return refuse("Name is already in use by a class");
        }
    }
    // The suffix is refused on a role of either end: "Assoc" and "orderAssoc" fail, "AssocOrder"
    // passes.
    if (endsWith(role1, "Assoc"))
        return refuse("Role1 must not end with Assoc");
    if (endsWith(role2, "Assoc"))
        return refuse("Role2 must not end with Assoc");
    if (!validate->isValidRole(role1))
        return refuse("Role1 name is not valid");
    if (!validate->isValidRole(role2))
        return refuse("Role2 name is not valid");
    // Roles may be equal between different classes. When both ends are the same class, equal roles
    // could not be told apart.
    if (m_class1 == static_cast<FwTypeEx *>(m_class2) && role1 == role2)
        return refuse("Role1 and Role2 by self referencing are equal");
    // The comparison is crosswise: role 2 is how class 1 refers to class 2, so it must not match a
    // field of class 1, and role 1 must not match a field of class 2.
    for (FwField *f : m_class1->fields()) {
        if (f->name() == role2)
            return refuse("Role2 name already used by class1 as a field");
    }
    for (FwField *f : m_class2->fields()) {
        if (f->name() == role1)
            return refuse("Role1 name already used by class2 as a field");
    }
    // A role names the far end as seen from the class at the near end: no
    // other association of that class may use it the same way.
    auto roleTaken = [this](FwTypeEx *clazz, const std::string &role) {
        for (FwAssociation *a : clazz->associations()) {
            // The association being edited would otherwise clash with its own stored roles.
            if (a == m_storedAssociation)
                continue;
            // Both directions are tested because the class can sit at either end. If Order is end
            // 0 of an association whose role(1) is "items", a second association may not let Order
            // refer to another class as "items". For a self reference both halves can apply.
            if ((a->endTypeEx(0) == clazz && a->role(1) == role) || (a->endTypeEx(1) == clazz && a->role(0) == role))
                return true;
        }
        return false;
    };
    if (roleTaken(m_class1, role2))
        return refuse("Role2 name already used by class1 for referencing other classes");
    if (roleTaken(m_class2, role1))
        return refuse("Role1 name already used by class2 for referencing other classes");
    FwClass *assocObject = builtInClass(-3);
    // subFrom() gives a negative value when the class is not derived from the other. The parent
    // must be at or below the built-in class and must not be at or below either end class.
    if (!m_parentClass || !assocObject || m_parentClass->subFrom(assocObject) < 0 ||
        m_parentClass->subFrom(m_class1) >= 0 || m_parentClass->subFrom(m_class2) >= 0)
        return refuse("A parent class can be IAssocObject, sub class of IAssocObject, any class that is not equal to "
                      "or inherits from class1 or class2");

    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    // Each call builds a separate local copy from the checked values. The entries therefore do not
    // depend on the working object, which releaseWorking() deletes.
    auto makeAssociation = [&](int id) {
        return new FwAssociation(ctx, id, name, notPersistent, m_class1, role1, multiplicity1, cascade1, m_class2,
                                 role2, multiplicity2, cascade2, withHistory, /*localCopy=*/true);
    };
    if (!m_storedAssociation) {
        // Reuses the id drawn in the constructor, so another attempt after a failed send describes
        // the same association instead of one with a new id.
        FwAssociation *created = makeAssociation(m_workingAssociation->id());
        m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
        // The generalization follows the association it refers to. Its name joins parent and
        // child, for instance "IAssocObject<-Customer_Order".
        m_entries->add(new FwSyncEntry(nullptr,
                                       new FwGeneralization(ctx, FwSchema::newId(), m_parentClass->name() + "<-" + name,
                                                            m_parentClass, created, true),
                                       'N', 1));
    } else {
        FwAssociation *stored = m_storedAssociation;
        FwGeneralization *link = stored->generalizationLink();
        // An association still pending in a class editor (no stored id)
        // has its generalization pending beside it.
        if (link ? link->parentClass() != m_parentClass : stored->id() > 0) {
            // A changed parent is recorded as deleting the old link and adding a new one, in that
            // order. A stored association that has no link only gets the new one.
            if (link)
                m_entries->add(new FwSyncEntry(link->cloneLocal(), nullptr, 'D', 1));
            m_entries->add(new FwSyncEntry(nullptr,
                                           new FwGeneralization(ctx, FwSchema::newId(),
                                                                m_parentClass->name() + "<-" + name, m_parentClass,
                                                                stored, true),
                                           'N', 1));
        }
        // Compares each edited value with the stored one, end classes by id. A changed parent
        // class is left out because the generalization entries above cover it, so changing only
        // the parent gives no 'U' entry.
        const bool changed = name != stored->name() || notPersistent != stored->notPersistent() ||
                             role1 != stored->role(0) || role2 != stored->role(1) ||
                             !(multiplicity1 == stored->multiplicity(0)) ||
                             !(multiplicity2 == stored->multiplicity(1)) || cascade1 != stored->onDeleteCascade(0) ||
                             cascade2 != stored->onDeleteCascade(1) || withHistory != stored->withHistory() ||
                             typeId(m_class1) != typeId(stored->endTypeEx(0)) ||
                             typeId(m_class2) != typeId(stored->endTypeEx(1));
        if (changed)
            m_entries->add(new FwSyncEntry(stored->cloneLocal(), makeAssociation(stored->id()), 'U', 1));
    }
    // Field changes were collected separately while the dialog was open and join the list after
    // the association's own entries.
    m_entries->merge(*m_pendingFieldEntries);
    // A failed send leaves the dialog open with its working object intact. Without the send flag
    // the entries stay with the caller.
    if (m_send && !sendEntries(m_entries))
        return;
    // The field rows are dropped before the working object is released; reject() keeps the same
    // order.
    m_ownFieldRows.clear();
    releaseWorking();
    QDialog::accept();
}

// The entry list is left alone here; the pending edits are simply not merged into it.
void UIAssociationEdit::reject()
{
    m_ownFieldRows.clear();
    releaseWorking();
    QDialog::reject();
}
