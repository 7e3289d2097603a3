/*
 * Parses dotted paths such as "linksAssoc.exact(3)" against the schema and evaluates them on
 * objects. Parsing keeps a schema position (type, association, end, association mode) that moves
 * with every association step, and appends field, association or method steps to a path that owns
 * them. Evaluation starts with a list holding the start object: association steps replace the
 * list, a field step reads from the single object in it, and a quantity method filters and counts
 * it. A field step may yield a raw reference to an attribute instead of its value; the path
 * resolves it for readers, while writing and history use the reference itself. Steps own their
 * filters and arguments but merely point at schema elements.
 */
#include "tessary/query/fwpathterm.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwfield.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobject.h"
#include "tessary/scope/fwparsedomain.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/scope/iscopeitem.h"

#include "iexception.h"

#include <algorithm>
#include <new>

namespace {

// Parse errors carry the source file of the term parser, to which path
// parsing belongs; other errors carry this file.
const char *const PARSE_SRC = "src/tessary/fwterm";
const char *const SRC = "src/tessary/fwpathterm";

// Built-in field and method ids.
constexpr int FIELD_ID = -1;
constexpr int FIELD_UPDATE_TS = -4;
constexpr int FIELD_USER_OWNER_ID = -7;
constexpr int FIELD_GROUP_OWNER_ID = -8;
// Method ids and field ids overlap: -4 is both FIELD_UPDATE_TS and METHOD_MAX, and -7 is both
// FIELD_USER_OWNER_ID and METHOD_IS_NULL. An id therefore means something only together with the
// kind of element it was read from.
constexpr int METHOD_MIN = -3;
constexpr int METHOD_MAX = -4;
constexpr int METHOD_ALL = -5;
constexpr int METHOD_EXACT = -6;
constexpr int METHOD_IS_NULL = -7;

// The position in the error is where the tokenizer stands at the time of the call, so anything
// consumed before the check is already behind it. The line is passed in so that it names the check
// that failed and not this helper.
IException parseError(const FwTokenizer &tokenizer, int line, const char *function,
                      const std::string &message)
{
    return IException(IEX_PARSE, PARSE_SRC, line, function, message, {IVariant(tokenizer.pos())});
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test has to come first: without it the unsigned subtraction would wrap around for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The other end of a two-ended association.
short otherEnd(short end)
{
    // Maps 0 to 1 and 1 to 0. An unset end of -1 also gives 0, so the result does not show that
    // the input was invalid; use isEnd on the input where that matters.
    return static_cast<short>((end + 1) % 2);
}

// Whether `end` addresses an end of an association.
bool isEnd(short end)
{
    return end == 0 || end == 1;
}

// True when `ancestor` is `type` or one of its ancestors.
bool isSelfOrAncestor(const FwTypeEx *ancestor, const FwTypeEx *type)
{
    return ancestor && type && ancestor->parentFrom(type) >= 0;
}

// The type an object stands for: its active core's type, else the node's.
FwTypeEx *objectType(const FwObject &object, const FwObjCore *core)
{
    if (core && core->typeEx())
        return core->typeEx();
    return object.typeEx();
}

// A new facade over `object` as an object value.
IVariantEx objectValue(const std::shared_ptr<FwObject> &object)
{
    // The specific facade is tried first. The generic one covers other node types as well as a
    // specific factory that returned null.
    std::shared_ptr<IObject> facade;
    if (object->nodeType() == FW_NODE_CLASSOBJECT)
        facade = IClassObject::fromFwNode(object);
    else if (object->nodeType() == FW_NODE_ASSOCOBJECT)
        facade = IAssocObject::fromFwNode(object);
    if (!facade)
        facade = IObject::fromFwNode(object);
    return IVariantEx(facade);
}

// The attribute a raw field-step value refers to; null for any other value.
const FwAttribute *referencedAttribute(const IVariantEx &value)
{
    // The pointer type is the marker by which a field step's raw result is told from a plain
    // value, and the cast back relies on the step having stored an attribute pointer. The pointer
    // is borrowed from the object's core and must not outlive the attribute there.
    if (value.type() != IV_POINTER)
        return nullptr;
    return static_cast<const FwAttribute *>(value.toPointer());
}

// A set pointer is not enough: an object may also report itself as null. Link traversal and the
// quantity filters both use this test, so they agree on what exists.
bool isLive(const std::shared_ptr<FwObject> &object)
{
    return object && !object->isNull();
}

// Where the parser stands in the schema between two steps.
struct SchemaPosition {
    FwTypeEx *type = nullptr;               // the current class (or association type at an end)
    FwAssociation *association = nullptr;   // the association through which it was reached
    short end = -1;                         // the end of `association` it stands at
    bool assocMode = false;                 // the objects are association objects of `association`
};

// Reads the filter in square brackets that may follow a step; null when no
// "[" follows. The filter's names are resolved in the objects of
// `association` at `end`: its association objects in association mode,
// otherwise the class at that end.
FwLogExpr *parsePathTermFilter(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                               const std::string &name, FwAssociation *association, short end,
                               bool assocMode)
{
    static const char *const FUNCTION = "FwPathTerm::parsePathTermFilter";
    if (tokenizer.nextChar() != '[')
        return nullptr;
    // The bracket is consumed before the association is checked, so the error below reports the
    // position just after it.
    tokenizer.incrPos();
    if (!association)
        throw parseError(tokenizer, __LINE__, FUNCTION,
                         "A logical expression can be specified just after a quantity method or "
                         "an association: " +
                             name);
    // The filter gets a scope of its own instead of the one of the surrounding expression, so
    // names inside the brackets refer to the objects being filtered.
    auto domain = std::make_shared<FwScopeItem>(0, assocMode ? SIT_ASSOCOBJECT : SIT_ASSOCEND,
                                                association, end, nullptr);
    // Held in a unique_ptr so that the expression is freed if the closing bracket turns out to be
    // missing. On success ownership passes to the caller.
    std::unique_ptr<FwLogExpr> filter(
        FwLogExpr::parseLogExpr(serviceCtx, domain->fwRootScopeItemAttr().get(), tokenizer));
    if (tokenizer.nextChar() != ']')
        throw parseError(tokenizer, __LINE__, FUNCTION, "Closing squared bracket excepted ']'");
    tokenizer.incrPos();
    return filter.release();
}

// Reads one association step named by `token` (last name `name`), looked up
// on `lookup`, from `position`. `previous` is the path's last association
// step so far (null for none). The step's filter is read when "[" follows.
FwAssocPathTermItem *parseAssocPathTermItem(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                            const FwQToken &token, const std::string &name,
                                            FwTypeEx *lookup, const SchemaPosition &position,
                                            const FwAssocPathTermItem *previous)
{
    static const char *const FUNCTION = "FwPathTerm::parseAssocPathTermItem";
    std::unique_ptr<FwAssocPathTermItem> item;
    FwAssociation *current = position.association;

    // This name is special only while there is a current association. Without one it is treated
    // like any other step: looked up as a role first and then, because it ends in "Assoc", as the
    // association objects of role "parent".
    if (current && token == std::string("parentAssoc")) {
        if (previous)
            throw parseError(tokenizer, __LINE__, FUNCTION,
                             "Accessing parent is aloowed just at the beginning of a term path: " + name);
        if (position.assocMode)
            throw parseError(tokenizer, __LINE__, FUNCTION,
                             "There is no parent Association on an association item.");
        // A parent step points to the opposite end: standing at end 1 gives end 0. It is also
        // marked as association access because it yields association objects, which makes later
        // names resolve on the association itself.
        item = std::make_unique<FwAssocPathTermItem>(serviceCtx, current, otherEnd(position.end));
        item->setIsParentAccess(true);
        item->setIsAssocAccess(true);
    } else {
        // Together with the check for method calls in parsePathTerm, this leaves a field as the
        // only step that can follow a parent access.
        if (previous && previous->isParentAccess())
            throw parseError(tokenizer, __LINE__, FUNCTION,
                             "Association access after a parent access is not allowd: " + name);
        const std::string text = token.toString();
        // An end of an association may itself be an association. In that case the class at end 1
        // of the inner association can be addressed by its name, which is the second case below.
        FwTypeEx *atEnd = current && isEnd(position.end) ? current->endTypeEx(position.end) : nullptr;
        auto *innerAssociation = dynamic_cast<FwAssociation *>(atEnd);
        const IClass *innerClass = innerAssociation ? innerAssociation->clazz(1) : nullptr;
        short end = -1;
        // The cases are tried in a fixed order, and the two class name matches come before the
        // role lookups. A role with the same name as such a class is therefore not reached from
        // this position.
        if (position.assocMode && atEnd && text == atEnd->name()) {
            // The step goes from an association object to the class object it links, so
            // association and end stay as they are and only the kind of object changes.
            item = std::make_unique<FwAssocPathTermItem>(serviceCtx, current, position.end);
            item->setIsAssocEndClassAccess(true);
        } else if (innerAssociation && innerAssociation->fwType() == IST_ASSOCIATION && innerClass &&
                   text == innerClass->name()) {
            item = std::make_unique<FwAssocPathTermItem>(serviceCtx, innerAssociation, short(1));
            item->setIsToAssocEndClassAccess(true);
        } else if (auto *byRole = dynamic_cast<FwAssociation *>(
                       lookup->rfindAssociationPosByRole(name, end))) {
            // The lookup has set the end that carries the role, and the step leads to that end.
            item = std::make_unique<FwAssocPathTermItem>(serviceCtx, byRole, end);
        } else if (endsWith(name, "Assoc")) {
            // Reset so that the second lookup starts from the same value as the first. A role
            // whose full name ends in "Assoc" has already matched above and takes precedence over
            // this reading.
            end = -1;
            auto *byAssocRole = dynamic_cast<FwAssociation *>(
                lookup->rfindAssociationPosByRole(name.substr(0, name.size() - 5), end));
            // The suffix is five characters long, so "linksAssoc" is looked up as role "links".
            // The flag set below then makes the step stop at the association objects instead of
            // going on to the linked class objects.
            if (!byAssocRole)
                throw parseError(tokenizer, __LINE__, FUNCTION, "No association found: " + text);
            item = std::make_unique<FwAssocPathTermItem>(serviceCtx, byAssocRole, end);
            item->setIsAssocAccess(true);
        } else {
            throw parseError(tokenizer, __LINE__, FUNCTION, "No association found: " + text);
        }
    }

    // The filter applies to the objects the step reaches, so its names are
    // resolved there.
    item->setLogExpr(parsePathTermFilter(serviceCtx, tokenizer, name, item->association(),
                                         item->toClassPos(), item->isAssocAccess()));
    return item.release();
}

} // namespace

// ---------------------------------------------------------------------------
// FwPathTermItem

FwPathTermItem::~FwPathTermItem() = default;

// ---------------------------------------------------------------------------
// FwFieldPathTermItem

FwFieldPathTermItem::FwFieldPathTermItem(FwField *field, ISchemaType typeExType)
    : FwPathTermItem(T_FIELD_PATHTERM_ITEM), m_field(field), m_typeExType(typeExType)
{
}

// The field is only pointed at, never deleted here, which is why clone can hand the same pointer
// to the copy.
FwFieldPathTermItem::~FwFieldPathTermItem() = default;

unsigned char FwFieldPathTermItem::type() const
{
    return m_field ? m_field->type() : 0;
}

FwPathTermItem *FwFieldPathTermItem::clone() const
{
    return new FwFieldPathTermItem(m_field, m_typeExType);
}

std::string FwFieldPathTermItem::toString() const
{
    return m_field ? m_field->name() : std::string();
}

// Built-in ids are answered directly from the core. Other fields yield a raw pointer to the
// attribute, not its value, so that setValue and attrHistList can tell which attribute was meant.
// Without an object, field or core, or when the field does not fit the object, the result is an
// empty variant.
IVariantEx FwFieldPathTermItem::value(const std::shared_ptr<FwObject> &object) const
{
    if (!object || !m_field)
        return IVariantEx();
    const std::shared_ptr<FwObjCore> core = object->activeObjCore();
    if (!core)
        return IVariantEx();
    switch (m_field->id()) {
    case FIELD_ID:
        // Keep the cast to a 64-bit integer: setValue recognises the unchangeable id by a result
        // of type IV_INT64.
        return IVariantEx(static_cast<long long>(core->id()));
    case FIELD_USER_OWNER_ID:
        return IVariantEx(core->userOwnerId());
    case FIELD_GROUP_OWNER_ID:
        return IVariantEx(core->groupOwnerId());
    default:
        break;
    }
    // An attribute position is meaningful only for objects whose type is the field's owner or
    // descends from it. In an unrelated type the same position would hold a different attribute.
    if (!isSelfOrAncestor(m_field->ownerType(), objectType(*object, core.get())))
        return IVariantEx();
    const int pos = m_field->positionAll();
    // The position comes from the schema and the attribute count from the object, so the two are
    // compared before the access.
    if (pos < 0 || pos >= core->attrCount())
        return IVariantEx();
    return IVariantEx(static_cast<const void *>(core->attribute(pos)));
}

// ---------------------------------------------------------------------------
// FwAssocPathTermItem

FwAssocPathTermItem::FwAssocPathTermItem(IServiceCtx *serviceCtx, FwAssociation *association,
                                         short toClassPos)
    : FwPathTermItem(T_ASSOC_PATHTERM_ITEM), m_serviceCtx(serviceCtx), m_association(association),
      m_toClassPos(toClassPos)
{
}

FwAssocPathTermItem::~FwAssocPathTermItem()
{
    delete m_logExpr;
}

unsigned char FwAssocPathTermItem::type() const
{
    return IV_OBJECT;
}

FwPathTermItem *FwAssocPathTermItem::clone() const
{
    // The filter is copied deeply because each step deletes its own; sharing it would free it
    // twice. The unique_ptr releases the half-built copy if cloning the filter throws.
    auto copy = std::make_unique<FwAssocPathTermItem>(m_serviceCtx, m_association, m_toClassPos);
    copy->m_isAssocAccess = m_isAssocAccess;
    copy->m_isAssocEndClassAccess = m_isAssocEndClassAccess;
    copy->m_isParentAccess = m_isParentAccess;
    copy->m_isToAssocEndClassAccess = m_isToAssocEndClassAccess;
    if (m_logExpr)
        copy->m_logExpr = m_logExpr->clone();
    return copy.release();
}

std::string FwAssocPathTermItem::toString() const
{
    // The text is the role alone. Neither the "Assoc" form nor a filter appears in it, unlike the
    // method step, which prints its filter.
    if (!m_association || !isEnd(m_toClassPos))
        return std::string();
    return m_association->role(m_toClassPos);
}

void FwAssocPathTermItem::setLogExpr(FwLogExpr *logExpr)
{
    // Setting the same expression again must do nothing, because the delete below would free the
    // very object about to be stored. Otherwise the step takes ownership of the new expression.
    if (logExpr == m_logExpr)
        return;
    delete m_logExpr;
    m_logExpr = logExpr;
}

FwClass *FwAssocPathTermItem::clazz() const
{
    // Also null when the end is occupied by something other than a class, because the cast then
    // fails.
    if (!m_association || !isEnd(m_toClassPos))
        return nullptr;
    return dynamic_cast<FwClass *>(m_association->clazz(m_toClassPos));
}

FwTypeEx *FwAssocPathTermItem::ownerTypeEx() const
{
    if (!m_association || !isEnd(m_toClassPos))
        return nullptr;
    // The owner is the class the step starts from, which sits at the opposite end: a step to end 1
    // is owned by the class at end 0.
    return dynamic_cast<FwClass *>(m_association->clazz(otherEnd(m_toClassPos)));
}

// Calls the visitor once for every object the step leads to, possibly not at all, without building
// a list. This lets value collect the objects and valueOverStep merely count them over the same
// traversal.
template <class Visit>
void FwAssocPathTermItem::forEachReached(const std::shared_ptr<FwObject> &object, Visit &&visit) const
{
    if (!object || !m_association || !isEnd(m_toClassPos))
        return;

    if (m_isParentAccess) {
        // The class object is asked for its parent link directly, so no core or association slot
        // is needed. Any other kind of node has no parent here and reaches nothing.
        if (object->nodeType() == FW_NODE_CLASSOBJECT) {
            if (auto parent = static_cast<FwClassObject &>(*object).parentAssoc(); isLive(parent))
                visit(parent);
        }
        return;
    }

    // A strong core is used without taking a share of it.
    std::shared_ptr<FwObjCore> weakCore;
    const FwObjCore *core = object->objCore().get();
    if (!core) {
        // The shared pointer is declared outside this block on purpose: it has to keep the core
        // alive until the traversal ends, since the code below uses only the plain pointer.
        weakCore = object->weakObjCore();
        core = weakCore.get();
    }
    if (!core)
        return;

    // Only objects the filter admits reach `visit`.
    auto admit = [&](const std::shared_ptr<FwObject> &reached) {
        if (!m_logExpr || m_logExpr->evaluate(reached))
            visit(reached);
    };
    // The association object itself or the class object it links.
    auto take = [&](const std::shared_ptr<FwAssocObject> &link) {
        if (!link)
            return;
        if (m_isAssocAccess) {
            if (isLive(link))
                admit(link);
        } else if (const std::shared_ptr<FwClassObject> &linked = link->classObject(); isLive(linked)) {
            admit(linked);
        }
    };

    if (m_isToAssocEndClassAccess) {
        // This way leads backwards, through the object that refers to the core, and not through
        // the core's own links. If that object is an association object, its class object is the
        // one reached.
        const std::shared_ptr<FwObject> owner = core->mainReferencer();
        if (owner && owner->nodeType() == FW_NODE_ASSOCOBJECT) {
            if (auto linked = static_cast<FwAssocObject &>(*owner).classObject(); isLive(linked))
                admit(linked);
        }
    } else if (m_isAssocEndClassAccess && object->nodeType() == FW_NODE_ASSOCOBJECT &&
               static_cast<FwAssocObject &>(*object).association() == m_association &&
               static_cast<FwAssocObject &>(*object).toClassPos() == m_toClassPos) {
        // The object already is the wanted link, so its own class object is the result. If its
        // association or end differs from the step's, the lookup through the slots below is used
        // instead.
        if (auto linked = static_cast<FwAssocObject &>(*object).classObject(); isLive(linked))
            admit(linked);
    } else {
        // Links are stored with the object at the starting end, so a step to end 1 looks up the
        // slot of end 0.
        const short start = otherEnd(m_toClassPos);
        // As with attributes, the slot number is valid only for objects whose type is the one at
        // the starting end or descends from it.
        if (isSelfOrAncestor(m_association->endTypeEx(start), objectType(*object, core))) {
            const int slot = m_association->positionAll(start);
            // A slot outside the core's range is treated like an empty one, so nothing is reached
            // and no error is raised.
            const FwNode *node = slot >= 0 && slot < core->subAssocNodeCount() ? core->subAssocNode(slot).get() : nullptr;
            if (node && node->nodeType() == FW_NODE_ASSOCOBJECT) {
                // The slot holds either a single link, handled here, or a list of links, handled
                // below. Both go through the same helper, so liveness and filter rules do not
                // depend on how many links there are.
                take(std::static_pointer_cast<FwAssocObject>(core->subAssocNode(slot)));
            } else if (node && node->nodeType() == FW_NODE_ASSOCOBJECTV) {
                for (const std::shared_ptr<FwAssocObject> &link :
                     static_cast<const FwAssocObjectV &>(*node).items())
                    take(link);
            }
        }
    }
}

std::vector<std::shared_ptr<FwObject>>
FwAssocPathTermItem::value(const std::shared_ptr<FwObject> &object) const
{
    std::vector<std::shared_ptr<FwObject>> reached;
    forEachReached(object, [&](const std::shared_ptr<FwObject> &next) { reached.push_back(next); });
    return reached;
}

// ---------------------------------------------------------------------------
// FwMethodPathTermItem

FwMethodPathTermItem::FwMethodPathTermItem(FwMethod *method)
    : FwPathTermItem(T_METHOD_PATHTERM_ITEM), m_method(method)
{
}

// The step owns its arguments and its filter. The method belongs to the schema and is left alone.
FwMethodPathTermItem::~FwMethodPathTermItem()
{
    for (FwTerm *argument : m_arguments)
        delete argument;
    delete m_logExpr;
}

unsigned char FwMethodPathTermItem::type() const
{
    const FwDecl *result = decl();
    return result ? result->type() : 0;
}

FwPathTermItem *FwMethodPathTermItem::clone() const
{
    auto copy = std::make_unique<FwMethodPathTermItem>(m_method);
    copy->m_typeEx = m_typeEx;
    // With the space reserved, storing a cloned pointer cannot throw, so no fresh clone can be
    // lost between its creation and its place in the list.
    copy->m_arguments.reserve(m_arguments.size());
    for (const FwTerm *argument : m_arguments)
        copy->m_arguments.push_back(argument->clone());
    if (m_logExpr)
        copy->m_logExpr = m_logExpr->clone();
    return copy.release();
}

std::string FwMethodPathTermItem::toString() const
{
    // Gives, for example, "exact(3)", followed by the filter in square brackets when there is one.
    std::string text = m_method ? m_method->name() : std::string();
    text += '(';
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += m_arguments[i]->toString();
    }
    text += ')';
    if (m_logExpr)
        text += "[" + m_logExpr->toString() + "]";
    return text;
}

