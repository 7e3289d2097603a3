/*
 * Keeps the per-class settings of a scope item as a tree of attributes that follows the
 * specializations of the item's type. Constructing one attribute grows the subtree below it, with
 * a field permission entry for each field it covers. Permission queries find the field's entry in
 * the attribute asked and let that entry answer. Attributes own their subs through shared
 * pointers, while the links to parent and owner item are plain pointers. Action letters track what
 * needs saving: edits mark an attribute, updated looks for marks, and synchronizeWithDB clears
 * them once stored ids are known.
 */
#include "fwscopeitemattr.h"

#include "fwassociation.h"
#include "fwclass.h"
#include "fwfield.h"
#include "fwfieldperm.h"
#include "fwgeneralization.h"
#include "fwscopeidmap.h"
#include "fwscopeitem.h"
#include "iservicectx.h"

#include "iexception.h"
#include "ivariant.h"

#include <algorithm>
#include <utility>

std::atomic<int> FwScopeItemAttr::seq_temp{0};

// The decrement is atomic and yields the new value, so concurrent callers get different ids: -1
// first, then -2. Zero is never the first result, which leaves it free to mean "draw an id" in the
// constructor.
int FwScopeItemAttr::newId()
{
    return --seq_temp;
}

// Reads the owner's kind and, for an end-class item, its type, so both must be set before the
// attribute is built. A given parent is recorded here, but the new attribute is not put into the
// parent's list; Create or addSubAttributes does that.
FwScopeItemAttr::FwScopeItemAttr(int id, FwTypeEx *typeEx, FwScopeItemAttr *parent, FwScopeItem *owner)
    : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_id(id != 0 ? id : newId()), m_typeEx(typeEx), m_parent(parent),
      m_ownerScopeItem(owner)
{
    const T_SCOPEITEM_TYPE ownerKind = owner ? owner->scopeItemType() : T_SCOPEITEM_TYPE(0);
    if (ownerKind == SIT_ASSOCOBJECT) {
        addEntries(typeEx, /*allFields=*/true, IST_ASSOCIATION);
    } else if (parent) {
        // A sub attribute lists only the fields of its own class, because the root already carries
        // the full field list of its type.
        addEntries(typeEx, /*allFields=*/false, IST_CLASS);
    } else {
        // The root of an end-class item holds two groups of entries: those of the association
        // leading to the class, then those of the class. The schema kind stored in each entry
        // keeps them apart.
        if (ownerKind == SIT_ASSOCEND)
            addEntries(owner->typeEx(), /*allFields=*/true, IST_ASSOCIATION);
        addEntries(typeEx, /*allFields=*/true, IST_CLASS);
    }
    fillScopePathEntry();
    addSubAttributes();
}

// The constructor has already set the parent, so setParent finds no old list entry to remove and
// simply appends the attribute as the last sub. This needs the shared pointer to exist, which is
// why it cannot happen in the constructor.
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
    for (const std::shared_ptr<FwScopeItemAttr> &sub : m_subScopeItemAttrs) {
        // A sub may outlive this attribute through another shared pointer, so its plain parent
        // pointer is cleared. One that points to a different parent is left alone.
        if (sub && sub->m_parent == this)
            sub->m_parent = nullptr;
    }
}

void FwScopeItemAttr::addEntries(FwTypeEx *type, bool allFields, ISchemaType typeExType)
{
    if (!type)
        return;
    const std::vector<FwField *> &fields = allFields ? type->fieldsAll() : type->fields();
    for (FwField *field : fields)
        m_fieldPerms.push_back(std::make_unique<FwFieldPerm>(field, typeExType, this));
}

// A root is addressed by its type, a sub by the generalization that leads to it, with parent class
// id and own type id. Without a generalization link, the link id and parent class id are 0;
// without a type the entry keeps its default.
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

// Each sub's constructor runs this again for its own class, so the recursion covers all levels and
// ends at classes without specializations. Specializations whose sub type is not a class are
// passed over.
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
    // The check comes before the narrowing to short; otherwise an index such as 65536 could wrap
    // to 0 and return the wrong sub.
    if (index < 0 || index >= m_subScopeItemAttrs.count())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwscopeitemattr", __LINE__,
                         "FwScopeItemAttr::subScopeItemAttr", "");
    return m_subScopeItemAttrs[static_cast<short>(index)];
}

// On the root of an end-class item, "parentAssoc.x" selects field x of the association, while
// plain "x" selects the class field. There, "parentAssoc.a.b" and "other.x" throw parse errors. On
// other attributes a dot is treated as part of the name. The result is never null: an unknown
// field throws.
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
    // The star reaches every entry of this attribute, association entries included, but not the
    // sub attributes.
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
    // Only a stored, unchanged attribute becomes 'U'; a new one must stay 'N' so that
    // synchronizeWithDB still looks up its stored id.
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

int FwScopeItemAttr::position() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_subScopeItemAttrs;
    for (short i = 0; i < siblings.count(); ++i) {
        if (siblings[i].get() == this)
            return i;
    }
    // Also the answer for a sub still under construction, which knows its parent before it is in
    // the list.
    return -1;
}

