/*
 * Lets one of the service's users be picked and opens a session under that user's name. The box is
 * filled once from the role context, behind a blank first entry, and OK is enabled only while a
 * real user is current. accept reads the role context again, builds the session and opens it;
 * m_session keeps it only if opening succeeded.
 */
#include "pallwick/admin/uiuserchooser.h"

#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiresources.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Looked up afresh on each call, so it can be null or hold a different number of users by the time
// OK is pressed.
FwRoleContext *roleContext()
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
    return ctx ? ctx->fwRoleContext() : nullptr;
}

} // namespace

UIUserCb::UIUserCb(QWidget *parent)
    : QDialog(parent)
{
    registerWidgetKitResources();
    setWindowIcon(QIcon(QStringLiteral(":/images/user.png")));
    setWindowTitle(tr("Choose User"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *grid = new QGridLayout(this);
    m_label = new QLabel(tr("choose user:"), this);
    m_users = new QComboBox(this);
    m_users->setMinimumWidth(150);
    m_users->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_users, 0, 1);
    grid->addWidget(m_buttons, 1, 0, 1, 2);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UIUserCb::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UIUserCb::reject);

    // Connected first, so that filling the box sets OK as well.
    connect(m_users, &QComboBox::currentIndexChanged, this, &UIUserCb::userCbChanged);
    // Adding the first entry makes it current and so already calls userCbChanged, which needs
    // m_buttons to exist by then.
    m_users->addItem(QString());
    if (FwRoleContext *roles = roleContext()) {
        for (int i = 0; i < roles->userCount(); ++i)
            m_users->addItem(QString::fromStdString(roles->user(i)->name()));
    }
    userCbChanged(m_users->currentIndex());
}

UIUserCb::~UIUserCb() = default;

void UIUserCb::accept()
{
    try {
        FwRoleContext *roles = roleContext();
        // Undoes the shift of the blank entry: entry 3 is user 2, and the blank entry gives -1,
        // which the next check turns away with the dialog left open.
        const int index = m_users->currentIndex() - 1;
        if (!roles || index < 0 || index >= roles->userCount())
            return;
        FwUser *user = roles->user(index);
        UIMain *ui = UIMain::instance();
        // The password is handed on as the user object holds it, hence the passwordHashed flag.
        auto session = std::make_shared<FwSession>(ui->serviceCtx(), -1, user->name(), user->password(),
                                                   /*passwordHashed=*/true);
        m_session = session;
        // Opened, like the administrator's session, as the application of
        // the service context, which holds that session.
        IServerTask task;
        task.p()->setServiceCtx(ui->serviceCtx().get());
        task.openSession(session, /*autoCommit=*/false);
        QDialog::accept();
    } catch (const IException &e) {
        // m_session was set before opening, so a failure must drop it again; the dialog stays open
        // for another choice.
        m_session.reset();
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    } catch (const std::exception &e) {
        m_session.reset();
        showCritical(this, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()));
    }
}

void UIUserCb::reject()
{
    QDialog::reject();
}

void UIUserCb::userCbChanged(int index)
{
    if (QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(index > 0);
}