FwTerm *FwMethodPathTermItem::argument(int index) const
{
    if (index < 0 || index >= argumentCount())
        return nullptr;
    return m_arguments[static_cast<size_t>(index)];
}

void FwMethodPathTermItem::addArgument(FwTerm *argument)
{
    // A null argument is dropped and does not count towards argumentCount. Any other argument
    // becomes the property of the step.
    if (!argument)
        return;
    m_arguments.push_back(argument);
}

void FwMethodPathTermItem::setLogExpr(FwLogExpr *logExpr)
{
    if (logExpr == m_logExpr)
        return;
    delete m_logExpr;
    m_logExpr = logExpr;
}

FwDecl *FwMethodPathTermItem::decl() const
{
    return m_method ? m_method->returnType() : nullptr;
}

FwTypeEx *FwMethodPathTermItem::paramTypeEx() const
{
    const FwDecl *result = decl();
    // Only a template declaration carries a parameter type; for any other return type there is
    // none to report.
    if (!result || result->fwType() != T_TEMPLATE_DECL)
        return nullptr;
    return dynamic_cast<FwTypeEx *>(result->paramTypeEx());
}

FwClass *FwMethodPathTermItem::clazz() const
{
    // This is the type on which the method was looked up, as set by the parser. It can differ from
    // ownerTypeEx, which gives the class of the method itself.
    if (!m_typeEx || m_typeEx->fwType() != IST_CLASS)
        return nullptr;
    return dynamic_cast<FwClass *>(m_typeEx);
}

