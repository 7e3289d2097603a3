// FwPathTerm and its steps: the term kind that reaches from an object into
// the object graph.
//
// A path is written with "." between its steps: association steps (a role,
// "roleAssoc" for the association objects themselves, "parentAssoc", or the
// name of the class at an end), then at most one final field or method step.
// A step may carry a cast prefix ("Class::role"); association steps and
// quantity methods may carry a filter in square brackets. The parser
// resolves every name against the schema when the path is read; the parsed
// path is evaluated on objects in memory, written through (setValue), and
// walked by the server's query translation through the accessors below.
//
// Paths are short (one to a handful of steps) and evaluated once per cell,
// sort key or filter test, so evaluation copies the small sets of objects a
// step reaches rather than keeping iterators into the graph.
#pragma once

#include "tessary/query/fwterm.h"
#include "tessary/schema/ischema.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FwAssociation;
class FwClass;
class FwDecl;
class FwField;
class FwLogExpr;
class FwMethod;
class FwObject;
class FwParseDomain;
class FwQToken;
class FwTokenizer;
class FwTypeEx;
class IAttrHistList;
class IServiceCtx;

/// The kind of a path step; stored as a signed 32-bit value.
enum T_PATHTERM_ITEM : int32_t {
    T_FIELD_PATHTERM_ITEM = 0,  ///< FwFieldPathTermItem
    T_ASSOC_PATHTERM_ITEM = 1,  ///< FwAssocPathTermItem
    T_METHOD_PATHTERM_ITEM = 2, ///< FwMethodPathTermItem
};

/// One step of a path term. Abstract.
///
/// The schema elements a step points to are owned by the schema and must
/// outlive the step. Not copyable; copies are made with clone(). Reentrant
/// for reading.
class TESSARY_EXPORT FwPathTermItem {
public:
    virtual ~FwPathTermItem();
    FwPathTermItem(const FwPathTermItem &) = delete;
    FwPathTermItem &operator=(const FwPathTermItem &) = delete;

    /// The value type code the step yields (field type, 16 for an object,
    /// the method's result type; 0 when unknown).
    virtual unsigned char type() const = 0;
    /// A new step of the same kind and contents, owned by the caller.
    virtual FwPathTermItem *clone() const = 0;
    /// The printed form of the step.
    virtual std::string toString() const = 0;

    T_PATHTERM_ITEM fwType() const { return m_fwType; }

protected:
    explicit FwPathTermItem(T_PATHTERM_ITEM fwType) : m_fwType(fwType) {}

private:
    T_PATHTERM_ITEM m_fwType; // the kind, fixed at construction
};

/// A final step that reads a field.
class TESSARY_EXPORT FwFieldPathTermItem : public FwPathTermItem {
public:
    /// A step reading `field` (not owned). `typeExType` is IST_ASSOCIATION
    /// (4) when the path stands on association objects at this step, else
    /// IST_CLASS (2).
    FwFieldPathTermItem(FwField *field, ISchemaType typeExType);
    ~FwFieldPathTermItem() override;

    /// The field's value type; 0 without field.
    unsigned char type() const override;
    FwPathTermItem *clone() const override;
    /// The field's name; empty without field.
    std::string toString() const override;

    FwField *field() const { return m_field; }
    ISchemaType typeExType() const { return m_typeExType; }

    /// The raw value of the step on `object`:
    /// - the null value when `object` is null or has no active core;
    /// - for the field "ID" (-1) the core's id (64-bit integer), for
    ///   "user_owner_id" (-7) and "group_owner_id" (-8) the core's owner ids
    ///   (int);
    /// - the null value when the field's owner type is neither the core's
    ///   type nor one of its ancestors;
    /// - otherwise a pointer value (type 18) referring to the core's
    ///   FwAttribute of the field, valid while the core lives.
    /// Never throws.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const;

private:
    FwField *m_field;          // not owned
    ISchemaType m_typeExType;  // 2 class, 4 association
};

/// A step over an association: to the objects at the far end, to the
/// association objects themselves ("roleAssoc"), to the parent association
/// object ("parentAssoc"), or, by a class name, to the class at an end.
class TESSARY_EXPORT FwAssocPathTermItem : public FwPathTermItem {
public:
    /// A step over `association` (not owned) to the end `toClassPos` (0 or
    /// 1), all flags false, no filter.
    FwAssocPathTermItem(IServiceCtx *serviceCtx, FwAssociation *association, short toClassPos);
    /// Deletes the filter.
    ~FwAssocPathTermItem() override;

