// UIUserBrowse: the user chooser of the group tree's Attach User: a user
// tree in browse mode with Ok and Cancel.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>
#include <vector>

class IRoleContext;
class ISession;
class IUser;
class IUserTree;

/// GUI thread only.
class PALLWICK_EXPORT UIUserBrowse : public QDialog {
    Q_OBJECT
public:
    UIUserBrowse(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, QWidget *parent = nullptr);
    const std::vector<IUser *> &users() const { return m_users; }
    IUserTree *tree() const { return m_tree; }

public slots:
    /// Accepts with the selected users, or shows "No user selected".
    void accept() override;

private:
    IUserTree *m_tree = nullptr;
    std::vector<IUser *> m_users;
};
