// The node-graph stream record: FwNode::serialize and FwNode::deserialize,
// their stream forms and facades, and the node-list record of FwNodeV.
//
// A record is a fixed sequence of IVariant values, one node record per node
// in depth-first order and one core record per object core, with nothing
// framing it. Both directions keep a pending-node stack instead of
// recursing, so deep graphs (long chains of links) stay off the call stack.
//
// Workload: a read or save of one screen is tens to thousands of nodes; a
// data export carries whole stores, some hundred thousand objects. A class
// object's core is written once and then referred to by id, so both sides
// look cores up once per reference: the writer by identity, the reader by
// id, first match in list order. Those look-ups go through a hash index
// kept beside the core list (each side fills only the one it asks), the
// reader remembers the schema's answers per type id, and fills collections
// in one block each, so a record costs time linear in its size. Without a
// core list from the caller, the cores of the call live in the index alone.
#include "tessary/graph/fwnode.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjcorev.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/fwpointermap.h"
#include "tessary/core/fwvector"

#include "idatetime.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "src/tessary/fwnode";
const char *const kReadFunction = "FwNode::deserialize";
const char *const kCoreReadFunction = "FwNode::deserialize::<lambda_1>::operator ()";
const char *const kWriteFunction = "FwNode::serialize";

/// The object schema version that the stream forms write ahead of a record.
constexpr int kObjectSchemaVersion = 1;

// Cores by id in one block probed linearly, kept at most half full: a
// reader indexes every core of a record, so an entry costs no allocation of
// its own and the whole index goes in one free. The first core added with
// an id stays; null cores are not added.
class CoresById {
public:
    /// The core with that id; empty when none was added.
    std::shared_ptr<FwObjCore> find(int64_t id) const
    {
        if (m_count == 0)
            return nullptr;
        for (size_t i = slot(id);; i = (i + 1) & mask()) {
            const Slot &entry = m_slots[i];
            if (!entry.core)
                return nullptr;
            if (entry.id == id)
                return entry.core;
        }
    }
    void add(const std::shared_ptr<FwObjCore> &core)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        if (place(core->id(), core))
            ++m_count;
    }

private:
    struct Slot {
        int64_t id = 0;                  // id of the core; any value while the slot is free
        std::shared_ptr<FwObjCore> core; // empty for a free slot
    };
    size_t mask() const { return m_slots.size() - 1; }
    // Fibonacci hashing: ids handed out in sequence spread over the slots.
    size_t slot(int64_t id) const
    {
        return static_cast<size_t>((static_cast<uint64_t>(id) * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - m_bits));
    }
    // Puts the core in the first free slot of its probe; false when the id
    // is there already.
    bool place(int64_t id, std::shared_ptr<FwObjCore> core)
    {
        for (size_t i = slot(id);; i = (i + 1) & mask()) {
            Slot &entry = m_slots[i];
            if (!entry.core) {
                entry.id = id;
                entry.core = std::move(core);
                return true;
            }
            if (entry.id == id)
                return false;
        }
    }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_bits = old.empty() ? 6 : m_bits + 1;
        m_slots = std::vector<Slot>(size_t(1) << m_bits);
        for (Slot &entry : old)
            if (entry.core)
                place(entry.id, std::move(entry.core));
    }

    unsigned m_bits = 0;       // the table holds 2^m_bits slots once it has any
    std::vector<Slot> m_slots; // open addressing, linear probing
    size_t m_count = 0;        // cores added
};

// A core list with an index for one of the two look-ups of the record: by
// identity for a writer, by id for a reader. The list is the caller's, or
// none when the caller passes none; cores already in it are indexed before
// the first look-up, and cores added through the index go into both.
// Look-ups give what FwObjCoreV::find gives on the list: the same core
// object, or the first core in list order with an id. The index holds the
// cores of the call itself, so a list made only for the call is not needed.
class CoreIndex {
public:
    enum Use { ByIdentity, ById };
    CoreIndex(std::shared_ptr<FwObjCoreV> list, Use use) : m_list(std::move(list)), m_use(use) {}

    /// Whether the list holds this very core.
    bool contains(const FwObjCore *core)
    {
        catchUp();
        return m_byIdentity.contains(core);
    }
    /// The first core of the list with that id; empty when none has it.
    std::shared_ptr<FwObjCore> findById(int64_t id)
    {
        catchUp();
        return m_byId.find(id);
    }
    void add(const std::shared_ptr<FwObjCore> &core)
    {
        catchUp();
        if (m_list) {
            m_list->add(core);
            m_indexed = m_list->count();
        }
        index(core);
    }

private:
    // Indexes the entries the list gained since the last look-up (all of
    // them on the first one).
    void catchUp()
    {
        if (!m_list)
            return;
        for (const uint64_t count = m_list->count(); m_indexed < count; ++m_indexed)
            index(m_list->at(m_indexed));
    }
    void index(const std::shared_ptr<FwObjCore> &core)
    {
        if (!core)
            return;
        if (m_use == ByIdentity)
            m_byIdentity[core.get()] = true;
        else
            m_byId.add(core); // the first core with an id wins
    }

