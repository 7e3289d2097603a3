/*
 * Ties packages, classes, associations, generalizations and fields to their meta tables. Each row
 * class describes its columns in tables(), with pointers to its own members, and passes the work
 * to SqlRow. A class or an association is spread over tb_typeex and a second table, and one id
 * member fills the key of both. Updates write all columns but the key, so an object should be
 * fully loaded or filled before updateById.
 */
#include "sommbase/sqlschemarows.h"

#include "ibytebuffer.h"

// In name(name) the outer name is the member and the inner one the parameter. parent_id_ind keeps
// the 0 of its declaration, so the default parent_id is written as the number 0 until the caller
// sets the indicator to -1.
SqlPackage::SqlPackage(Lathwey *db, int32_t package_id, const std::string &name, int32_t parent_id)
    : SqlRow(db)
    , package_id(package_id)
    , name(name)
    , parent_id(parent_id)
{
}

std::vector<SqlTable> SqlPackage::tables()
{
    // updateById becomes SET name = :1, parent_id = :2 WHERE package_id = :3.
    return {{"tb_package",
             {sqlColumn("package_id", package_id), sqlColumn("name", name),
              sqlColumn("parent_id", parent_id, &parent_id_ind)}}};
}

void SqlPackage::insert() { insertRow(); }
void SqlPackage::updateById() { updateRow(); }
void SqlPackage::deleteById() { deleteRow(); }
void SqlPackage::selectAll(std::vector<SqlPackage> &rows) { selectInto(rows, {}, {}); }

// The code pointer is taken by value and moved into the member, which saves a reference count
// change. Copies of the row share the one buffer, so a change to its bytes through one copy shows
// in the others.
SqlClass::SqlClass(Lathwey *db, int32_t class_id, const std::string &name, char not_persistent,
                   std::shared_ptr<IByteBuffer> code, char module, int32_t package_id)
    : SqlRow(db)
    , class_id(class_id)
    , name(name)
    , not_persistent(not_persistent)
    , code(std::move(code))
    , module(module)
    , package_id(package_id)
{
}

std::vector<SqlTable> SqlClass::tables()
{
    // updateById runs two statements: name and not_persistent go to tb_typeex, then code, module
    // and package_id to tb_class, both matched on class_id.
    return {{"tb_typeex",
             {sqlColumn("typeex_id", class_id), sqlColumn("name", name, &name_ind),
              sqlColumn("not_persistent", not_persistent)}},
            {"tb_class",
             {sqlColumn("class_id", class_id), sqlColumn("code", code, &code_ind), sqlColumn("module", module),
              sqlColumn("package_id", package_id, &package_id_ind)}}};
}

void SqlClass::insert() { insertRow(); }
void SqlClass::updateById() { updateRow(); }
void SqlClass::deleteById() { deleteRow(); }
void SqlClass::selectAll(std::vector<SqlClass> &rows) { selectInto(rows, {}, {}); }

// The arguments for end 1 and end 2 are two runs of the same types, so the compiler accepts
// swapped ends without complaint.
SqlAssociation::SqlAssociation(Lathwey *db, int32_t association_id, const std::string &name, char not_persistent,
                               int32_t typeex1_id, const std::string &role1, uint32_t multiplicity1_min,
                               uint32_t multiplicity1_max, char on_delete_cascade1, int32_t class2_id,
                               const std::string &role2, uint32_t multiplicity2_min, uint32_t multiplicity2_max,
                               char on_delete_cascade2, char with_history)
    : SqlRow(db)
    , association_id(association_id)
    , name(name)
    , not_persistent(not_persistent)
    , typeex1_id(typeex1_id)
    , role1(role1)
    , multiplicity1_min(multiplicity1_min)
    , multiplicity1_max(multiplicity1_max)
    , on_delete_cascade1(on_delete_cascade1)
    , class2_id(class2_id)
    , role2(role2)
    , multiplicity2_min(multiplicity2_min)
    , multiplicity2_max(multiplicity2_max)
    , on_delete_cascade2(on_delete_cascade2)
    , with_history(with_history)
{
}

std::vector<SqlTable> SqlAssociation::tables()
{
    // A select reads 14 columns: three from tb_typeex, then 11 from tb_association, whose repeated
    // id is left out. So typeex1_id is at position 4 and with_history at 14.
    return {{"tb_typeex",
             {sqlColumn("typeex_id", association_id), sqlColumn("name", name, &name_ind),
              sqlColumn("not_persistent", not_persistent)}},
            {"tb_association",
             {sqlColumn("association_id", association_id), sqlColumn("typeex1_id", typeex1_id),
              sqlColumn("role1", role1), sqlColumn("multiplicity1_min", multiplicity1_min),
              sqlColumn("multiplicity1_max", multiplicity1_max),
              sqlColumn("on_delete_cascade1", on_delete_cascade1), sqlColumn("class2_id", class2_id),
              sqlColumn("role2", role2), sqlColumn("multiplicity2_min", multiplicity2_min),
              sqlColumn("multiplicity2_max", multiplicity2_max),
              sqlColumn("on_delete_cascade2", on_delete_cascade2), sqlColumn("with_history", with_history)}}};
}

void SqlAssociation::insert() { insertRow(); }
void SqlAssociation::updateById() { updateRow(); }
void SqlAssociation::deleteById() { deleteRow(); }
// Classes also have rows in tb_typeex; the join with tb_association on the id keeps them out of
// the result.
void SqlAssociation::selectAll(std::vector<SqlAssociation> &rows) { selectInto(rows, {}, {}); }

SqlGeneralization::SqlGeneralization(Lathwey *db, int32_t generalization_id, const std::string &name,
                                     int32_t parent_id, int32_t sub_id)
    : SqlRow(db)
    , generalization_id(generalization_id)
    , name(name)
    , parent_id(parent_id)
    , sub_id(sub_id)
{
}

std::vector<SqlTable> SqlGeneralization::tables()
{
    // parent_id has no indicator here, unlike in tb_package, so both ends are written as values.
    return {{"tb_generalization",
             {sqlColumn("generalization_id", generalization_id), sqlColumn("name", name, &name_ind),
              sqlColumn("parent_id", parent_id), sqlColumn("sub_id", sub_id)}}};
}

void SqlGeneralization::insert() { insertRow(); }
void SqlGeneralization::updateById() { updateRow(); }
void SqlGeneralization::deleteById() { deleteRow(); }
void SqlGeneralization::selectAll(std::vector<SqlGeneralization> &rows) { selectInto(rows, {}, {}); }

SqlField::SqlField(Lathwey *db, int32_t field_id, const std::string &name, int16_t type, uint64_t type_size,
                   char with_history, int32_t typeex_id)
    : SqlRow(db)
    , field_id(field_id)
    , name(name)
    , type(type)
    , type_size(type_size)
    , with_history(with_history)
    , typeex_id(typeex_id)
{
}

std::vector<SqlTable> SqlField::tables()
{
    // The member types choose the binding: type goes as IV_SHORT with 2 bytes, type_size as
    // IV_UINT with 8. Changing a member's type therefore changes how its column is bound and read.
    return {{"tb_field",
             {sqlColumn("field_id", field_id), sqlColumn("name", name), sqlColumn("type", type),
              sqlColumn("type_size", type_size), sqlColumn("with_history", with_history),
              sqlColumn("typeex_id", typeex_id)}}};
}

void SqlField::insert() { insertRow(); }
void SqlField::updateById() { updateRow(); }
void SqlField::deleteById() { deleteRow(); }
void SqlField::selectAll(std::vector<SqlField> &rows) { selectInto(rows, {}, {}); }
