/*
 * Keeps, for a scope item's class and its subclasses, the where string, the active flag and the
 * field permissions that apply there, as a tree that follows the specializations of the type.
 * Constructing a root builds the whole tree below it, and questions about the association or its
 * end are passed to the owner item. Setting a where string parses it and then rebuilds the
 * combined expression of that attribute and its descendants, because a subclass is also bound by
 * the where strings above it. Setters turn the action ' ' into 'U', so code that has to preserve
 * an action writes it after calling them. Records carry no counts for field entries or sub
 * attributes, so reading needs a tree already built for the same types and walked in the same
 * order.
 */
#include "tessary/scope/fwscopeitemattr.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include <algorithm>
#include <utility>

namespace {

const char *const kSource = "src/tessary/fwscopeitemattr";

// The schema that records are read against: the root package of the task's
// service context, or the task's own root package when it has no context.
IPackage *rootPackageOf(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    if (IServiceCtx *ctx = p->serviceCtx())
        if (IPackage *root = ctx->rootPackage())
            return root;
    return p->rootPackage();
}

std::string typeName(const FwTypeEx *type)
{
    return type ? type->qualifiedName() : std::string("(none)");
}

} // namespace

std::atomic<int> FwScopeItemAttr::seq_temp{0};

// The decrement is atomic and yields the new value, so the first id drawn is -1 and the next -2. 0
// is not the first value handed out, which lets the constructor use an id of 0 as the request to
// draw one.
int FwScopeItemAttr::newId()
{
    return --seq_temp;
}

// The owner's kind and the parent decide which field entries are made. An association-object item
// gets all fields of the association; a sub attribute gets just the fields its own class declares,
// since the inherited ones have their entries higher up; a root gets all fields of its class.
// Without an owner the kind is 0, so the parent alone decides.
FwScopeItemAttr::FwScopeItemAttr(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent, FwScopeItem *owner)
    : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_id(id != 0 ? id : newId()), m_typeEx(typeEx), m_parent(parent),
      m_ownerScopeItem(owner)
{
    const T_SCOPEITEM_TYPE ownerKind = owner ? owner->scopeItemType() : T_SCOPEITEM_TYPE(0);
    if (ownerKind == SIT_ASSOCOBJECT) {
        addEntries(typeEx, /*allFields=*/true, IST_ASSOCIATION);
    } else if (parent) {
        addEntries(typeEx, /*allFields=*/false, IST_CLASS);
    } else {
        // The association's entries go in before the class's entries.
        // changeAssocImplicitToEndClass counts the leading entries that are not of class kind and
        // relies on this order.
        if (ownerKind == SIT_ASSOCEND)
            addEntries(owner->typeEx(), /*allFields=*/true, IST_ASSOCIATION);
        addEntries(typeEx, /*allFields=*/true, IST_CLASS);
    }
    fillScopePathEntry();
    addSubAttributes();
}

// The constructor stores the parent pointer but cannot enter the new attribute in the parent's
// list, because shared_from_this does not work until make_shared has finished. setParent does that
// step here; its search for an earlier place among the siblings finds nothing for a new attribute.
std::shared_ptr<FwScopeItemAttr> FwScopeItemAttr::Create(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent,
                                                         FwScopeItem *owner)
{
    auto attr = std::make_shared<FwScopeItemAttr>(id, typeEx, parent, owner);
    if (parent)
        attr->setParent(parent);
    return attr;
}

FwScopeItemAttr::~FwScopeItemAttr()
{
    delete m_logExpr;
    delete m_logExprAll;
    // A sub attribute may outlive this one when somebody else holds it. Its plain parent pointer
    // has to be cleared then, because scopePath, position and createLogExprAll follow it upwards.
    for (const std::shared_ptr<FwScopeItemAttr> &sub : m_subScopeItemAttrs) {
        if (sub && sub->m_parent == this)
            sub->m_parent = nullptr;
    }
}

// Appends to the entries already there, so an association-end root can call it twice, once per
// schema kind. The kind is stored with the entry and is later part of the lookup key. A null type
// adds nothing.
void FwScopeItemAttr::addEntries(FwTypeEx *type, bool allFields, ISchemaType typeExType)
{
    if (!type)
        return;
    const std::vector<FwField *> &fields = allFields ? type->fieldsAll() : type->fields();
    m_fieldPerms.reserve(m_fieldPerms.size() + fields.size());
    for (FwField *field : fields)
        m_fieldPerms.push_back(std::make_unique<FwFieldPerm>(field, typeExType, this));
}