    /// 16 (object).
    unsigned char type() const override;
    /// Copies association, end, service context and the four flags, and
    /// clones the filter.
    FwPathTermItem *clone() const override;
    /// The association's role at toClassPos (the filter is not printed).
    std::string toString() const override;

    FwAssociation *association() const { return m_association; }
    short toClassPos() const { return m_toClassPos; }
    /// The step yields the association objects, not the class objects at
    /// their far end.
    bool isAssocAccess() const { return m_isAssocAccess; }
    void setIsAssocAccess(bool on) { m_isAssocAccess = on; }
    /// From association objects, the step names the class at the current
    /// end.
    bool isAssocEndClassAccess() const { return m_isAssocEndClassAccess; }
    void setIsAssocEndClassAccess(bool on) { m_isAssocEndClassAccess = on; }
    /// The step is "parentAssoc".
    bool isParentAccess() const { return m_isParentAccess; }
    void setIsParentAccess(bool on) { m_isParentAccess = on; }
    /// The step names the class at end 1 of an association that is itself
    /// the type at the current end.
    bool isToAssocEndClassAccess() const { return m_isToAssocEndClassAccess; }
    void setIsToAssocEndClassAccess(bool on) { m_isToAssocEndClassAccess = on; }
    /// The filter; null when there is none.
    FwLogExpr *logExpr() const { return m_logExpr; }
    /// Replaces the filter (deleting the previous one) and takes ownership;
    /// null removes it.
    void setLogExpr(FwLogExpr *logExpr);
    /// The service context the path was parsed in (not owned).
    IServiceCtx *serviceCtx() const { return m_serviceCtx; }
    /// The class at toClassPos; null when the end is no class.
    FwClass *clazz() const;
    /// The class at the other end; null when that end is no class.
    FwTypeEx *ownerTypeEx() const;

    /// The objects the step reaches from `object`, in graph order:
    /// - parentAssoc: the class object's parent association object, if any
    ///   (no filter applied);
    /// - no object or no active core: none;
    /// - to the class at end 1 of an association type: the linked class
    ///   object of the association object that owns the object's core;
    /// - the class at the current end, on an association object of this
    ///   association and end: its linked class object;
    /// - otherwise, when the association's start end (the end other than
    ///   toClassPos) is the core's type or an ancestor, the association
    ///   objects of the core's slot for that end (isAssocAccess) or their
    ///   linked class objects.
    /// Objects without a live core are left out. With a filter, the objects
    /// for which it is false are removed; IExceptions of the filter's
    /// relations propagate.
    std::vector<std::shared_ptr<FwObject>> value(const std::shared_ptr<FwObject> &object) const;

private:
    friend class FwMethodPathTermItem;
    // Calls `visit` with each object value() returns, in the same order,
    // without building the list.
    template <class Visit>
    void forEachReached(const std::shared_ptr<FwObject> &object, Visit &&visit) const;

    IServiceCtx *m_serviceCtx;              // not owned
    FwAssociation *m_association;           // not owned
    short m_toClassPos;                     // end the step leads to, 0 or 1
    bool m_isAssocAccess = false;           // yields association objects
    bool m_isAssocEndClassAccess = false;   // class at the current end
    bool m_isParentAccess = false;          // "parentAssoc"
    bool m_isToAssocEndClassAccess = false; // class at end 1 of an association type
    FwLogExpr *m_logExpr = nullptr;         // owned; may be null
};

/// A final step that calls a method; only the quantity methods "min",
/// "max", "exact", "all" and "isNull" are evaluated in memory.
class TESSARY_EXPORT FwMethodPathTermItem : public FwPathTermItem {
public:
    /// A step calling `method` (not owned, may be null until setMethod), no
    /// arguments, no type, no filter.
    explicit FwMethodPathTermItem(FwMethod *method);
    /// Deletes the arguments and the filter.
    ~FwMethodPathTermItem() override;

    /// The value type of the method's result declaration; 0 when there is
    /// none.
    unsigned char type() const override;
    /// Copies method and type, clones the arguments and the filter.
    FwPathTermItem *clone() const override;
    /// name(arg, arg)[filter]: the arguments joined with ", ", the filter in
    /// square brackets when there is one.
    std::string toString() const override;
    /// The type on which the method was looked up; null until set.
    virtual FwTypeEx *typeEx() const { return m_typeEx; }

