/*
 * Holds the data of one graph object: its attribute values, its ids and a sub node for each
 * association end of its type. makeShared puts the core, its attributes and its node slots into
 * one heap block and afterwards gives the sub nodes a pointer to their parent core. Values are
 * changed through the attributes, whose action and backup value are what rollbackFields works
 * from. Destruction first takes back the reverse links on the far side and then releases the sub
 * nodes, with a limit on nesting kept per thread.
 */
#include "tessary/graph/fwobjcore.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobject.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/graph/ifileinfo.h"

#include "cmfile.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <cstddef>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char *SRC = "src/tessary/fwobjcore";

// The association end (toClassPos) of a sub-association node; -1 for any
// other node.
short nodeEnd(const FwNode *node)
{
    if (!node)
        return -1;
    switch (node->nodeType()) {
    case FW_NODE_ASSOCOBJECT:
        return static_cast<const FwAssocObject *>(node)->toClassPos();
    case FW_NODE_ASSOCOBJECTV:
        return static_cast<const FwAssocObjectV *>(node)->toClassPos();
    default:
        return -1;
    }
}

// The byte buffer behind a value of type 14, else null.
std::shared_ptr<IByteBuffer> bufferOf(const IVariantEx &value)
{
    return value.type() == IV_BYTEBUFFER ? value.toByteBuffer() : nullptr;
}

} // namespace

std::atomic<int64_t> FwObjCore::seq_temp{0};

namespace {

short attributeCountOf(const FwTypeEx *type)
{
    return type ? static_cast<short>(type->fieldsAll().size()) : short(0);
}

short slotCountOf(const FwTypeEx *type)
{
    return type ? static_cast<short>(type->associationAllAbsoluteCount()) : short(0);
}

// The size serves twice: makeShared reserves it, and the in-place constructor skips it to find the
// node slots. Both must start from the same attribute count, or the slots would overlap the
// attributes or run past the block.
size_t attributeBytes(short count)
{
    return count > 0 ? sizeof(FwAttribute) * static_cast<size_t>(count) : 0;
}

size_t slotBytes(short count)
{
    return count > 0 ? sizeof(std::shared_ptr<FwNode>) * static_cast<size_t>(count) : 0;
}

// The room behind a core holds its attributes and then its node slots.
static_assert(alignof(FwAttribute) <= alignof(std::max_align_t), "attributes follow the core's block");
// The slots start at room + n * sizeof(FwAttribute) with no padding computed, so that size has to
// be a multiple of the slot alignment for every n.
static_assert(sizeof(FwAttribute) % alignof(std::shared_ptr<FwNode>) == 0, "slots follow the attributes");

// What FwObjCore::makeShared asks of its allocator: `tail` bytes of room
// behind the control block, whose address the allocation stores in `room`.
struct CoreRequest {
    size_t tail;
    void *room;
};

// The allocator of FwObjCore::makeShared: one heap block for the control
// block with the core, followed by the room of the request. It keeps only
// the request's address, which the control block's copy holds (and never
// reads) after the call. Every rebound copy frees what any of them allocated.
template <class T>
struct CoreAllocator {
    using value_type = T;

    explicit CoreAllocator(CoreRequest *request) noexcept : request(request) {}
    template <class U>
    CoreAllocator(const CoreAllocator<U> &other) noexcept : request(other.request)
    {
    }

    T *allocate(size_t n)
    {
        constexpr size_t align = alignof(std::max_align_t);
        // Rounds the head up so that the room behind it is aligned for any ordinary type: with an
        // alignment of 16 and 200 bytes to hold, (200 + 15) / 16 * 16 gives 208.
        const size_t head = (n * sizeof(T) + align - 1) / align * align;
        void *block = ::operator new(head + request->tail);
        request->room = static_cast<char *>(block) + head;
        return static_cast<T *>(block);
    }
    // The room is part of the same block, so one delete frees both. That happens when the last
    // weak reference to the core has gone too, which can be later than the core's destructor.
    void deallocate(T *block, size_t) noexcept { ::operator delete(static_cast<void *>(block)); }

    template <class U>
    bool operator==(const CoreAllocator<U> &) const noexcept
    {
        return true;
    }

    CoreRequest *request; // the call's request; valid only during makeShared
};

} // namespace