// A root is addressed by its type and a sub attribute by the generalization that leads to it from
// its parent class, with the ids of both classes. Ids that cannot be found for lack of a
// generalization are entered as 0, and without a type the entry keeps its default.
void FwScopeItemAttr::fillScopePathEntry()
{
    if (!m_typeEx)
        return;
    if (!m_parent) {
        const ISchemaType kind = m_typeEx->fwType();
        m_scopePathEntry = FwScopePathEntry(m_typeEx->id(), kind, 0, 0, -1, kind == IST_CLASS ? SIT_CLASS : SIT_ASSOCOBJECT);
        return;
    }
    const FwGeneralization *generalization = m_typeEx->generalizationLink();
    const FwClass *parentClass = generalization ? generalization->parentClass() : nullptr;
    m_scopePathEntry = FwScopePathEntry(generalization ? generalization->id() : 0, IST_GENERALIZATION,
                                        parentClass ? parentClass->id() : 0, m_typeEx->id(), -1, 0);
}

// Runs inside the constructor and creates the subclasses' attributes, whose constructors do the
// same in turn, so the recursion ends at classes without specializations. The order of
// specializations() becomes the order of the sub attributes, and copyFrom and the records pair
// trees by that order.
void FwScopeItemAttr::addSubAttributes()
{
    if (!m_typeEx)
        return;
    for (FwGeneralization *specialization : m_typeEx->specializations()) {
        auto *subClass = dynamic_cast<FwClass *>(specialization->subTypeEx());
        if (!subClass)
            continue;
        auto sub = std::make_shared<FwScopeItemAttr>(0, subClass, this, m_ownerScopeItem);
        m_subScopeItemAttrs.insert(m_subScopeItemAttrs.count(), sub);
    }
}

std::shared_ptr<IScopeItemAttr> FwScopeItemAttr::subScopeItemAttr(int index) const
{
    if (index < 0 || index >= m_subScopeItemAttrs.count())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwscopeitemattr", __LINE__,
                         "FwScopeItemAttr::subScopeItemAttr", "");
    return m_subScopeItemAttrs[static_cast<short>(index)];
}

// Resolves the name to a field first and then looks up the entry by field and kind. On the root of
// an association-end item "parentAssoc.amount" means field "amount" of the association, "a.b.c" is
// refused as an invalid name and "other.amount" as an unknown token. On any other attribute a dot
// has no special meaning and the name is compared whole. An unknown field throws, so the result is
// never null.
FwFieldPerm *FwScopeItemAttr::getFieldPermByFieldName(const std::string &fieldName) const
{
    FwTypeEx *type = m_typeEx;
    std::string name = fieldName;
    ISchemaType typeExType = m_typeEx ? m_typeEx->fwType() : IST_CLASS;

    if (!m_parent && m_ownerScopeItem && m_ownerScopeItem->scopeItemType() == SIT_ASSOCEND) {
        const size_t dot = fieldName.find('.');
        if (dot != std::string::npos) {
            if (fieldName.find('.', dot + 1) != std::string::npos)
                throw IException(IEX_PARSE, "src/tessary/fwscopeitemattr", __LINE__,
                                 "FwScopeItemAttr::getFieldPermByFieldName", "Invalid field name " + fieldName,
                                 {IVariant(0)});
            const std::string prefix = fieldName.substr(0, dot);
            if (prefix != "parentAssoc")
                throw IException(IEX_PARSE, "src/tessary/fwscopeitemattr", __LINE__,
                                 "FwScopeItemAttr::getFieldPermByFieldName", "Unknown token " + prefix,
                                 {IVariant(0)});
            type = m_ownerScopeItem->typeEx();
            name = fieldName.substr(dot + 1);
            typeExType = IST_ASSOCIATION;
        }
    }

    const FwField *found = nullptr;
    if (type) {
        for (const FwField *field : type->fields()) {
            if (field->name() == name) {
                found = field;
                break;
            }
        }
    }
    if (!found)
        throw IException(IEX_INTERNAL, "src/tessary/fwscopeitemattr", __LINE__,
                         "FwScopeItemAttr::getFieldPermByFieldName", "Field not found: " + fieldName);
    return getFieldPermByField(found, typeExType);
}

