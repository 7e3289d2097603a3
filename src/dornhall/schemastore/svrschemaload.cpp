// Loading a service's schema from the meta tables into its package tree at
// start-up. Nothing is written.

#include "dornhall/schemastore/svrschema.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include "sommbase/sqlschemarows.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <algorithm>
#include <map>

namespace {

const char *const sourceFile = "src/dornhall/svrpackage";
const char *const function = "SvrSchema::loadSchema";

using svrddl::isSet;

// The code of a class as text, empty when the column is null.
std::string codeText(const SqlClass &row)
{
    if (row.code_ind == -1 || !row.code)
        return std::string();
    // The length is passed explicitly, so the bytes need no terminator and a zero byte within them
    // does not cut the text short.
    return std::string(reinterpret_cast<const char *>(row.code->data()), row.code->size());
}

/// The element stored under `id` (see svrddl::lookUp).
template <class T>
T *lookUp(const std::map<int, T *> &elements, int id, const std::string &row)
{
    return svrddl::lookUp(elements, id, row, sourceFile, function);
}

} // namespace

// The order of the steps follows the references: classes need their package, associations and
// generalizations need their types, and fields need an owner that may be a class or an
// association. Moving a step forward would make lookUp throw for ids that are merely not built
// yet.
void SvrSchema::loadSchema(FwPackage *rootPackage)
{
    std::vector<SqlPackage> packages;
    std::vector<SqlClass> classes;
    std::vector<SqlField> fields;
    std::vector<SqlAssociation> associations;
    std::vector<SqlGeneralization> generalizations;
    SqlPackage(m_db).selectAll(packages);
    SqlClass(m_db).selectAll(classes);
    SqlField(m_db).selectAll(fields);
    SqlAssociation(m_db).selectAll(associations);
    SqlGeneralization(m_db).selectAll(generalizations);

    IServiceCtx *ctx = m_serviceDb->serviceCtx();
    // The root is entered under -1, the key used below for a null parent or package.
    std::map<int, FwPackage *> packageMap{{-1, rootPackage}};
    // Classes and associations share this map, because an association's end 0, a generalization's
    // sub type and a field's owner may be either. An id can therefore stand for just one of them.
    std::map<int, FwTypeEx *> typeMap;

    // Packages are made without a parent first, since a row may name a parent that comes later;
    // the second loop links them once the map is complete.
    for (const SqlPackage &row : packages)
        packageMap[row.package_id] = new FwPackage(ctx, row.package_id, row.name, nullptr, false);
    for (const SqlPackage &row : packages) {
        const int parentId = row.parent_id_ind == -1 ? -1 : row.parent_id;
        packageMap[row.package_id]->setParent(
            lookUp(packageMap, parentId, "package " + std::to_string(row.package_id)));
    }

    for (const SqlClass &row : classes) {
        const int packageId = row.package_id_ind == -1 ? -1 : row.package_id;
        FwPackage *package = lookUp(packageMap, packageId, "class " + std::to_string(row.class_id));
        typeMap[row.class_id] = new FwClass(ctx, row.class_id, row.name_ind == -1 ? std::string() : row.name,
                                            isSet(row.not_persistent), codeText(row), isSet(row.module), package,
                                            false);
    }

    // An association may stand at end 0 of another one: build each after the
    // association it names, whatever order the rows come in.
    std::vector<const SqlAssociation *> pending;
    // These pointers refer to elements of associations, which must not grow or be reordered while
    // the rounds below run.
    for (const SqlAssociation &row : associations)
        pending.push_back(&row);
    // Each round builds what it can and carries the rest over. If 20 has 21 at end 0 and 21 has
    // class 5, then with 20 read first, round one defers 20 and builds 21, and round two builds
    // 20.
    while (!pending.empty()) {
        std::vector<const SqlAssociation *> waiting;
        for (const SqlAssociation *row : pending) {
            const bool endIsPendingAssociation =
                !typeMap.count(row->typeex1_id) &&
                std::any_of(pending.begin(), pending.end(),
                            [&](const SqlAssociation *other) { return other->association_id == row->typeex1_id; });
            // An association that names itself is not deferred, as waiting could never help. It
            // falls through to lookUp, which throws, just as for an end 0 that no row defines.
            if (endIsPendingAssociation && row->typeex1_id != row->association_id) {
                waiting.push_back(row);
                continue;
            }
            const std::string what = "association " + std::to_string(row->association_id);
            FwTypeEx *end0 = lookUp(typeMap, row->typeex1_id, what);
            // End 1 accepts classes alone: an association found there yields null from the cast
            // and is refused.
            auto *end1 = dynamic_cast<FwClass *>(lookUp(typeMap, row->class2_id, what));
            if (!end1)
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                                 what + " names the type " + std::to_string(row->class2_id) +
                                     " at end 1, which is no class");
            typeMap[row->association_id] = new FwAssociation(
                ctx, row->association_id, row->name_ind == -1 ? std::string() : row->name,
                isSet(row->not_persistent), end0, row->role1,
                FwMultiplicity(row->multiplicity1_min, row->multiplicity1_max), isSet(row->on_delete_cascade1), end1,
                row->role2, FwMultiplicity(row->multiplicity2_min, row->multiplicity2_max),
                isSet(row->on_delete_cascade2), isSet(row->with_history), false);
        }
        // A round that built nothing would repeat forever. As pending was not empty, waiting has a
        // first element here.
        if (waiting.size() == pending.size()) {
            // Associations that name each other at end 0: none can be built.
            const SqlAssociation *row = waiting.front();
            // A deferred row's end 0 is not in typeMap, and nothing was built this round, so this
            // lookup throws and ends the loop. With 30 and 31 naming each other, the message names
            // whichever was read first.
            lookUp(typeMap, row->typeex1_id, "association " + std::to_string(row->association_id));
        }
        pending.swap(waiting);
    }

    for (const SqlGeneralization &row : generalizations) {
        const std::string what = "generalization " + std::to_string(row.generalization_id);
        // The parent must be a class, while the sub type is taken as any type in the map.
        auto *parent = dynamic_cast<FwClass *>(lookUp(typeMap, row.parent_id, what));
        if (!parent)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             what + " names the type " + std::to_string(row.parent_id) + " as parent, which is no class");
        new FwGeneralization(ctx, row.generalization_id, row.name_ind == -1 ? std::string() : row.name, parent,
                             lookUp(typeMap, row.sub_id, what), false);
    }

    for (const SqlField &row : fields) {
        FwTypeEx *owner = lookUp(typeMap, row.typeex_id, "field " + std::to_string(row.field_id));
        new FwField(ctx, row.field_id, row.name, static_cast<uint8_t>(row.type), row.type_size,
                    isSet(row.with_history), owner, false);
    }

    // Comes last, when the whole tree is linked. An exception above skips it, so a partly built
    // tree stays unprepared.
    rootPackage->prepare();
}