FwObjCore::FwObjCore(int64_t id, FwTypeEx *type) : m_type(type), m_attributes(attributeCountOf(type))
{
    // Without room from outside, the slots allocate their own. The nodes must exist before setId,
    // which hands the id on to them.
    makeSubAssocNodes(nullptr);
    setId(id);
}

// `room` is a reference because it is still null when makeShared passes it: allocate fills it in
// during allocate_shared, before this constructor runs. The attributes take the start of the room
// and the node slots what follows.
FwObjCore::FwObjCore(int64_t id, FwTypeEx *type, InPlace, void *const &room)
    : m_type(type), m_attributes(attributeCountOf(type), room)
{
    makeSubAssocNodes(static_cast<char *>(room) + attributeBytes(attributeCountOf(type)));
    setId(id);
}

// Makes a node for each association end of the type and stores it in the slot that positionAll
// gives for that end. findInverseAssocNode relies on this placing. A null type leaves the core
// without slots.
void FwObjCore::makeSubAssocNodes(void *room)
{
    FwTypeEx *type = m_type;
    if (!type)
        return;
    try {
        m_subAssocNodes.init(slotCountOf(type), room);
        IServiceCtx *serviceCtx = type->serviceCtx();
        for (const auto &[association, end] : type->associationEndsAll()) {
            // Ends are 0 and 1, so 1 - end is the far one. For end 0 the node leads to end 1, and
            // it is a collection when end 1 is unbounded, else a single link.
            const short other = static_cast<short>(1 - end);
            std::shared_ptr<FwNode> node;
            if (association->multiplicity(other).maxAssoc() == FwMultiplicity::UNBOUNDED)
                node = FwAssocObjectV::makeShared(serviceCtx, association, other);
            else
                node = FwAssocObject::makeShared(serviceCtx, association, other);
            // The slot belongs to the near end although the node was made for the far one. A node
            // whose position falls outside the slots is let go again.
            const short slot = association->positionAll(end);
            if (slot >= 0 && slot < m_subAssocNodes.count())
                m_subAssocNodes[slot] = std::move(node);
        }
    } catch (...) {
        // The destructor does not run for a core that was never made;
        // the attributes go first, as they would there.
        m_attributes.clear();
        m_subAssocNodes.clear();
        throw;
    }
}

// A null `room` makes the slots allocate a block and own it. Room that is passed in belongs to the
// core's block and must not be freed here, which m_ownsRoom records.
void FwObjCore::NodeSlots::init(short count, void *room)
{
    clear();
    if (count <= 0)
        return;
    void *block = room;
    if (!block) {
        // The nothrow form returns null on failure, so that the caller gets an IException instead
        // of std::bad_alloc.
        block = ::operator new(slotBytes(count), std::nothrow);
        if (!block)
            throw IException(IEX_INTERNAL, "src/fwvector", __LINE__,
                             fwvector_traits<std::shared_ptr<FwNode>, short>::setCountName(),
                             "Cannot allocate memory");
        m_ownsRoom = true;
    }
    m_items = static_cast<std::shared_ptr<FwNode> *>(block);
    // The block is raw memory, so the pointers are constructed, not assigned. They start empty,
    // and a slot that no association end names stays empty, which is why the loops over the slots
    // test for null.
    std::uninitialized_value_construct_n(m_items, count);
    m_count = count;
}

void FwObjCore::NodeSlots::clear() noexcept
{
    // The slots read as empty while their nodes go, as a node released here
    // may look at its former owner.
    const short count = std::exchange(m_count, 0);
    std::shared_ptr<FwNode> *items = std::exchange(m_items, nullptr);
    const bool owned = std::exchange(m_ownsRoom, false);
    // After an earlier clear the count is zero and this does nothing. For room inside the core's
    // block the pointers are destroyed here, while the memory goes with the block.
    std::destroy(items, items + count);
    if (owned)
        ::operator delete(static_cast<void *>(items));
}

