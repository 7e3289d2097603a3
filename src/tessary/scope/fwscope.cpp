/*
 * Keeps a permission scope as a tree of scope items, with an action character that tells how the
 * scope differs from its stored state, and an optional backup tree that also counts as a pending
 * change. A scope comes from text, from a stream record or from a clone, and then receives changes
 * in one of two ways: `synchronize` makes it equal to another scope, while `forward` carries just
 * the differences between two states over to a third scope. Both walk the item trees breadth-first
 * from a queue and the attribute trees inside each item from a stack. After a save,
 * `synchronizeWithDB` swaps temporary ids for stored ones and clears the pending state.
 */
#include "tessary/scope/fwscope.h"

#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include <algorithm>
#include <deque>
#include <vector>

IScope::~IScope() = default;

// One counter for all scopes of the process. It is atomic so that scopes created on different
// threads cannot draw the same temporary id.
std::atomic<int> FwScope::seq_temp{0};

namespace {

const char *const kSource = "src/tessary/fwscope";

// The schema that records are read against: the root package of the task's
// service context, or the task's own root package when it has no context.
IPackage *rootPackageOf(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    // A context that has no root package also falls through to the task's own root. The result can
    // still be null, so the caller tests it before looking anything up.
    if (IServiceCtx *ctx = p->serviceCtx())
        if (IPackage *root = ctx->rootPackage())
            return root;
    return p->rootPackage();
}

FwScopeItem *asItem(const std::shared_ptr<IScopeItem> &item)
{
    // The cast is unchecked: every item given to a scope must really be a FwScopeItem. An empty
    // pointer gives null.
    return static_cast<FwScopeItem *>(item.get());
}

// Two items stand for the same step when they read the same type to the
// same end.
bool sameStep(const FwScopeItem *a, const FwScopeItem *b)
{
    // The item kind is left out on purpose of the comparison: an association read in its explicit
    // form matches the same association in its implicit form. The tree walks can then convert the
    // item with `toAssocForm` instead of deleting it and adding a new one.
    return a->typeEx() == b->typeEx() && a->toClassPos() == b->toClassPos();
}

// The first sub item of `parent` that stands for the same step as `like`;
// empty when none.
std::shared_ptr<FwScopeItem> findSameStep(const FwScopeItem *parent, const FwScopeItem *like)
{
    for (const std::shared_ptr<FwScopeItem> &sub : parent->subScopeItems()) {
        if (sameStep(sub.get(), like))
            return sub;
    }
    return {};
}

// A new item of `model`'s kind, type and end in `scope`.
std::shared_ptr<FwScopeItem> newItemLike(const FwScopeItem *model, FwScope *scope)
{
    // Settings, permissions and sub items are not taken over. The caller queues the new item
    // together with its model, and the walk fills it when it gets there.
    return std::make_shared<FwScopeItem>(0, model->scopeItemType(), model->typeEx(), model->toClassPos(), scope);
}

// `target` with every bit of `mask` that differs between `before` and `now`
// set as in `now`.
int mergeBits(int target, int now, int before, int mask)
{
    // With target 5, before 1, now 2 and mask 7, the changed bits are 1 ^ 2 = 3. The target keeps
    // 5 & ~3 = 4 and takes 2 & 3 = 2, which gives 6: bit 4, which only the target has, survives.
    // When target and before are the same value, the result equals `now` within the mask.
    const int changed = (before ^ now) & mask;
    return (target & ~changed) | (now & changed);
}

// Turns `item` into the association form `kind` (3 explicit, 4 implicit)
// when it has the other form and a parent; returns the item that now stands
// in its place.
std::shared_ptr<FwScopeItem> toAssocForm(const std::shared_ptr<FwScopeItem> &item, T_SCOPEITEM_TYPE kind)
{
    // A root item has no parent and keeps its form, so callers must settle a differing root kind
    // themselves.
    if (!item->parent() || item->scopeItemType() == kind)
        return item;
    // The conversion may put another item in the old one's place, so the caller has to go on with
    // the returned pointer and drop the one it passed in.
    if (kind == SIT_ASSOCOBJECT && item->scopeItemType() == SIT_ASSOCEND)
        return item->changeAssocToExplicit();
    if (kind == SIT_ASSOCEND && item->scopeItemType() == SIT_ASSOCOBJECT)
        return item->changeAssocToImplicit();
    // Items of other kinds have no second form and come back unchanged.
    return item;
}

// The attribute trees of `target` take the settings of `source`, walked
// together by index.
void synchronizeAttrs(FwScopeItemAttr *target, const FwScopeItemAttr *source)
{
    std::vector<std::pair<FwScopeItemAttr *, const FwScopeItemAttr *>> work{{target, source}};
    while (!work.empty()) {
        auto [to, from] = work.back();
        work.pop_back();
        to->setWhereStr(from->whereStr());
        to->setIsActive(from->isActive());
        to->setName(from->name());
        // Bounded by the shorter list, so that neither side is read past its end; surplus entries
        // of the target keep their values.
        const int entries = std::min(to->fieldPermCount(), from->fieldPermCount());
        for (short i = 0; i < entries; ++i) {
            // Goes through the setter, which marks an entry 'U' only when its bits really differ,
            // so equal entries stay unmarked.
            to->fieldPerm(i)->setFieldPerm(from->fieldPerm(i)->fieldPerm());
            to->fieldPerm(i)->setReadHistory(from->fieldPerm(i)->readHistory());
        }
        const short subs = std::min(to->subScopeItemAttrs().count(), from->subScopeItemAttrs().count());
        // Pushed from last to first, so that the stack hands the sub attributes out in index
        // order.
        for (short i = short(subs - 1); i >= 0; --i)
            work.emplace_back(to->subScopeItemAttrs()[i].get(), from->subScopeItemAttrs()[i].get());
    }
}

// The changes between the attribute trees of `before` and `now` reach the
// tree of `target`, all three walked together by index.
void forwardAttrs(const FwScopeItemAttr *now, FwScopeItemAttr *target, const FwScopeItemAttr *before)
{
    struct Triple {
        const FwScopeItemAttr *now;
        FwScopeItemAttr *target;
        const FwScopeItemAttr *before;
    };
    // For a newly made target item, `target` and `before` are the same tree. Each comparison
    // therefore has to read `before` ahead of the write to `target`, as the merges below do.
    std::vector<Triple> work{{now, target, before}};
    const int fieldBits = IFP_READ | IFP_WRITE | IFP_INIT_WRITE;
    while (!work.empty()) {
        const Triple t = work.back();
        work.pop_back();
        // The filter text and the name are copied without a look at `before`, so a text that only
        // the target had is overwritten.
        t.target->setWhereStr(t.now->whereStr());
        t.target->setName(t.now->name());
        // Copied only when it changed between the two states; otherwise the target keeps its own
        // flag.
        if (t.now->isActive() != t.before->isActive())
            t.target->setIsActive(t.now->isActive());
        const int entries =
            std::min({t.now->fieldPermCount(), t.target->fieldPermCount(), t.before->fieldPermCount()});
        for (short i = 0; i < entries; ++i) {
            FwFieldPerm *entry = t.target->fieldPerm(i);
            // Merged bit by bit: a permission that was neither granted nor withdrawn between the
            // two states stays as the target has it.
            entry->setFieldPerm(static_cast<IFieldPerm>(mergeBits(entry->fieldPerm(), t.now->fieldPerm(i)->fieldPerm(),
                                                                  t.before->fieldPerm(i)->fieldPerm(), fieldBits)));
            entry->setReadHistory(t.now->fieldPerm(i)->readHistory());
        }
        const short subs = std::min({t.now->subScopeItemAttrs().count(), t.target->subScopeItemAttrs().count(),
                                     t.before->subScopeItemAttrs().count()});
        for (short i = short(subs - 1); i >= 0; --i)
            work.push_back({t.now->subScopeItemAttrs()[i].get(), t.target->subScopeItemAttrs()[i].get(),
                            t.before->subScopeItemAttrs()[i].get()});
    }
}

// A missing id is only logged. The caller goes on with the rest of the tree, and the element keeps
// its temporary id.
void warnMissingId(const char *what, int id)
{
    sysLog(ILOG_WARNING, std::string("FwScope::synchronizeWithDB: no stored id for the ") + what + " " +
                             std::to_string(id) + "; the temporary id stays");
}

} // namespace

