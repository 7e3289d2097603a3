// Row classes of users, groups and their memberships. Conventions as in
// sqlschemarows.h.
#pragma once

#include "sommbase/sqlrow.h"

/// A user: one row of tb_role and one of tb_user with the same id.
class SOMMBASE_EXPORT SqlUser : public SqlRow {
public:
    explicit SqlUser(Lathwey *db, int32_t user_id = 0, const std::string &name = {},
                     const std::string &password = {}, const std::string &password_salt = {});

    void insert();
    void updateById();
    /// Writes the name alone, leaving the stored digest and salt as they are.
    void updateNameById();
    void deleteById();
    void selectAll(std::vector<SqlUser> &rows);

    int32_t user_id; ///< also role_id of tb_role
    std::string name;
    std::string password; ///< Base64 of the SHA-256 digest of password and salt
    int16_t password_ind = 0;
    std::string password_salt;
    int16_t password_salt_ind = 0;

protected:
    std::vector<SqlTable> tables() override;
};

/// A group: one row of tb_role and one of tb_group with the same id.
class SOMMBASE_EXPORT SqlGroup : public SqlRow {
public:
    explicit SqlGroup(Lathwey *db, int32_t group_id = 0, const std::string &name = {}, int32_t owner_group_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlGroup> &rows);

    int32_t group_id; ///< also role_id of tb_role
    std::string name;
    int32_t owner_group_id;
    int16_t owner_group_id_ind = 0;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_group_user: a user in a group.
class SOMMBASE_EXPORT SqlGroupUser : public SqlRow {
public:
    explicit SqlGroupUser(Lathwey *db, int32_t group_user_id = 0, const std::string &name = {},
                          int32_t owner_group_id = 0, int32_t sub_user_id = 0);

    void insert();
    void deleteById();
    void selectAll(std::vector<SqlGroupUser> &rows);

    int32_t group_user_id;
    std::string name;
    int16_t name_ind = 0;
    int32_t owner_group_id;
    int32_t sub_user_id;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_group_group: a group in a group.
class SOMMBASE_EXPORT SqlGroupGroup : public SqlRow {
public:
    explicit SqlGroupGroup(Lathwey *db, int32_t group_group_id = 0, const std::string &name = {},
                           int32_t owner_group_id = 0, int32_t sub_group_id = 0);

    void insert();
    void deleteById();
    void selectAll(std::vector<SqlGroupGroup> &rows);

    int32_t group_group_id;
    std::string name;
    int16_t name_ind = 0;
    int32_t owner_group_id;
    int32_t sub_group_id;

protected:
    std::vector<SqlTable> tables() override;
};
