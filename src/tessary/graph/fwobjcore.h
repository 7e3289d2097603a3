// FwObjCore: the data of one object of an object graph: its id, its type, one
// attribute per field of the type, one sub-association node per association
// end the type takes part in, its owners and a few flags.
//
// Nodes hold no data of their own: an object node points to a core, and
// several nodes of one graph may reach the same core (one strongly, the others
// as weak references). Cores are also what the node stream shares by id and
// what the server reads, saves and compares. Attributes are addressed by the
// position of their field in the type's all-fields list; the first three
// positions are the fields of the built-in class "IObject": 0 "validFrom",
// 1 "validUntil", 2 "updateTS". Objects have a few to some dozen fields and
// a handful of association ends, so positions are looked up directly and
// nothing is indexed further.
#pragma once

#include "tessary/core/fwvector"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FwAssociation;
class FwAttribute;
class FwNode;
class FwObject;
class FwTypeEx;

/// The data of one object. Owner thread only: a graph is used by one thread
/// at a time; newId alone may be called from any thread.
///
/// Ownership: always held by std::shared_ptr, strongly by the object node
/// that owns it, by the node stream's core lists and by the server; other
/// nodes hold it weakly. The core owns its attributes and sub-association
/// nodes; the type is a plain pointer owned by the schema. A core is never
/// copied as a whole (copyFields copies the data of one core into another).
///
/// Changes made through setValue, setValidFrom and setValidUntil raise
/// FwMain::notifyNodeChangedEvent for the core after the change.
class TESSARY_EXPORT FwObjCore {
public:
    /// A core of `type` (may be null) with the given id: one attribute per
    /// entry of the type's all-fields list (empty value, action 'N') and one
    /// sub-association node for every association end the type (or an
    /// ancestor) takes: a collection (FwAssocObjectV) when the far end is
    /// unbounded, else a single association object, at the end's positionAll.
    /// Owners 0, builtInFieldsUpdated false, no user datum. The nodes get no
    /// parent core; use makeShared for that. Throws IException kind 0 "Cannot
    /// allocate memory" when the slots cannot be had.
    FwObjCore(int64_t id, FwTypeEx *type);
    /// What only makeShared can name: it opens the constructor below.
    class InPlace {
        friend class FwObjCore;
        InPlace() = default;
    };
    /// As the constructor above, with the attributes and the
    /// sub-association node slots in `room`, memory that makeShared takes in
    /// the same allocation as the core and its control block. `room` is read
    /// when the constructor runs (the allocation fills it in first).
    FwObjCore(int64_t id, FwTypeEx *type, InPlace, void *const &room);
    /// Deletes the attributes; then every link this core owns is removed from
    /// its far side (the reverse association objects of its sub-association
    /// nodes and of their items that are not weak references); then releases
    /// the nodes and the user datum.
    ~FwObjCore();

    FwObjCore(const FwObjCore &) = delete;
    FwObjCore &operator=(const FwObjCore &) = delete;

    /// Constructs the core in a shared allocation, which also holds its
    /// attributes and sub-association node slots (one heap block for all),
    /// and makes it the parent core of each of its sub-association nodes.
    /// Throws as the constructor.
    static std::shared_ptr<FwObjCore> makeShared(int64_t id, FwTypeEx *type);
    /// The next temporary id: -1 on the first call of a process, then -2,
    /// and so on. Thread-safe.
    static int64_t newId();

    int64_t id() const { return m_id; }
    FwTypeEx *typeEx() const { return m_type; }
    /// Used when the schema is reloaded; nothing else changes.
    void setTypeEx(FwTypeEx *type) { m_type = type; }
    short attrCount() const { return m_attributes.count(); }
    int subAssocNodeCount() const { return m_subAssocNodes.count(); }

