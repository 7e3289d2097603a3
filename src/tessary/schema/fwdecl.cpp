/*
 * Builds and copies declarations, each made of a name, a value kind, an array flag and, for
 * entities, pointers to types it does not own. The base class answers null to both type queries,
 * and the entity kinds override them.
 */
#include "tessary/schema/fwdecl.h"

#include "ivariant.h"

FwDecl::FwDecl(const std::string &name, uint8_t type, bool isArray, T_DECL fwType)
    : m_name(name), m_type(type), m_isArray(isArray), m_fwType(fwType)
{
}

FwDecl::~FwDecl() = default;

ITypeEx *FwDecl::typeEx() const
{
    return nullptr;
}

ITypeEx *FwDecl::paramTypeEx() const
{
    return nullptr;
}

FwBTypeDecl::FwBTypeDecl(const std::string &name, uint8_t type, bool isArray)
    : FwDecl(name, type, isArray, T_BTYPE_DECL)
{
}

FwBTypeDecl::~FwBTypeDecl() = default;

FwDecl *FwBTypeDecl::clone() const
{
    // type() is passed on, so a kind changed by setType survives here, unlike in the entity
    // clones.
    return new FwBTypeDecl(name(), type(), isArray());
}

IETypeDecl::~IETypeDecl() = default;

FwETypeDecl::FwETypeDecl(const std::string &name, bool isArray, ITypeEx *typeEx)
    : FwETypeDecl(name, isArray, typeEx, T_ETYPE_DECL)
{
}

// The kind is passed through so that a template declaration shares this code yet reports
// T_TEMPLATE_DECL.
FwETypeDecl::FwETypeDecl(const std::string &name, bool isArray, ITypeEx *typeEx, T_DECL fwType)
    : FwDecl(name, IV_OBJECT, isArray, fwType), m_typeEx(typeEx)
{
}

FwETypeDecl::~FwETypeDecl() = default;

ITypeEx *FwETypeDecl::typeEx() const
{
    return m_typeEx;
}

FwDecl *FwETypeDecl::clone() const
{
    return new FwETypeDecl(name(), isArray(), m_typeEx);
}

FwTemplateDecl::FwTemplateDecl(const std::string &name, bool isArray, ITypeEx *typeEx,
                               ITypeEx *paramTypeEx)
    : FwETypeDecl(name, isArray, typeEx, T_TEMPLATE_DECL), m_paramTypeEx(paramTypeEx)
{
}

FwTemplateDecl::~FwTemplateDecl() = default;

ITypeEx *FwTemplateDecl::paramTypeEx() const
{
    return m_paramTypeEx;
}

FwDecl *FwTemplateDecl::clone() const
{
    return new FwTemplateDecl(name(), isArray(), typeEx(), m_paramTypeEx);
}