IFieldPerm FwScopeItemAttr::fieldPerm(const std::string &fieldName) const
{
    return getFieldPermByFieldName(fieldName)->fieldPerm();
}

void FwScopeItemAttr::setFieldPerm(const std::string &fieldName, IFieldPerm perm)
{
    // The star covers the entries of this attribute, including the association's fields on an
    // association-end root, and does not reach down to sub attributes.
    if (fieldName == "*") {
        for (const std::unique_ptr<FwFieldPerm> &entry : m_fieldPerms)
            entry->setFieldPerm(perm);
        return;
    }
    getFieldPermByFieldName(fieldName)->setFieldPerm(perm);
}

void FwScopeItemAttr::setIsActive(bool isActive)
{
    if (isActive == m_isActive)
        return;
    m_isActive = isActive;
    // An 'N' has to survive a change: synchronizeWithDB exchanges the temporary id for the stored
    // one just for attributes still marked 'N'.
    if (m_action == ' ')
        m_action = 'U';
}

FwClass *FwScopeItemAttr::clazz() const
{
    if (auto *cls = dynamic_cast<FwClass *>(m_typeEx))
        return cls;
    return m_ownerScopeItem ? m_ownerScopeItem->clazz() : nullptr;
}

FwAssociation *FwScopeItemAttr::association() const
{
    if (auto *assoc = dynamic_cast<FwAssociation *>(m_typeEx))
        return assoc;
    return m_ownerScopeItem ? m_ownerScopeItem->association() : nullptr;
}

short FwScopeItemAttr::toClassPos() const
{
    return m_ownerScopeItem ? m_ownerScopeItem->toClassPos() : short(-1);
}

T_SCOPEITEM_TYPE FwScopeItemAttr::scopeItemType() const
{
    return m_ownerScopeItem ? m_ownerScopeItem->scopeItemType() : T_SCOPEITEM_TYPE(0);
}

// -1 stands for a root and also for an attribute that its parent's list does not contain, as is
// the case while a sub attribute is still being constructed.
int FwScopeItemAttr::position() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_subScopeItemAttrs;
    for (short i = 0; i < siblings.count(); ++i) {
        if (siblings[i].get() == this)
            return i;
    }
    return -1;
}

// Takes ownership of the pointer, so the caller must not delete it afterwards. A null pointer is
// ignored.
void FwScopeItemAttr::addFieldPerm(FwFieldPerm *fieldPerm)
{
    if (fieldPerm)
        m_fieldPerms.emplace_back(fieldPerm);
}

std::shared_ptr<FwScopeItemAttr> FwScopeItemAttr::setParent(FwScopeItemAttr *parent)
{
    // This reference has to be taken before the old parent's list lets go, as that list may hold
    // the last one and the object would be destroyed in the middle of the call. It is returned so
    // that a caller who passes a null parent can keep the detached attribute alive. On an
    // attribute not held by a shared pointer it throws std::bad_weak_ptr before anything changes.
    std::shared_ptr<FwScopeItemAttr> self = shared_from_this();
    if (m_parent) {
        auto &siblings = m_parent->m_subScopeItemAttrs;
        for (short i = 0; i < siblings.count(); ++i) {
            if (siblings[i].get() == this) {
                siblings.remove(i);
                break;
            }
        }
    }
    m_parent = parent;
    if (parent)
        parent->m_subScopeItemAttrs.insert(parent->m_subScopeItemAttrs.count(), self);
    return self;
}

namespace {

// Every attribute of the tree below and including `top`, depth first, the
// last sub attribute first.
template <class Attr, class Visit>
void forEachAttr(Attr *top, Visit visit)
{
    // An explicit stack replaces recursion. With sub attributes A and B under the root the order
    // is root, B, everything below B, then A. The sub attributes are pushed after the visit, so a
    // visitor sees a parent before its children.
    std::vector<Attr *> stack{top};
    while (!stack.empty()) {
        Attr *attr = stack.back();
        stack.pop_back();
        visit(attr);
        for (const auto &sub : attr->subScopeItemAttrs())
            stack.push_back(sub.get());
    }
}

} // namespace