    std::shared_ptr<FwObjCoreV> m_list;                                  // the caller's list; may be empty
    Use m_use;                                                           // the look-up asked
    uint64_t m_indexed = 0;                                              // list entries indexed
    FwPointerMap<FwObjCore, bool> m_byIdentity;                          // cores of the list
    CoresById m_byId;                                                    // first core per id
};

int64_t typeIdOf(const FwTypeEx *type)
{
    return type ? type->typeId() : 0;
}

// A count read from `stream`, refused (IException kind 0 naming `what` and
// the count) when it is negative or above the stream's limit, before
// anything is made for it.
uint64_t checkedCount(const IIStream &stream, int64_t n, const char *what, const char *function,
                      int line)
{
    if (n < 0)
        throw IException(IEX_INTERNAL, kSource, line, function,
                         std::string(what) + " " + std::to_string(n) + " is negative",
                         {IVariant(static_cast<long long>(n))});
    if (static_cast<uint64_t>(n) > stream.maxLength())
        throw IException(IEX_INTERNAL, kSource, line, function,
                         std::string(what) + " " + std::to_string(n) + " exceeds limit " +
                             std::to_string(stream.maxLength()),
                         {IVariant(static_cast<long long>(n))});
    return static_cast<uint64_t>(n);
}

// ---------------------------------------------------------------- writing

class GraphWriter {
public:
    GraphWriter(IServerTask *task, CoreIndex &cores)
        : m_task(task), m_stream(task->p()->istream()), m_cores(cores)
    {
    }

    void write(const FwNode *root)
    {
        m_pending.push_back({root, nullptr});
        while (!m_pending.empty()) {
            const Pending next = m_pending.back();
            m_pending.pop_back();
            if (next.leave) {
                m_onPath[next.leave] = false;
                continue;
            }
            writeNode(next.node);
        }
        flush();
    }

private:
    // A node whose record is to be written, or (node null) the end of the
    // sub nodes of a core that was written in full without the core list.
    struct Pending {
        const FwNode *node;
        const FwObjCore *leave;
    };