int FwScope::newId()
{
    // Counts down from 0, so the first id is -1 and the next -2. Temporary ids are thus negative,
    // which `synchronizeWithDB` relies on to recognize them.
    return --seq_temp;
}

// An id of 0 asks for a fresh temporary id; any other id is kept, as cloning and deserializing
// need.
FwScope::FwScope(int id, const std::string &name, FwClass *clazz, char scopeType)
    : m_id(id != 0 ? id : newId()), m_name(name), m_clazz(clazz), m_scopeType(scopeType),
      m_dateTime(IDateTime::fromMsec(0))
{
}

// An item that has another scope as its owner by now keeps that owner, hence the comparison with
// `this`.
FwScope::~FwScope()
{
    // Node views and callers may hold the items beyond the scope; they must
    // not keep pointing at it.
    for (const std::shared_ptr<FwScopeItem> &item : {fwRootScopeItem(), fwBackupScopeItem()})
        if (item && item->ownerScope() == this)
            item->setOwnerScope(nullptr);
}

std::shared_ptr<IScope> IScope::Create(const std::shared_ptr<IServiceCtx> &serviceCtx, const std::string &scopeString)
{
    return FwScope::createFromString(serviceCtx.get(), scopeString);
}

std::shared_ptr<FwScope> FwScope::createFromString(IServiceCtx *serviceCtx, const std::string &scopeString)
{
    // Starts with a temporary id and without a class. The scope has to exist before parsing,
    // because the parser is handed its pointer.
    auto scope = std::make_shared<FwScope>(newId(), std::string(), nullptr, 'F');
    FwTokenizer tokenizer(scopeString.c_str());
    // The parser gives every item this scope as its owner and sets the
    // scope's class.
    scope->m_rootScopeItem = FwScopeItem::parseScopeItem(serviceCtx, tokenizer, scope.get());
    return scope;
}

