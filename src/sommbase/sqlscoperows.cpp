/*
 * Reads and writes scopes, their items, the items' attributes and the field permissions through
 * SqlRow. Each level holds the id of the one above, so a scope is loaded top down: the ids from
 * one select are the filter for the next, by scope, by item and then by attribute. The filter
 * value is a member of the calling object and must be set before the select; results go into
 * separate row objects, so the filter is not overwritten.
 */
#include "sommbase/sqlscoperows.h"

SqlScope::SqlScope(Lathwey *db, int32_t scope_id, const std::string &name, int32_t class_id, int32_t role_id,
                   char scope_type, int32_t origin_perm_scope_id)
    : SqlRow(db)
    , scope_id(scope_id)
    , name(name)
    , class_id(class_id)
    , role_id(role_id)
    , scope_type(scope_type)
    , origin_perm_scope_id(origin_perm_scope_id)
{
}

std::vector<SqlTable> SqlScope::tables()
{
    // name, scope_type and origin_perm_scope_id carry indicators that the constructor leaves at 0;
    // set one to -1 to store NULL, as the value in the member does not do so by itself.
    return {{"tb_scope",
             {sqlColumn("scope_id", scope_id), sqlColumn("name", name, &name_ind), sqlColumn("class_id", class_id),
              sqlColumn("role_id", role_id), sqlColumn("scope_type", scope_type, &scope_type_ind),
              sqlColumn("origin_perm_scope_id", origin_perm_scope_id, &origin_perm_scope_id_ind)}}};
}

void SqlScope::insert() { insertRow(); }
void SqlScope::updateById() { updateRow(); }
void SqlScope::deleteById() { deleteRow(); }
void SqlScope::selectAll(std::vector<SqlScope> &rows) { selectInto(rows, {}, {}); }

void SqlScope::selectByRoleId(std::vector<SqlScope> &rows)
{
    // With role_id set to 5, this appends the scopes of role 5 in scope_id order. The other
    // members play no part in the filter.
    selectInto(rows, "a.role_id = :1", {sqlColumn("role_id", role_id)});
}

void SqlScope::selectByScopeType(std::vector<SqlScope> &rows)
{
    // The value is bound without scope_type_ind, so this looks for the character in scope_type
    // even when the indicator says NULL. Rows whose scope_type is NULL do not match, since = is
    // not true for NULL in SQL.
    selectInto(rows, "a.scope_type = :1", {sqlColumn("scope_type", scope_type)});
}

void SqlScope::selectByRoleIdScopeType(std::vector<SqlScope> &rows)
{
    // The list order must follow the numbers in the text: role_id is :1 and scope_type is :2.
    selectInto(rows, "a.role_id = :1 AND a.scope_type = :2",
               {sqlColumn("role_id", role_id), sqlColumn("scope_type", scope_type)});
}

// Clears references to a scope, not the origin of this row: scope_id is not looked at. With
// origin_perm_scope_id set to 7, every scope that names 7 as its origin gets NULL, while the
// member here still holds 7. Removing scope 7 itself takes a separate deleteById.
void SqlScope::updateOriginScopeIdToNull()
{
    runStatement("UPDATE tb_scope SET origin_perm_scope_id = NULL WHERE origin_perm_scope_id = :1",
                 {sqlColumn("origin_perm_scope_id", origin_perm_scope_id)});
}

SqlScopeItem::SqlScopeItem(Lathwey *db, int32_t scopeitem_id, int32_t scope_id, int32_t parent_scopeitem_id,
                           int32_t scopeitem_type, int32_t typeex_id, int16_t to_class_pos,
                           const std::string &select_str, const std::string &order_by_str, int32_t standard_term,
                           int32_t node_perm, int32_t read_limit, char iterate, char is_active,
                           char restricted_to_user_owner, char restricted_to_group_owner)
    : SqlRow(db)
    , scopeitem_id(scopeitem_id)
    , scope_id(scope_id)
    , parent_scopeitem_id(parent_scopeitem_id)
    , scopeitem_type(scopeitem_type)
    , typeex_id(typeex_id)
    , to_class_pos(to_class_pos)
    , select_str(select_str)
    , order_by_str(order_by_str)
    , standard_term(standard_term)
    , node_perm(node_perm)
    , read_limit(read_limit)
    , iterate(iterate)
    , is_active(is_active)
    , restricted_to_user_owner(restricted_to_user_owner)
    , restricted_to_group_owner(restricted_to_group_owner)
{
}