FwTypeEx *FwMethodPathTermItem::ownerTypeEx() const
{
    return m_method ? dynamic_cast<FwTypeEx *>(m_method->clazz()) : nullptr;
}

// Rates how well the given arguments fit a method: -1 means it cannot be called with them,
// otherwise lower is better. Fits of 0 and 2 give 2, while a single negative fit rules the method
// out. A method without parameters called without arguments rates 0.
int FwMethodPathTermItem::compWithParam(const FwMethod *method) const
{
    if (!method || method->parameterCount() != argumentCount())
        return -1;
    int rating = 0;
    for (int i = 0; i < argumentCount(); ++i) {
        const int fit = m_arguments[static_cast<size_t>(i)]->compWith(method->parameter(i));
        if (fit < 0)
            return -1;
        rating += fit;
    }
    return rating;
}

// Expects the tokenizer just behind the opening parenthesis and stops in front of whatever follows
// the last argument. Checking and consuming the closing parenthesis is left to the caller.
void FwMethodPathTermItem::parseArguments(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                          FwParseDomain *parseDomain)
{
    static const char *const FUNCTION = "FwMethodPathTermItem::parseArguments";
    std::unique_ptr<FwTerm> argument(FwTerm::parseTerm(serviceCtx, tokenizer, parseDomain));
    // No term at this point means an empty argument list, which is allowed. After a comma, a
    // missing term is an error.
    if (!argument)
        return;
    for (;;) {
        // Quantity methods count objects reached from the start object and
        // cannot be computed as a value inside another call: look through
        // operator operands and method arguments, without recursion.
        std::vector<const FwTerm *> work{argument.get()};
        while (!work.empty()) {
            const FwTerm *term = work.back();
            work.pop_back();
            if (term->fwType() == T_OPERATOR_TERM) {
                const auto *op = static_cast<const FwOperatorTerm *>(term);
                work.push_back(op->left());
                work.push_back(op->right());
            } else if (term->fwType() == T_PATH_TERM) {
                const auto *path = static_cast<const FwPathTerm *>(term);
                for (int i = 0; i < path->count(); ++i) {
                    const FwPathTermItem *step = path->pathTermItem(i);
                    if (step->fwType() != T_METHOD_PATHTERM_ITEM)
                        continue;
                    const auto *call = static_cast<const FwMethodPathTermItem *>(step);
                    if (call->method() && call->method()->isQuantityMethod())
                        throw IException(IEX_INTERNAL, SRC, __LINE__, FUNCTION,
                                         "term as argument contains a quantity method call");
                    // Arguments of an ordinary method are searched as well, so a quantity method
                    // is found however deeply it is nested in calls and operators.
                    for (int a = 0; a < call->argumentCount(); ++a)
                        work.push_back(call->argument(a));
                }
            }
        }
        // Stored first and released afterwards: if growing the list throws, the unique_ptr still
        // owns the argument.
        m_arguments.push_back(argument.get());
        argument.release();
        if (tokenizer.nextChar() != ',')
            return;
        tokenizer.incrPos();
        argument.reset(FwTerm::parseTerm(serviceCtx, tokenizer, parseDomain));
        if (!argument)
            throw IException(IEX_INTERNAL, SRC, __LINE__, FUNCTION, "term is not available");
    }
}