namespace {

// Cores are destroyed recursively (a core releases its sub nodes, which
// release their cores, ...) down to MAX_RELEASE_DEPTH nested cores, in the
// order and with the events of plain destruction. Below that depth a core
// hands its sub nodes to the outermost core destructor of the thread, which
// releases them one at a time after its own, so a chain of links of any
// length is freed without nesting a destructor per link.
constexpr int MAX_RELEASE_DEPTH = 100;
// The number of releaseSubNodes calls on this thread that are clearing their slots at the moment.
thread_local int t_releaseDepth = 0;
// Points to the local list of the outermost releaseSubNodes call; null while this thread is in
// none.
thread_local std::vector<std::shared_ptr<FwNode>> *t_deferred = nullptr;

template <class Slots>
void releaseSubNodes(Slots &nodes) noexcept
{
    // The outermost core sees depth 0 and the next one 1, so the 101st nested core is the first to
    // see 100 and hand over its nodes. The clear after the loop then meets empty pointers and
    // starts no further destructor.
    if (t_deferred && t_releaseDepth >= MAX_RELEASE_DEPTH) {
        for (std::shared_ptr<FwNode> &node : nodes)
            if (node)
                t_deferred->push_back(std::move(node));
        nodes.clear();
        return;
    }
    std::vector<std::shared_ptr<FwNode>> deferred;
    const bool outermost = !t_deferred;
    if (outermost)
        t_deferred = &deferred;
    ++t_releaseDepth;
    nodes.clear();
    --t_releaseDepth;
    if (!outermost)
        return;
    // Each deferred node starts a new recursion of limited depth.
    const int depth = std::exchange(t_releaseDepth, 0);
    // t_deferred stays set during this loop, so cores destroyed from here add to the same list
    // instead of becoming outermost themselves. The list can therefore grow while it is drained,
    // and the loop ends when nothing is left.
    while (!deferred.empty()) {
        // The node leaves the list before it is released, because its destruction may push to
        // `deferred` and move the vector's storage.
        std::shared_ptr<FwNode> node = std::move(deferred.back());
        deferred.pop_back();
        node.reset();
    }
    t_releaseDepth = depth;
    t_deferred = nullptr;
}

} // namespace

// The order matters: the reverse links on the far side are removed while this core's own nodes are
// still in their slots, then the nodes are released, and the user datum with its owner goes last.
FwObjCore::~FwObjCore()
{
    m_attributes.clear();

    for (const std::shared_ptr<FwNode> &node : m_subAssocNodes) {
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            auto *assocObject = static_cast<FwAssocObject *>(node.get());
            // Weak links are skipped here: the forward link is the one that takes its reverse link
            // back.
            if (!assocObject->isWeakRef())
                assocObject->removeInverseAssocObject();
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV) {
            // The collection's own links, set apart first: removing far-side
            // links must not disturb this walk. A collection of reverse
            // links alone needs no list.
            std::vector<std::shared_ptr<FwAssocObject>> links;
            for (const std::shared_ptr<FwAssocObject> &item : static_cast<FwAssocObjectV *>(node.get())->items())
                if (item && !item->isWeakRef())
                    links.push_back(item);
            for (const std::shared_ptr<FwAssocObject> &link : links)
                link->removeInverseAssocObject();
        }
    }
    releaseSubNodes(m_subAssocNodes);
    m_userData.reset();
}

// The parent pointers are set here and not in the constructor, as no shared pointer to the core
// exists until allocate_shared returns.
std::shared_ptr<FwObjCore> FwObjCore::makeShared(int64_t id, FwTypeEx *type)
{
    // For a type with 5 fields and 3 slots the tail is 5 attributes plus 3 shared pointers. The
    // request lives on this stack frame, which is enough because allocation is over when
    // allocate_shared returns.
    CoreRequest request{attributeBytes(attributeCountOf(type)) + slotBytes(slotCountOf(type)), nullptr};
    auto core = std::allocate_shared<FwObjCore>(CoreAllocator<FwObjCore>(&request), id, type, InPlace(),
                                                request.room);
    for (const std::shared_ptr<FwNode> &node : core->m_subAssocNodes) {
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT)
            static_cast<FwAssocObject *>(node.get())->setParentObjCore(core);
        else if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
            static_cast<FwAssocObjectV *>(node.get())->setParentObjCore(core);
    }
    return core;
}

int64_t FwObjCore::newId()
{
    // The first call gives -1 and the next -2. The atomic decrement gives concurrent callers
    // different ids, and rollback recognises a new object by its negative id.
    return --seq_temp;
}

