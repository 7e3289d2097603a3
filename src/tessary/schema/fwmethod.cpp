/*
 * Builds and tears down methods, reads their parameter lists from text and tells whether a method
 * clashes with another of its class. Construction and destruction enter and remove the method in
 * the owner's list and then have the owner rebuild its combined list, so that the two stay in
 * step. Parsing appends to the same vector that addParameter fills and the destructor deletes, and
 * checkSignature compares that vector pair by pair with those of the owner's other methods.
 */
#include "tessary/schema/fwmethod.h"

#include "tessary/schema/fwdecl.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/schema/fwtypeex.h"

#include "cmcsvalidate.h"
#include "iexception.h"
#include "ivariant.h"

#include <algorithm>
#include <stdexcept>

namespace {

/// The framework type behind an owner class, or null.
FwTypeEx *ownerType(IClass *clazz)
{
    // An IClass that is not an FwTypeEx gives null here, and the callers then treat it like a
    // missing owner.
    return clazz ? dynamic_cast<FwTypeEx *>(clazz) : nullptr;
}

[[noreturn]] void parseError(int line, const char *message)
{
    throw IException(IEX_INTERNAL, "src/tessary/fwmethod", line, "FwMethod::parseParameters",
                     message);
}

} // namespace

FwMethod::FwMethod(int id, const std::string &name, IClass *clazz, bool isStatic,
                   FwDecl *returnType)
    : m_id(id), m_name(name), m_clazz(clazz), m_isStatic(isStatic), m_returnType(returnType)
{
    if (FwTypeEx *owner = ownerType(m_clazz)) {
        // The method must have joined the list before the rebuild, or the combined list would miss
        // it.
        owner->addMethod(this);
        owner->fillMethodAll();
    }
}

FwMethod::~FwMethod()
{
    for (FwDecl *decl : m_parameters)
        delete decl;
    m_parameters.clear();
    if (FwTypeEx *owner = ownerType(m_clazz)) {
        // Removal comes before the rebuild, or the combined list would keep a pointer to the
        // destroyed method.
        owner->removeMethod(this);
        owner->fillMethodAll();
    }
}

FwDecl *FwMethod::parameter(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_parameters.size())
        throw std::out_of_range("invalid vector subscript");
    return m_parameters[static_cast<size_t>(index)];
}

void FwMethod::addParameter(FwDecl *decl)
{
    // A declaration listed twice would be deleted twice by the destructor.
    if (!decl || std::find(m_parameters.begin(), m_parameters.end(), decl) != m_parameters.end())
        return;
    m_parameters.push_back(decl);
}

void FwMethod::removeParameter(FwDecl *decl)
{
    auto it = std::find(m_parameters.begin(), m_parameters.end(), decl);
    if (it != m_parameters.end())
        m_parameters.erase(it);
}

bool FwMethod::isQuantityMethod() const
{
    return m_id <= -3 && m_id >= -7;
}

void FwMethod::parseParameters(FwTokenizer &tokenizer)
{
    if (tokenizer.nextChar() != '(')
        parseError(__LINE__, "no open parentheses for the parameters");
    tokenizer.incrPos();
    // For "()" the tokenizer is left at the ")", just as after a filled list, so the caller takes
    // it in both cases.
    if (tokenizer.nextChar() == ')')
        return;

    const CmCSValidate *validator = CmCSValidate::instance(CmCSValidate::CS_UTF8);
    for (;;) {
        FwQToken typeName = tokenizer.nextQToken();
        // The flag starts afresh for each parameter: with a type name T from the table, "(T[] a, T
        // b)" appends a as an array and b as a single value.
        bool isArray = false;
        if (tokenizer.nextChar() == '[') {
            tokenizer.incrPos();
            if (tokenizer.nextChar() != ']')
                parseError(__LINE__, "] is missing");
            tokenizer.incrPos();
            isArray = true;
        }

        const CmTypeStruct *entry = nullptr;
        for (int i = 0; i < validator->typeStructCount(); ++i) {
            const CmTypeStruct &candidate = validator->typeStruct(i);
            if (typeName == std::string(candidate.name)) {
                entry = &candidate;
                break;
            }
        }
        if (!entry)
            parseError(__LINE__, "a term must be declared before ,");

        std::string name = tokenizer.nextToken();
        if (!validator->isValidName(name))
            parseError(__LINE__, "this is not a valid name");
        // The check covers parameters that were there before this call too, not just those read
        // from this list.
        for (const FwDecl *decl : m_parameters) {
            if (decl->name() == name)
                parseError(__LINE__, "name already exists");
        }
        m_parameters.push_back(new FwBTypeDecl(name, entry->type, isArray));

        char c = tokenizer.nextChar();
        if (c == ',') {
            tokenizer.incrPos();
            continue;
        }
        if (c == ')')
            return;
        parseError(__LINE__, "missing end of parameter list )");
    }
}

bool FwMethod::checkSignature() const
{
    if (!CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidName(m_name))
        return false;
    FwTypeEx *owner = ownerType(m_clazz);
    if (!owner)
        return true;

    for (int i = 0; i < owner->methodCount(); ++i) {
        const FwMethod *other = owner->method(i);
        if (other == this || other->m_name != m_name
            || other->m_parameters.size() != m_parameters.size())
            continue;
        // One pair that tells the lists apart is enough. Without parameters the loop does not run,
        // so two parameterless methods of the same name clash.
        bool differs = false;
        for (size_t k = 0; k < m_parameters.size() && !differs; ++k) {
            const FwDecl *a = m_parameters[k];
            const FwDecl *b = other->m_parameters[k];
            if (a->isArray() != b->isArray())
                differs = true;
            else if (a->type() <= IV_STRING && b->type() <= IV_STRING && a->type() != b->type())
                differs = true;
            else if (a->fwType() == T_ETYPE_DECL && b->fwType() == T_ETYPE_DECL) {
                const ITypeEx *ta = a->typeEx();
                const ITypeEx *tb = b->typeEx();
                const int ida = ta ? ta->id() : 0;
                const int idb = tb ? tb->id() : 0;
                // A missing type counts as id 0; comparing the nulls as well keeps it apart from a
                // type whose id really is 0.
                if (ida != idb || (ta == nullptr) != (tb == nullptr))
                    differs = true;
            }
        }
        if (!differs)
            return false;
    }
    return true;
}
