// Row classes of scopes, scope items, scope item attributes and field
// permissions. Conventions as in sqlschemarows.h; a selection's key is the
// object's own member of that name.
#pragma once

#include "sommbase/sqlrow.h"

/// A row of tb_scope.
class SOMMBASE_EXPORT SqlScope : public SqlRow {
public:
    explicit SqlScope(Lathwey *db, int32_t scope_id = 0, const std::string &name = {}, int32_t class_id = 0,
                      int32_t role_id = 0, char scope_type = ' ', int32_t origin_perm_scope_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlScope> &rows);
    /// The scopes whose role_id equals this object's.
    void selectByRoleId(std::vector<SqlScope> &rows);
    /// The scopes whose scope_type equals this object's.
    void selectByScopeType(std::vector<SqlScope> &rows);
    /// The scopes whose role_id and scope_type equal this object's.
    void selectByRoleIdScopeType(std::vector<SqlScope> &rows);
    /// Sets origin_perm_scope_id to NULL in every row whose
    /// origin_perm_scope_id equals this object's (a scope about to go).
    void updateOriginScopeIdToNull();

    int32_t scope_id;
    std::string name;
    int16_t name_ind = 0;
    int32_t class_id;
    int32_t role_id;
    char scope_type;
    int16_t scope_type_ind = 0;
    int32_t origin_perm_scope_id;
    int16_t origin_perm_scope_id_ind = 0; ///< -1 for an origin scope id of 0

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_scopeitem.
class SOMMBASE_EXPORT SqlScopeItem : public SqlRow {
public:
    explicit SqlScopeItem(Lathwey *db, int32_t scopeitem_id = 0, int32_t scope_id = 0,
                          int32_t parent_scopeitem_id = 0, int32_t scopeitem_type = 0, int32_t typeex_id = 0,
                          int16_t to_class_pos = 0, const std::string &select_str = {},
                          const std::string &order_by_str = {}, int32_t standard_term = 0, int32_t node_perm = 0,
                          int32_t read_limit = 0, char iterate = 'N', char is_active = 'Y',
                          char restricted_to_user_owner = 'N', char restricted_to_group_owner = 'N');

    void insert();
    void updateById();
    void deleteById();
    /// The items whose scope_id equals this object's.
    void selectByScopeId(std::vector<SqlScopeItem> &rows);

    int32_t scopeitem_id;
    int32_t scope_id;
    int32_t parent_scopeitem_id;
    int16_t parent_scopeitem_id_ind = 0;
    int32_t scopeitem_type;
    int32_t typeex_id;
    int16_t to_class_pos;
    int16_t to_class_pos_ind = 0;
    std::string select_str;
    int16_t select_str_ind = 0;
    std::string order_by_str;
    int16_t order_by_str_ind = 0;
    int32_t standard_term;
    int16_t standard_term_ind = 0;
    int32_t node_perm;
    int16_t node_perm_ind = 0;
    int32_t read_limit;
    int16_t read_limit_ind = 0;
    char iterate;
    int16_t iterate_ind = 0;
    char is_active;
    int16_t is_active_ind = 0;
    char restricted_to_user_owner;
    char restricted_to_group_owner;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_scopeitem_attr.
class SOMMBASE_EXPORT SqlScopeItemAttr : public SqlRow {
public:
    explicit SqlScopeItemAttr(Lathwey *db, int32_t scopeitem_attr_id = 0, int32_t scopeitem_id = 0,
                              int32_t parent_scopeitem_attr_id = 0, int32_t typeex_id = 0,
                              const std::string &where_str = {}, char is_active = 'Y');

    void insert();
    void updateById();
    void deleteById();
    /// The attributes whose scopeitem_id equals this object's.
    void selectByScopeItemId(std::vector<SqlScopeItemAttr> &rows);

    int32_t scopeitem_attr_id;
    int32_t scopeitem_id;
    int32_t parent_scopeitem_attr_id;
    int16_t parent_scopeitem_attr_id_ind = 0;
    int32_t typeex_id;
    std::string where_str;
    int16_t where_str_ind = 0;
    char is_active;
    int16_t is_active_ind = 0;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_field_perm (no id: scope item attribute and field identify it).
class SOMMBASE_EXPORT SqlFieldPerm : public SqlRow {
public:
    explicit SqlFieldPerm(Lathwey *db, int32_t scopeitem_attr_id = 0, int32_t field_id = 0,
                          int32_t typeex_type = 0, int32_t field_perm = 0, char read_history = 'N');

    void insert();
    /// Writes typeex_type, field_perm and read_history of the rows with this
    /// object's scopeitem_attr_id and field_id.
    void updateByScopeItemAttrAndField();
    /// Deletes the rows with this object's scopeitem_attr_id and field_id.
    void deleteByScopeItemAttrAndField();
    /// The rows whose scopeitem_attr_id equals this object's, by field id.
    void selectByScopeItemAttrId(std::vector<SqlFieldPerm> &rows);

    int32_t scopeitem_attr_id;
    int32_t field_id;
    int32_t typeex_type;
    int16_t typeex_type_ind = 0;
    int32_t field_perm;
    int16_t field_perm_ind = 0;
    char read_history;
    int16_t read_history_ind = 0;

protected:
    std::vector<SqlTable> tables() override;
};