void FwObjCore::setGroupOwnerId(int groupOwnerId)
{
    // An equal id leaves the updated flag alone, so setting one group over a whole graph marks
    // just the cores whose group really changes.
    if (groupOwnerId == m_groupOwnerId)
        return;
    m_groupOwnerId = groupOwnerId;
    m_builtInFieldsUpdated = true;
}

// An empty value removes the datum, and the owner passed with it is not kept. `userData` may refer
// to the datum being replaced, since `previous` keeps that alive until the end of the call.
void FwObjCore::setUserData(const IVariantEx &userData, std::shared_ptr<void> owner)
{
    // Few cores carry a datum, so it takes its room only when there is one.
    // The previous owner is released after the new datum is in place.
    std::unique_ptr<UserDatum> previous = std::move(m_userData);
    if (userData.type() != IV_EMPTY)
        m_userData = std::make_unique<UserDatum>(UserDatum{userData, std::move(owner)});
}

// The core holds its referencer weakly and does not keep it alive; the result is null when none
// was set or when it has gone.
std::shared_ptr<FwObject> FwObjCore::mainReferencer() const
{
    // Only object nodes are set as main referencers.
    return std::static_pointer_cast<FwObject>(m_mainReferencer.lock());
}

void FwObjCore::setMainReferencer(const std::shared_ptr<FwObject> &node)
{
    m_mainReferencer = node;
}

// `line` comes from the caller, so that the exception reports the place that asked for the
// position.
FwAttribute *FwObjCore::attributeAt(int pos, int line) const
{
    // The range is tested on the int, before the cast to short: 65536 cast first would become 0
    // and pass as a valid position.
    if (pos < 0 || pos >= m_attributes.count())
        throw IException(IEX_BAD_INDEX, SRC, line, "FwObjCore::attribute", "");
    // A const core hands out changeable attributes: its constness covers
    // the core's own members, not the values of its fields.
    return const_cast<FwAttribute *>(&m_attributes[static_cast<short>(pos)]);
}

FwAttribute *FwObjCore::attribute(int pos) const
{
    return attributeAt(pos, __LINE__);
}

const IVariantEx &FwObjCore::value(int pos) const
{
    return attribute(pos)->value();
}

// Compares addresses, not values: an attribute of another core gives -1 even when its value is
// equal.
int FwObjCore::indexOfAttribute(const FwAttribute *attribute) const
{
    for (short pos = 0; pos < m_attributes.count(); ++pos)
        if (&m_attributes[pos] == attribute)
            return pos;
    return -1;
}

// The pointer returned may be empty even for a valid index, as a slot can be without a node, so
// callers test it.
const std::shared_ptr<FwNode> &FwObjCore::subAssocNode(int index) const
{
    if (index < 0 || index >= m_subAssocNodes.count())
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwObjCore::subAssocNode", "");
    return m_subAssocNodes[static_cast<short>(index)];
}

bool FwObjCore::setValue(int pos, const IVariantEx &value)
{
    // Position 2 is refused before the range is looked at; setUpdateTS goes to the attribute
    // directly for that reason.
    if (pos == 2)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwObjCore::setValue", "Field UpdateTS cannot be changed");
    if (!attribute(pos)->setValue(value))
        return false;

    // The position is tested against the type's own field list as well, because the attributes
    // were counted when the core was made while its type can be re-pointed later, as
    // relinkSchemaReferences does.
    if (m_type && value.type() == IV_FILEINFO && static_cast<size_t>(pos) < m_type->fieldsAll().size()) {
        FwField *field = m_type->fieldsAll()[static_cast<size_t>(pos)];
        if (field->type() == IV_FILEINFO) {
            if (const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo()) {
                fileInfo->setField(field);
                fileInfo->setObjCore(this);
                fileInfo->setObjCoreId(m_id);
            }
        }
    }
    // Raised last, so that a listener finds a file info already tied to its field and its core.
    // When the attribute returned false above, no event is raised.
    FwMain::instance().notifyNodeChangedEvent(this);
    return true;
}