void FwScopeItemAttr::setActionRec(char action)
{
    forEachAttr(this, [action](FwScopeItemAttr *attr) {
        attr->m_action = action;
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->setAction(action);
    });
}

// Permission entries are asked separately, because a permission can change while the attribute's
// own action stays ' '.
bool FwScopeItemAttr::updated() const
{
    bool changed = false;
    forEachAttr(this, [&changed](const FwScopeItemAttr *attr) {
        if (attr->m_action != ' ')
            changed = true;
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms) {
            if (entry->updated())
                changed = true;
        }
    });
    return changed;
}

// Fields are compared by id and not by address, so an equal field from another schema instance is
// found too. The kind has to match as well, since an association-end root holds association and
// class entries side by side in one list.
FwFieldPerm *FwScopeItemAttr::getFieldPermByField(const FwField *field, ISchemaType typeExType) const
{
    for (const std::unique_ptr<FwFieldPerm> &entry : m_fieldPerms) {
        if (entry->field() && entry->field()->id() == field->id() && entry->typeExType() == typeExType)
            return entry.get();
    }
    throw IException(IEX_INTERNAL, "src/tessary/fwscopeitemattr", __LINE__,
                     "FwScopeItemAttr::getFieldPermByField", "Field not found: " + field->name());
}

bool FwScopeItemAttr::hasFieldPerm(const FwField *field, ISchemaType typeExType, IFieldPerm perm) const
{
    // The ID field is answered without looking for an entry. The comparison is for equality, so a
    // mask that joins reading with another permission is refused.
    if (field->id() == -1)
        return perm == IFP_READ;
    return getFieldPermByField(field, typeExType)->hasFieldPerm(perm);
}

// Unlike getFieldPermByField this ignores the schema kind and answers false for a field without an
// entry, so it can be asked of any attribute in a tree without risking an exception.
bool FwScopeItemAttr::isReadFieldHistory(const FwField *field) const
{
    for (const std::unique_ptr<FwFieldPerm> &entry : m_fieldPerms) {
        if (entry->field() && entry->field()->id() == field->id() && entry->readHistory())
            return true;
    }
    return false;
}