namespace {

// The result of quantity method `id` when `reached` objects reached the step
// and `passed` of them are live and pass its filter.
IVariantEx quantityResult(int id, int64_t bound, int64_t reached, int64_t passed)
{
    // With 5 objects reached, 3 of them passing and a bound of 3, the exact, minimum and maximum
    // tests are true, while the all and null tests are false. With nothing reached, the all test
    // is true because 0 equals 0, and so is the null test.
    switch (id) {
    case METHOD_IS_NULL:
        return IVariantEx(passed == 0);
    case METHOD_EXACT:
        return IVariantEx(passed == bound);
    case METHOD_ALL:
        return IVariantEx(passed == reached);
    case METHOD_MAX:
        return IVariantEx(bound >= passed);
    case METHOD_MIN:
        return IVariantEx(passed >= bound);
    default:
        return IVariantEx();
    }
}

} // namespace

// The bound is computed on the start object of the path, not on the objects reached. It is 0 for
// methods that do not use one and when the argument is missing. The method must not be null; both
// callers check that first.
int64_t FwMethodPathTermItem::bound(const std::shared_ptr<FwObject> &start) const
{
    const int id = m_method->id();
    if ((id == METHOD_MIN || id == METHOD_MAX || id == METHOD_EXACT) && !m_arguments.empty())
        return m_arguments.front()->value(start).toInt();
    return 0;
}

