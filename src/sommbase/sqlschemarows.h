// Row classes of the schema's meta tables: packages, classes, associations,
// generalizations and fields.
//
// Members are named as their columns; a nullable column has a 16-bit null
// indicator beside it (`<column>_ind`, -1 NULL, 0 a value), which callers set
// before insert and updateById and selections fill. Flags hold 'Y' or 'N'.
// Selections append one row object per row to the caller's vector, ordered
// by id. Operations and failures as SqlRow.
#pragma once

#include "sommbase/sqlrow.h"

/// A row of tb_package.
class SOMMBASE_EXPORT SqlPackage : public SqlRow {
public:
    explicit SqlPackage(Lathwey *db, int32_t package_id = 0, const std::string &name = {}, int32_t parent_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlPackage> &rows);

    int32_t package_id;
    std::string name;
    int32_t parent_id;
    int16_t parent_id_ind = 0; ///< -1 for a package directly under the root package

protected:
    std::vector<SqlTable> tables() override;
};

/// A class: one row of tb_typeex and one of tb_class with the same id.
class SOMMBASE_EXPORT SqlClass : public SqlRow {
public:
    explicit SqlClass(Lathwey *db, int32_t class_id = 0, const std::string &name = {}, char not_persistent = 'N',
                      std::shared_ptr<IByteBuffer> code = {}, char module = 'N', int32_t package_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlClass> &rows);

    int32_t class_id; ///< also typeex_id of tb_typeex
    std::string name;
    int16_t name_ind = 0;
    char not_persistent;
    std::shared_ptr<IByteBuffer> code; ///< a null pointer stores NULL
    int16_t code_ind = 0;
    char module;
    int32_t package_id;
    int16_t package_id_ind = 0; ///< -1 for a class directly under the root package

protected:
    std::vector<SqlTable> tables() override;
};

/// An association: one row of tb_typeex and one of tb_association.
class SOMMBASE_EXPORT SqlAssociation : public SqlRow {
public:
    explicit SqlAssociation(Lathwey *db, int32_t association_id = 0, const std::string &name = {},
                            char not_persistent = 'N', int32_t typeex1_id = 0, const std::string &role1 = {},
                            uint32_t multiplicity1_min = 0, uint32_t multiplicity1_max = 0,
                            char on_delete_cascade1 = 'N', int32_t class2_id = 0, const std::string &role2 = {},
                            uint32_t multiplicity2_min = 0, uint32_t multiplicity2_max = 0,
                            char on_delete_cascade2 = 'N', char with_history = 'N');

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlAssociation> &rows);

    int32_t association_id; ///< also typeex_id of tb_typeex
    std::string name;
    int16_t name_ind = 0;
    char not_persistent;
    int32_t typeex1_id;
    std::string role1;
    uint32_t multiplicity1_min;
    uint32_t multiplicity1_max;
    char on_delete_cascade1;
    int32_t class2_id;
    std::string role2;
    uint32_t multiplicity2_min;
    uint32_t multiplicity2_max;
    char on_delete_cascade2;
    char with_history;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_generalization.
class SOMMBASE_EXPORT SqlGeneralization : public SqlRow {
public:
    explicit SqlGeneralization(Lathwey *db, int32_t generalization_id = 0, const std::string &name = {},
                               int32_t parent_id = 0, int32_t sub_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlGeneralization> &rows);

    int32_t generalization_id;
    std::string name;
    int16_t name_ind = 0;
    int32_t parent_id;
    int32_t sub_id;

protected:
    std::vector<SqlTable> tables() override;
};

/// A row of tb_field.
class SOMMBASE_EXPORT SqlField : public SqlRow {
public:
    explicit SqlField(Lathwey *db, int32_t field_id = 0, const std::string &name = {}, int16_t type = 0,
                      uint64_t type_size = 0, char with_history = 'N', int32_t typeex_id = 0);

    void insert();
    void updateById();
    void deleteById();
    void selectAll(std::vector<SqlField> &rows);

    int32_t field_id;
    std::string name;
    int16_t type; ///< field type code
    uint64_t type_size;
    char with_history;
    int32_t typeex_id;

protected:
    std::vector<SqlTable> tables() override;
};