    // The record's values are mostly numbers and flags of a few bytes
    // each; they gather in a block that reaches the stream when it is full,
    // before a value written straight to the stream and at the end, as one
    // stream write per value cost more than the value's encoding. The block
    // holds them as IVariant::serialize writes them: the kind byte, then
    // the payload's bytes, lowest first. put gives a C++ value the kind
    // its IVariant constructor gives it.
    template <class T>
    void put(T value)
    {
        if constexpr (std::is_same_v<T, bool>)
            gather(IV_BOOL, value ? 1 : 0, 1);
        else if constexpr (std::is_same_v<T, char>)
            gather(IV_CHAR, static_cast<unsigned char>(value), 1);
        else if constexpr (std::is_same_v<T, short>)
            gather(IV_SHORT, static_cast<uint64_t>(value), 2);
        else if constexpr (std::is_same_v<T, int>)
            gather(IV_INT, static_cast<uint64_t>(value), 4);
        else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>)
            gather(IV_INT64, static_cast<uint64_t>(value), 8);
        else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>)
            gather(IV_UINT64, static_cast<uint64_t>(value), 8);
        else
            putValue(IVariant(value));
    }

    // The kind byte and the lowest `bytes` bytes of `bits`, lowest first.
    void gather(uint8_t kind, uint64_t bits, size_t bytes)
    {
        if (m_gathered + 1 + bytes > sizeof m_block)
            flush();
        m_block[m_gathered++] = kind;
        for (size_t i = 0; i < bytes; ++i)
            m_block[m_gathered++] = static_cast<uint8_t>(bits >> (8 * i));
    }

    void putValue(const IVariant &value)
    {
        const uint8_t kind = value.type();
        uint64_t bits = 0;
        size_t bytes = 0;
        switch (kind) {
        case IV_EMPTY:
            break;
        case IV_BOOL:
            bits = value.toBool() ? 1 : 0;
            bytes = 1;
            break;
        case IV_INT8: case IV_UINT8: case IV_CHAR:
            bits = static_cast<uint64_t>(value.toInt64());
            bytes = 1;
            break;
        case IV_SHORT: case IV_USHORT:
            bits = static_cast<uint64_t>(value.toInt64());
            bytes = 2;
            break;
        case IV_INT: case IV_UINT:
            bits = static_cast<uint64_t>(value.toInt64());
            bytes = 4;
            break;
        case IV_INT64: case IV_UINT64:
            bits = static_cast<uint64_t>(value.toInt64());
            bytes = 8;
            break;
        case IV_DOUBLE: {
            const double d = value.toDouble();
            std::memcpy(&bits, &d, sizeof d);
            bytes = 8;
            break;
        }
        default:
            flush();
            value.serialize(m_stream);
            return;
        }
        gather(kind, bits, bytes);
    }

    // A value of the framework's value type (a file's record is written by
    // the file info itself).
    void putValue(const IVariantEx &value)
    {
        if (value.type() == IV_FILEINFO || value.type() == IV_OBJECT) {
            flush();
            value.serialize(m_task, m_stream);
            return;
        }
        putValue(static_cast<const IVariant &>(value));
    }

    void flush()
    {
        if (m_gathered)
            m_stream->writeBytes(m_block, m_gathered);
        m_gathered = 0;
    }

    void push(const FwNode *node) { m_pending.push_back({node, nullptr}); }

    void writeNode(const FwNode *node)
    {
        if (!node) {
            writeEmptyClassObject();
            return;
        }
        put(node->nodeType());
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT:
            writeClassObject(static_cast<const FwClassObject *>(node));
            break;
        case FW_NODE_CLASSOBJECTV:
            writeClassObjectV(static_cast<const FwClassObjectV *>(node));
            break;
        case FW_NODE_ASSOCOBJECT:
            writeAssocObject(static_cast<const FwAssocObject *>(node));
            break;
        case FW_NODE_ASSOCOBJECTV:
            writeAssocObjectV(static_cast<const FwAssocObjectV *>(node));
            break;
        default:
            break;
        }
        writePermissions(node);
    }

    // A null item of a class-object collection stands in the record as a
    // class object without cores, so that the reader's count matches.
    void writeEmptyClassObject()
    {
        put(static_cast<char>(FW_NODE_CLASSOBJECT));
        put(int64_t(0));
        put(false);
        put(0);
        put(0);
        put(0);
    }

    void writeClassObject(const FwClassObject *object)
    {
        put(typeIdOf(object->typeEx()));
        const std::shared_ptr<FwObjCore> weakCore = object->weakObjCore();
        put(static_cast<bool>(weakCore));
        if (weakCore) {
            put(weakCore->id());
        } else {
            const std::shared_ptr<FwObjCore> &core = object->objCore();
            put(core ? 1 : 0);
            if (core)
                writeCoreReference(core);
        }
        const std::shared_ptr<FwObjCore> backup = object->backupObjCore();
        put(backup ? 1 : 0);
        if (backup)
            writeCoreReference(backup);
    }

    // The id of a core already written through the list; else 0 and the
    // whole core record. A core with id 0 cannot be referred to (0 announces
    // a record) and is written in full every time.
    void writeCoreReference(const std::shared_ptr<FwObjCore> &core)
    {
        const bool listed = m_cores.contains(core.get());
        if (listed && core->id() != 0) {
            put(core->id());
            return;
        }
        put(int64_t(0));
        writeCore(*core, /*bypassesList=*/core->id() == 0);
        if (!listed)
            m_cores.add(core);
    }

    void writeClassObjectV(const FwClassObjectV *collection)
    {
        put(typeIdOf(collection->typeEx()));
        put(collection->size());
        for (const auto &item : collection->items())
            push(item.get());
        put(collection->backupSize());
        for (const auto &item : collection->backups())
            push(item.get());
        put(collection->fetchOffset());
        put(static_cast<int>(collection->fetchDirection()));
    }

    void writeAssocObject(const FwAssocObject *object)
    {
        put(typeIdOf(object->typeEx()));
        put(object->toClassPos());
        put(object->parentId());
        const std::shared_ptr<FwObjCore> weakCore = object->weakObjCore();
        put(static_cast<bool>(weakCore));
        if (weakCore) {
            put(weakCore->id());
        } else {
            const std::shared_ptr<FwObjCore> &core = object->objCore();
            put(core ? 1 : 0);
            if (core)
                writeCore(*core, /*bypassesList=*/true);
            const std::shared_ptr<FwObjCore> backup = object->backupObjCore();
            put(backup ? 1 : 0);
            if (backup)
                writeCore(*backup, /*bypassesList=*/true);
        }
        push(object->classObject().get());
    }

    void writeAssocObjectV(const FwAssocObjectV *collection)
    {
        put(typeIdOf(collection->typeEx()));
        put(collection->toClassPos());
        put(collection->parentId());
        put(collection->size());
        for (const auto &item : collection->items())
            push(item.get());
        put(collection->backupSize());
        for (const auto &item : collection->backups())
            push(item.get());
        put(collection->fetchOffset());
        put(static_cast<int>(collection->fetchDirection()));
    }

    // The core record. A core written without the list (an association
    // object's core, a core with id 0) is written again wherever it is met,
    // so meeting it again below itself would never end: that is refused.
    void writeCore(const FwObjCore &core, bool bypassesList)
    {
        if (bypassesList) {
            bool &onPath = m_onPath[&core];
            if (onPath)
                throw IException(IEX_INTERNAL, kSource, __LINE__, kWriteFunction,
                                 "Object core " + std::to_string(core.id()) +
                                     " lies on a cycle of the graph and cannot be written",
                                 {IVariant(static_cast<long long>(core.id()))});
            onPath = true;
            m_pending.push_back({nullptr, &core});
        }
        put(core.id());
        put(typeIdOf(core.typeEx()));
        const short attrCount = core.attrCount();
        put(attrCount);
        for (short pos = 0; pos < attrCount; ++pos) {
            const FwAttribute *attribute = core.attribute(pos);
            putValue(attribute->value());
            put(attribute->action());
            const std::shared_ptr<FwAttrHistList> history = attribute->attrHistList();
            put(history ? 1 : 0);
            if (!history)
                continue;
            const int entries = history->count();
            put(entries);
            for (int i = 0; i < entries; ++i) {
                const std::shared_ptr<IAttrHist> entry = history->attrHist(i);
                put(entry->validFrom());
                put(entry->validUntil());
                putValue(entry->dhValue());
            }
        }
        put(core.userOwnerId());
        put(core.groupOwnerId());
        put(core.backupGroupOwnerId());
        put(core.builtInFieldsUpdated());
        const int subCount = core.subAssocNodeCount();
        put(subCount);
        for (int i = 0; i < subCount; ++i)
            if (const FwNode *sub = core.subAssocNode(i).get())
                push(sub);
    }

    void writePermissions(const FwNode *node)
    {
        const FwScopeItemList &items = node->permScopeItems();
        put(static_cast<int>(items.size()));
        for (IScopeItem *entry : items) {
            const FwScopeItem *item = FwNode::asFwScopeItem(entry);
            put(item ? item->id() : 0);
        }
    }

    IServerTask *m_task;
    std::shared_ptr<IIStream> m_stream;
    uint8_t m_block[4096];                          // values not yet written to the stream
    size_t m_gathered = 0;                          // bytes of m_block in use
    CoreIndex &m_cores;
    std::vector<Pending> m_pending;                 // last in, first out
    FwPointerMap<FwObjCore, bool> m_onPath;         // cores written without the list: true while expanded
};

