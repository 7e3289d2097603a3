/*
 * Maintains the member lists of a class or association type, together with the derived lists that
 * also hold the inherited members. A change to a field, an association or the parent link first
 * edits the own list or link, then runs a fill method, which copies the parent's derived list,
 * appends the own members and repeats this for the descendants. Look-ups therefore read finished
 * lists and never build them. Methods differ: adding or removing one leaves the derived method
 * lists as they were until fillMethodAll runs. Positions are handed out in list order, so sorting
 * has to come before numbering, and numbering before the fill.
 */
#include "tessary/schema/fwtypeex.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "cmtext.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// ITypeEx is a virtual base, from which static_cast cannot go down, hence the dynamic_cast. The
// result is null for a null argument or for an object that is not an FwTypeEx.
FwTypeEx *asTypeEx(const ITypeEx *type)
{
    return dynamic_cast<FwTypeEx *>(const_cast<ITypeEx *>(type));
}

// Own field order: negative ids first, the greater id first (-1, -2, ...,
// then the temporary ids in the order they were handed out); then the
// others (id 0 counts as non-negative, which keeps the order strict) by
// name, byte for byte.
bool fieldLess(const FwField *a, const FwField *b)
{
    const int ia = a->id();
    const int ib = b->id();
    const bool negA = ia < 0;
    const bool negB = ib < 0;
    // Ids 5 "b", -2, 0 "a" and -1 come out as -1, -2, 0 "a", 5 "b": the first two are settled
    // here, the sign decides the mixed pairs, and the names settle the rest.
    if (negA && negB)
        return ia > ib;
    if (negA != negB)
        return negA;
    // Two fields of equal name are equivalent here whatever their ids, so the stable sort leaves
    // them in the order they had.
    return a->name() < b->name();
}

