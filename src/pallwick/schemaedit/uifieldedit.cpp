/*
 * Runs a form for one field and turns what was entered into at most one schema entry in the
 * caller's list. The constructor fills the form and connects the type combo afterwards; from then
 * on typeChanged keeps the size row and the history box in step with the chosen type. accept
 * empties the list, checks type and name against the owner, records the entry and, with the send
 * flag, stores the list. setInheritedView has to be called before the dialog is run, since it
 * turns accept into a plain close.
 */
#include "pallwick/schemaedit/uifieldedit.h"

#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/schema/fwtypeex.h"

#include "cmcsvalidate.h"
#include "cmtext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Types are handled here as codes of the CmCSValidate table. This code alone brings up the size
// row and lets a typed size count.
constexpr int kStringCode = 9;
// History is forced off for this code, and the type is not offered when the owner is an
// association.
constexpr int kFileCode = 13;

const CmCSValidate *types()
{
    return CmCSValidate::instance(CmCSValidate::CS_UTF8);
}

} // namespace

void UISizeEdit::mousePressEvent(QMouseEvent *event)
{
    // The base handler puts the cursor where the click landed, so the move to the start has to
    // follow it.
    QLineEdit::mousePressEvent(event);
    setCursorPosition(0);
}

UIFieldEdit::UIFieldEdit(FwSyncEntries *entries, bool send, FwSchema *owner, FwField *field, QWidget *parent)
    : QDialog(parent), m_entries(entries), m_send(send), m_owner(owner), m_field(field)
{
    setWindowTitle(tr("Field"));
    setWindowIcon(QIcon(QStringLiteral(":/images/field.png")));
    setMinimumWidth(300);
    const bool assocOwner = owner && owner->fwType() == IST_ASSOCIATION;
    auto *grid = new QGridLayout(this);
    auto *nameLabel = new QLabel(QStringLiteral("Field Name:"), this);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::Bold);
    nameLabel->setFont(bold);
    grid->addWidget(nameLabel, 0, 0);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(255);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Type:"), this), 1, 0);
    m_type = new QComboBox(this);
    for (int i = 0; i < types()->typeStructCount(); ++i) {
        const CmTypeStruct &t = types()->typeStruct(i);
        // Leaving out an entry shifts those after it, so a combo position is not a table index.
        // Each item therefore carries its type code as data, which codeAt reads back.
        if (assocOwner && t.type == kFileCode)
            continue;
        m_type->addItem(QString::fromUtf8(t.name), int(t.type));
    }
    m_type->setMaxVisibleItems(types()->typeStructCount());
    grid->addWidget(m_type, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("With History:"), this), 2, 0);
    m_history = new QCheckBox(this);
    grid->addWidget(m_history, 2, 1);
    m_sizeLabel = new QLabel(QStringLiteral("Size:"), this);
    grid->addWidget(m_sizeLabel, 3, 0);
    m_size = new UISizeEdit(this);
    m_size->setInputMask(QStringLiteral("99999"));
    grid->addWidget(m_size, 3, 1);
    // The size row shows for strings only, the one type whose size is
    // chosen; the other types take the table's size.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(m_buttons, 4, 0, 1, 3);

    const int startCode = field ? field->type() : 0;
    // findData gives -1 for a code without an item; the first item is selected then.
    const int start = std::max(0, m_type->findData(startCode));
    m_type->setCurrentIndex(start);
    m_size->setEnabled(startCode == kStringCode);
    m_sizeLabel->setVisible(startCode == kStringCode);
    m_size->setVisible(startCode == kStringCode);
    m_history->setEnabled(startCode != kFileCode);
    if (field) {
        m_history->setChecked(field->withHistory());
        m_type->setEnabled(false);
        m_size->setEnabled(false);
        m_name->setText(QString::fromStdString(field->name()));
        m_size->setText(QString::number(field->typeSize()));
    }
    // Connected after setCurrentIndex, so typeChanged does not run while the form is filled. That
    // is why the size row and history box are set up by hand above.
    connect(m_type, &QComboBox::currentIndexChanged, this, &UIFieldEdit::typeChanged);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UIFieldEdit::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UIFieldEdit::reject);
}

int UIFieldEdit::codeAt(int index) const
{
    // An index of -1 gives an invalid QVariant and so 0, which accept refuses as no type.
    return m_type->itemData(index).toInt();
}

void UIFieldEdit::setInheritedView()
{
    m_inheritedView = true;
    m_name->setEnabled(false);
    m_type->setEnabled(false);
    m_history->setEnabled(false);
    m_size->setEnabled(false);
    m_buttons->button(QDialogButtonBox::Cancel)->hide();
}