FwScopeItemAttr *FwScopeItemAttr::findScopeItemAttrByTypeEx(const FwTypeEx *typeEx) const
{
    std::vector<const FwScopeItemAttr *> stack{this};
    while (!stack.empty()) {
        const FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        // Types are compared by address, so the type must come from the schema the tree currently
        // points at. After relinkSchemaReferences a pointer into the former schema no longer
        // matches.
        if (attr->m_typeEx == typeEx)
            return const_cast<FwScopeItemAttr *>(attr);
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
    return nullptr;
}

std::vector<FwScopePathEntry> FwScopeItemAttr::scopePath() const
{
    std::vector<FwScopePathEntry> path;
    for (const FwScopeItemAttr *attr = this; attr; attr = attr->m_parent)
        path.push_back(attr->m_scopePathEntry);
    std::reverse(path.begin(), path.end());
    return path;
}

// New ids and the action 'N' belong together: with another action synchronizeWithDB would not
// exchange the new temporary id for a stored one.
void FwScopeItemAttr::renewIds()
{
    forEachAttr(this, [](FwScopeItemAttr *attr) {
        attr->m_id = newId();
        attr->m_action = 'N';
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->setAction('N');
    });
}

// Walks both trees in parallel and pairs entries and sub attributes by position, so both should
// have been built for the same type. Where the counts differ the surplus on either side is left
// alone; with 5 entries here and 3 in the source the first 3 are copied. The copy also takes the
// source's ids, and renewIds is the way to give it its own.
void FwScopeItemAttr::copyFrom(const FwScopeItemAttr &other)
{
    std::vector<std::pair<FwScopeItemAttr *, const FwScopeItemAttr *>> work{{this, &other}};
    while (!work.empty()) {
        auto [target, source] = work.back();
        work.pop_back();
        target->m_id = source->m_id;
        try {
            target->setWhereStr(source->m_whereStr);
            target->setIsActive(source->m_isActive);
        } catch (const IException &) {
            // A where string that does not parse against this tree stays
            // stored and marked invalid; the copy goes on.
        }
        const size_t entries = std::min(target->m_fieldPerms.size(), source->m_fieldPerms.size());
        for (size_t i = 0; i < entries; ++i)
            target->m_fieldPerms[i]->copyFrom(*source->m_fieldPerms[i]);
        // Has to come after the setters above, which turn ' ' into 'U'; an unchanged source would
        // otherwise give a copy that counts as changed.
        target->m_action = source->m_action;
        const short subs = std::min(target->m_subScopeItemAttrs.count(), source->m_subScopeItemAttrs.count());
        for (short i = 0; i < subs; ++i)
            work.emplace_back(target->m_subScopeItemAttrs[i].get(), source->m_subScopeItemAttrs[i].get());
    }
}

// Finds types and fields again by their type ids, parents before children. It stops with false at
// the first one missing, and the attributes handled up to then already point at the new schema, so
// a caller cannot go on using the tree as it was before.
bool FwScopeItemAttr::relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    IPackage *root = serviceCtx ? serviceCtx->rootPackage() : nullptr;
    if (!root)
        return false;
    auto relinkField = [root](FwFieldPerm &entry) {
        if (!entry.field())
            return false;
        auto *field = dynamic_cast<FwField *>(root->findFieldByTypeId(entry.field()->typeId()));
        if (!field)
            return false;
        entry.setField(field);
        return true;
    };
    std::vector<FwScopeItemAttr *> stack{this};
    while (!stack.empty()) {
        FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        if (!attr->m_typeEx)
            return false;
        auto *type = dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(attr->m_typeEx->typeId()));
        if (!type)
            return false;
        attr->m_typeEx = type;
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms) {
            if (!relinkField(*entry))
                return false;
        }
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_backupFieldPerms) {
            if (!relinkField(*entry))
                return false;
        }
        // The two setWhereStr calls below turn ' ' into 'U', although moving to another schema is
        // no change that needs saving, so the action is put back afterwards.
        const char action = attr->m_action;
        const std::string whereStr = attr->m_whereStr;
        // setWhereStr returns at once when the text is unchanged. Blanking the string first forces
        // a new parse; without it the old expression, resolved against the former schema, would
        // stay in place.
        attr->setWhereStr(std::string());
        attr->setWhereStr(whereStr);
        attr->m_action = action;
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
    return true;
}

void FwScopeItemAttr::synchronizeWithDB(const FwScopeIdMap &map)
{
    m_backupFieldPerms.clear();
    forEachAttr(this, [&map](FwScopeItemAttr *attr) {
        if (attr->m_action == 'N') {
            auto it = map.scopeItemAttrIds.find(attr->m_id);
            // A new attribute with id -5 takes the id the map lists for -5. When the map has none
            // it keeps -5 and the log says so. Attributes with another action keep their id
            // without a lookup.
            if (it != map.scopeItemAttrIds.end())
                attr->m_id = it->second;
            else
                sysLog(ILOG_WARNING, "FwScopeItemAttr::synchronizeWithDB: no stored id for the new scope item "
                                     "attribute " + std::to_string(attr->m_id) + " of type " +
                                     typeName(attr->m_typeEx) + "; it keeps its temporary id");
        }
        attr->m_action = ' ';
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->setAction(' ');
    });
}

// ---- Where strings ---------------------------------------------------------------