template <class T>
bool contains(const std::vector<T *> &list, const T *item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Erases the first occurrence only, which is enough because the add methods refuse a pointer
// already listed. The item itself is not deleted; the result tells the caller whether the list
// changed.
template <class T>
bool eraseItem(std::vector<T *> &list, const T *item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

int toInt(size_t n)
{
    return static_cast<int>(n);
}

} // namespace

FwTypeEx::FwTypeEx(IServiceCtx *serviceCtx, int id, const std::string &name, bool notPersistent,
                   bool localCopy)
    : FwSchema(serviceCtx, id, IST_TYPEEX, name, localCopy), m_notPersistent(notPersistent)
{
    // The declaration receives this type before its derived class part is constructed, so a
    // virtual call made through that pointer at this point would not reach the overrides of
    // FwClass or FwAssociation.
    m_thisETypeDecl = new FwETypeDecl("this", false, this);
}

FwTypeEx::~FwTypeEx()
{
    while (!m_fields.empty()) {
        FwField *field = m_fields.back();
        // The owner is cleared and the entry popped before the delete, so the field's destructor
        // sees no owner and m_fields never holds the address of a deleted field.
        field->m_ownerTypeEx = nullptr;
        m_fields.pop_back();
        delete field;
    }
    // This list still holds the addresses of the fields just deleted. When the generalization goes
    // next, the lists are rebuilt from an m_fields that is already empty.
    m_fieldsAll.clear();
    delete m_generalization; // clears itself from this type through setGeneralization
    m_generalization = nullptr;
    // The last entry is read afresh on each round because the deletion changes the vector. The
    // loop ends only because each deletion shortens the list, as the one for associations does
    // too.
    while (!m_specializations.empty())
        delete m_specializations.back(); // each removes itself from the list
    while (!m_associations.empty())
        delete m_associations.back(); // each removes itself from both end types
    delete m_thisETypeDecl;
    m_thisETypeDecl = nullptr;
}

IGeneralization *FwTypeEx::generalization() const
{
    return m_generalization;
}

int FwTypeEx::fieldCount() const
{
    return toInt(m_fields.size());
}

IField *FwTypeEx::field(int index) const
{
    // A negative index becomes a huge size_t, so at() rejects it just as it does one past the end.
    return m_fields.at(static_cast<size_t>(index));
}

int FwTypeEx::fieldAllCount() const
{
    return toInt(m_fieldsAll.size());
}

IField *FwTypeEx::fieldAll(int index) const
{
    return m_fieldsAll.at(static_cast<size_t>(index));
}

int FwTypeEx::specializationCount() const
{
    return toInt(m_specializations.size());
}

IGeneralization *FwTypeEx::specialization(int index) const
{
    return m_specializations.at(static_cast<size_t>(index));
}

int FwTypeEx::associationCount() const
{
    return toInt(m_associations.size());
}

IAssociation *FwTypeEx::association(int index) const
{
    return m_associations.at(static_cast<size_t>(index));
}

int FwTypeEx::associationAllCount() const
{
    return toInt(m_associationsAll.size());
}

IAssociation *FwTypeEx::associationAll(int index) const
{
    return m_associationsAll.at(static_cast<size_t>(index));
}

int FwTypeEx::methodCount() const
{
    return toInt(m_methods.size());
}

FwMethod *FwTypeEx::method(int index) const
{
    return m_methods.at(static_cast<size_t>(index));
}

int FwTypeEx::methodAllCount() const
{
    return toInt(m_methodsAll.size());
}

FwMethod *FwTypeEx::methodAll(int index) const
{
    return m_methodsAll.at(static_cast<size_t>(index));
}

IETypeDecl *FwTypeEx::thisETypeDecl() const
{
    return m_thisETypeDecl;
}

FwTypeEx *FwTypeEx::parentTypeEx() const
{
    if (!m_generalization)
        return nullptr;
    return m_generalization->parentClass();
}

// Counts the steps from `other` up to this type: 0 for the type itself, -1 when this type is not
// an ancestor or `other` is null. With C below B below A, A.parentFrom(C) is 2 and C.parentFrom(A)
// is -1.
int FwTypeEx::parentFrom(const ITypeEx *other) const
{
    // Asked on every field read, every attach and for every association end
    // of every core made: a plain walk up the generalizations first, through
    // the interface, so that no cast to this class is needed (a dynamic_cast
    // cost more than the walk). Only a chain longer than any real schema's
    // (which might loop) is walked again with a visited set, so that the
    // walk ends.
    constexpr int kPlainSteps = 64;
    const ITypeEx *const self = this;
    if (other == self)
        return 0; // the most frequent question
    auto up = [](const ITypeEx *type) -> const ITypeEx * {
        const IGeneralization *generalization = type->generalization();
        return generalization ? generalization->parent() : nullptr;
    };
    const ITypeEx *t = other;
    for (int distance = 0; t && distance < kPlainSteps; ++distance) {
        if (t == self)
            return distance;
        t = up(t);
    }
    // A null here means the walk ran past a root without meeting this type, so the answer is
    // final. A non-null value means only that the step limit was reached.
    if (!t)
        return -1;
    std::unordered_set<const ITypeEx *> seen;
    // The second walk starts over from `other` so that the distance is counted from 0 again. The
    // first one tests distances 0 to 63, so an ancestor exactly 64 steps up is found only here.
    t = other;
    for (int distance = 0; t && seen.insert(t).second; ++distance) {
        if (t == self)
            return distance;
        t = up(t);
    }
    return -1;
}

// The mirror of parentFrom, walking down from `other`: with C below B below A, C.subFrom(A) is 2.
// It reads m_specializations directly and so needs the concrete class; null or a foreign
// implementation gives -1.
int FwTypeEx::subFrom(const ITypeEx *other) const
{
    const FwTypeEx *start = asTypeEx(other);
    if (!start)
        return -1;
    std::vector<std::pair<const FwTypeEx *, int>> stack{{start, 0}};
    std::unordered_set<const FwTypeEx *> seen{start};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because pop_back destroys the stack entry on the
        // next line.
        auto [t, depth] = stack.back();
        stack.pop_back();
        if (t == this)
            return depth;
        for (FwGeneralization *g : t->m_specializations) {
            const FwTypeEx *sub = g->subTypeEx();
            if (sub && seen.insert(sub).second)
                stack.emplace_back(sub, depth + 1);
        }
    }
    return -1;
}

FwTypeEx *FwTypeEx::rootTypeEx() const
{
    const FwTypeEx *t = this;
    std::unordered_set<const FwTypeEx *> seen{t};
    while (FwTypeEx *parent = t->parentTypeEx()) {
        // In a loop of links the walk stops at the last type before the repeat: with A under B and
        // B under A, asking A gives B.
        if (!seen.insert(parent).second)
            break;
        t = parent;
    }
    return const_cast<FwTypeEx *>(t);
}