bool FwMethodPathTermItem::passes(const std::shared_ptr<FwObject> &object) const
{
    // The liveness test comes first so that the filter is evaluated only on existing objects.
    return isLive(object) && (!m_logExpr || m_logExpr->evaluate(object));
}

// Also changes the list passed in: afterwards it holds only the objects that passed. Methods that
// are not quantity methods yield an empty value and leave the list untouched.
IVariantEx FwMethodPathTermItem::value(const std::shared_ptr<FwObject> &start,
                                       std::vector<std::shared_ptr<FwObject>> &objects) const
{
    if (!m_method || !m_method->isQuantityMethod())
        return IVariantEx();
    // Must be taken before the erase below, since the all test compares it with what remains. If 2
    // of 5 objects are rejected, reached is 5 and passed is 3.
    const int64_t reached = static_cast<int64_t>(objects.size());
    const int64_t limit = bound(start);
    std::erase_if(objects, [this](const std::shared_ptr<FwObject> &object) { return !passes(object); });
    return quantityResult(m_method->id(), limit, reached, static_cast<int64_t>(objects.size()));
}

// Gives the same answer as value on the step's list of objects, but by counting during the
// traversal. The two must stay in agreement, because FwPathTerm::value picks one or the other by
// the shape of the path.
IVariantEx FwMethodPathTermItem::valueOverStep(const std::shared_ptr<FwObject> &start,
                                               const FwAssocPathTermItem &step,
                                               const std::shared_ptr<FwObject> &object) const
{
    if (!m_method || !m_method->isQuantityMethod())
        return IVariantEx();
    int64_t reached = 0;
    int64_t passed = 0;
    step.forEachReached(object, [&](const std::shared_ptr<FwObject> &next) {
        // Objects rejected by the filter of the association step itself never get here, so they
        // count neither as reached nor as passed. The method's own filter affects only the second
        // count.
        ++reached;
        passed += passes(next) ? 1 : 0;
    });
    return quantityResult(m_method->id(), bound(start), reached, passed);
}