    FwMethod *method() const { return m_method; }
    void setMethod(FwMethod *method) { m_method = method; }
    void setTypeEx(FwTypeEx *typeEx) { m_typeEx = typeEx; }
    int argumentCount() const { return static_cast<int>(m_arguments.size()); }
    /// The argument at `index`; null outside 0 to argumentCount() - 1.
    FwTerm *argument(int index) const;
    /// Appends an argument and takes ownership; null is ignored.
    void addArgument(FwTerm *argument);
    /// The filter of a quantity method; null when there is none.
    FwLogExpr *logExpr() const { return m_logExpr; }
    /// Replaces the filter (deleting the previous one) and takes ownership;
    /// null removes it.
    void setLogExpr(FwLogExpr *logExpr);
    /// The method's result declaration; null without method or result.
    FwDecl *decl() const;
    /// The element type of a template result declaration; null otherwise.
    FwTypeEx *paramTypeEx() const;
    /// typeEx() when it is a class; null otherwise.
    FwClass *clazz() const;
    /// The class that declares the method; null without method.
    FwTypeEx *ownerTypeEx() const;

    /// How well the step's arguments fit `method`: -1 when the number of
    /// arguments differs from its parameter count or an argument does not
    /// fit its parameter (FwTerm::compWith); otherwise the sum of the
    /// ratings (0 for exact types). Null `method` gives -1.
    int compWithParam(const FwMethod *method) const;

    /// Reads the argument list after the "(" of a method step and appends the
    /// arguments; the ")" is left to the caller. An empty list gives no
    /// arguments. Throws IException kind 0 "term as argument contains a
    /// quantity method call" when an argument (or an operand or method
    /// argument inside it) calls a quantity method, and "term is not
    /// available" when a "," is not followed by a term
    /// ("FwMethodPathTermItem::parseArguments"); errors of the term parser
    /// pass through. Arguments read before a failure stay with the step.
    void parseArguments(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                        FwParseDomain *parseDomain);

    /// The method's value on the objects `objects` reached before the step,
    /// which are filtered in place: a method that is not a quantity method
    /// gives the null value. Otherwise the first argument of "min", "max"
    /// and "exact" is evaluated on `start`; the objects without a live core
    /// or for which the filter is false are removed; the result is a bool:
    /// "isNull" no object is left, "exact" as many objects as the argument,
    /// "all" every object passed, "max" at most the argument, "min" at least
    /// the argument. IExceptions of the filter and the argument propagate.
    IVariantEx value(const std::shared_ptr<FwObject> &start,
                     std::vector<std::shared_ptr<FwObject>> &objects) const;
    /// The same value as value(start, list) with the list `step` reaches
    /// from `object` (FwAssocPathTermItem::value), counted while the step
    /// walks the links instead of being collected first.
    IVariantEx valueOverStep(const std::shared_ptr<FwObject> &start, const FwAssocPathTermItem &step,
                             const std::shared_ptr<FwObject> &object) const;

private:
    // The first argument of "min", "max" and "exact" on `start`; 0 otherwise.
    int64_t bound(const std::shared_ptr<FwObject> &start) const;
    // True when `object` is live and passes the method's filter.
    bool passes(const std::shared_ptr<FwObject> &object) const;

    std::vector<FwTerm *> m_arguments; // owned, in order
    FwMethod *m_method;                // not owned
    FwTypeEx *m_typeEx = nullptr;      // not owned
    FwLogExpr *m_logExpr = nullptr;    // owned; may be null
};

/// A path term (fwType T_PATH_TERM): steps in path order, owned.
///
/// Parse errors are IException kind 2, source "src/tessary/fwterm", whose
/// one argument is the tokenizer position (unsigned int) at the failure;
/// a failing parse deletes everything it built. Evaluation never fails on
/// missing data: a missing core, a step that reaches no object or several
/// where one is needed, or an unrelated type gives the null value.
///
/// Reentrant: a path may be evaluated from several threads while nobody
/// changes it; the objects it reads follow the rules of the object graph
/// (one thread at a time per graph). setValue writes one attribute and must
/// not run concurrently with other users of that object.
class TESSARY_EXPORT FwPathTerm : public FwTerm {
public:
    /// A path without steps.
    FwPathTerm();
    /// Deletes the steps.
    ~FwPathTerm() override;