void UIFieldEdit::typeChanged(int index)
{
    const int code = codeAt(index);
    m_sizeLabel->setVisible(code == kStringCode);
    m_size->setVisible(code == kStringCode);
    if (code == kStringCode) {
        m_size->setEnabled(true);
        m_size->deselect();
    } else {
        m_size->setEnabled(false);
        // Unchecked as well as disabled, because accept reads the checked state of a disabled box
        // too.
        if (code == kFileCode)
            m_history->setChecked(false);
    }
    m_history->setEnabled(code != kFileCode);
}

void UIFieldEdit::accept()
{
    if (m_inheritedView) {
        QDialog::accept();
        return;
    }
    // A refused or failed OK leaves the dialog open, so the entry of an earlier try must go before
    // the next one is recorded.
    m_entries->clear();
    const std::string name = m_name->text().toStdString();
    const int code = codeAt(m_type->currentIndex());
    const bool history = m_history->isChecked();
    auto refuse = [this](const char *message) {
        showCritical(this, QStringLiteral("Error"), QString::fromUtf8(message));
    };
    if (!types()->isValidName(name))
        return refuse("Name format is not valid");
    if (code == 0)
        return refuse("Field type must be set");
    auto *owner = dynamic_cast<FwTypeEx *>(m_owner);
    if (owner) {
        // The owner's fields as they will be: stored ones under their
        // pending state, then the pending new ones; the edited field aside.
        std::vector<std::string> taken;
        // Finds the first pending entry for a field id; null when there is none or no pending list
        // was set.
        auto pendingOf = [this](int id) -> const FwSyncEntry * {
            for (int i = 0; m_pending && i < m_pending->syncEntryCount(); ++i) {
                const FwSyncEntry *e = m_pending->syncEntry(i);
                if (e->fwType() == IST_FIELD && e->schemaId() == id)
                    return e;
            }
            return nullptr;
        };
        const int editedId = m_field ? m_field->id() : 0;
        // Say a, b and c are stored, a is pending a rename to x, b is pending deletion and a new y
        // is pending: taken becomes x, c, y. The names a and b are free again.
        for (FwField *f : owner->fields()) {
            if (f->id() == editedId)
                continue;
            const FwSyncEntry *e = pendingOf(f->id());
            if (!e)
                taken.push_back(f->name());
            else if (e->action() == 'U')
                taken.push_back(e->newSchema()->name());
        }
        for (int i = 0; m_pending && i < m_pending->syncEntryCount(); ++i) {
            const FwSyncEntry *e = m_pending->syncEntry(i);
            // When the edited field is itself still pending, its own entry is skipped, so keeping
            // its name is no clash. For a new field editedId is 0.
            if (e->fwType() == IST_FIELD && e->action() == 'N' && e->schemaId() != editedId)
                taken.push_back(e->newSchema()->name());
        }
        for (const std::string &t : taken) {
            if (strcmp_insensitive(t, name) == 0)
                return refuse("Field name already exists");
        }
        // With the owner at end 0 the role at end 1 counts, and the reverse. Roles are compared
        // with case, unlike the field names above.
        for (FwAssociation *a : owner->associations()) {
            if ((a->endTypeEx(0) == owner && a->role(1) == name) || (a->endTypeEx(1) == owner && a->role(0) == name))
                return refuse("name already used by owner class for referencing other classes");
        }
    }
    const int index = types()->typeIndexByType(uint8_t(code));
    // The table's size is the default. For a string, "40" gives 40, while an empty row or "0"
    // keeps the default; the input mask allows five digits at most.
    uint64_t size = types()->typeStruct(index).size;
    if (code == kStringCode) {
        bool ok = false;
        const qulonglong typed = m_size->text().trimmed().toULongLong(&ok);
        if (ok && typed > 0)
            size = typed;
    }
    IServiceCtx *ctx = UIMain::instance()->serviceCtx().get();
    if (!m_field) {
        auto *field = new FwField(ctx, FwSchema::newId(), name, uint8_t(code), size, history, owner, true);
        m_entries->add(new FwSyncEntry(nullptr, field, 'N', 1));
    } else if (name != m_field->name() || history != m_field->withHistory()) {
        // Same id, with type and size taken from the stored field rather than from the form. The
        // old state goes into the entry as a local copy.
        auto *field = new FwField(ctx, m_field->id(), name, m_field->type(), m_field->typeSize(), history,
                                  m_field->ownerType(), true);
        m_entries->add(new FwSyncEntry(m_field->cloneLocal(), field, 'U', 1));
    }
    if (m_send) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            saveSchemaEntries(m_entries);
        } catch (...) {
            // The wait cursor comes off before the error is shown. Each setOverrideCursor needs
            // one restore, on this path and on the successful one.
            QApplication::restoreOverrideCursor();
            showCurrentException(this);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    QDialog::accept();
}
