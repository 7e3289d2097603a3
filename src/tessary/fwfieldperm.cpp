/*
 * Keeps one field's permission with its change action: setFieldPerm turns ' ' into 'U' only on a
 * real change, while copyFrom takes over the source's action as it stands.
 */
#include "fwfieldperm.h"

FwFieldPerm::FwFieldPerm(FwField *field, ISchemaType typeExType, FwScopeItemAttr *ownerScopeItemAttr)
    : m_field(field), m_typeExType(typeExType), m_ownerScopeItemAttr(ownerScopeItemAttr)
{
}

void FwFieldPerm::setFieldPerm(IFieldPerm fieldPerm)
{
    if (fieldPerm == m_fieldPerm)
        return;
    m_fieldPerm = fieldPerm;
    if (m_action == ' ')
        m_action = 'U';
}

void FwFieldPerm::copyFrom(const FwFieldPerm &other)
{
    m_fieldPerm = other.m_fieldPerm;
    m_readHistory = other.m_readHistory;
    m_action = other.m_action;
}