    /// The last step's type; 0 without steps.
    unsigned char type() const override;
    /// True when the last step is a field step whose field is neither "ID"
    /// (-1) nor "updateTS" (-4).
    bool changeable() const override;
    using FwTerm::value;
    /// valueLimited over all steps, with a reference to an attribute
    /// replaced by a copy of the attribute's current value. Null `object`
    /// gives the null value.
    IVariantEx value(const std::shared_ptr<FwObject> &object) const override;
    /// A one-step field path refers to the attribute's value itself.
    const IVariantEx &valueRef(const std::shared_ptr<FwObject> &object, IVariantEx &scratch) const override;
    /// A new path with a clone of every step.
    FwTerm *clone() const override;
    /// The steps' texts joined with ".".
    std::string toString() const override;
    /// The result declaration of a final method step; null otherwise.
    FwDecl *decl() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    /// The step at `index`; null outside 0 to count() - 1.
    FwPathTermItem *pathTermItem(int index) const;
    /// Appends `item` and takes ownership; null is ignored. Throws IException
    /// kind 2 "no memory available" with the argument -1 (int) when the step
    /// list cannot grow; the step is then not added and stays the caller's.
    void addPathTermItem(FwPathTermItem *item);
    /// True when the last step is a method step calling a quantity method.
    bool hasQuantityMethod() const;

    /// The value of the first `n` steps on `object` (n is clipped to 0 to
    /// count(); 0 steps give the null value). A final field step gives its
    /// raw value (FwFieldPathTermItem::value: a pointer value referring to
    /// the attribute), a final association step the one object reached as
    /// an object value (type 16, a new facade), a final method step its
    /// bool. Every field and association step needs exactly one object
    /// reached so far, else the result is the null value. IExceptions of
    /// filters and method arguments propagate.
    IVariantEx valueLimited(const std::shared_ptr<FwObject> &object, int n) const;
    /// Writes `value` into the field the path ends in, on the object the
    /// path without its last step reaches (for a path of one step, `object`
    /// itself); returns the result of FwObject::setValueByPos. Throws
    /// IException kind 6 "Term is not changeable" when the last step is no
    /// field step or no single target object is reached, "ID cannot be
    /// changed" when the path ends in the field "ID"
    /// ("FwPathTerm::setValue"); the object's write errors pass through
    /// (kind 5 when the field does not belong to the target, kind 0 for
    /// "updateTS").
    bool setValue(const std::shared_ptr<FwObject> &object, const IVariantEx &value) const;
    /// The history list of the attribute the path ends in on `object`;
    /// empty when the path does not end in an attribute (the field "ID",
    /// owner ids, missing data) or the attribute has none.
    std::shared_ptr<IAttrHistList> attrHistList(const std::shared_ptr<FwObject> &object) const;

    /// Reads a path whose first step's qualified name `token` the term
    /// parser has already read, resolving names from `parseDomain`
    /// (required; null fails as an unresolvable cast). Returns a new path
    /// owned by the caller; stops after the final step and leaves what
    /// follows to the caller.
    ///
    /// Throws IException kind 2: "Casted class name is not found: " + prefix,
    /// "A method call after a parent access is not allowd: " + name,
    /// "Closing parentheses excepted )", "No method found: " + name
    /// ("FwPathTerm::parsePathTerm"); "Accessing parent is aloowed just at
    /// the beginning of a term path: " + name, "There is no parent
    /// Association on an association item.", "Association access after a
    /// parent access is not allowd: " + name, "No association found: " +
    /// token ("FwPathTerm::parseAssocPathTermItem"); "A logical expression
    /// can be specified just after a quantity method or an association: " +
    /// name, "Closing squared bracket excepted ']'"
    /// ("FwPathTerm::parsePathTermFilter"). Errors of parseArguments, the
    /// term parser, the filter parser and the tokenizer pass through.
    static FwPathTerm *parsePathTerm(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                     FwQToken &token, FwParseDomain *parseDomain);

private:
    struct Walk;
    /// Walks the first `n` steps; see valueLimited.
    Walk walk(const std::shared_ptr<FwObject> &object, int n) const;

    std::vector<FwPathTermItem *> m_items; // owned, in path order
};