// ---------------------------------------------------------------- reading

// What the reader expects next: the record of a node made already, the
// items of a collection, or the end of a core's sub nodes.
struct ReadStep {
    enum Kind { SLOT, FILL, CLOSE };
    ReadStep(Kind k, std::shared_ptr<FwNode> n) : kind(k), node(std::move(n)) {}
    Kind kind;
    std::shared_ptr<FwNode> node;              // SLOT: the node; FILL: the collection
    bool backups = false;                      // FILL: the backup list
    uint64_t left = 0;                         // FILL: items still to come
    std::vector<std::shared_ptr<FwNode>> made; // FILL: items made so far, last first
    const FwObjCore *core = nullptr;           // CLOSE: the core
};

class GraphReader {
public:
    GraphReader(IServerTask *task, CoreIndex &cores)
        : m_task(task), m_stream(task->p()->istream()), m_ctx(task->p()->serviceCtx()), m_cores(cores)
    {
        if (!m_ctx)
            throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                             "The task has no service context to read the node graph in");
        m_root = m_ctx->rootPackage();
        m_roles = dynamic_cast<FwRoleContext *>(m_ctx->roleContext());
    }

    std::shared_ptr<FwNode> read()
    {
        const char kind = get().toChar();
        if (kind < FW_NODE_CLASSOBJECT || kind > FW_NODE_ASSOCOBJECTV)
            throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                             "Node kind " + std::to_string(kind) + " cannot stand at the root of a node graph",
                             {IVariant(static_cast<int>(kind))});
        std::shared_ptr<FwNode> root = readNode(kind, nullptr);
        while (!m_pending.empty()) {
            ReadStep &next = m_pending.back();
            std::shared_ptr<FwNode> slot;
            if (next.kind == ReadStep::CLOSE) {
                m_open.erase(next.core);
                m_pending.pop_back();
                continue;
            }
            if (next.kind == ReadStep::FILL) {
                slot = makeItem(next);
                if (--next.left == 0) {
                    storeItems(next);
                    m_pending.pop_back();
                }
            } else {
                slot = std::move(next.node);
                m_pending.pop_back();
            }
            const char read = get().toChar();
            if (read != slot->nodeType())
                throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                                 "Node kind " + std::to_string(read) + " read where a node of kind " +
                                     std::to_string(slot->nodeType()) + " stands",
                                 {IVariant(static_cast<int>(read)), IVariant(static_cast<int>(slot->nodeType()))});
            readNode(read, slot);
        }
        // Weak references to cores that came later; an id the record does
        // not hold leaves the object without a core.
        for (const auto &[object, id] : m_laterWeak)
            if (std::shared_ptr<FwObjCore> core = m_cores.findById(id))
                object->setWeakObjCore(core);
        return root;
    }