IField *FwTypeEx::findFieldById(int id) const
{
    for (FwField *f : m_fields)
        if (f->id() == id)
            return f;
    return nullptr;
}

// The parent's fields lead the list, so if an id occurs at several levels, the field of the
// topmost one is returned.
IField *FwTypeEx::findFieldAllById(int id) const
{
    for (FwField *f : m_fieldsAll)
        if (f->id() == id)
            return f;
    return nullptr;
}

IField *FwTypeEx::findFieldByTypeId(int64_t typeId) const
{
    for (FwField *f : m_fieldsAll)
        if (f->typeId() == typeId)
            return f;
    return nullptr;
}

IField *FwTypeEx::findFieldByName(const std::string &name, bool exact) const
{
    auto matches = [&](const FwField *f) {
        return (exact && f->name() == name) || strcmp_insensitive(f->name(), name) == 0;
    };
    // For the type with id -1 the three fields held by the service context are tried before its
    // own, so they win over an own field of the same name. They are not taken from m_fields, which
    // is why a plain scan of that list would miss them.
    if (id() == -1) {
        if (auto *ctx = dynamic_cast<FwServiceCtx *>(serviceCtx())) {
            for (FwField *f : {ctx->objectIdField(), ctx->objectUserOwnerIdField(),
                               ctx->objectGroupOwnerIdField()})
                if (f && matches(f))
                    return f;
        }
    }
    for (FwField *f : m_fields)
        if (matches(f))
            return f;
    return nullptr;
}

IField *FwTypeEx::rfindFieldAllByName(const std::string &name, bool exact) const
{
    const FwTypeEx *t = this;
    std::unordered_set<const FwTypeEx *> seen;
    while (t && seen.insert(t).second) {
        // Each level is asked through findFieldByName rather than by scanning m_fieldsAll, so a
        // type below the one with id -1 finds the service context's fields as well.
        if (IField *f = t->findFieldByName(name, exact))
            return f;
        t = t->parentTypeEx();
    }
    return nullptr;
}

IGeneralization *FwTypeEx::findGeneralizationById(int id) const
{
    if (m_generalization && m_generalization->id() == id)
        return m_generalization;
    for (FwGeneralization *g : m_specializations)
        if (g->id() == id)
            return g;
    return nullptr;
}

IAssociation *FwTypeEx::findAssociationById(int id) const
{
    for (FwAssociation *a : m_associations)
        if (a->id() == id)
            return a;
    return nullptr;
}

IAssociation *FwTypeEx::findAssociationAllById(int id) const
{
    for (FwAssociation *a : m_associationsAll)
        if (a->id() == id)
            return a;
    return nullptr;
}

IAssociation *FwTypeEx::findAssociationByTypeId(int64_t typeId) const
{
    for (FwAssociation *a : m_associationsAll)
        if (a->typeId() == typeId)
            return a;
    return nullptr;
}

FwMethod *FwTypeEx::findMethodById(int id) const
{
    for (FwMethod *m : m_methods)
        if (m->id() == id)
            return m;
    return nullptr;
}

// Matches are added behind whatever the vector already holds; it is not cleared first.
void FwTypeEx::findMethodsByName(const std::string &name, std::vector<FwMethod *> &methods) const
{
    for (FwMethod *m : m_methods)
        if (m->name() == name)
            methods.push_back(m);
}

void FwTypeEx::rfindMethodsAllByName(const std::string &name,
                                     std::vector<FwMethod *> &methods) const
{
    for (auto it = m_methodsAll.rbegin(); it != m_methodsAll.rend(); ++it)
        if ((*it)->name() == name)
            methods.push_back(*it);
}

IAssociation *FwTypeEx::rfindAssociationPosByRole(const std::string &role, short &end) const
{
    for (auto it = m_associationsAll.rbegin(); it != m_associationsAll.rend(); ++it) {
        FwAssociation *x = *it;
        FwTypeEx *t0 = x->endTypeEx(0);
        FwTypeEx *t1 = x->endTypeEx(1);
        // The test on t0 holds when end 0 stands at this type or at an ancestor, and the role
        // compared is the one of the opposite end. If both ends qualify and both roles are equal,
        // this branch wins and `end` becomes 1.
        if (t0 && t0->parentFrom(this) >= 0 && x->role(1) == role) {
            end = 1;
            return x;
        }
        if (t1 && t1->parentFrom(this) >= 0 && x->role(0) == role) {
            end = 0;
            return x;
        }
    }
    return nullptr;
}