// Validity start, validity end and update time are the attributes at positions 0, 1 and 2. A core
// with fewer attributes makes the getter or setter concerned throw IEX_BAD_INDEX.
IDateTime FwObjCore::validFrom() const
{
    return value(0).toDateTime();
}

IDateTime FwObjCore::validUntil() const
{
    return value(1).toDateTime();
}

IDateTime FwObjCore::updateTS() const
{
    return value(2).toDateTime();
}

bool FwObjCore::setValidFrom(const IDateTime &validFrom)
{
    if (!attribute(0)->setValue(IVariantEx(validFrom)))
        return false;
    FwMain::instance().notifyNodeChangedEvent(this);
    return true;
}

bool FwObjCore::setValidUntil(const IDateTime &validUntil)
{
    if (!attribute(1)->setValue(IVariantEx(validUntil)))
        return false;
    FwMain::instance().notifyNodeChangedEvent(this);
    return true;
}

// Unlike the setters of the validity, this raises no changed event.
bool FwObjCore::setUpdateTS(const IDateTime &updateTS)
{
    return attribute(2)->setValue(IVariantEx(updateTS));
}

bool FwObjCore::fieldsUpdated() const
{
    // Without attributes the last position is -1, the loop does not run and the answer is false.
    return fieldsUpdated(0, m_attributes.count() - 1);
}

// Both ends are included and are cut to the range there is: with 5 attributes, (-3, 9) looks at 0
// to 4. A changed group owner has a flag of its own and does not count here.
bool FwObjCore::fieldsUpdated(int first, int last) const
{
    if (first < 0)
        first = 0;
    if (last >= m_attributes.count())
        last = m_attributes.count() - 1;
    for (int pos = first; pos <= last; ++pos)
        if (m_attributes[static_cast<short>(pos)].updated())
            return true;
    return false;
}

// Takes over the owners, the field values and their states by position, and leaves the id, the
// type, the sub nodes and the user datum of this core as they are. Nothing is changed when `other`
// is null or has too few attributes; the latter throws.
void FwObjCore::copyFields(const std::shared_ptr<FwObjCore> &other)
{
    if (!other)
        return;
    // Checked before anything changes: the other core must cover every
    // position of this one.
    if (m_attributes.count() > 0)
        other->attributeAt(m_attributes.count() - 1, __LINE__);

    m_userOwnerId = other->m_userOwnerId;
    m_groupOwnerId = other->m_groupOwnerId;
    m_backupGroupOwnerId = other->m_backupGroupOwnerId;
    m_builtInFieldsUpdated = other->m_builtInFieldsUpdated;

    for (short pos = 0; pos < m_attributes.count(); ++pos) {
        FwAttribute *attribute = &m_attributes[pos];
        const FwAttribute *from = &other->m_attributes[pos];
        const IVariantEx &fromValue = from->value();

        const std::shared_ptr<IFileInfo> fromFile = fromValue.toFileInfo();
        const std::shared_ptr<IByteBuffer> fromBuffer = bufferOf(fromValue);
        // File infos and byte buffers are copied by content into an object of this core's own, so
        // the two cores do not come to share one. An object that is there already is filled again,
        // not replaced.
        if (fromFile) {
            std::shared_ptr<IFileInfo> fileInfo = attribute->value().toFileInfo();
            if (!fileInfo) {
                fileInfo = IFileInfo::Create();
                fileInfo->setField(dynamic_cast<FwField *>(fromFile->field()));
                fileInfo->setObjCore(this);
                fileInfo->setObjCoreId(fromFile->objectId());
                attribute->setValue(IVariantEx(fileInfo));
            }
            fileInfo->copy(fromFile);
        } else if (fromBuffer) {
            std::shared_ptr<IByteBuffer> buffer = bufferOf(attribute->value());
            if (!buffer) {
                buffer = IByteBuffer::Create();
                attribute->setValue(IVariantEx(buffer));
            }
            buffer->copy(*fromBuffer);
            // The copy is in the state of its source, as a copied file info
            // is: an unchanged buffer stays unchanged.
            buffer->setAction(fromBuffer->action());
        } else {
            attribute->setValue(fromValue);
            attribute->setBackupValue(fromValue);
        }
        // Set last, so that the state of the source stands whatever the calls above did to the
        // action.
        attribute->setAction(from->action());
    }
}

