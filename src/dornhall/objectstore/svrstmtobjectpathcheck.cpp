// The association and validity checks that a save runs after writing an
// object: the counting queries of SvrStmtObjectPath.
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "dornhall/objectstore/svrstmtobject.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwtypeex.h"

#include "lathwey/sqlnames.h"

#include "iexception.h"

namespace {

const char *const sourceFile = "svrstmtobjectpath";

constexpr uint32_t unbounded = FwMultiplicity::UNBOUNDED;

/// The count of rows of `view` joined as OBJ with the links of `assocView`
/// (ASSOC) at the object, where `idColumn` is ":1", whose validities do not
/// nest.
std::string validityCount(const std::string &assocView, const char *idColumn)
{
    // The OR join pairs a link with the object at either end, so filtering on ASSOC.ID tests both
    // ends at once, and filtering on OBJ.ID tests every link at the object. Equal bounds nest: an
    // object valid 10 to 20 covers a link 10 to 20, but a link 5 to 15 counts because 10 > 5.
    return "SELECT COUNT(*) FROM " + dbObjectName(-1, "VI_OBJECT") + " OBJ JOIN " + assocView +
           " ASSOC ON OBJ.ID = ASSOC.ID1 OR OBJ.ID = ASSOC.ID2 WHERE " + idColumn +
           " = :1 AND (OBJ.VALID_FROM > ASSOC.VALID_FROM OR OBJ.VALID_UNTIL < ASSOC.VALID_UNTIL)";
}

} // namespace

std::string SvrStmtObjectPath::objectValidityText() const
{
    return validityCount(dbObjectName(-3, "VI_OBJECT"), "OBJ.ID");
}

std::string SvrStmtObjectPath::assocValidityText() const
{
    return validityCount(dbObjectName(m_typeEx->id(), "VI_OBJECT"), "ASSOC.ID");
}

std::string SvrStmtObjectPath::cardinalityText(uint32_t max0, uint32_t max1) const
{
    // An upper bound of 1 at one end limits the links of the object at the other end: max0 == 1
    // therefore looks for links sharing ID2, and max1 == 1 for links sharing ID1. The parameter
    // numbers used here must match what chkAssocCardinality passes as second and third.
    const char *condition = nullptr;
    const char *exists = "AND EXISTS (SELECT ID FROM ";
    if (max0 == 1 && max1 == 1) {
        condition = "AND (ID1 = :2 OR ID2 = :3) ";
        exists = "AND EXISTS ( SELECT ID FROM ";
    } else if (max0 == 1 && max1 == unbounded) {
        condition = "AND ID2 = :2 ";
    } else if (max0 == unbounded && max1 == 1) {
        condition = "AND ID1 = :2 ";
    } else if (max0 == unbounded && max1 == unbounded) {
        condition = "AND (ID1 = :2 AND ID2 = :3) ";
        exists = "AND EXISTS ( SELECT ID FROM ";
    } else {
        return std::string();
    }
    const std::string view = dbObjectName(m_typeEx->id(), "VI_OBJECT");
    // The link is already stored when this runs, so without "ID <> :1" it would count against
    // itself.
    std::string sql = "SELECT COUNT(*) FROM " + view + " ASSOC " + "WHERE ID <> :1 " + condition;
    const auto *association = dynamic_cast<const FwAssociation *>(m_typeEx);
    // Inside the sub-select the unqualified columns belong to the link itself and ASSOC is the
    // other link. The third test catches another link lying wholly inside: for 10 to 40 against 20
    // to 30, neither 10 nor 40 falls in 20 to 30, but 20 falls in 10 to 40. BETWEEN includes its
    // bounds, so touching periods overlap.
    if (association && association->withHistory())
        sql += exists + view +
               " WHERE ID = :1 AND (VALID_FROM BETWEEN ASSOC.VALID_FROM AND ASSOC.VALID_UNTIL OR VALID_UNTIL "
               "BETWEEN ASSOC.VALID_FROM AND ASSOC.VALID_UNTIL OR ASSOC.VALID_FROM BETWEEN VALID_FROM AND "
               "VALID_UNTIL))";
    return sql;
}

bool SvrStmtObjectPath::violated(DbStmtPtr &stmt, const std::string &sql, int64_t *second, int64_t *third)
{
    if (!stmt) {
        // Later calls reuse this statement and ignore `sql`, `second` and `third`, so the bound
        // addresses must stay valid and the same for the life of the path. Only the values behind
        // them change; m_objectId must still hold the written object's id when a check runs.
        stmt.reset(m_db->createStmt(sql.c_str()));
        stmt->defineColumn(&m_checkCount, IV_INT, 4, 1, nullptr);
        stmt->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
        if (second)
            stmt->bindParam(second, IV_INT64, 8, 2, nullptr);
        if (third)
            stmt->bindParam(third, IV_INT64, 8, 3, nullptr);
    }
    m_checkCount = 0;
    stmt->execute();
    const bool fetched = stmt->fetch();
    while (fetched && stmt->fetch()) {
    }
    return fetched && m_checkCount >= 1;
}

void SvrStmtObjectPath::chkObjectValidity()
{
    if (violated(m_chkObjectValidity, objectValidityText(), nullptr, nullptr))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObjectPath::chkObjectValidity",
                         "Validity violation on object with id: " + std::to_string(m_objectId));
}

void SvrStmtObjectPath::chkAssocValidity()
{
    if (violated(m_chkAssocValidity, assocValidityText(), nullptr, nullptr))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObjectPath::chkAssocValidity",
                         "Validity violation on object with id: " + std::to_string(m_objectId));
}

void SvrStmtObjectPath::chkAssocCardinality()
{
    const auto *association = dynamic_cast<const FwAssociation *>(m_typeEx);
    SvrStmtObject *link = assocObjectStatement();
    if (!association || !link)
        return;
    const uint32_t max0 = association->multiplicity(0).maxAssoc();
    const uint32_t max1 = association->multiplicity(1).maxAssoc();
    const std::string sql = cardinalityText(max0, max1);
    // Leaving here keeps other bounds out of the variant arithmetic below, which treats everything
    // but 1 as unbounded: 5 and 1 would otherwise pick variant 2.
    if (sql.empty())
        return;
    // The variants in the order 1-1, 1-n, n-1, n-n and the ends they bind.
    const int variant = (max0 == 1 ? 0 : 2) + (max1 == 1 ? 0 : 1);
    int64_t *second = variant == 1 ? link->id2Buffer() : link->id1Buffer();
    int64_t *third = variant == 0 || variant == 3 ? link->id2Buffer() : nullptr;
    if (violated(m_chkCardinality[variant], sql, second, third))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObjectPath::chkAssocCardinality",
                         "Constraint violation on association: " + association->name());
}
