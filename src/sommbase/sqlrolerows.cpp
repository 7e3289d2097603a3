/*
 * Stores users, groups and their memberships through SqlRow. Each class lists its columns in
 * tables() with pointers to its own members, and SqlRow builds the statements from that list.
 * Callers fill the members, the id included, before a write; selectAll reads into a separate row
 * object and appends copies, so the calling object keeps its values.
 */
#include "sommbase/sqlrolerows.h"

SqlUser::SqlUser(Lathwey *db, int32_t user_id, const std::string &name, const std::string &password,
                 const std::string &password_salt)
    : SqlRow(db)
    , user_id(user_id)
    , name(name)
    , password(password)
    , password_salt(password_salt)
{
}

std::vector<SqlTable> SqlUser::tables()
{
    // tb_role comes first so that its row is inserted before the tb_user row and deleted after it.
    // selectAll joins on a.role_id = b.user_id, so a role without a tb_user row, such as a group,
    // is not returned.
    return {{"tb_role", {sqlColumn("role_id", user_id), sqlColumn("name", name)}},
            {"tb_user",
             {sqlColumn("user_id", user_id), sqlColumn("password", password, &password_ind),
              sqlColumn("password_salt", password_salt, &password_salt_ind)}}};
}

void SqlUser::insert() { insertRow(); }
void SqlUser::updateById() { updateRow(); }

void SqlUser::updateNameById()
{
    // An object that holds only id and name is enough here; updateById would replace the stored
    // digest and salt with its empty ones. List order sets the numbers: name is :1, user_id is :2.
    runStatement("UPDATE tb_role SET name = :1 WHERE role_id = :2",
                 {sqlColumn("name", name), sqlColumn("role_id", user_id)});
}
void SqlUser::deleteById() { deleteRow(); }
void SqlUser::selectAll(std::vector<SqlUser> &rows) { selectInto(rows, {}, {}); }

SqlGroup::SqlGroup(Lathwey *db, int32_t group_id, const std::string &name, int32_t owner_group_id)
    : SqlRow(db)
    , group_id(group_id)
    , name(name)
    , owner_group_id(owner_group_id)
{
}

std::vector<SqlTable> SqlGroup::tables()
{
    // The constructor leaves owner_group_id_ind at 0, so an owner_group_id of 0 is written as a
    // number unless the caller sets the indicator to -1.
    return {{"tb_role", {sqlColumn("role_id", group_id), sqlColumn("name", name)}},
            {"tb_group",
             {sqlColumn("group_id", group_id), sqlColumn("owner_group_id", owner_group_id, &owner_group_id_ind)}}};
}

void SqlGroup::insert() { insertRow(); }
void SqlGroup::updateById() { updateRow(); }
void SqlGroup::deleteById() { deleteRow(); }
void SqlGroup::selectAll(std::vector<SqlGroup> &rows) { selectInto(rows, {}, {}); }

SqlGroupUser::SqlGroupUser(Lathwey *db, int32_t group_user_id, const std::string &name, int32_t owner_group_id,
                           int32_t sub_user_id)
    : SqlRow(db)
    , group_user_id(group_user_id)
    , name(name)
    , owner_group_id(owner_group_id)
    , sub_user_id(sub_user_id)
{
}

std::vector<SqlTable> SqlGroupUser::tables()
{
    // The membership has an id of its own, and deleteById matches that id, not the pair of group
    // and user.
    return {{"tb_group_user",
             {sqlColumn("group_user_id", group_user_id), sqlColumn("name", name, &name_ind),
              sqlColumn("owner_group_id", owner_group_id), sqlColumn("sub_user_id", sub_user_id)}}};
}

void SqlGroupUser::insert() { insertRow(); }
void SqlGroupUser::deleteById() { deleteRow(); }
void SqlGroupUser::selectAll(std::vector<SqlGroupUser> &rows) { selectInto(rows, {}, {}); }

SqlGroupGroup::SqlGroupGroup(Lathwey *db, int32_t group_group_id, const std::string &name, int32_t owner_group_id,
                             int32_t sub_group_id)
    : SqlRow(db)
    , group_group_id(group_group_id)
    , name(name)
    , owner_group_id(owner_group_id)
    , sub_group_id(sub_group_id)
{
}

std::vector<SqlTable> SqlGroupGroup::tables()
{
    // Only the first column is the key, so deleteById needs nothing but group_group_id filled in.
    return {{"tb_group_group",
             {sqlColumn("group_group_id", group_group_id), sqlColumn("name", name, &name_ind),
              sqlColumn("owner_group_id", owner_group_id), sqlColumn("sub_group_id", sub_group_id)}}};
}

void SqlGroupGroup::insert() { insertRow(); }
void SqlGroupGroup::deleteById() { deleteRow(); }
void SqlGroupGroup::selectAll(std::vector<SqlGroupGroup> &rows) { selectInto(rows, {}, {}); }