// Removes the history entries that reach beyond the core's validity. That is read from positions 0
// and 1, hence the test for two attributes.
void FwObjCore::adjustFields()
{
    if (m_attributes.count() < 2)
        return;
    const IDateTime from = validFrom();
    const IDateTime until = validUntil();
    for (FwAttribute &attribute : m_attributes) {
        const std::shared_ptr<FwAttrHistList> list = attribute.attrHistList();
        if (!list)
            continue;
        // Runs backwards because a deletion shifts the entries behind it: when 2 of 0 to 3 goes,
        // the old 3 moves to 2 and has been checked already.
        for (int index = list->count() - 1; index >= 0; --index) {
            const std::shared_ptr<IAttrHist> entry = list->attrHist(index);
            // Overlap is not enough to stay. For a core valid from day 10 to day 20, an entry from
            // 10 to 15 is kept and one from 8 to 15 is deleted.
            if (entry->validFrom() < from || entry->validUntil() > until)
                list->Delete(index);
        }
    }
}

// Raises no event itself; the rollback walk does that once the values are back. File infos and
// byte buffers roll back their own content whatever the attribute's action is, since they can
// change without it.
void FwObjCore::rollbackFields()
{
    for (FwAttribute &attribute : m_attributes) {
        const IVariantEx &value = attribute.value();
        if (const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo())
            fileInfo->rollback();
        else if (const std::shared_ptr<IByteBuffer> buffer = bufferOf(value))
            buffer->rollback();

        if (attribute.action() == 'U') {
            // The backup has to be read before it is emptied. With the action back at ' ', a
            // second rollback does not put the emptied backup in as the value.
            attribute.setValue(attribute.backupValue());
            attribute.setBackupValue(IVariantEx());
            attribute.setAction(' ');
        }
    }
}

// Makes no difference between changed and unchanged content: pending file paths, memory caches and
// buffers go too. The method below spares whatever is marked as changed.
void FwObjCore::resetAllFileInfosAndByteBuffers()
{
    for (FwAttribute &attribute : m_attributes) {
        const IVariantEx &value = attribute.value();
        if (const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo()) {
            fileInfo->setFilePath(std::string(), false);
            fileInfo->setMemCache(nullptr);
        } else if (const std::shared_ptr<IByteBuffer> buffer = bufferOf(value)) {
            buffer->reset();
        }
    }
}

void FwObjCore::resetUnchangedFileInfosAndByteBuffers()
{
    for (FwAttribute &attribute : m_attributes) {
        // A blank action stands for unchanged. The attribute and the object it holds are both
        // asked, as either may carry a change that the other does not show.
        if (attribute.action() != ' ')
            continue;
        const IVariantEx &value = attribute.value();
        if (const std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo()) {
            if (fileInfo->action() != ' ')
                continue;
            fileInfo->setFilePath(std::string(), false);
            fileInfo->setMemCache(nullptr);
            // Emptying the file info must not leave it marked as changed, so its action is put
            // back to blank; the buffer below is treated alike.
            fileInfo->setAction(' ');
        } else if (const std::shared_ptr<IByteBuffer> buffer = bufferOf(value)) {
            if (buffer->action() != ' ')
                continue;
            buffer->reset();
            buffer->setAction(' ');
        }
    }
}