FwTypeEx *FwTypeEx::getCastedTypeEx(FwQToken token) const
{
    if (token.count() == 0)
        return const_cast<FwTypeEx *>(this);
    if (token.count() == 1) {
        const std::string name = token.firstToken();
        // Starting with this type in the set ends the walk if the parents loop back, and keeps the
        // type from matching its own name.
        std::unordered_set<const FwTypeEx *> seen{this};
        for (FwTypeEx *t = parentTypeEx(); t && seen.insert(t).second; t = t->parentTypeEx())
            if (t->name() == name)
                return t;
        // Descendant classes, depth first; the last listed sub class first.
        std::vector<FwTypeEx *> stack;
        // The set is emptied so that types passed on the way up do not block the way down; this
        // type goes back in so that it still cannot match.
        seen.clear();
        seen.insert(this);
        auto pushSubClasses = [&](const FwTypeEx *t) {
            for (FwGeneralization *g : t->m_specializations) {
                FwTypeEx *sub = g->subTypeEx();
                // Only classes are followed, so an association below this type is neither matched
                // nor searched for further sub types.
                if (sub && sub->fwType() == IST_CLASS && seen.insert(sub).second)
                    stack.push_back(sub);
            }
        };
        pushSubClasses(this);
        while (!stack.empty()) {
            // Taking from the back gives the order: with sub classes B and C listed in that order,
            // C and everything below it are tried before B.
            FwTypeEx *t = stack.back();
            stack.pop_back();
            if (t->name() == name)
                return t;
            pushSubClasses(t);
        }
        return nullptr;
    }
    IServiceCtx *ctx = serviceCtx();
    IPackage *root = ctx ? ctx->rootPackage() : nullptr;
    if (!root)
        return nullptr;
    IClass *found = root->findClassByQualifiedName(token.toString());
    if (!found)
        return nullptr;
    // The cast is unchecked and relies on the root package handing out FwClass objects only.
    FwTypeEx *type = static_cast<FwClass *>(found);
    // A descendant is refused here, although a single name would find it.
    if (type->parentFrom(this) < 0)
        return nullptr;
    return type;
}

void FwTypeEx::sortFields()
{
    std::stable_sort(m_fields.begin(), m_fields.end(), fieldLess);
}

void FwTypeEx::renumberFields()
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_position = toInt(i);
}

// A field already listed is not sorted again; it keeps its place and only the numbers and derived
// lists are refreshed.
void FwTypeEx::addField(FwField *field)
{
    if (!contains(m_fields, field)) {
        m_fields.push_back(field);
        sortFields();
    }
    renumberFields();
    fillFieldAll();
}

// Drops the pointer without deleting the field, so from here on the type no longer frees it.
void FwTypeEx::removeField(FwField *field)
{
    if (eraseItem(m_fields, field))
        renumberFields();
    fillFieldAll();
}

void FwTypeEx::sortAssociations()
{
    const FwTypeEx *self = this;
    // The key of an association seen from this type is the role by which
    // this type reaches the far end.
    auto key = [self](const FwAssociation *x) -> const std::string & {
        // An association with both ends at this type is sorted by role(1), since end 0 is tested
        // first.
        return x->m_typeEx[0] == self ? x->role(1) : x->role(0);
    };
    std::stable_sort(m_associations.begin(), m_associations.end(),
                     [&](const FwAssociation *a, const FwAssociation *b) { return key(a) < key(b); });
}

// Numbers ends, not associations, so a position can differ from the list index. If the first
// association has both ends here and the second has one, the first gets 0 and 1 and the second
// gets 2.
void FwTypeEx::renumberAssociations()
{
    int counter = 0;
    for (FwAssociation *x : m_associations) {
        if (x->m_typeEx[0] == this)
            x->m_position[0] = counter++;
        if (x->m_typeEx[1] == this)
            x->m_position[1] = counter++;
    }
}

void FwTypeEx::addAssociation(FwAssociation *association)
{
    if (!contains(m_associations, association)) {
        m_associations.push_back(association);
        sortAssociations();
    }
    renumberAssociations();
    fillAssociationAll();
}

void FwTypeEx::removeAssociation(FwAssociation *association)
{
    // The caller must already have taken this type out of the m_typeEx slot of the end that
    // leaves; otherwise the entry stays.
    if (association->m_typeEx[0] != this && association->m_typeEx[1] != this)
        eraseItem(m_associations, association);
    // Needed even when the association stays: with one end gone it uses one number instead of two,
    // and those after it move down.
    renumberAssociations();
    fillAssociationAll();
}