void FwScopeItemAttr::setWhereStr(const std::string &whereStr)
{
    // The comparison is made on trimmed text, so adding outer blanks neither marks the attribute
    // as changed nor parses or notifies again. Setting a string that is already stored and failed
    // before also returns here, without a second exception.
    const std::string text = trim(whereStr);
    if (text == m_whereStr)
        return;
    // The text is stored before it is parsed, so a string with an error stays readable through the
    // attribute and m_whereValid tells that it did not parse.
    m_whereStr = text;
    if (m_action == ' ')
        m_action = 'U';
    delete m_logExpr;
    m_logExpr = nullptr;

    const FwTypeEx *contextType = m_ownerScopeItem && m_ownerScopeItem->typeEx() ? m_ownerScopeItem->typeEx() : m_typeEx;
    IServiceCtx *serviceCtx = contextType ? contextType->serviceCtx() : nullptr;
    FwLogExpr *parsed = nullptr;
    try {
        // The tokenizer reads the local copy, which outlives it.
        FwTokenizer tokenizer(text.c_str());
        parsed = FwLogExpr::parseLogExpr(serviceCtx, this, tokenizer);
        // The parser may stop before the end of the text. Whatever is left over, such as a surplus
        // closing bracket, makes the whole string invalid.
        const char next = tokenizer.nextChar();
        if (next != '\0')
            throw IException(IEX_PARSE, kSource, __LINE__, "FwScopeItemAttr::setWhereStr",
                             std::string("Character not expected: ") + next, {IVariant(tokenizer.pos())});
    } catch (const IException &) {
        // Null when the parser itself threw, and a complete expression when the check for
        // left-over text did. The combined expressions are rebuilt before the exception goes on,
        // so this attribute and those below it are already marked invalid when the caller sees the
        // error. No event is fired on this path.
        delete parsed;
        m_whereValid = false;
        createLogExprAll();
        throw;
    }
    m_logExpr = parsed;
    m_whereValid = true;
    createLogExprAll();
    // Fired last, so that a listener reading the combined expressions gets the new ones. An
    // attribute without an owner item has nothing to report the change for.
    if (m_ownerScopeItem)
        FwMain::instance().notifyScopeItemWhereStrChangedEvent(m_ownerScopeItem);
}

void FwScopeItemAttr::parseWhereStr(FwTokenizer &tokenizer)
{
    if (tokenizer.nextChar() != '[')
        return;
    tokenizer.cacheEnclosedStr('[', ']');
    const std::string text = trim(tokenizer.cache());
    if (text.empty())
        throw IException(IEX_PARSE, kSource, __LINE__, "FwScopeItemAttr::parseWhereStr", "Where-string is empty",
                         {IVariant(tokenizer.pos())});
    // The text is parsed by a tokenizer of its own, so positions in errors from here count from
    // the start of the trimmed where string, whereas the error for an empty one above gives the
    // position in the surrounding text.
    setWhereStr(text);
    tokenizer.incrPos();
}

void FwScopeItemAttr::createLogExprAll()
{
    // Descendants are included because their combined expressions contain this attribute's part.
    // With "a = 1" on the root, nothing on its subclass and "b = 2" one level further down, the
    // three results are "a = 1", "a = 1" and the conjunction of both.
    forEachAttr(this, [](FwScopeItemAttr *attr) {
        delete attr->m_logExprAll;
        attr->m_logExprAll = nullptr;
        attr->m_whereValidAll = true;

        std::vector<const FwScopeItemAttr *> chain;
        for (const FwScopeItemAttr *up = attr; up; up = up->m_parent)
            chain.push_back(up);
        // One invalid where string on the way up makes the combination invalid and leaves
        // m_logExprAll null. Null therefore means no restriction only while m_whereValidAll is
        // true, and readers have to look at the flag first. The return ends this visit, not the
        // walk.
        for (const FwScopeItemAttr *link : chain) {
            if (!link->m_whereValid) {
                attr->m_whereValidAll = false;
                return;
            }
        }
        FwLogExpr *combined = nullptr;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!(*it)->m_logExpr)
                continue;
            // The previous combination is deleted right after this call and the link keeps its own
            // m_logExpr, so the result must not refer to either operand's memory.
            FwLogExpr *next = FwLogExpr::conjunction(combined, (*it)->m_logExpr);
            delete combined;
            combined = next;
        }
        attr->m_logExprAll = combined;
    });
}

// Takes the expression apart down to its terms and hands these to checkWhereTermsNoDownCast, which
// throws at the first one it refuses. The right side is pushed before the left, so terms are
// checked in the order they are written. A null expression passes.
void FwScopeItemAttr::checkWhereTerms(const FwLogExpr *logExpr) const
{
    std::vector<const FwLogExpr *> stack;
    if (logExpr)
        stack.push_back(logExpr);
    while (!stack.empty()) {
        const FwLogExpr *expr = stack.back();
        stack.pop_back();
        switch (expr->fwType()) {
        case T_CONN_EXPR: {
            const auto *conn = static_cast<const FwConnExpr *>(expr);
            stack.push_back(conn->right());
            stack.push_back(conn->left());
            break;
        }
        case T_RELATION_EXPR: {
            const auto *relation = static_cast<const FwRelation *>(expr);
            checkWhereTermsNoDownCast(relation->left());
            checkWhereTermsNoDownCast(relation->right());
            break;
        }
        case T_TERM_EXPR:
            checkWhereTermsNoDownCast(static_cast<const FwTermExpr *>(expr)->term());
            break;
        }
    }
}

