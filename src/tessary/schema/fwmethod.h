// FwMethod: a method declared on a class, with its result and parameter
// declarations.
//
// Methods are called from path terms of the query language, which match the
// argument terms against the parameter declarations and take the value kind
// of a call from the result declaration. They are not streamed and not
// stored: the service context makes the built-in quantity methods in every
// process, and the schema editors declare further ones.
#pragma once

#include "tessary/core/tessary_export.h"

#include <string>
#include <vector>

class FwDecl;
class FwTokenizer;
class IClass;

/// A method of a class: id, name, owner class, static flag, result
/// declaration and parameter declarations.
///
/// Ownership: the owner class owns the method (it deletes its methods when it
/// is destroyed); the method owns its parameter declarations but never its
/// result declaration, which whoever made it must keep alive and delete.
/// Not copyable. Not thread-safe; the schema is used by one thread at a time.
class TESSARY_EXPORT FwMethod {
public:
    /// A method with the given values and no parameters. With an owner class
    /// (an FwClass) the method joins the class's own method list and the class
    /// rebuilds its list of all methods (and those of its sub types).
    /// `returnType` (may be null) is not owned.
    FwMethod(int id, const std::string &name, IClass *clazz, bool isStatic, FwDecl *returnType);
    /// Deletes the parameter declarations in index order; with an owner class,
    /// leaves its method list and has it rebuild its list of all methods. The
    /// result declaration is left alone.
    virtual ~FwMethod();
    FwMethod(const FwMethod &) = delete;
    FwMethod &operator=(const FwMethod &) = delete;

    int id() const { return m_id; }
    const std::string &name() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    /// The owner class, or null.
    IClass *clazz() const { return m_clazz; }
    /// Stores `clazz` as the owner class without touching any method list.
    /// The owning class calls it with null before deleting the method, so
    /// that the method does not unlink itself from a class being destroyed.
    void setClazz(IClass *clazz) { m_clazz = clazz; }
    bool isStatic() const { return m_isStatic; }
    /// The result declaration (not owned), or null.
    FwDecl *returnType() const { return m_returnType; }

    /// The number of parameter declarations.
    int parameterCount() const { return static_cast<int>(m_parameters.size()); }
    /// The declaration at `index`, still owned by the method. Throws
    /// std::out_of_range ("invalid vector subscript") for an index outside
    /// 0 to parameterCount() - 1.
    FwDecl *parameter(int index) const;
    /// Appends `decl` and takes ownership, unless that same declaration is
    /// already in the list (then nothing happens). Null is ignored.
    void addParameter(FwDecl *decl);
    /// Removes `decl` from the list without deleting it; ownership returns to
    /// the caller. Nothing happens when it is not in the list.
    void removeParameter(FwDecl *decl);

    /// True for the built-in quantity methods (ids -3 to -7).
    bool isQuantityMethod() const;

protected:
    /// Reads a parameter list "(type name, type[] name, ...)" from the
    /// tokenizer, positioned before the "(", and appends one FwBTypeDecl per
    /// parameter. Type names are the names of the field-type table of
    /// CmCSValidate; parameter names must be valid element names and
    /// distinct. On success the tokenizer stands at the closing ")", which the
    /// caller takes. Throws IException kind 0 ("no open parentheses for the
    /// parameters", "] is missing", "a term must be declared before ,",
    /// "this is not a valid name", "name already exists", "missing end of
    /// parameter list )"); parameters appended before the failure stay.
    /// Tokenizer exceptions (kind 2) pass through.
    void parseParameters(FwTokenizer &tokenizer);
    /// True when the name is a valid element name and no other method of the
    /// owner class has the same name and parameter signature (same count;
    /// pairwise the same array flag, the same value kind where both kinds are
    /// 9 or below, the same entity type id where both are entity
    /// declarations). Never throws.
    bool checkSignature() const;

private:
    int m_id;                          // method id; -3 to -7 for the built-ins
    std::string m_name;                // method name
    IClass *m_clazz;                   // owner class, not owned; may be null
    bool m_isStatic;                   // called without an object
    FwDecl *m_returnType;              // result declaration, not owned; may be null
    std::vector<FwDecl *> m_parameters; // parameter declarations, owned
};