// Nothing is rebuilt here, because a sub type adds nothing to its parent's lists. The sub type's
// own lists are rebuilt by its setGeneralization.
void FwTypeEx::addSpecialization(FwGeneralization *generalization)
{
    if (!contains(m_specializations, generalization))
        m_specializations.push_back(generalization);
}

void FwTypeEx::removeSpecialization(FwGeneralization *generalization)
{
    eraseItem(m_specializations, generalization);
}

void FwTypeEx::setGeneralization(FwGeneralization *generalization)
{
    // A link displaced by another no longer names this type as its sub
    // type, so that neither link is left pointing at a type that does not
    // point back. Clearing (null) is the link's own unlinking: it still
    // holds, and may own, this type.
    if (generalization && m_generalization && m_generalization != generalization &&
        m_generalization->m_sub == this)
        m_generalization->m_sub = nullptr;
    // Has to be stored before the fills, which find the parent through this link. They copy the
    // parent's derived lists as they stand, so those must already be up to date.
    m_generalization = generalization;
    fillFieldAll();
    fillAssociationAll();
    fillMethodAll();
}

void FwTypeEx::addMethod(FwMethod *method)
{
    if (!contains(m_methods, method))
        m_methods.push_back(method);
}

void FwTypeEx::removeMethod(FwMethod *method)
{
    eraseItem(m_methods, method);
}

namespace {

// Runs `rebuild` on `start` and then on every descendant, a parent always
// before its sub types (explicit stack; a type met twice through a cycle of
// links is not rebuilt again).
template <class Rebuild>
void walkDescendants(FwTypeEx *start, Rebuild rebuild)
{
    std::vector<FwTypeEx *> stack{start};
    std::unordered_set<FwTypeEx *> seen{start};
    while (!stack.empty()) {
        FwTypeEx *t = stack.back();
        stack.pop_back();
        // The rebuild comes before the sub types are pushed, so each of them copies a list of this
        // type that is already complete.
        rebuild(t);
        for (FwGeneralization *g : t->specializations()) {
            FwTypeEx *sub = g->subTypeEx();
            if (sub && seen.insert(sub).second)
                stack.push_back(sub);
        }
    }
}

} // namespace

void FwTypeEx::fillFieldAll()
{
    walkDescendants(this, [](FwTypeEx *t) {
        t->m_fieldsAll.clear();
        FwTypeEx *parent = t->parentTypeEx();
        if (parent && parent != t)
            t->m_fieldsAll = parent->m_fieldsAll;
        for (FwField *f : t->m_fields) {
            // The size before the push is the field's index: with three inherited fields, the
            // first own field gets 3 and the second 4.
            f->m_positionAll = toInt(t->m_fieldsAll.size());
            t->m_fieldsAll.push_back(f);
        }
    });
}

void FwTypeEx::fillAssociationAll()
{
    walkDescendants(this, [](FwTypeEx *t) {
        t->m_associationsAll.clear();
        t->m_associationEndsAll.clear();
        FwTypeEx *parent = t->parentTypeEx();
        if (parent) {
            if (parent != t) {
                t->m_associationsAll = parent->m_associationsAll;
                t->m_associationEndsAll = parent->m_associationEndsAll;
            }
            // Own slots continue from the parent's count, so an inherited end has the same slot
            // number in objects of this type as in objects of the parent.
            t->m_associationAllAbsoluteCount = parent->m_associationAllAbsoluteCount;
        } else {
            t->m_associationAllAbsoluteCount = 0;
        }
        for (FwAssociation *x : t->m_associations) {
            // An association between this type and its parent arrives with the copied list and
            // must not be listed twice, but its end at this type still needs a slot. If it is the
            // only one, the parent's end has slot 0, this type's end slot 1, and the count is 2
            // for one listed association.
            if (!contains(t->m_associationsAll, x))
                t->m_associationsAll.push_back(x);
            for (short end = 0; end < 2; ++end) {
                if (x->m_typeEx[end] != t)
                    continue;
                // The counter and the list of ends grow together, so a slot number is also the
                // index of its end in m_associationEndsAll.
                x->m_positionAll[end] = t->m_associationAllAbsoluteCount++;
                t->m_associationEndsAll.push_back(AssociationEnd{x, end});
            }
        }
    });
}

