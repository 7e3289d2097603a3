// ITerm: the public face of a parsed term of the query language (a select or
// order-by term of a scope item, an operand of a filter comparison).
//
// Programs see terms only through this interface; the framework's term
// classes (FwTerm and its kinds) implement it.
#pragma once

#include "tessary/scope/iscopeitemattr.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include <memory>
#include <string>

class IAttrHistList;
class IObject;

/// A term as programs use it: its names, its value type, whether a value can
/// be written through it, the permission its owner computed for it, and its
/// value on one object.
///
/// Terms are owned by their holder (a scope item, a filter expression, an
/// enclosing term); callers never delete them through this interface unless
/// they own them. Reentrant: a term may be read and evaluated from several
/// threads at once while nobody changes it.
class TESSARY_EXPORT ITerm {
public:
    virtual ~ITerm();

    /// The name the owner gave the term (a select term's trimmed source
    /// text); empty when none was given.
    virtual const std::string &name() const = 0;
    /// The alias the owner gave the term; empty when none was given.
    virtual const std::string &alias() const = 0;
    /// The alias when it is not empty, otherwise the name.
    virtual const std::string &displayName() const = 0;
    /// The value type code of the values the term yields (0 null, 1 short,
    /// 2 int, 3 64-bit integer, 4 float, 5 double, 6 bool, 7 char, 9 string,
    /// 10 date, 11 time, 12 date-time, 13 file info, 15 list, 16 object).
    virtual unsigned char type() const = 0;
    /// True when a value can be written through the term (a path ending in
    /// an ordinary field).
    virtual bool changeable() const = 0;
    /// The field permission the owner computed for the term; 0 when none.
    virtual IFieldPerm termPerm() const = 0;
    virtual void setTermPerm(IFieldPerm termPerm) = 0;

    /// The term's value on the object behind the facade `object`. An empty
    /// `object`, or one that is not an object node, is evaluated as no
    /// object (paths then give the null value). Missing data gives the null
    /// value; IExceptions of the evaluation propagate.
    IVariantEx value(const std::shared_ptr<IObject> &object) const;
    /// Writes `value` into the field a path term ends in, on the object
    /// behind `object`; the result of the object's write. Throws IException
    /// kind 0 "Not supported" for a term that is not a path, and what the
    /// path's write throws.
    bool setValue(const std::shared_ptr<IObject> &object, const IVariantEx &value) const;
    /// The value history of the field a path term ends in, on the object
    /// behind `object`; empty when there is none. Throws IException kind 0
    /// "Not supported" for a term that is not a path.
    std::shared_ptr<IAttrHistList> attrHistList(const std::shared_ptr<IObject> &object) const;

protected:
    ITerm() = default;
    ITerm(const ITerm &) = default;
    ITerm &operator=(const ITerm &) = default;
};
