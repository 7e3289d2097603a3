/*
 * Offers a modal chooser over the schema tree and a form that creates or renames a package. The
 * chooser builds its tree from the service's root package and fixes its result only when OK is
 * pressed. The form uses it to pick the parent of a new package, then checks the name against what
 * that parent already holds. accept records at most one entry in the caller's list and, with the
 * send flag, stores the list before closing.
 */
#include "pallwick/schemaedit/uipackageedit.h"

#include "pallwick/uimain.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcsvalidate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

UIPackageBrowse::UIPackageBrowse(QWidget *parent, int options) : QDialog(parent)
{
    std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
    // Without a service context the root is null, and the tree is built with that.
    auto *root = ctx ? dynamic_cast<FwPackage *>(ctx->rootPackage()) : nullptr;
    m_tree = new UIPackageTree(root, options, /*readOnly=*/true, /*checkable=*/false, this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UIPackageBrowse::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIPackageBrowse::reject);
}

void UIPackageBrowse::accept()
{
    QTreeWidgetItem *current = m_tree->currentItem();
    // The type is compared before the static_cast, since the tree hands out plain QTreeWidgetItem
    // pointers. With no current item, or one of another type, OK still closes the dialog but the
    // choice is null, so callers have to test selectedItem as well as the result of exec.
    m_chosen = current && current->type() == UITreeWidgetItem::Type ? static_cast<UITreeWidgetItem *>(current)
                                                                      : nullptr;
    QDialog::accept();
}

UIPackageEdit::UIPackageEdit(FwSyncEntries *entries, bool send, FwPackage *parent, FwPackage *package,
                             QWidget *parentWidget)
    : QDialog(parentWidget), m_entries(entries), m_send(send), m_initialParent(parent), m_chosenParent(parent),
      m_package(package)
{
    setWindowTitle(tr("Package"));
    setWindowIcon(QIcon(QStringLiteral(":/images/package.png")));
    setMinimumWidth(400);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Parent Package:"), this), 0, 0);
    m_parentEdit = new QLineEdit(this);
    m_parentEdit->setEnabled(false);
    if (parent)
        m_parentEdit->setText(QString::fromStdString(parent->qualifiedName()));
    grid->addWidget(m_parentEdit, 0, 1);
    m_browse = new QPushButton(tr("Browse..."), this);
    grid->addWidget(m_browse, 0, 2);
    auto *nameLabel = new QLabel(tr("Package Name:"), this);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::Bold);
    nameLabel->setFont(bold);
    grid->addWidget(nameLabel, 1, 0);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(255);
    grid->addWidget(m_name, 1, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 3);
    if (package) {
        m_name->setText(QString::fromStdString(package->name()));
        // The parent of an existing package can't be changed here; accept relies on this and takes
        // the parent of a renamed package from the package itself.
        m_browse->setEnabled(false);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &UIPackageEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIPackageEdit::reject);
    connect(m_browse, &QPushButton::clicked, this, &UIPackageEdit::browse);
}

void UIPackageEdit::browse()
{
    UIPackageBrowse chooser(this, UIPT_PACKAGES);
    if (chooser.exec() != QDialog::Accepted || !chooser.selectedItem())
        return;
    // Read while the chooser is still alive, because the selected item belongs to its tree.
    // Anything but a package leaves the earlier parent in place.
    auto *package = dynamic_cast<FwPackage *>(chooser.selectedItem()->fwSchema());
    if (!package)
        return;
    m_chosenParent = package;
    m_parentEdit->setText(QString::fromStdString(package->name()));
}

void UIPackageEdit::accept()
{
    // Drops what an earlier OK recorded before its save failed; otherwise a second try would add
    // the same change twice.
    m_entries->clear();
    const std::string name = m_name->text().toStdString();
    auto refuse = [this](const std::string &message) {
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(message));
    };
    if (!CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidName(name))
        return refuse("Name format is not valid");
    // Packages, classes and associations under one parent share a single set of names here,
    // compared with case. Without a parent there is nothing to compare against.
    if (m_chosenParent) {
        for (FwPackage *sub : m_chosenParent->subPackages()) {
            // The edited package is left out, so pressing OK with the name unchanged is not a
            // clash with itself.
            if (sub != m_package && sub->name() == name)
                return refuse("A package with the same name is already exists");
        }
        for (FwClass *c : m_chosenParent->classes()) {
            if (c->name() == name)
                return refuse("A class with the same name is already exists");
            for (FwAssociation *a : c->associations()) {
                // An association is checked only under the class at its end 0, so the message
                // names that class and not the one at the other end.
                if (a->endTypeEx(0) == c && a->name() == name)
                    return refuse("Name " + name + " is already in use by an association of the class " + c->name());
            }
        }
    }
    std::shared_ptr<IServiceCtx> ctx = UIMain::instance()->serviceCtx();
    // A new package has no old state, hence the null. Renaming Geo to Maps records a 'U' with a
    // local copy of Geo as old and a Maps with the same id as new. An unchanged name records
    // nothing, and OK simply goes on.
    if (!m_package) {
        auto *created = new FwPackage(ctx.get(), FwSchema::newId(), name, m_chosenParent, /*localCopy=*/true);
        m_entries->add(new FwSyncEntry(nullptr, created, 'N', 1));
    } else if (name != m_package->name()) {
        auto *renamed = new FwPackage(ctx.get(), m_package->id(), name, m_package->parent(), /*localCopy=*/true);
        m_entries->add(new FwSyncEntry(m_package->cloneLocal(), renamed, 'U', 1));
    }
    // The list goes to saveSchemaEntries even when it is empty. Without the send flag the entry
    // just stays in the caller's list.
    if (m_send) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            saveSchemaEntries(m_entries);
        } catch (...) {
            // Each path restores the cursor once, here before the error is shown. Returning
            // without QDialog::accept keeps the typed name on screen for another try.
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    QDialog::accept();
}