private:
    IVariant get() { return IVariant::deserialize(m_stream); }

    // What a node, core or attribute takes in memory counts against the
    // stream's read limit, as list values do: a record of a few bytes per
    // object must not make its reader hold many times the request's size.
    void charge(uint64_t bytes) { m_stream->countRead(bytes); }

    // A count of the record; negative counts and counts above the stream's
    // limit are refused before anything is made for them.
    uint64_t getCount(const char *what)
    {
        return checkedCount(*m_stream, get().toInt64(), what, kReadFunction, __LINE__);
    }

    short getEnd()
    {
        const short end = get().toShort();
        if (end != 0 && end != 1)
            throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                             "Association end " + std::to_string(end) + " is neither 0 nor 1",
                             {IVariant(end)});
        return end;
    }

    // The schema's answer for `typeId`, asked once per record: a record
    // names the same few types again and again, and each question searches
    // the packages.
    template <class T, class Find>
    static T *remembered(std::unordered_map<int64_t, T *> &answers, int64_t typeId, Find find)
    {
        auto [it, added] = answers.try_emplace(typeId, nullptr);
        if (added)
            it->second = find();
        return it->second;
    }

    FwClass *findClass(int64_t typeId)
    {
        return remembered(m_classes, typeId, [&] {
            return m_root ? dynamic_cast<FwClass *>(m_root->findClassByTypeId(typeId)) : nullptr;
        });
    }

    FwAssociation *requireAssociation(int64_t typeId)
    {
        auto *association = remembered(m_associations, typeId, [&] {
            return m_root ? dynamic_cast<FwAssociation *>(m_root->findAssociationByTypeId(typeId)) : nullptr;
        });
        if (!association)
            throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                             "Association with type id " + std::to_string(typeId) + " was not found",
                             {IVariant(static_cast<long long>(typeId))});
        return association;
    }

    // Reads the rest of a node record of `kind` into `slot`, or into a new
    // node made from its first values when `slot` is empty (the root).
    std::shared_ptr<FwNode> readNode(char kind, std::shared_ptr<FwNode> slot)
    {
        switch (kind) {
        case FW_NODE_CLASSOBJECT:
            slot = readClassObject(std::static_pointer_cast<FwClassObject>(slot));
            break;
        case FW_NODE_CLASSOBJECTV:
            slot = readClassObjectV(std::static_pointer_cast<FwClassObjectV>(slot));
            break;
        case FW_NODE_ASSOCOBJECT:
            slot = readAssocObject(std::static_pointer_cast<FwAssocObject>(slot));
            break;
        case FW_NODE_ASSOCOBJECTV:
            slot = readAssocObjectV(std::static_pointer_cast<FwAssocObjectV>(slot));
            break;
        default:
            break;
        }
        readPermissions(*slot);
        return slot;
    }

    std::shared_ptr<FwClassObject> readClassObject(std::shared_ptr<FwClassObject> object)
    {
        FwClass *clazz = findClass(get().toInt64());
        if (!object)
            object = std::make_shared<FwClassObject>(m_ctx, clazz);
        object->setTypeEx(clazz);
        if (get().toBool()) {
            readWeakCore(object);
        } else if (get().toInt() != 0) {
            if (std::shared_ptr<FwObjCore> core = readCoreReference())
                object->setObjCore(core);
        }
        if (get().toInt() != 0)
            if (std::shared_ptr<FwObjCore> core = readCoreReference())
                object->setBackupObjCore(core);
        return object;
    }

    // The weakly referenced core of `object`, by its id. The writer takes
    // the items of a collection from a stack, the last item first, so a
    // back reference to an earlier item (a link read from both of its ends)
    // may name a core whose record comes later; it is settled when the whole
    // record is read.
    void readWeakCore(const std::shared_ptr<FwObject> &object)
    {
        const int64_t id = get().toInt64();
        if (std::shared_ptr<FwObjCore> core = m_cores.findById(id))
            object->setWeakObjCore(core);
        else
            m_laterWeak.emplace_back(object, id);
    }

    // A core written earlier, by its id. Strong references form a tree (back
    // references are weak), so a core whose sub nodes are still being read,
    // which lies above this place, would close a cycle that nothing frees.
    std::shared_ptr<FwObjCore> readCoreReference()
    {
        const int64_t id = get().toInt64();
        if (id == 0)
            return readCore();
        std::shared_ptr<FwObjCore> core = m_cores.findById(id);
        if (core && m_open.count(core.get()))
            throw IException(IEX_INTERNAL, kSource, __LINE__, kReadFunction,
                             "Object core " + std::to_string(id) +
                                 " is referred to strongly from below itself, which closes a cycle",
                             {IVariant(static_cast<long long>(id))});
        return core;
    }

    // The items of a collection are made one at a time as their records
    // come, so a count costs nothing before the items arrive. The writer
    // puts them on a stack, backups last, so the last backup comes first.
    void expectItems(const std::shared_ptr<FwNode> &collection)
    {
        for (const bool backups : {false, true}) {
            const uint64_t count = getCount(backups ? "Backup item count" : "Item count");
            if (count > 0) {
                m_pending.emplace_back(ReadStep::FILL, collection);
                m_pending.back().backups = backups;
                m_pending.back().left = count;
            }
        }
    }

    // The next item of a collection being filled (the items come last
    // first), made as the collection would make it.
    std::shared_ptr<FwNode> makeItem(ReadStep &fill)
    {
        // Room first, so that the item is never made and then lost; the room
        // doubles, so that filling a large collection stays linear.
        if (fill.made.size() == fill.made.capacity())
            fill.made.reserve(std::max<size_t>(8, 2 * fill.made.capacity()));
        std::shared_ptr<FwNode> item;
        if (fill.node->nodeType() == FW_NODE_CLASSOBJECTV) {
            charge(sizeof(FwClassObject) + 2 * sizeof(std::shared_ptr<FwNode>));
            item = std::make_shared<FwClassObject>(m_ctx, nullptr);
        } else {
            charge(sizeof(FwAssocObject) + sizeof(FwClassObject) + 2 * sizeof(std::shared_ptr<FwNode>));
            auto *collection = static_cast<FwAssocObjectV *>(fill.node.get());
            auto link = FwAssocObject::makeShared(m_ctx, static_cast<FwAssociation *>(collection->typeEx()),
                                                  collection->toClassPos());
            link->setParentId(collection->parentId());
            if (!fill.backups)
                link->setParentObjCore(collection->parentObjCore());
            item = std::move(link);
        }
        fill.made.push_back(item);
        return item;
    }

    // Puts the items made for `fill` into their collection in list order, in
    // one block. Items read already keep the parent id their record gave.
    void storeItems(ReadStep &fill)
    {
        std::reverse(fill.made.begin(), fill.made.end());
        if (fill.node->nodeType() == FW_NODE_CLASSOBJECTV) {
            std::vector<std::shared_ptr<FwClassObject>> items;
            items.reserve(fill.made.size());
            for (const auto &item : fill.made)
                items.push_back(std::static_pointer_cast<FwClassObject>(item));
            static_cast<FwClassObjectV *>(fill.node.get())->addAll(items, fill.backups);
            return;
        }
        std::vector<std::shared_ptr<FwAssocObject>> items;
        std::vector<int64_t> parentIds;
        items.reserve(fill.made.size());
        parentIds.reserve(fill.made.size());
        for (const auto &item : fill.made) {
            items.push_back(std::static_pointer_cast<FwAssocObject>(item));
            parentIds.push_back(items.back()->parentId());
        }
        static_cast<FwAssocObjectV *>(fill.node.get())->addAll(items, fill.backups);
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->setParentId(parentIds[i]);
    }

    std::shared_ptr<FwClassObjectV> readClassObjectV(std::shared_ptr<FwClassObjectV> collection)
    {
        FwClass *clazz = findClass(get().toInt64());
        if (!collection)
            collection = std::make_shared<FwClassObjectV>(m_ctx, clazz);
        expectItems(collection);
        collection->setFetchOffset(get().toUInt64());
        collection->setFetchDirection(static_cast<IFetchDirection>(get().toInt()));
        return collection;
    }

    std::shared_ptr<FwAssocObject> readAssocObject(std::shared_ptr<FwAssocObject> object)
    {
        const int64_t typeId = get().toInt64();
        const short end = getEnd();
        const int64_t parentId = get().toInt64();
        if (!object)
            object = FwAssocObject::makeShared(m_ctx, requireAssociation(typeId), end);
        object->setParentId(parentId);
        if (get().toBool()) {
            readWeakCore(object);
        } else {
            if (get().toInt() != 0)
                object->setObjCore(readCore());
            if (get().toInt() != 0)
                object->setBackupObjCore(readCore());
        }
        m_pending.emplace_back(ReadStep::SLOT, object->classObject());
        return object;
    }

    std::shared_ptr<FwAssocObjectV> readAssocObjectV(std::shared_ptr<FwAssocObjectV> collection)
    {
        FwAssociation *association = requireAssociation(get().toInt64());
        const short end = getEnd();
        const int64_t parentId = get().toInt64();
        if (!collection)
            collection = FwAssocObjectV::makeShared(m_ctx, association, end);
        collection->setParentId(parentId);
        expectItems(collection);
        collection->setFetchOffset(get().toUInt64());
        collection->setFetchDirection(static_cast<IFetchDirection>(get().toInt()));
        return collection;
    }

    // The schema's type for a core record's type id and whether its cores
    // are scope-proxy cores (the scope-proxy class and its specializations),
    // asked once per type id of the record; type null when the schema has
    // none.
    struct CoreType {
        FwTypeEx *type = nullptr;
        bool scopeProxy = false;
    };
    const CoreType &coreType(int64_t typeId)
    {
        auto [it, added] = m_types.try_emplace(typeId);
        if (!added)
            return it->second;
        CoreType &answer = it->second;
        answer.type = m_root ? dynamic_cast<FwTypeEx *>(m_root->findTypeExByTypeId(typeId)) : nullptr;
        if (answer.type) {
            const IClass *proxyClass = m_root->findClassById(-4);
            answer.scopeProxy = proxyClass && proxyClass->parentFrom(answer.type) >= 0;
        }
        return answer;
    }

    // A new core of `type`: a scope-proxy core for the scope-proxy class and
    // its specializations, as every object of that class has (the server
    // reads the proxy's scope from it); the scope itself is not in the record.
    static std::shared_ptr<FwObjCore> makeCore(int64_t id, const CoreType &type)
    {
        if (type.scopeProxy)
            return std::make_shared<FwObjScopeProxy>(id, type.type);
        return FwObjCore::makeShared(id, type.type);
    }

    // A core record: the core is made from its type, added to the core list
    // at once, filled in, and its sub nodes wait for their records.
    std::shared_ptr<FwObjCore> readCore()
    {
        const int64_t id = get().toInt64();
        const int64_t typeId = get().toInt64();
        const CoreType &answer = coreType(typeId);
        FwTypeEx *type = answer.type;
        if (!type)
            throw IException(IEX_INTERNAL, kSource, __LINE__, kCoreReadFunction,
                             "TypeEx with type id " + std::to_string(typeId) + " was not found",
                             {IVariant(static_cast<long long>(typeId))});
        const int subCount = type->associationAllAbsoluteCount();
        charge(sizeof(FwObjCore) + static_cast<uint64_t>(std::max(0, type->fieldAllCount())) * sizeof(FwAttribute) +
               static_cast<uint64_t>(std::max(0, subCount)) * sizeof(FwAssocObjectV));
        std::shared_ptr<FwObjCore> core = makeCore(id, answer);
        m_cores.add(core);

        const int64_t attrCount = get().toInt64();
        if (attrCount != type->fieldAllCount() || attrCount != core->attrCount())
            throw IException(IEX_INTERNAL, kSource, __LINE__, kCoreReadFunction,
                             "Attribute count mismatch typeex attribute count " +
                                 std::to_string(type->fieldAllCount()) + " object attribute count " +
                                 std::to_string(attrCount),
                             {IVariant(type->fieldAllCount()), IVariant(static_cast<long long>(attrCount))});
        for (int pos = 0; pos < attrCount; ++pos) {
            FwAttribute *attribute = core->attribute(pos);
            // The value read moves into the attribute when it takes it.
            IVariantEx read = IVariantEx::deserialize(m_task, m_stream);
            const bool taken = attribute->setValue(std::move(read));
            attribute->setAction(get().toChar());
            const IVariantEx &value = taken ? attribute->value() : read;
            if (value.type() == IV_FILEINFO)
                if (std::shared_ptr<IFileInfo> fileInfo = value.toFileInfo())
                    fileInfo->setObjCore(core.get());
            if (get().toInt() == 0)
                continue;
            auto history = std::make_shared<FwAttrHistList>();
            for (uint64_t i = 0, n = getCount("History entry count"); i < n; ++i) {
                const IDateTime validFrom = get().toDateTime();
                const IDateTime validUntil = get().toDateTime();
                charge(sizeof(FwAttrHist));
                history->addDataHist(new FwAttrHist(validFrom, validUntil, IVariantEx::deserialize(m_task, m_stream)));
            }
            attribute->setAttrHistList(std::move(history));
        }
        core->setUserOwnerId(get().toInt());
        core->setGroupOwnerId(get().toInt());
        core->setBackupGroupOwnerId(get().toInt());
        core->setBuiltInFieldsUpdated(get().toBool());

        const int64_t readSubCount = get().toInt64();
        if (readSubCount != subCount || subCount != core->subAssocNodeCount())
            throw IException(IEX_INTERNAL, kSource, __LINE__, kCoreReadFunction,
                             "Association count mismatch " + std::to_string(subCount) + " object association count " +
                                 std::to_string(readSubCount),
                             {IVariant(subCount), IVariant(static_cast<long long>(readSubCount))});
        // The core stays open (see readCoreReference) until its sub nodes,
        // which come next, are read.
        m_pending.emplace_back(ReadStep::CLOSE, nullptr);
        m_pending.back().core = core.get();
        m_open.insert(core.get());
        for (int i = 0; i < subCount; ++i)
            if (std::shared_ptr<FwNode> sub = core->subAssocNode(i))
                m_pending.emplace_back(ReadStep::SLOT, std::move(sub));
        return core;
    }

    // The permission scope items of a node. From a peer they are read and
    // dropped: the server computes a node's permissions from the session's
    // user and never takes them from a record.
    void readPermissions(FwNode &node)
    {
        const bool fromPeer = m_task->p()->receivesFromPeer();
        for (uint64_t i = 0, n = getCount("Permission scope item count"); i < n; ++i) {
            const int id = get().toInt();
            if (fromPeer)
                continue;
            if (FwScopeItem *item = m_roles ? m_roles->findScopeItemByScopeItemId(id) : nullptr)
                node.permScopeItems().push_back(item);
        }
    }

    IServerTask *m_task;
    std::shared_ptr<IIStream> m_stream;
    IServiceCtx *m_ctx;
    IPackage *m_root = nullptr;
    FwRoleContext *m_roles = nullptr;
    CoreIndex &m_cores;
    std::unordered_map<int64_t, FwClass *> m_classes;           // findClass answers
    std::unordered_map<int64_t, FwAssociation *> m_associations; // requireAssociation answers
    std::unordered_map<int64_t, CoreType> m_types;              // readCore's type answers
    std::vector<ReadStep> m_pending;              // last in first out
    std::unordered_set<const FwObjCore *> m_open; // cores whose sub nodes are being read
    std::vector<std::pair<std::shared_ptr<FwObject>, int64_t>> m_laterWeak; // weak ids not read yet
};