// ---------------------------------------------------------------------------
// FwPathTerm

struct FwPathTerm::Walk {
    IVariantEx value;                               // the value after the last step walked
    std::vector<std::shared_ptr<FwObject>> objects; // the objects reached so far
    bool found = true;                              // false once a step found no single object
};

FwPathTerm::FwPathTerm() : FwTerm(T_PATH_TERM) {}

FwPathTerm::~FwPathTerm()
{
    for (FwPathTermItem *item : m_items)
        delete item;
}

unsigned char FwPathTerm::type() const
{
    // The last step determines the type of the whole path; an empty path has type 0.
    return m_items.empty() ? 0 : m_items.back()->type();
}

bool FwPathTerm::changeable() const
{
    // Judged from the schema alone: only the last step matters, and no object is consulted.
    // setValue can still refuse when the path does not lead to a single object.
    if (m_items.empty() || m_items.back()->fwType() != T_FIELD_PATHTERM_ITEM)
        return false;
    const FwField *field = static_cast<const FwFieldPathTermItem *>(m_items.back())->field();
    return field && field->id() != FIELD_ID && field->id() != FIELD_UPDATE_TS;
}

// The two shortcuts below must give what the general walk would give. In all cases an attribute
// reference is replaced by the attribute's value before it is returned.
IVariantEx FwPathTerm::value(const std::shared_ptr<FwObject> &object) const
{
    // A field of the object itself, the most frequent term of filters and
    // sort orders, is read without the walk's list of reached objects.
    if (m_items.size() == 1 && m_items.front()->fwType() == T_FIELD_PATHTERM_ITEM) {
        IVariantEx raw = static_cast<const FwFieldPathTermItem *>(m_items.front())->value(object);
        if (const FwAttribute *attribute = referencedAttribute(raw))
            return attribute->value();
        return raw;
    }
    // A quantity method right after the first association step ("linksAssoc.exact(3)")
    // counts the links as it walks them, without lists of reached objects.
    if (m_items.size() == 2 && m_items[0]->fwType() == T_ASSOC_PATHTERM_ITEM &&
        m_items[1]->fwType() == T_METHOD_PATHTERM_ITEM && hasQuantityMethod()) {
        return static_cast<const FwMethodPathTermItem *>(m_items[1])
            ->valueOverStep(object, static_cast<const FwAssocPathTermItem &>(*m_items[0]), object);
    }
    IVariantEx result = valueLimited(object, count());
    if (const FwAttribute *attribute = referencedAttribute(result))
        return attribute->value();
    return result;
}

// Returns a reference either to the value inside the attribute, which saves a copy, or to the
// caller's scratch variable. It is therefore valid only while both the attribute and scratch stay
// unchanged.
const IVariantEx &FwPathTerm::valueRef(const std::shared_ptr<FwObject> &object, IVariantEx &scratch) const
{
    if (m_items.size() == 1 && m_items.front()->fwType() == T_FIELD_PATHTERM_ITEM) {
        scratch = static_cast<const FwFieldPathTermItem *>(m_items.front())->value(object);
        if (const FwAttribute *attribute = referencedAttribute(scratch))
            return attribute->value();
        return scratch;
    }
    scratch = value(object);
    return scratch;
}

FwTerm *FwPathTerm::clone() const
{
    auto copy = std::make_unique<FwPathTerm>();
    // Reserved for the same reason as in the method step's clone: a cloned item must not be lost
    // when it is stored.
    copy->m_items.reserve(m_items.size());
    for (const FwPathTermItem *item : m_items)
        copy->m_items.push_back(item->clone());
    return copy.release();
}

