/*
 * Lets the user pick a parent and a sub class and turns a changed parent into schema entries. The
 * browse methods fetch a class through chooseClass and hand it to the setters, which keep the
 * pointer and the displayed name together. accept works from those pointers, not from the text: it
 * rejects links the hierarchy can't hold, compares the chosen parent with the sub class's current
 * link and records the difference. With the send flag it then stores the list before closing.
 */
#include "pallwick/schemaedit/uigeneralizationedit.h"

#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackageedit.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace {

// True when the type or any type below it (all levels) is an association.
bool hasAssociationBelow(const FwTypeEx *type)
{
    // Walks down with an explicit stack instead of recursion, starting with the type itself, so an
    // association passed in counts too. No visited set is kept: the walk ends only because the
    // links form no loop. Links without a sub type are skipped.
    std::vector<const FwTypeEx *> stack{type};
    while (!stack.empty()) {
        const FwTypeEx *t = stack.back();
        stack.pop_back();
        if (t->fwType() == IST_ASSOCIATION)
            return true;
        for (const FwGeneralization *g : t->specializations()) {
            if (g->subTypeEx())
                stack.push_back(g->subTypeEx());
        }
    }
    return false;
}

// Runs the package chooser with the given tree options. Null stands for a cancelled dialog, no
// selection or a selected item that is not a class. The item belongs to the chooser's tree and
// goes away with it on return, so only the schema object is passed out.
FwClass *chooseClass(QWidget *parent, int options)
{
    UIPackageBrowse chooser(parent, options);
    if (chooser.exec() != QDialog::Accepted || !chooser.selectedItem())
        return nullptr;
    if (chooser.selectedItem()->fwType() != IST_CLASS)
        return nullptr;
    return dynamic_cast<FwClass *>(chooser.selectedItem()->fwSchema());
}

} // namespace

UIGeneralizationEdit::UIGeneralizationEdit(FwSyncEntries *entries, bool send, FwClass *parentClass,
                                           FwGeneralization *generalization, QWidget *parent)
    : QDialog(parent), m_entries(entries), m_send(send), m_parentClass(parentClass),
      m_generalization(generalization)
{
    if (generalization)
        m_subClass = dynamic_cast<FwClass *>(generalization->subTypeEx());
    setWindowTitle(tr("Generalization"));
    setWindowIcon(QIcon(QStringLiteral(":/images/general.png")));
    setMinimumWidth(400);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("General:"), this), 0, 0);
    m_parentEdit = new QLineEdit(this);
    m_parentEdit->setEnabled(false);
    grid->addWidget(m_parentEdit, 0, 1);
    m_parentBrowse = new QPushButton(tr("Browse..."), this);
    grid->addWidget(m_parentBrowse, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Specialization:"), this), 1, 0);
    m_subEdit = new QLineEdit(this);
    m_subEdit->setEnabled(false);
    grid->addWidget(m_subEdit, 1, 1);
    m_subBrowse = new QPushButton(tr("Browse..."), this);
    grid->addWidget(m_subBrowse, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 3);
    // The setters write into the line edits, so both edits have to exist by now. Null shows as an
    // empty text.
    setParentClass(parentClass);
    setSubClass(m_subClass);
    // A parent given by the caller is fixed; it can be browsed for only when none was passed.
    m_parentBrowse->setEnabled(parentClass == nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, &UIGeneralizationEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIGeneralizationEdit::reject);
    connect(m_parentBrowse, &QPushButton::clicked, this, &UIGeneralizationEdit::browseParent);
    connect(m_subBrowse, &QPushButton::clicked, this, &UIGeneralizationEdit::browseSubClass);
}

void UIGeneralizationEdit::setParentClass(FwClass *clazz)
{
    m_parentClass = clazz;
    m_parentEdit->setText(clazz ? QString::fromStdString(clazz->name()) : QString());
}

void UIGeneralizationEdit::setSubClass(FwClass *clazz)
{
    m_subClass = clazz;
    m_subEdit->setText(clazz ? QString::fromStdString(clazz->name()) : QString());
}

void UIGeneralizationEdit::browseParent()
{
    // A null result leaves the earlier choice alone. Only the parent chooser adds
    // UIPT_ICLASSOBJECT to its options.
    if (FwClass *c = chooseClass(this, UIPT_PACKAGES | UIPT_FLAT | UIPT_CLASSES | UIPT_ICLASSOBJECT))
        setParentClass(c);
}

void UIGeneralizationEdit::browseSubClass()
{
    if (FwClass *c = chooseClass(this, UIPT_PACKAGES | UIPT_FLAT | UIPT_CLASSES))
        setSubClass(c);
}

void UIGeneralizationEdit::accept()
{
    m_entries->clear();
    auto refuse = [this](const char *message) {
        showCritical(this, QStringLiteral("Error"), QString::fromUtf8(message));
    };
    if (!m_parentClass)
        return refuse("parent class is not set");
    if (!m_subClass)
        return refuse("subclass is not set");
    // A result of 0 or more means the sub class is already above the chosen parent, and linking
    // them would close a loop. If Car is below Vehicle, Vehicle can't be put below Car.
    if (m_parentClass->id() == -1 || m_subClass->parentFrom(m_parentClass) >= 0)
        return refuse("A parent class cannot be IObject or a sub class of the sub class");
    // An association anywhere below the sub class would move along with it, so the new parent has
    // to lie in the branch of the class with id -3. When that class can't be found, the change is
    // refused as well.
    if (hasAssociationBelow(m_subClass)) {
        std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
        FwPackage *root = ctx ? dynamic_cast<FwPackage *>(ctx->rootPackage()) : nullptr;
        auto *assocObject = root ? dynamic_cast<FwClass *>(root->findClassById(-3)) : nullptr;
        if (!assocObject || m_parentClass->subFrom(assocObject) < 0)
            return refuse("Sub class has at least one association as a sub TypeEx and therefore the parent class "
                          "must be equal to or a sub class of IAssocObject");
    }
    // Moving Car from Vehicle to Machine records 'D' for the current link, then 'N' for
    // "Machine<-Car". A class without a link gets the 'N' alone, and an unchanged parent records
    // nothing.
    FwGeneralization *current = m_subClass->generalizationLink();
    if (!current || current->parentClass() != m_parentClass) {
        // The delete comes first, so that applying the entries in order never gives the class two
        // parents. The entry gets a local copy, not the stored link.
        if (current)
            m_entries->add(new FwSyncEntry(current->cloneLocal(), nullptr, 'D', 1));
        IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
        auto *link = new FwGeneralization(ctx, FwSchema::newId(), m_parentClass->name() + "<-" + m_subClass->name(),
                                          m_parentClass, m_subClass, true);
        m_entries->add(new FwSyncEntry(nullptr, link, 'N', 1));
    }
    if (m_send) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            saveSchemaEntries(m_entries);
        } catch (...) {
            // Restored before the error is shown, so the message does not appear under a wait
            // cursor. The dialog stays open, and the next OK clears the list and records afresh.
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    QDialog::accept();
}