// Writes the record of the graph below `root` (held by a shared pointer, as
// is its service context; std::bad_weak_ptr otherwise).
void writeGraph(IServerTask *task, const FwNode &root, CoreIndex &cores)
{
    // Both stay alive while the record is written.
    const std::shared_ptr<const FwNode> self = root.shared_from_this();
    const std::shared_ptr<IServiceCtx> ctx = root.serviceCtx();
    GraphWriter(task, cores).write(self.get());
}

std::shared_ptr<FwNode> requireNode(const std::shared_ptr<FwNode> &node, const char *function)
{
    if (!node)
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, function, "Object is null");
    return node;
}

// A block for `list` and `added` together, allocated before anything
// changes (IException kind 0 "Cannot allocate memory" otherwise).
template <class T>
fwvector<T, uint64_t> grownBlock(const fwvector<T, uint64_t> &list, size_t added)
{
    fwvector<T, uint64_t> grown;
    grown.setCount(list.count() + added);
    return grown;
}

// Moves `list` into `grown`, appends `added` and makes the result the list.
template <class T>
void appendInto(fwvector<T, uint64_t> &list, fwvector<T, uint64_t> &grown, const std::vector<T> &added) noexcept
{
    uint64_t i = 0;
    for (T &item : list)
        grown[i++] = std::move(item);
    for (const T &item : added)
        grown[i++] = item;
    list = std::move(grown);
}

} // namespace