std::vector<SqlTable> SqlScopeItem::tables()
{
    // The iterate column gets its MySQL quoting from SqlRow, so the plain name belongs here. Of
    // the 15 columns, updateById sets 14 as :1 to :14 and matches scopeitem_id as :15. select_str
    // and order_by_str are bound as values and do not become part of these statements.
    return {{"tb_scopeitem",
             {sqlColumn("scopeitem_id", scopeitem_id), sqlColumn("scope_id", scope_id),
              sqlColumn("parent_scopeitem_id", parent_scopeitem_id, &parent_scopeitem_id_ind),
              sqlColumn("scopeitem_type", scopeitem_type), sqlColumn("typeex_id", typeex_id),
              sqlColumn("to_class_pos", to_class_pos, &to_class_pos_ind),
              sqlColumn("select_str", select_str, &select_str_ind),
              sqlColumn("order_by_str", order_by_str, &order_by_str_ind),
              sqlColumn("standard_term", standard_term, &standard_term_ind),
              sqlColumn("node_perm", node_perm, &node_perm_ind), sqlColumn("read_limit", read_limit, &read_limit_ind),
              sqlColumn("iterate", iterate, &iterate_ind), sqlColumn("is_active", is_active, &is_active_ind),
              sqlColumn("restricted_to_user_owner", restricted_to_user_owner),
              sqlColumn("restricted_to_group_owner", restricted_to_group_owner)}}};
}

void SqlScopeItem::insert() { insertRow(); }
void SqlScopeItem::updateById() { updateRow(); }
void SqlScopeItem::deleteById() { deleteRow(); }

void SqlScopeItem::selectByScopeId(std::vector<SqlScopeItem> &rows)
{
    // Rows come in scopeitem_id order, not in tree order, so a child with a lower id than its
    // parent is returned before it.
    selectInto(rows, "a.scope_id = :1", {sqlColumn("scope_id", scope_id)});
}

SqlScopeItemAttr::SqlScopeItemAttr(Lathwey *db, int32_t scopeitem_attr_id, int32_t scopeitem_id,
                                   int32_t parent_scopeitem_attr_id, int32_t typeex_id, const std::string &where_str,
                                   char is_active)
    : SqlRow(db)
    , scopeitem_attr_id(scopeitem_attr_id)
    , scopeitem_id(scopeitem_id)
    , parent_scopeitem_attr_id(parent_scopeitem_attr_id)
    , typeex_id(typeex_id)
    , where_str(where_str)
    , is_active(is_active)
{
}

std::vector<SqlTable> SqlScopeItemAttr::tables()
{
    // parent_scopeitem_attr_id is nullable; an attribute without a parent needs its indicator set
    // to -1, as the default 0 would be stored as an id.
    return {{"tb_scopeitem_attr",
             {sqlColumn("scopeitem_attr_id", scopeitem_attr_id), sqlColumn("scopeitem_id", scopeitem_id),
              sqlColumn("parent_scopeitem_attr_id", parent_scopeitem_attr_id, &parent_scopeitem_attr_id_ind),
              sqlColumn("typeex_id", typeex_id), sqlColumn("where_str", where_str, &where_str_ind),
              sqlColumn("is_active", is_active, &is_active_ind)}}};
}

void SqlScopeItemAttr::insert() { insertRow(); }
void SqlScopeItemAttr::updateById() { updateRow(); }
void SqlScopeItemAttr::deleteById() { deleteRow(); }

void SqlScopeItemAttr::selectByScopeItemId(std::vector<SqlScopeItemAttr> &rows)
{
    // Ordered by scopeitem_attr_id, so here too a parent need not come before its children.
    selectInto(rows, "a.scopeitem_id = :1", {sqlColumn("scopeitem_id", scopeitem_id)});
}

SqlFieldPerm::SqlFieldPerm(Lathwey *db, int32_t scopeitem_attr_id, int32_t field_id, int32_t typeex_type,
                           int32_t field_perm, char read_history)
    : SqlRow(db)
    , scopeitem_attr_id(scopeitem_attr_id)
    , field_id(field_id)
    , typeex_type(typeex_type)
    , field_perm(field_perm)
    , read_history(read_history)
{
}

std::vector<SqlTable> SqlFieldPerm::tables()
{
    // The first two columns together are the key, and both must stay in front: the update and
    // delete below count them by position.
    return {{"tb_field_perm",
             {sqlColumn("scopeitem_attr_id", scopeitem_attr_id), sqlColumn("field_id", field_id),
              sqlColumn("typeex_type", typeex_type, &typeex_type_ind),
              sqlColumn("field_perm", field_perm, &field_perm_ind),
              sqlColumn("read_history", read_history, &read_history_ind)}}};
}

void SqlFieldPerm::insert() { insertRow(); }
// Gives SET typeex_type = :1, field_perm = :2, read_history = :3 WHERE scopeitem_attr_id = :4 AND
// field_id = :5. typeex_type is a value written here, not part of the match.
void SqlFieldPerm::updateByScopeItemAttrAndField() { updateRow(/*keys=*/2); }
// With the default of one key the delete would match scopeitem_attr_id alone and remove the
// permissions of all its fields.
void SqlFieldPerm::deleteByScopeItemAttrAndField() { deleteRow(/*keys=*/2); }

void SqlFieldPerm::selectByScopeItemAttrId(std::vector<SqlFieldPerm> &rows)
{
    // The default order is by the first column, which is the same in every row selected here, so
    // the order by field has to be given.
    selectInto(rows, "a.scopeitem_attr_id = :1", {sqlColumn("scopeitem_attr_id", scopeitem_attr_id)},
               "a.field_id, a.typeex_type");
}