void FwScope::setName(const std::string &name)
{
    // An equal name leaves the action alone, so synchronizing with an identical scope does not
    // mark this one as changed.
    if (name == m_name)
        return;
    m_name = name;
    // Only an unchanged scope becomes 'U'. A new one must stay 'N', or `synchronizeWithDB` would
    // not replace its temporary id, and a deleted one stays 'D'.
    if (m_action == ' ')
        m_action = 'U';
}

void FwScope::setOriginPermScopeId(int id)
{
    if (id == m_originPermScopeId)
        return;
    m_originPermScopeId = id;
    if (m_action == ' ')
        m_action = 'U';
}

std::shared_ptr<FwScopeItem> FwScope::fwRootScopeItem() const
{
    // An empty member gives an empty pointer; the result otherwise shares ownership with the
    // scope.
    return std::static_pointer_cast<FwScopeItem>(m_rootScopeItem);
}

std::shared_ptr<FwScopeItem> FwScope::fwBackupScopeItem() const
{
    return std::static_pointer_cast<FwScopeItem>(m_backupScopeItem);
}

void FwScope::setRootScopeItem(const std::shared_ptr<IScopeItem> &item)
{
    // Replaces the tree without touching the scope's action. An empty pointer just removes the
    // tree.
    m_rootScopeItem = item;
    if (item)
        asItem(item)->setOwnerScope(this);
}

void FwScope::setBackupScopeItem(const std::shared_ptr<IScopeItem> &item)
{
    m_backupScopeItem = item;
    if (item)
        asItem(item)->setOwnerScope(this);
}

void FwScope::Delete()
{
    // A scope that is still 'N' keeps that action; only an unchanged or updated one turns into
    // 'D'.
    if (m_action == ' ' || m_action == 'U')
        m_action = 'D';
    // Held here: the item's Delete takes it out of this scope.
    const std::shared_ptr<FwScopeItem> root = fwRootScopeItem();
    if (root)
        root->Delete();
}