void FwNode::serialize(IServerTask *task, const std::shared_ptr<FwObjCoreV> &coreList) const
{
    CoreIndex cores(coreList, CoreIndex::ByIdentity);
    writeGraph(task, *this, cores);
}

std::shared_ptr<FwNode> FwNode::deserialize(IServerTask *task, const std::shared_ptr<FwObjCoreV> &coreList)
{
    CoreIndex cores(coreList, CoreIndex::ById);
    return GraphReader(task, cores).read();
}

void FwNode::serialize(const std::shared_ptr<IIStream> &stream) const
{
    const std::shared_ptr<const FwNode> self = shared_from_this();
    const std::shared_ptr<IServiceCtx> ctx = serviceCtx();
    IServerTask task;
    task.p()->setIStream(stream);
    task.p()->setServiceCtx(serviceCtxPtr());
    IVariant(kObjectSchemaVersion).serialize(stream);
    serialize(&task, nullptr);
}

std::shared_ptr<FwNode> FwNode::deserialize(const std::shared_ptr<IIStream> &stream,
                                            const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    IServerTask task;
    task.p()->setIStream(stream);
    task.p()->setServiceCtx(serviceCtx.get());
    task.p()->setRemoteObjectSchemaVersion(IVariant::deserialize(stream).toInt());
    return deserialize(&task, nullptr);
}