void FwTypeEx::fillMethodAll()
{
    walkDescendants(this, [](FwTypeEx *t) {
        t->m_methodsAll.clear();
        FwTypeEx *parent = t->parentTypeEx();
        if (parent && parent != t)
            t->m_methodsAll = parent->m_methodsAll;
        // A method with the same name as an inherited one does not replace it; both stay listed,
        // the own one later. That is why rfindMethodsAllByName, reading backwards, yields it
        // first.
        t->m_methodsAll.insert(t->m_methodsAll.end(), t->m_methods.begin(), t->m_methods.end());
    });
}

void FwTypeEx::prepare()
{
    for (FwField *f : m_fields)
        f->prepare();
}

// The sequence of frame, flag, count and fields is the record format, and deserialize reads in the
// same sequence, so both must change together. Only own fields are written; inherited ones are not
// part of this record.
void FwTypeEx::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeFrame(stream);
    IVariant(m_notPersistent).serialize(stream);
    IVariant(toInt(m_fields.size())).serialize(stream);
    for (FwField *f : m_fields)
        f->serialize(task);
}

void FwTypeEx::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    readOwnFrame(stream, "src/tessary/fwtypeex", "FwTypeEx::deserialize",
                 fwType() == IST_ASSOCIATION ? "Association" : "Class");
    m_notPersistent = IVariant::deserialize(stream).toBool();
    const int n = readCount(stream, "src/tessary/fwtypeex", "FwTypeEx::deserialize", "Field");
    for (int i = 0; i < n; ++i) {
        // Held by a unique_ptr until it is linked, so a field refused by the check below is freed
        // when the exception leaves. Fields linked in earlier rounds already belong to this type
        // and go with it.
        std::unique_ptr<FwField> field(FwField::deserialize(task));
        if (field->localCopy())
            throw IException(IEX_INTERNAL, "src/tessary/fwtypeex", __LINE__, "FwTypeEx::deserialize",
                             "Local copy not allowed inside a type record: field " + field->name(),
                             {IVariant(field->id())});
        // Linked without sorting or rebuilding per field; done once below.
        field->m_ownerTypeEx = this;
        m_fields.push_back(field.release());
    }
    // Sorting makes the positions independent of the order in the record. The numbers follow the
    // sorted list, and the derived list copies it last.
    sortFields();
    renumberFields();
    fillFieldAll();
}

// The caller receives a newly allocated object to own. The fields and methods of the source are
// not copied over.
FwTypeEx *FwTypeEx::makeReferenceCopy(const FwTypeEx *type)
{
    if (!type)
        return nullptr;
    FwTypeEx *copy = nullptr;
    if (type->fwType() == IST_CLASS) {
        const auto *c = static_cast<const FwClass *>(type);
        copy = new FwClass(c->serviceCtx(), c->id(), c->name(), c->notPersistent(), c->code(),
                           c->isModule(), nullptr, false);
    } else if (type->fwType() == IST_ASSOCIATION) {
        const auto *a = static_cast<const FwAssociation *>(type);
        // Both end types are passed as null, so the copy keeps the roles, multiplicities and
        // cascade flags without referring to the types the source connects.
        copy = new FwAssociation(a->serviceCtx(), a->id(), a->name(), a->notPersistent(), nullptr,
                                 a->role(0), a->multiplicity(0), a->onDeleteCascade(0), nullptr,
                                 a->role(1), a->multiplicity(1), a->onDeleteCascade(1),
                                 a->withHistory(), false);
    } else {
        return nullptr;
    }
    // The type id is not a constructor argument, so it is set afterwards; without this step the
    // copy could not be matched to its source by type id.
    copy->setTypeId(type->typeId());
    return copy;
}

FwTypeEx *FwTypeEx::makeReferenceCopy(IServiceCtx *serviceCtx, int kind, int id, int64_t typeId)
{
    FwTypeEx *copy = nullptr;
    if (kind == IST_CLASS)
        copy = new FwClass(serviceCtx, id, "", false, "", false, nullptr, false);
    else if (kind == IST_ASSOCIATION)
        copy = new FwAssociation(serviceCtx, id, "", false, nullptr, "", FwMultiplicity(), false,
                                 nullptr, "", FwMultiplicity(), false, false, false);
    else
        return nullptr;
    copy->setTypeId(typeId);
    return copy;
}