std::shared_ptr<IScope> FwScope::clone() const
{
    // The copy keeps the id and the action, so it stands for the same record as the original;
    // `ReCreate` on the copy makes it a record of its own. The item tree is cloned with the copy
    // as its owner, while the backup tree is not taken along.
    auto copy = std::make_shared<FwScope>(m_id, m_name, m_clazz, m_scopeType);
    copy->m_originPermScopeId = m_originPermScopeId;
    copy->m_originPermScope = m_originPermScope;
    copy->m_action = m_action;
    if (m_rootScopeItem)
        copy->setRootScopeItem(fwRootScopeItem()->clone(copy.get()));
    return copy;
}

void FwScope::ReCreate()
{
    // Scope and items get new ids together, so that none of them still refers to the record they
    // were copied from. The origin scope id stays.
    m_action = 'N';
    m_id = newId();
    if (m_rootScopeItem)
        fwRootScopeItem()->renewIds();
}

void FwScope::setActionRec(char action)
{
    // Assigned plainly, without the rule of the setters: even 'N' or 'D' is overwritten, here and
    // down the tree.
    m_action = action;
    if (m_rootScopeItem)
        fwRootScopeItem()->setActionRec(action);
}

bool FwScope::updated() const
{
    // A backup tree alone is enough to count as changed, even when the scope and its items all
    // have the action ' '.
    return m_action != ' ' || m_backupScopeItem || (m_rootScopeItem && fwRootScopeItem()->updated());
}

IScopeItem *FwScope::findScopeItemByScopeItemId(int id) const
{
    if (!m_rootScopeItem)
        return nullptr;
    return fwRootScopeItem()->findScopeItemByScopeItemId(id);
}