// One forward link with a link core is enough for true, as is one collection whose
// mayHoldForwardItems says so. Weak links and single links without a link core do not count.
bool FwObjCore::mayLinkDown() const
{
    for (const std::shared_ptr<FwNode> &node : m_subAssocNodes) {
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT) {
            const auto *link = static_cast<const FwAssocObject *>(node.get());
            if (!link->isWeakRef() && link->objCore())
                return true;
        } else if (node->nodeType() == FW_NODE_ASSOCOBJECTV &&
                   static_cast<const FwAssocObjectV *>(node.get())->mayHoldForwardItems()) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<FwNode> FwObjCore::findInverseAssocNode(const FwAssociation *association, short end) const
{
    // Turns 0 into 1 and 1 into 0. The node in the slot of `end` was made for the opposite end, so
    // that is the end it must report.
    const short other = static_cast<short>((end + 1) % 2);
    // The node of an end sits in the slot the association gives that end
    // in every core of the end's type (see makeSubAssocNodes).
    const short slot = association ? association->positionAll(end) : short(-1);
    if (slot >= 0 && slot < m_subAssocNodes.count()) {
        const std::shared_ptr<FwNode> &node = m_subAssocNodes[slot];
        // The node in the expected slot is still compared by association and end; when it does not
        // match, all slots are searched before null is returned.
        if (node && node->typeEx() == association && nodeEnd(node.get()) == other)
            return node;
    }
    for (const std::shared_ptr<FwNode> &node : m_subAssocNodes)
        if (node && node->typeEx() == association && nodeEnd(node.get()) == other)
            return node;
    return nullptr;
}

uint64_t FwObjCore::dataSize() const
{
    return dataSizeBelow(nullptr, this);
}

// Adds up the sizes of the files that file infos name in everything reachable from `node` or
// `core`, either of which may be null. Two work lists take the place of recursion, so a long chain
// of links does not use up the stack.
uint64_t FwObjCore::dataSizeBelow(const FwNode *node, const FwObjCore *core)
{
    uint64_t size = 0;
    // Plain pointers are enough because the walk changes nothing, but the graph must stay as it is
    // until the walk ends.
    std::vector<const FwNode *> nodes;
    std::vector<const FwObjCore *> cores;
    std::unordered_set<const FwObjCore *> seen;
    if (node)
        nodes.push_back(node);
    if (core)
        cores.push_back(core);
    while (!nodes.empty() || !cores.empty()) {
        if (!cores.empty()) {
            const FwObjCore *c = cores.back();
            cores.pop_back();
            // Counts a core once even when two links lead to it, and ends the walk on graphs whose
            // links form a cycle.
            if (!seen.insert(c).second)
                continue;
            for (const FwAttribute &attribute : c->m_attributes) {
                const std::shared_ptr<IFileInfo> fileInfo = attribute.value().toFileInfo();
                if (!fileInfo)
                    continue;
                const std::string path = fileInfo->filePath();
                if (path.empty())
                    continue;
                const int64_t fileSize = getFileSize(path);
                // A result of zero or below adds nothing; -1 converted to unsigned would otherwise
                // add an enormous number.
                if (fileSize > 0)
                    size += static_cast<uint64_t>(fileSize);
            }
            for (const std::shared_ptr<FwNode> &sub : c->m_subAssocNodes)
                if (sub)
                    nodes.push_back(sub.get());
            continue;
        }
        const FwNode *n = nodes.back();
        nodes.pop_back();
        switch (n->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            if (const FwObjCore *own = static_cast<const FwObject *>(n)->objCore().get())
                cores.push_back(own);
            break;
        case FW_NODE_ASSOCOBJECT: {
            const auto *link = static_cast<const FwAssocObject *>(n);
            // A weak link is not followed, so the object it refers to counts only when the walk
            // also reaches it another way.
            if (link->isWeakRef())
                break;
            // An association can carry two cores, one with the attributes of the link itself and
            // one of the linked object, and both may hold files.
            if (const FwObjCore *own = link->objCore().get())
                cores.push_back(own);
            if (const FwObjCore *target = link->classObject()->objCore().get())
                cores.push_back(target);
            break;
        }
        case FW_NODE_CLASSOBJECTV:
            for (const auto &item : static_cast<const FwClassObjectV *>(n)->items())
                nodes.push_back(item.get());
            break;
        case FW_NODE_ASSOCOBJECTV:
            for (const auto &item : static_cast<const FwAssocObjectV *>(n)->items())
                nodes.push_back(item.get());
            break;
        default:
            break;
        }
    }
    return size;
}

// The sub nodes are told the id of their parent, so a change from -7 to 42 has to reach them as
// well; setting m_id alone would leave them with -7.
void FwObjCore::setId(int64_t id)
{
    m_id = id;
    for (const std::shared_ptr<FwNode> &node : m_subAssocNodes) {
        if (!node)
            continue;
        if (node->nodeType() == FW_NODE_ASSOCOBJECT)
            static_cast<FwAssocObject *>(node.get())->setParentId(id);
        else if (node->nodeType() == FW_NODE_ASSOCOBJECTV)
            static_cast<FwAssocObjectV *>(node.get())->setParentId(id);
    }
}