    int userOwnerId() const { return m_userOwnerId; }
    void setUserOwnerId(int userOwnerId) { m_userOwnerId = userOwnerId; }
    int groupOwnerId() const { return m_groupOwnerId; }
    /// Stores a different owner group and sets builtInFieldsUpdated; an
    /// equal value changes nothing. The backup group owner stays.
    void setGroupOwnerId(int groupOwnerId);
    /// The owner group as last read from or saved to the server.
    int backupGroupOwnerId() const { return m_backupGroupOwnerId; }
    void setBackupGroupOwnerId(int groupOwnerId) { m_backupGroupOwnerId = groupOwnerId; }
    /// Set when the owner group was changed; the server saves the object
    /// then even when no attribute changed.
    bool builtInFieldsUpdated() const { return m_builtInFieldsUpdated; }
    void setBuiltInFieldsUpdated(bool updated) { m_builtInFieldsUpdated = updated; }
    /// A value the application attaches; neither stored nor streamed.
    IVariantEx userData() const { return m_userData ? m_userData->value : IVariantEx(); }
    /// Sets the datum; the empty value clears it. `owner`, when given, is
    /// kept as long as this datum and released when the datum is replaced
    /// or cleared or the core goes: it frees what the datum only points to
    /// (a pointer value carries no ownership of its own).
    void setUserData(const IVariantEx &userData, std::shared_ptr<void> owner = nullptr);
    /// The object node that owns this core strongly; empty when it is gone
    /// or was never set.
    std::shared_ptr<FwObject> mainReferencer() const;
    /// Kept weakly.
    void setMainReferencer(const std::shared_ptr<FwObject> &node);
    /// The same from an object node's weak reference to itself
    /// (weak_from_this), which takes no share of the node.
    void setMainReferencer(std::weak_ptr<FwNode> node) { m_mainReferencer = std::move(node); }

    /// The attribute at `pos`. A position outside 0 to attrCount() - 1
    /// throws IException kind 5, empty message, function
    /// "FwObjCore::attribute".
    FwAttribute *attribute(int pos) const;
    /// The value of the attribute at `pos`; throws as attribute.
    const IVariantEx &value(int pos) const;
    /// The position of `attribute`, or -1 when it is not one of this core's.
    int indexOfAttribute(const FwAttribute *attribute) const;
    /// The sub-association node at `index`. An index outside 0 to
    /// subAssocNodeCount() - 1 throws IException kind 5, empty message,
    /// function "FwObjCore::subAssocNode". A slot for an end the type does
    /// not take is empty.
    const std::shared_ptr<FwNode> &subAssocNode(int index) const;

    /// Sets the value at `pos` by the attribute's backup rule; true when it
    /// changed, which raises the changed event. Position 2 (updateTS) throws
    /// IException kind 0 "Field UpdateTS cannot be changed", also for an
    /// equal value; a bad position throws kind 5. A file value set into a
    /// file-typed field is bound to its field, this core and its id.
    bool setValue(int pos, const IVariantEx &value);

    /// The values of attributes 0, 1 and 2 as date-times; throw kind 5 when
    /// the core has no such attribute.
    IDateTime validFrom() const;
    IDateTime validUntil() const;
    IDateTime updateTS() const;
    /// Set attribute 0 or 1; true when it changed, which raises the changed
    /// event.
    bool setValidFrom(const IDateTime &validFrom);
    bool setValidUntil(const IDateTime &validUntil);
    /// Sets attribute 2 (adopting the stored time stamp after a save); true
    /// when it changed. No event.
    bool setUpdateTS(const IDateTime &updateTS);

    /// True when any attribute is updated (FwAttribute::updated).
    bool fieldsUpdated() const;
    /// The same over the positions `first` to `last`, both included; the
    /// range is clipped to the attribute list.
    bool fieldsUpdated(int first, int last) const;

    /// Copies the data of `other` (which has at least as many attributes)
    /// into this core: owners and builtInFieldsUpdated; per attribute a file
    /// value into this attribute's file info (made when missing), a byte
    /// buffer into this attribute's buffer (made when missing), any other
    /// value as value and backup; then the other's action. History lists are
    /// not copied. No event.
    void copyFields(const std::shared_ptr<FwObjCore> &other);
    /// Removes from every history list, last entry first, the entries that
    /// begin before the core's validFrom or end after its validUntil.
    void adjustFields();
    /// Rolls file infos and byte buffers back, then returns every updated
    /// attribute to its backup value (action ' ', backup empty). New and
    /// unchanged attributes keep their values. No event.
    void rollbackFields();
    /// Gives every file info an empty path (the name stays) and no memory
    /// copy, and resets every byte buffer, so that no content travels with a
    /// copy sent for saving.
    void resetAllFileInfosAndByteBuffers();
    /// The same only for unchanged attributes (' ') whose file info or
    /// buffer is unchanged too; their action is ' ' again afterwards.
    void resetUnchangedFileInfosAndByteBuffers();
    /// The first sub-association node, in index order, of `association`
    /// whose end is the other end of `end`; empty when there is none.
    std::shared_ptr<FwNode> findInverseAssocNode(const FwAssociation *association, short end) const;
    /// False when no sub-association node holds a link of this core's own
    /// (only reverse links, or none): such a core is above no other core.
    bool mayLinkDown() const;
    /// The sizes on disk of the attached files that have a path, plus the
    /// dataSize of every sub-association node (dataSizeBelow of this core).
    uint64_t dataSize() const;
    /// The sizes on disk of the attached files (with a path) of every core
    /// reached from `node` and `core` (either may be null) along strong
    /// references: an object's own core, a link's core and its linked
    /// object's own core (not for a reverse link), the items of collections
    /// (not their backups), and a core's sub-association nodes. Each core
    /// counts once, also when shared or met again around a cycle; the walk
    /// keeps its own stack, so graph depth costs no call stack. Never throws
    /// except std::bad_alloc.
    static uint64_t dataSizeBelow(const FwNode *node, const FwObjCore *core);
    /// Stores the id and makes it the parent id of every sub-association
    /// node. File infos are not touched.
    void setId(int64_t id);