std::shared_ptr<IScopeItem> FwScope::findScopeItemByPath(const std::string &path) const
{
    // Rewrites the path as scope text and lets the parser resolve the names. "A->B->C" grows from
    // "A" to "A{B" to "A{B{C", and the two arrows counted on the way append "}}", giving
    // "A{B{C}}".
    FwTokenizer tokenizer(path.c_str());
    std::string lastName = tokenizer.nextQToken().toString();
    std::string scopeString = lastName;
    int arrows = 0;
    while (tokenizer.nextChar() == '-') {
        tokenizer.incrPos();
        // A single '-' is an error: "A-B" throws with the message "Expected '->' after token A".
        if (tokenizer.currChar() != '>')
            throw IException(IEX_PARSE, kSource, __LINE__, "FwScope::findScopeItemByPath",
                             "Expected '->' after token " + lastName, {IVariant(tokenizer.pos())});
        tokenizer.incrPos();
        lastName = tokenizer.nextQToken().toString();
        scopeString += "{" + lastName;
        ++arrows;
    }
    const char rest = tokenizer.nextChar();
    if (rest != '\0')
        throw IException(IEX_PARSE, kSource, __LINE__, "FwScope::findScopeItemByPath",
                         std::string("Scopeitem path was not properly ended ") + rest, {IVariant(tokenizer.pos())});
    scopeString.append(static_cast<size_t>(arrows), '}');

    // Tested after the syntax check, so a malformed path throws even on a scope without class or
    // items, while a well-formed one returns null there.
    if (!m_clazz || !m_rootScopeItem)
        return nullptr;
    // Parsed in the service context of this scope's class, so that the types found can be compared
    // by pointer with those of this tree.
    const std::shared_ptr<FwScope> pathScope = createFromString(m_clazz->serviceCtx(), scopeString);
    std::shared_ptr<FwScopeItem> wanted = pathScope->fwRootScopeItem();
    std::shared_ptr<FwScopeItem> current = fwRootScopeItem();
    if (!wanted || wanted->typeEx() != current->typeEx())
        return nullptr;
    // The text nests one name per level, so following the first sub item walks the whole path.
    while (wanted->subScopeItemCount() > 0) {
        wanted = wanted->subScopeItems()[0];
        std::shared_ptr<FwScopeItem> next;
        for (const std::shared_ptr<FwScopeItem> &sub : current->subScopeItems()) {
            // Stricter than the matching in the tree walks: the kind must agree too, so a path
            // naming one association form does not find the other.
            if (sameStep(sub.get(), wanted.get()) && sub->scopeItemType() == wanted->scopeItemType()) {
                next = sub;
                break;
            }
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

void FwScope::synchronize(const std::shared_ptr<FwScope> &other)
{
    if (!other)
        return;
    setName(other->m_name);

    const std::shared_ptr<FwScopeItem> otherRoot = other->fwRootScopeItem();
    std::shared_ptr<FwScopeItem> root = fwRootScopeItem();
    if (!otherRoot) {
        if (root)
            root->Delete();
        return;
    }
    // A root of another kind is replaced rather than converted, because `toAssocForm` leaves items
    // without a parent as they are.
    if (root && (root->typeEx() != otherRoot->typeEx() || root->scopeItemType() != otherRoot->scopeItemType())) {
        root->Delete();
        root.reset();
    }
    if (!root) {
        root = newItemLike(otherRoot.get(), this);
        setRootScopeItem(root);
    }

    // The source items are held by plain pointers, which stay valid because `other` keeps its tree
    // and the walk does not alter it. The items of this scope are held by shared pointers, since
    // conversion and deletion can take them out of the tree.
    std::deque<std::pair<const FwScopeItem *, std::shared_ptr<FwScopeItem>>> work{{otherRoot.get(), root}};
    while (!work.empty()) {
        auto [source, item] = work.front();
        work.pop_front();
        // Must come before the settings are copied: the conversion can return a different item,
        // and the settings belong on the one that stays in the tree.
        if (source->scopeItemType() == SIT_ASSOCOBJECT || source->scopeItemType() == SIT_ASSOCEND)
            item = toAssocForm(item, source->scopeItemType());

        item->setSelectStr(source->selectStr());
        item->setOrderByStr(source->orderByStr());
        item->setNodePerm(source->nodePerm());
        item->setReadLimit(source->readLimit());
        item->setIterate(source->iterate());
        item->setStandardTerm(source->standardTerm());
        item->setRestrictedToUserOwner(source->restrictedToUserOwner());
        item->setRestrictedToGroupOwner(source->restrictedToGroupOwner());
        synchronizeAttrs(item->fwRootScopeItemAttr().get(), source->fwRootScopeItemAttr().get());

        // Collected first and deleted afterwards, so that the sub item list does not change while
        // it is being walked.
        std::vector<std::shared_ptr<FwScopeItem>> gone;
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems()) {
            if (!findSameStep(source, sub.get()))
                gone.push_back(sub);
        }
        for (const std::shared_ptr<FwScopeItem> &sub : gone)
            sub->Delete();

        for (const std::shared_ptr<FwScopeItem> &sourceSub : source->subScopeItems()) {
            std::shared_ptr<FwScopeItem> sub = findSameStep(item.get(), sourceSub.get());
            if (!sub) {
                sub = newItemLike(sourceSub.get(), this);
                // New items go to the end; matched ones keep their place, so the order of the sub
                // items can differ from the source's.
                item->insert(item->subScopeItemCount(), sub);
            }
            // Matched and new items are both queued; a new one is still bare here and gets its
            // settings when its turn comes.
            work.emplace_back(sourceSub.get(), sub);
        }
    }
}

void FwScope::synchronizeWithDB(const FwScopeIdMap &map)
{
    // Only a new scope has an id to replace: with -7 mapped to 42, the id -7 becomes 42. This has
    // to run before the action is cleared below, which erases the mark.
    if (m_action == 'N') {
        auto it = map.scopeIds.find(m_id);
        if (it != map.scopeIds.end())
            m_id = it->second;
        else
            warnMissingId("new scope", m_id);
        // A negative origin id is a temporary one, so the origin scope is looked up in the same
        // map; a stored origin id is left alone.
        if (m_originPermScopeId < 0) {
            auto origin = map.scopeIds.find(m_originPermScopeId);
            if (origin != map.scopeIds.end())
                m_originPermScopeId = origin->second;
            else
                warnMissingId("origin scope", m_originPermScopeId);
        }
    }
    m_action = ' ';
    // Dropped because a remaining backup tree would make `updated` answer true right after the
    // save.
    m_backupScopeItem.reset();
    if (m_rootScopeItem)
        fwRootScopeItem()->synchronizeWithDB(map);
}

// A three-way merge: this scope is the new state, `old` the state before, and `target` a copy that
// may differ from both and keeps its own differences where possible. `old` is used as a working
// copy: its association items can change form during the walk, so it should not be passed in if it
// is needed unchanged afterwards.
void FwScope::forward(const std::shared_ptr<FwScope> &target, const std::shared_ptr<FwScope> &old) const
{
    if (!target || !old)
        return;
    if (m_name != old->m_name)
        target->setName(m_name);

    const std::shared_ptr<FwScopeItem> root = fwRootScopeItem();
    const std::shared_ptr<FwScopeItem> oldRoot = old->fwRootScopeItem();
    std::shared_ptr<FwScopeItem> targetRoot = target->fwRootScopeItem();
    if (!root) {
        // Deleted only when the root disappeared between the two states; when `old` had none
        // either, nothing changed and the target keeps its tree.
        if (oldRoot && targetRoot)
            targetRoot->Delete();
        return;
    }

    struct Triple {
        const FwScopeItem *now;
        std::shared_ptr<FwScopeItem> target;
        std::shared_ptr<FwScopeItem> before;
    };
    std::deque<Triple> work;
    if (oldRoot && oldRoot->typeEx() == root->typeEx()) {
        // A member copy without a root has dropped the tree; it is left so.
        if (!targetRoot)
            return;
        work.push_back({root.get(), targetRoot, oldRoot});
    } else {
        if (targetRoot)
            targetRoot->Delete();
        auto fresh = newItemLike(root.get(), target.get());
        target->setRootScopeItem(fresh);
        // The new item serves as both target and before state. Every setting that differs from the
        // new item's own then counts as a change, so the item ends up with the values of `now`.
        work.push_back({root.get(), fresh, fresh});
    }

    const int nodeBits = INP_NEW | INP_ATTACH | INP_DELETE | INP_DETACH;
    while (!work.empty()) {
        Triple t = work.front();
        work.pop_front();
        // The old item is converted along with the target's, so that their attribute trees and sub
        // items are compared in the same form as those of `now`.
        if (t.now->scopeItemType() == SIT_ASSOCOBJECT && t.before->scopeItemType() == SIT_ASSOCEND) {
            t.before = toAssocForm(t.before, SIT_ASSOCOBJECT);
            t.target = toAssocForm(t.target, SIT_ASSOCOBJECT);
        } else if (t.now->scopeItemType() == SIT_ASSOCEND && t.before->scopeItemType() == SIT_ASSOCOBJECT) {
            t.before = toAssocForm(t.before, SIT_ASSOCEND);
            t.target = toAssocForm(t.target, SIT_ASSOCEND);
        }

        // Node permission bits outside `nodeBits` are never changed in the target.
        t.target->setNodePerm(
            static_cast<INodePerm>(mergeBits(t.target->nodePerm(), t.now->nodePerm(), t.before->nodePerm(), nodeBits)));
        t.target->setIterate(t.now->iterate());
        // The two owner restrictions are carried over only when they changed, so a restriction set
        // in the target alone survives.
        if (t.now->restrictedToUserOwner() != t.before->restrictedToUserOwner())
            t.target->setRestrictedToUserOwner(t.now->restrictedToUserOwner());
        if (t.now->restrictedToGroupOwner() != t.before->restrictedToGroupOwner())
            t.target->setRestrictedToGroupOwner(t.now->restrictedToGroupOwner());
        forwardAttrs(t.now->fwRootScopeItemAttr().get(), t.target->fwRootScopeItemAttr().get(),
                     t.before->fwRootScopeItemAttr().get());

        // Taken before anything is appended: when the target item is new,
        // `before` is the same item.
        const std::vector<std::shared_ptr<FwScopeItem>> beforeSubs(t.before->subScopeItems().begin(),
                                                                   t.before->subScopeItems().end());
        for (const std::shared_ptr<FwScopeItem> &removed : beforeSubs) {
            if (findSameStep(t.now, removed.get()))
                continue;
            // A target that no longer has the item needs nothing done.
            if (std::shared_ptr<FwScopeItem> copy = findSameStep(t.target.get(), removed.get()))
                copy->Delete();
        }
        for (const std::shared_ptr<FwScopeItem> &sub : t.now->subScopeItems()) {
            std::shared_ptr<FwScopeItem> beforeSub;
            for (const std::shared_ptr<FwScopeItem> &candidate : beforeSubs) {
                if (sameStep(candidate.get(), sub.get())) {
                    beforeSub = candidate;
                    break;
                }
            }
            // The step existed before. If the target lacks it, it was removed there, and it is not
            // added again.
            if (beforeSub) {
                if (std::shared_ptr<FwScopeItem> targetSub = findSameStep(t.target.get(), sub.get()))
                    work.push_back({sub.get(), targetSub, beforeSub});
                continue;
            }
            // The step is new in this state, so the target gets a new item, which the queue then
            // fills together with its sub items.
            auto fresh = newItemLike(sub.get(), t.target->ownerScope());
            t.target->insert(t.target->subScopeItemCount(), fresh);
            work.push_back({sub.get(), fresh, fresh});
        }
    }
}

void FwScope::serialize(IServerTask *task) const
{
    // The order of the values is the record format, and `deserialize` must read them in the same
    // order. Each tree is preceded by an int, 1 or 0, that tells whether it follows. A scope
    // without class writes type id 0.
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(m_id).serialize(stream);
    IVariant(m_name).serialize(stream);
    IVariant(static_cast<long long>(m_clazz ? m_clazz->typeId() : 0)).serialize(stream);
    IVariant(m_action).serialize(stream);
    IVariant(m_scopeType).serialize(stream);
    IVariant(m_originPermScopeId).serialize(stream);
    IVariant(m_rootScopeItem ? 1 : 0).serialize(stream);
    if (m_rootScopeItem)
        fwRootScopeItem()->serialize(task);
    IVariant(m_backupScopeItem ? 1 : 0).serialize(stream);
    if (m_backupScopeItem)
        fwBackupScopeItem()->serialize(task);
}

std::shared_ptr<FwScope> FwScope::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    const int id = IVariant::deserialize(stream).toInt();
    const std::string name = IVariant::deserialize(stream).toString();
    const int64_t classTypeId = IVariant::deserialize(stream).toInt64();
    const char action = IVariant::deserialize(stream).toChar();
    const char scopeType = IVariant::deserialize(stream).toChar();
    const int originPermScopeId = IVariant::deserialize(stream).toInt();

    FwClass *clazz = nullptr;
    if (classTypeId != 0) {
        IPackage *root = rootPackageOf(task);
        clazz = root ? dynamic_cast<FwClass *>(root->findClassByTypeId(classTypeId)) : nullptr;
        // Thrown before the item trees are read, so their records are still unread on the stream
        // when the caller gets the exception.
        if (!clazz)
            throw IException(IEX_INTERNAL, kSource, __LINE__, "FwScope::deserialize",
                             "Class with type id " + std::to_string(classTypeId) + " was not found",
                             {IVariant(static_cast<long long>(classTypeId))});
    }
    auto scope = std::make_shared<FwScope>(id, name, clazz, scopeType);
    // Both members are set directly: `setOriginPermScopeId` would turn a transmitted action ' '
    // into 'U'.
    scope->m_action = action;
    scope->m_originPermScopeId = originPermScopeId;
    // The scope is built before its trees because the items are read with it as their owner.
    if (IVariant::deserialize(stream).toInt() != 0)
        scope->setRootScopeItem(FwScopeItem::deserialize(task, scope.get()));
    if (IVariant::deserialize(stream).toInt() != 0)
        scope->setBackupScopeItem(FwScopeItem::deserialize(task, scope.get()));
    return scope;
}