void INode::serialize(const std::shared_ptr<IIStream> &stream) const
{
    requireNode(m_node, "INode::serialize")->serialize(stream);
}

std::shared_ptr<FwNode> INode::deserialize(const std::shared_ptr<IIStream> &stream,
                                           const std::shared_ptr<IServiceCtx> &serviceCtx)
{
    return FwNode::deserialize(stream, serviceCtx);
}

void FwNodeV::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(size()).serialize(stream);
    CoreIndex cores(nullptr, CoreIndex::ByIdentity);
    for (const auto &root : m_nodes)
        writeGraph(task, *root, cores);
}

std::shared_ptr<FwNodeV> FwNodeV::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    const uint64_t count = checkedCount(*stream, IVariant::deserialize(stream).toInt64(), "Root count",
                                        "FwNodeV::deserialize", __LINE__);
    auto list = std::make_shared<FwNodeV>();
    CoreIndex cores(nullptr, CoreIndex::ById);
    for (uint64_t i = 0; i < count; ++i)
        list->addNode(GraphReader(task, cores).read());
    return list;
}

void FwClassObjectV::addAll(const std::vector<std::shared_ptr<FwClassObject>> &objects, bool backups)
{
    if (objects.empty())
        return;
    Items &list = backups ? m_backups : m_items;
    Items grown = grownBlock(list, objects.size());
    appendInto(list, grown, objects);
}

void FwAssocObjectV::addAll(const std::vector<std::shared_ptr<FwAssocObject>> &objects, bool backups)
{
    if (objects.empty())
        return;
    if (backups) {
        Items grown = grownBlock(m_backups, objects.size());
        appendInto(m_backups, grown, objects);
        for (const auto &object : objects)
            object->setParentId(m_parentId);
        return;
    }
    Items grown = grownBlock(m_items, objects.size());
    if (m_classObjectV) {
        std::vector<std::shared_ptr<FwClassObject>> linked;
        linked.reserve(objects.size());
        for (const auto &object : objects)
            linked.push_back(object->classObject());
        FwClassObjectV::Items grownCache = grownBlock(m_classObjectV->m_items, linked.size());
        appendInto(m_items, grown, objects);
        appendInto(m_classObjectV->m_items, grownCache, linked);
    } else {
        appendInto(m_items, grown, objects);
    }
    for (const auto &object : objects)
        listed(*object, +1);
    const std::shared_ptr<FwObjCore> parentCore = parentObjCore();
    for (const auto &object : objects) {
        object->setParentId(m_parentId);
        object->setParentObjCore(parentCore);
    }
    // The reader gives the items the parent ids of the record afterwards.
    m_itemsCarryParentId = false;
}