    /// Takes the state of `fresh`, a new read of the same object (at least
    /// as many attributes; else IException kind 5 before any change): the
    /// owners and backup owner group; per attribute a file value into this
    /// attribute's file info and a byte buffer into its buffer (each made
    /// when missing, an updated one then unchanged without backup), any
    /// other value as the value; then an updated attribute becomes
    /// unchanged without backup and any other takes the fresh action.
    /// History lists and builtInFieldsUpdated stay. True when a value, file
    /// attachment or byte buffer changed. No event.
    bool synchronizeFields(const std::shared_ptr<const FwObjCore> &fresh);
    /// Takes what the server stored from `saved`, the saved copy of this
    /// core (at least as many attributes; else IException kind 5 before any
    /// change): every attribute, file info and byte buffer becomes
    /// unchanged without backup, file infos are bound to this core and its
    /// id, and a history list present on both sides keeps its common tail
    /// of older entries and takes the saved front entries (history deleted
    /// and inserted events, index by index). builtInFieldsUpdated is
    /// cleared. Values are not taken. A new or updated file info whose
    /// signature differs from the saved one throws IException kind 0 "File
    /// signature is invalid: <its path>"; the attributes before it are done.
    void synchronizeFieldsWithDB(const std::shared_ptr<const FwObjCore> &saved);

    /// The counter behind newId; 0 when the library is loaded.
    static std::atomic<int64_t> seq_temp;

private:
    /// The sub-association node slots: a fixed number, set once by the
    /// constructor, in room the core provides or in a block of their own.
    class NodeSlots {
    public:
        NodeSlots() = default;
        NodeSlots(const NodeSlots &) = delete;
        NodeSlots &operator=(const NodeSlots &) = delete;
        ~NodeSlots() { clear(); }
        /// `count` empty slots in `room`, or in a block of their own when
        /// `room` is null; nothing for a count of 0 or below. Throws
        /// IException kind 0 "Cannot allocate memory" (source
        /// "src/fwvector") when the block cannot be had.
        void init(short count, void *room);
        short count() const { return m_count; }
        std::shared_ptr<FwNode> &operator[](short index) { return m_items[index]; }
        const std::shared_ptr<FwNode> &operator[](short index) const { return m_items[index]; }
        const std::shared_ptr<FwNode> *begin() const { return m_items; }
        const std::shared_ptr<FwNode> *end() const { return m_items + m_count; }
        std::shared_ptr<FwNode> *begin() { return m_items; }
        std::shared_ptr<FwNode> *end() { return m_items + m_count; }
        /// Empties the slots first (count 0), then releases the nodes in
        /// order and frees a block of their own.
        void clear() noexcept;

    private:
        std::shared_ptr<FwNode> *m_items = nullptr; // null while there are none
        short m_count = 0;
        bool m_ownsRoom = false;                    // m_items is a block of its own
    };

    FwAttribute *attributeAt(int pos, int line) const;
    /// Fills the sub-association node slots for the core's type; `room`
    /// as NodeSlots::init.
    void makeSubAssocNodes(void *room);

    int64_t m_id = 0;                                              // stored (> 0) or temporary (< 0) id
    FwTypeEx *m_type = nullptr;                                    // not owned
    FwAttributeBlock m_attributes;                                 // one per field of fieldAll
    NodeSlots m_subAssocNodes;                                     // one slot per association end
    int m_userOwnerId = 0;                                         // owning user
    int m_groupOwnerId = 0;                                        // owning group
    int m_backupGroupOwnerId = 0;                                  // owning group as stored
    bool m_builtInFieldsUpdated = false;                           // owning group changed
    struct UserDatum {
        IVariantEx value;                                          // never empty
        std::shared_ptr<void> owner;                               // released with the value; may be null
    };
    std::unique_ptr<UserDatum> m_userData;                         // application datum; null while empty
    std::weak_ptr<FwNode> m_mainReferencer;                        // FwObject owning this core
};