// Takes ownership of the raw pointer, so the caller must not delete it or add it twice.
void FwScopeItemAttr::addFieldPerm(FwFieldPerm *fieldPerm)
{
    if (fieldPerm)
        m_fieldPerms.emplace_back(fieldPerm);
}

std::shared_ptr<FwScopeItemAttr> FwScopeItemAttr::setParent(FwScopeItemAttr *parent)
{
    // Taken first: it throws on an attribute not held by a shared pointer before anything changes,
    // and it keeps the attribute alive once the old parent's list lets go. With a null parent the
    // returned pointer may be the only owner left.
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
    // With subs A and B, and A1 under A, the order is top, B, A, A1. A parent is always visited
    // before its subs, which copyFrom relies on.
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

FwFieldPerm *FwScopeItemAttr::getFieldPermByField(const FwField *field, ISchemaType typeExType) const
{
    for (const std::unique_ptr<FwFieldPerm> &entry : m_fieldPerms) {
        // Fields are compared by id, not by address, and the kind must match too, since an
        // end-class root mixes association and class entries.
        if (entry->field() && entry->field()->id() == field->id() && entry->typeExType() == typeExType)
            return entry.get();
    }
    throw IException(IEX_INTERNAL, "src/tessary/fwscopeitemattr", __LINE__,
                     "FwScopeItemAttr::getFieldPermByField", "Field not found: " + field->name());
}

bool FwScopeItemAttr::hasFieldPerm(const FwField *field, ISchemaType typeExType, IFieldPerm perm) const
{
    if (field->id() == -1)
        return perm == IFP_READ;
    return getFieldPermByField(field, typeExType)->hasFieldPerm(perm);
}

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
        // Types are compared by address, so the caller must pass a type from the schema this tree
        // currently points at.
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

void FwScopeItemAttr::renewIds()
{
    forEachAttr(this, [](FwScopeItemAttr *attr) {
        attr->m_id = newId();
        attr->m_action = 'N';
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->setAction('N');
    });
}

// Pairs entries and subs by index, so both trees should be built for the same type. With 5 entries
// here and 3 in the source, entries 0 to 2 are copied and the rest stay. Ids are copied as well,
// so both trees share them until renewIds is called.
void FwScopeItemAttr::copyFrom(const FwScopeItemAttr &other)
{
    std::vector<std::pair<FwScopeItemAttr *, const FwScopeItemAttr *>> work{{this, &other}};
    while (!work.empty()) {
        auto [target, source] = work.back();
        work.pop_back();
        target->m_id = source->m_id;
        // Where strings are stored as they are; they hold no parsed
        // expression, so there is nothing that could fail to parse here.
        target->m_whereStr = source->m_whereStr;
        target->m_whereValid = source->m_whereValid;
        target->setIsActive(source->m_isActive);
        const size_t entries = std::min(target->m_fieldPerms.size(), source->m_fieldPerms.size());
        for (size_t i = 0; i < entries; ++i)
            target->m_fieldPerms[i]->copyFrom(*source->m_fieldPerms[i]);
        // Must follow setIsActive, which may have turned ' ' into 'U'; the source's action has to
        // win.
        target->m_action = source->m_action;
        const short subs = std::min(target->m_subScopeItemAttrs.count(), source->m_subScopeItemAttrs.count());
        for (short i = 0; i < subs; ++i)
            work.emplace_back(target->m_subScopeItemAttrs[i].get(), source->m_subScopeItemAttrs[i].get());
    }
    // Validity of the chains above each attribute follows the copied flags.
    forEachAttr(this, [](FwScopeItemAttr *attr) {
        // Parents are handled first, so one invalid where string makes the flag false for
        // everything below it.
        attr->m_whereValidAll = attr->m_whereValid && (!attr->m_parent || attr->m_parent->m_whereValidAll);
    });
}

// Type ids are read from the old schema objects, so these must still exist during the call.
// Without a root package nothing changes; a later failure leaves the attributes and entries
// already handled on the new schema.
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
        for (const auto &sub : attr->m_subScopeItemAttrs)
            stack.push_back(sub.get());
    }
    return true;
}

void FwScopeItemAttr::synchronizeWithDB(const FwScopeIdMap &map)
{
    m_backupFieldPerms.clear();
    forEachAttr(this, [&map](FwScopeItemAttr *attr) {
        // Tested before the action is cleared, as only new attributes carry temporary ids. If the
        // map holds -3 to 812, attribute -3 becomes 812; an id missing from the map is kept.
        if (attr->m_action == 'N') {
            auto it = map.scopeItemAttrIds.find(attr->m_id);
            if (it != map.scopeItemAttrIds.end())
                attr->m_id = it->second;
        }
        attr->m_action = ' ';
        for (const std::unique_ptr<FwFieldPerm> &entry : attr->m_fieldPerms)
            entry->setAction(' ');
    });
}

IScopeItemAttr::~IScopeItemAttr() = default;