// Follows a path step by step and keeps in `context` the type reached so far, starting from this
// attribute's type. For an attribute of class Person, a field declared by Person or one of its
// ancestors passes, while a field declared by a subclass Employee is refused, since not every
// Person has it. The line number is handed in so that the exception tells which of the two tests
// refused.
void FwScopeItemAttr::checkWhereTermsNoDownCast(const FwTerm *term) const
{
    auto refuse = [](int line) {
        throw IException(IEX_PARSE, kSource, line, "FwScopeItemAttr::checkWhereTermsNoDownCast",
                         "No downcasting is allowed in where terms", {IVariant(0)});
    };
    // Strictly below `context` in the specialization tree.
    auto isStrictSubclass = [](const FwTypeEx *type, const FwTypeEx *context) {
        return type && context && type->subFrom(context) > 0;
    };
    std::vector<const FwTerm *> stack;
    if (term)
        stack.push_back(term);
    while (!stack.empty()) {
        const FwTerm *current = stack.back();
        stack.pop_back();
        if (current->fwType() == T_OPERATOR_TERM) {
            const auto *op = static_cast<const FwOperatorTerm *>(current);
            stack.push_back(op->right());
            stack.push_back(op->left());
            continue;
        }
        if (current->fwType() != T_PATH_TERM)
            continue;
        const auto *path = static_cast<const FwPathTerm *>(current);
        const FwTypeEx *context = m_typeEx;
        for (int i = 0; i < path->count(); ++i) {
            const FwPathTermItem *step = path->pathTermItem(i);
            if (step->fwType() == T_FIELD_PATHTERM_ITEM) {
                const FwField *field = static_cast<const FwFieldPathTermItem *>(step)->field();
                if (field && isStrictSubclass(field->ownerType(), context))
                    refuse(__LINE__);
            } else if (step->fwType() == T_ASSOC_PATHTERM_ITEM) {
                const auto *assocStep = static_cast<const FwAssocPathTermItem *>(step);
                const FwAssociation *association = assocStep->association();
                const short end = assocStep->toClassPos();
                // An association step must start from a class the context is sure to be. The step
                // names the end it reaches, so the start is the other one: reaching end 1 means
                // starting at end 0. A step to the parent's association does not start from the
                // context's class and is exempt.
                if (association && !assocStep->isParentAccess() && (end == 0 || end == 1) &&
                    isStrictSubclass(association->endTypeEx(static_cast<short>(1 - end)), context))
                    refuse(__LINE__);
                if (assocStep->isAssocAccess())
                    context = association;
                else
                    context = assocStep->clazz();
            }
        }
    }
}

// ---- Finding and changing the association form -----------------------------------