std::string FwPathTerm::toString() const
{
    std::string text;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            text += '.';
        text += m_items[i]->toString();
    }
    return text;
}

FwDecl *FwPathTerm::decl() const
{
    if (m_items.empty() || m_items.back()->fwType() != T_METHOD_PATHTERM_ITEM)
        return nullptr;
    return static_cast<const FwMethodPathTermItem *>(m_items.back())->decl();
}

FwPathTermItem *FwPathTerm::pathTermItem(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

// Ownership passes only if the call succeeds. When it throws, the item still belongs to the
// caller, so callers keep their unique_ptr until it has returned. A null item is ignored.
void FwPathTerm::addPathTermItem(FwPathTermItem *item)
{
    if (!item)
        return;
    try {
        m_items.push_back(item);
    } catch (const std::bad_alloc &) {
        throw IException(IEX_PARSE, SRC, __LINE__, "FwPathTerm::addPathTermItem",
                         "no memory available", {IVariant(-1)});
    }
}

bool FwPathTerm::hasQuantityMethod() const
{
    // Looking at the last step is enough for parsed paths, because the parser ends a path at its
    // first method call.
    if (m_items.empty() || m_items.back()->fwType() != T_METHOD_PATHTERM_ITEM)
        return false;
    const FwMethod *method = static_cast<const FwMethodPathTermItem *>(m_items.back())->method();
    return method && method->isQuantityMethod();
}

// Runs the first n steps and returns the last value together with the objects it stands on. A
// field step leaves the object list as it is. The value is still raw, so it may be an attribute
// reference.
FwPathTerm::Walk FwPathTerm::walk(const std::shared_ptr<FwObject> &object, int n) const
{
    Walk state;
    state.objects.push_back(object);
    // A negative n walks no step and yields an empty value with just the start object; an n beyond
    // the end walks the whole path.
    const int steps = std::clamp(n, 0, count());
    for (int i = 0; i < steps; ++i) {
        const FwPathTermItem *item = m_items[static_cast<size_t>(i)];
        switch (item->fwType()) {
        case T_FIELD_PATHTERM_ITEM:
            // A field needs exactly one object to be read from. If a link step reached three
            // objects, or none, the path has no single value and the walk stops with found set to
            // false.
            if (state.objects.size() != 1) {
                state.found = false;
                state.value = IVariantEx();
                return state;
            }
            state.value = static_cast<const FwFieldPathTermItem *>(item)->value(state.objects.front());
            break;
        case T_ASSOC_PATHTERM_ITEM: {
            // An association step does not fan out from several objects either, so only the last
            // association step before a quantity method can usefully reach many.
            if (state.objects.size() != 1) {
                state.found = false;
                state.value = IVariantEx();
                return state;
            }
            std::vector<std::shared_ptr<FwObject>> reached =
                static_cast<const FwAssocPathTermItem *>(item)->value(state.objects.front());
            state.objects = std::move(reached);
            // Only a final association step has to end at one object, as it must become one value.
            // In between, the list may have any size: "linksAssoc.exact(3)" hands all links on to
            // the method.
            if (i == steps - 1) {
                if (state.objects.size() != 1 || !state.objects.front()) {
                    state.found = false;
                    state.value = IVariantEx();
                    return state;
                }
                state.value = objectValue(state.objects.front());
            }
            break;
        }
        case T_METHOD_PATHTERM_ITEM:
            // The method gets the path's start object for evaluating its arguments and the reached
            // objects for counting, and it removes from the list those that do not pass.
            state.value =
                static_cast<const FwMethodPathTermItem *>(item)->value(object, state.objects);
            break;
        }
    }
    return state;
}

IVariantEx FwPathTerm::valueLimited(const std::shared_ptr<FwObject> &object, int n) const
{
    // The result is raw: for an attribute field it is the reference, which value resolves and
    // which setValue and attrHistList need as it is.
    return walk(object, n).value;
}

bool FwPathTerm::setValue(const std::shared_ptr<FwObject> &object, const IVariantEx &value) const
{
    static const char *const FUNCTION = "FwPathTerm::setValue";
    if (m_items.empty() || m_items.back()->fwType() != T_FIELD_PATHTERM_ITEM)
        throw IException(IEX_MISSING_ARGUMENT, SRC, __LINE__, FUNCTION, "Term is not changeable");
    // The path is evaluated completely first, to learn which attribute it ends at and to refuse
    // the id before anything is written.
    const IVariantEx result = valueLimited(object, count());
    if (result.type() == IV_INT64)
        throw IException(IEX_MISSING_ARGUMENT, SRC, __LINE__, FUNCTION, "ID cannot be changed");

    std::shared_ptr<FwObject> target;
    if (count() == 1) {
        target = object;
    } else {
        // Walking all steps but the last yields the object that owns the field: for a path of
        // three steps, two are walked.
        Walk before = walk(object, count() - 1);
        // An object value here means that the step before the field was an association step that
        // ended at exactly one object.
        if (before.found && before.value.type() == IV_OBJECT && before.objects.size() == 1)
            target = before.objects.front();
    }
    if (!target)
        throw IException(IEX_MISSING_ARGUMENT, SRC, __LINE__, FUNCTION, "Term is not changeable");

    // Stays -1 when the result was not an attribute reference, for instance for the owner ids, and
    // is then passed on as it is.
    int pos = -1;
    if (const FwAttribute *attribute = referencedAttribute(result)) {
        // The field step took the attribute from the active core as well, so the index has to be
        // searched in that same core.
        if (const std::shared_ptr<FwObjCore> core = target->activeObjCore())
            pos = core->indexOfAttribute(attribute);
    }
    return target->setValueByPos(pos, value);
}

std::shared_ptr<IAttrHistList> FwPathTerm::attrHistList(const std::shared_ptr<FwObject> &object) const
{
    // Null when the path does not end at an attribute, such as for the id or when a step before it
    // did not lead to a single object.
    const FwAttribute *attribute = referencedAttribute(valueLimited(object, count()));
    if (!attribute)
        return nullptr;
    return attribute->attrHistList();
}

// The caller has already read the first step into the token; further steps are read here after
// each dot. The path ends after a method call, after a field, or after an association step with no
// dot behind it. The returned path belongs to the caller.
FwPathTerm *FwPathTerm::parsePathTerm(IServiceCtx *serviceCtx, FwTokenizer &tokenizer,
                                      FwQToken &token, FwParseDomain *parseDomain)
{
    static const char *const FUNCTION = "FwPathTerm::parsePathTerm";
    auto path = std::make_unique<FwPathTerm>();

    SchemaPosition position;
    // Without a parse domain there is no type to start from, so the lookup of the first step fails
    // with an error.
    if (parseDomain) {
        position.type = parseDomain->clazz();
        position.association = parseDomain->association();
        position.end = parseDomain->toClassPos();
        position.assocMode = parseDomain->scopeItemType() == SIT_ASSOCOBJECT;
    }
    // Points at a step owned by the path, so it must never be deleted through this pointer.
    const FwAssocPathTermItem *lastAssoc = nullptr;
    FwQToken step = token;

    for (;;) {
        const std::string name = step.lastToken();
        const FwQToken prefix = step.prefix();
        // On association objects, names are looked up in the association itself, otherwise in the
        // class at the current end. The qualifying part of the token then selects the type to
        // which this base is cast.
        FwTypeEx *base = position.assocMode ? position.association : position.type;
        FwTypeEx *lookup = base ? base->getCastedTypeEx(prefix) : nullptr;
        if (!lookup)
            throw parseError(tokenizer, __LINE__, FUNCTION,
                             "Casted class name is not found: " + prefix.toString());

        // The character behind the name decides the kind of step: a parenthesis makes it a method
        // call, a dot an association step, and anything else a field or, failing that, an
        // association.
        const char next = tokenizer.nextChar();
        if (next == '(') {
            tokenizer.incrPos();
            if (lastAssoc && lastAssoc->isParentAccess())
                throw parseError(tokenizer, __LINE__, FUNCTION,
                                 "A method call after a parent access is not allowd: " + name);
            // Created without a method, because which overload is meant can be decided only once
            // the arguments are known.
            auto call = std::make_unique<FwMethodPathTermItem>(nullptr);
            // Arguments are resolved in the domain of the whole path, not at the current position.
            // That matches evaluation, where they are computed on the start object.
            call->parseArguments(serviceCtx, tokenizer, parseDomain);
            if (tokenizer.nextChar() != ')')
                throw parseError(tokenizer, __LINE__, FUNCTION, "Closing parentheses excepted )");
            tokenizer.incrPos();

            std::vector<FwMethod *> candidates;
            lookup->rfindMethodsAllByName(name, candidates);
            FwMethod *best = nullptr;
            int bestRating = -1;
            for (FwMethod *candidate : candidates) {
                const int rating = call->compWithParam(candidate);
                // The lowest rating wins, and on a tie the earlier candidate stays: for ratings 3,
                // 1 and 1 the second one is chosen.
                if (rating >= 0 && (!best || rating < bestRating)) {
                    best = candidate;
                    bestRating = rating;
                }
            }
            if (!best)
                throw parseError(tokenizer, __LINE__, FUNCTION, "No method found: " + name);
            call->setMethod(best);
            call->setTypeEx(lookup);
            // Brackets are read only after quantity methods; behind any other method they are left
            // in the tokenizer. The filter's names are resolved on the objects the method counts,
            // that is, at the current position.
            if (best->isQuantityMethod())
                call->setLogExpr(parsePathTermFilter(serviceCtx, tokenizer, name,
                                                     position.association, position.end,
                                                     position.assocMode));
            path->addPathTermItem(call.get());
            call.release();
            return path.release();
        }

        if (next != '.') {
            // A field is looked for only when no dot follows, since no step can follow a field. It
            // takes precedence over an association of the same name.
            if (auto *field = dynamic_cast<FwField *>(lookup->rfindFieldAllByName(name, true))) {
                auto item = std::make_unique<FwFieldPathTermItem>(
                    field, position.assocMode ? IST_ASSOCIATION : IST_CLASS);
                path->addPathTermItem(item.get());
                item.release();
                return path.release();
            }
        }

        std::unique_ptr<FwAssocPathTermItem> item(parseAssocPathTermItem(
            serviceCtx, tokenizer, step, name, lookup, position, lastAssoc));
        // The step is handed over before it is released, so it is freed if adding it throws.
        path->addPathTermItem(item.get());
        lastAssoc = item.release();
        // A filter may stand between an association step and the next ".".
        if (tokenizer.nextChar() != '.')
            return path.release();

        // Moves the position to where this step ends, so that the next name is looked up there.
        // After "linksAssoc" the mode is association access, and the next step is resolved on the
        // association instead of the class at its end.
        position.association = lastAssoc->association();
        position.end = lastAssoc->toClassPos();
        position.type = position.association->endTypeEx(position.end);
        position.assocMode = lastAssoc->isAssocAccess();
        tokenizer.incrPos();
        step = tokenizer.nextQToken();
    }
}
