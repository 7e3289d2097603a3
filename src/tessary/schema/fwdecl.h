// FwDecl: type declarations of method parameters, method results and of the
// entity a type stands for.
//
// A declaration names a value and says what type it has: a basic value kind
// (FwBTypeDecl), an entity type, that is a class or an association
// (FwETypeDecl), or a template type with an element type (FwTemplateDecl),
// each possibly an array. Declarations are small and made once per method
// parameter; they are never streamed.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>

class ITypeEx;

/// The kind of a declaration, streamed nowhere; stored as a signed 32-bit
/// value.
enum T_DECL : int32_t {
    T_BTYPE_DECL = 0,    ///< basic value kind (FwBTypeDecl)
    T_ETYPE_DECL = 1,    ///< entity type, a class or association (FwETypeDecl)
    T_TEMPLATE_DECL = 2, ///< template type with an element type (FwTemplateDecl)
};

/// Common part of every declaration: name, value kind (an IVariantType code),
/// array flag and declaration kind.
///
/// Only the kinds below are ever built. A declaration owns its name only; the
/// types it names are not owned and must outlive it. Not copyable: use
/// clone(). Not thread-safe; the schema is used by one thread at a time.
class TESSARY_EXPORT FwDecl {
public:
    virtual ~FwDecl();
    FwDecl(const FwDecl &) = delete;
    FwDecl &operator=(const FwDecl &) = delete;

    /// The declared entity type; null for a basic declaration.
    virtual ITypeEx *typeEx() const;
    /// The element type of a template declaration; null for the other kinds.
    virtual ITypeEx *paramTypeEx() const;
    /// A new declaration of the same kind with the same values, owned by the
    /// caller. Never throws except on allocation failure.
    virtual FwDecl *clone() const = 0;

    /// The declared name; empty for the built-in result declarations.
    const std::string &name() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    /// The value kind, an IVariantType code; 16 (object) for entity and
    /// template declarations as built.
    uint8_t type() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }
    bool isArray() const { return m_isArray; }
    void setIsArray(bool isArray) { m_isArray = isArray; }
    T_DECL fwType() const { return m_fwType; }

protected:
    FwDecl(const std::string &name, uint8_t type, bool isArray, T_DECL fwType);

private:
    std::string m_name; // declared name
    uint8_t m_type;     // IVariantType code of the value
    bool m_isArray;     // the value is an array of such values
    T_DECL m_fwType;    // which kind of declaration this is
};

/// A declaration of a basic value kind (kind 0), such as a parameter "int
/// min_count".
class TESSARY_EXPORT FwBTypeDecl : public FwDecl {
public:
    /// A basic declaration named `name` of value kind `type`.
    FwBTypeDecl(const std::string &name, uint8_t type, bool isArray);
    ~FwBTypeDecl() override;

    /// An FwBTypeDecl with the same name, value kind and array flag.
    FwDecl *clone() const override;
};

/// Interface of entity declarations; it adds nothing but a virtual
/// destructor.
class TESSARY_EXPORT IETypeDecl {
public:
    virtual ~IETypeDecl();

protected:
    IETypeDecl() = default;
    IETypeDecl(const IETypeDecl &) = default;
    IETypeDecl &operator=(const IETypeDecl &) = default;
};

/// A declaration of an entity type (kind 1, value kind 16): a class or an
/// association. Every type owns one of itself named "this".
class TESSARY_EXPORT FwETypeDecl : public FwDecl, public IETypeDecl {
public:
    /// An entity declaration named `name` of type `typeEx` (not owned, may be
    /// null).
    FwETypeDecl(const std::string &name, bool isArray, ITypeEx *typeEx);
    ~FwETypeDecl() override;

    ITypeEx *typeEx() const override;
    void setTypeEx(ITypeEx *typeEx) { m_typeEx = typeEx; }

    /// An FwETypeDecl with the same name, array flag and entity type; its
    /// value kind is 16 whatever setType stored here.
    FwDecl *clone() const override;

protected:
    /// For FwTemplateDecl: an entity declaration of another kind.
    FwETypeDecl(const std::string &name, bool isArray, ITypeEx *typeEx, T_DECL fwType);

private:
    ITypeEx *m_typeEx; // declared class or association, not owned
};

/// A declaration of a template type (kind 2, value kind 16): an entity type
/// with an element type, such as a collection of some class.
class TESSARY_EXPORT FwTemplateDecl : public FwETypeDecl {
public:
    /// A template declaration named `name` of type `typeEx` with element
    /// type `paramTypeEx` (neither owned; either may be null).
    FwTemplateDecl(const std::string &name, bool isArray, ITypeEx *typeEx, ITypeEx *paramTypeEx);
    ~FwTemplateDecl() override;

    ITypeEx *paramTypeEx() const override;
    void setParamTypeEx(ITypeEx *paramTypeEx) { m_paramTypeEx = paramTypeEx; }

    /// An FwTemplateDecl with the same name, array flag, entity type and
    /// element type; value kind 16.
    FwDecl *clone() const override;

private:
    ITypeEx *m_paramTypeEx; // element type, not owned
};