FwScopeItemAttr *FwScopeItemAttr::findScopeItemAttrByScopePath(const std::vector<FwScopePathEntry> &path) const
{
    std::vector<const FwScopeItemAttr *> stack{this};
    while (!stack.empty()) {
        const FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        // Paths run from the root of the tree even when the search starts further down, so the
        // path given must be a full one; a path relative to this attribute finds nothing unless it
        // is the root.
        if (attr->scopePath() == path)
            return const_cast<FwScopeItemAttr *>(attr);
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
    return nullptr;
}

// Removes the association's entries when the item becomes an end-class item. With 2 association
// entries in front of 3 class entries, the 3 remain, and for an attribute that is not new the 2
// move to the backups marked 'D', so that serialize still writes them. A new attribute just drops
// them.
void FwScopeItemAttr::changeAssocImplicitToEndClass()
{
    size_t leading = 0;
    while (leading < m_fieldPerms.size() && m_fieldPerms[leading]->typeExType() != IST_CLASS)
        ++leading;
    for (size_t i = 0; i < leading; ++i) {
        if (m_action == 'N')
            continue;
        m_fieldPerms[i]->setAction('D');
        m_backupFieldPerms.push_back(std::move(m_fieldPerms[i]));
    }
    // Must follow the loop directly: moved entries leave null pointers behind, and the other
    // methods use the entries of this list without testing for null.
    m_fieldPerms.erase(m_fieldPerms.begin(), m_fieldPerms.begin() + static_cast<std::ptrdiff_t>(leading));
}

// The counterpart puts entries for all association fields back in front, the order the constructor
// uses for an association-end root. They are new entries, not the ones from the backups, and
// permissions have to be set by the caller. The owner item must already be able to name its
// association; without one nothing happens.
void FwScopeItemAttr::changeAssocEndClassToImplicit()
{
    FwAssociation *association = m_ownerScopeItem ? m_ownerScopeItem->association() : nullptr;
    if (!association)
        return;
    std::vector<std::unique_ptr<FwFieldPerm>> front;
    for (FwField *field : association->fieldsAll())
        front.push_back(std::make_unique<FwFieldPerm>(field, IST_ASSOCIATION, this));
    m_fieldPerms.insert(m_fieldPerms.begin(), std::make_move_iterator(front.begin()),
                        std::make_move_iterator(front.end()));
}

// ---- Records ---------------------------------------------------------------------

void FwScopeItemAttr::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    std::vector<const FwScopeItemAttr *> stack{this};
    while (!stack.empty()) {
        const FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        IVariant(attr->m_id).serialize(stream);
        // Type id 0 stands for an attribute without a type; deserialize takes it the same way and
        // skips the lookup.
        IVariant(static_cast<long long>(attr->m_typeEx ? attr->m_typeEx->typeId() : 0)).serialize(stream);
        IVariant(attr->m_whereStr).serialize(stream);
        IVariant(attr->m_isActive).serialize(stream);
        IVariant(attr->m_action).serialize(stream);
        // No count is written, because the constructor gives the reading side the same entries for
        // the same type. The backups have no such source and are therefore preceded by their
        // number.
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->serialize(task);
        IVariant(static_cast<int>(attr->m_backupFieldPerms.size())).serialize(stream);
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_backupFieldPerms)
            entry->serialize(task);
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
}

// Fills a tree that the constructor has already built. The walk has to push sub attributes exactly
// as serialize does, or records would be applied to the wrong attributes. An exception leaves the
// attributes read so far with their new values, so the tree should be thrown away then.
void FwScopeItemAttr::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IPackage *root = rootPackageOf(task);
    std::vector<FwScopeItemAttr *> stack{this};
    while (!stack.empty()) {
        FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        attr->m_id = IVariant::deserialize(stream).toInt();
        const int64_t typeId = IVariant::deserialize(stream).toInt64();
        FwTypeEx *type = nullptr;
        if (typeId != 0) {
            type = root ? dynamic_cast<FwTypeEx *>(root->findTypeExByTypeId(typeId)) : nullptr;
            if (!type)
                throw IException(IEX_INTERNAL, kSource, __LINE__, "FwScopeItemAttr::deserialize",
                                 "Type with type id " + std::to_string(typeId) + " was not found",
                                 {IVariant(static_cast<long long>(typeId))});
        }
        // Detects a record that does not belong to this place in the tree, for example when the
        // two sides know different subclasses. Addresses are compared, so the tree must have been
        // built from the same root package that rootPackageOf returns.
        if (type != attr->m_typeEx)
            throw IException(IEX_INTERNAL, kSource, __LINE__, "FwScopeItemAttr::deserialize",
                             "Scope item attribute record of type " + typeName(type) +
                                 " does not fit the attribute of type " + typeName(attr->m_typeEx),
                             {IVariant(static_cast<long long>(typeId))});
        // Comes before the action is read: setWhereStr may set 'U', and the value from the record
        // then replaces it. A where string that does not parse against this schema throws and ends
        // the reading.
        attr->setWhereStr(IVariant::deserialize(stream).toString());
        attr->m_isActive = IVariant::deserialize(stream).toBool();
        attr->m_action = IVariant::deserialize(stream).toChar();
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->deserialize(task);
        const int backups = IVariant::deserialize(stream).toInt();
        for (int i = 0; i < backups; ++i) {
            auto entry = std::make_unique<FwFieldPerm>(nullptr, IST_CLASS, attr);
            entry->deserialize(task);
            attr->m_backupFieldPerms.push_back(std::move(entry));
        }
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
}

IScopeItemAttr::~IScopeItemAttr() = default;
