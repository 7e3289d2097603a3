// FwAttribute: the value of one field of one object, with what saving and
// rollback need (the value before the first change and a change action), and
// the field's value history: FwAttrHist, one historic value valid over a span
// of time, and FwAttrHistList, the ordered list of them.
//
// An object core keeps one attribute per field of its type. The server fills
// history lists when it reads objects whose fields keep history, the node
// stream carries them and the synchronization after a save updates them.
// History lists are short (the changes of one field of one object) and read
// in order, so a plain vector serves.
#pragma once

#include "tessary/graph/iattrhist.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <memory>
#include <vector>

class FwAttrHistList;

/// The value of one field of one object. Owned by its object core. One
/// thread at a time.
///
/// Backup rule: the first change of an unchanged attribute (' ') keeps the
/// former value as backup and makes the attribute updated ('U'); later
/// changes leave the backup alone; a new attribute ('N') never gets a backup.
class TESSARY_EXPORT FwAttribute {
public:
    /// Value and action as given; no backup (empty value), no history list.
    FwAttribute(const IVariantEx &value, char action);
    /// The empty value with `action`; no backup, no history list. Makes
    /// nothing on the heap and cannot fail.
    explicit FwAttribute(char action) noexcept : m_action(action) {}
    /// The other's value as a deep copy (a file info is copied, an object
    /// value becomes empty), no backup, the other's action, and a copy of
    /// the other's history list when it has one.
    FwAttribute(const FwAttribute &other);
    /// Copies value, backup value and action and shares the other's history
    /// list.
    FwAttribute &operator=(const FwAttribute &other);
    ~FwAttribute();

    const IVariantEx &value() const { return m_value; }
    /// The value before the first change; the empty value while there is none.
    const IVariantEx &backupValue() const { return m_rare ? m_rare->backupValue : IVariantEx::NO_VARIANT; }
    /// ' ' unchanged, 'N' new, 'U' updated.
    char action() const { return m_action; }
    /// The history list; empty when the field has none or none was loaded.
    std::shared_ptr<FwAttrHistList> attrHistList() const { return m_rare ? m_rare->attrHistList : nullptr; }

    /// Sets the value by the backup rule. Returns false and changes nothing
    /// when `value` equals the current value (IVariantEx::operator!=).
    bool setValue(const IVariantEx &value);
    /// As setValue, taking `value`'s payload instead of copying it when the
    /// value changes; `value` is left empty then.
    bool setValue(IVariantEx &&value);
    /// Plain setters; none touches another member.
    void setBackupValue(const IVariantEx &value);
    void setAction(char action) { m_action = action; }
    void setAttrHistList(std::shared_ptr<FwAttrHistList> list);

    /// True when the action is 'U'; for a file value also when its file
    /// info's action is 'U', for a byte buffer when the buffer's action is
    /// 'U'. A new attribute ('N') is not updated.
    bool updated() const;
    /// Frees the data behind the value without marking a change: a file
    /// info and a byte buffer are reset, any other value becomes empty.
    /// Action, backup and history stay.
    void reset();

private:
    // What most attributes never have: a backup value and a history list.
    // It takes its room only while one of them is there, so that an
    // attribute of a freshly read object is no more than its value.
    struct Rare {
        IVariantEx backupValue;                       // empty while there is none
        std::shared_ptr<FwAttrHistList> attrHistList; // history; shared by assignment
    };
    // The rare part for writing, made when missing.
    Rare &rare();
    // Gives the rare part back once it holds nothing.
    void dropEmptyRare();

    // The action sits in the value's tail padding: an object core holds one
    // attribute per field, so each byte counts many times.
    [[no_unique_address]] IVariantEx m_value; // current value
    char m_action = ' ';         // ' ', 'N' or 'U'
    std::unique_ptr<Rare> m_rare; // backup value and history; null while both are empty
};

/// The attributes of one object core in one piece of memory: a fixed number
/// of attributes, each with the empty value and action 'N' to begin with. An
/// object core has one attribute per field and never changes their number,
/// so one allocation serves them all, and an attribute's address stays the
/// same for the life of the block. The memory is a heap block of the block's
/// own or room the owner provides (an object core puts its attributes in its
/// own allocation). Not copyable. One thread at a time.
class TESSARY_EXPORT FwAttributeBlock {
public:
    /// No attributes.
    FwAttributeBlock() = default;
    /// `count` new attributes; none for a count of 0 or below. Throws
    /// IException kind 0 "Cannot allocate memory" (source "src/fwvector",
    /// function "fwvector<class FwAttribute *,short>::setCount") when the
    /// block cannot be had.
    explicit FwAttributeBlock(short count);
    /// `count` new attributes in `room`, which the caller provides (at least
    /// count * sizeof(FwAttribute) bytes, aligned for FwAttribute) and frees
    /// after clear or the destructor; none for a count of 0 or below.
    /// Allocates nothing.
    FwAttributeBlock(short count, void *room) noexcept;
    FwAttributeBlock(const FwAttributeBlock &) = delete;
    FwAttributeBlock &operator=(const FwAttributeBlock &) = delete;
    ~FwAttributeBlock() { clear(); }

    short count() const { return m_count; }
    /// The attribute at `pos`, without a check: the caller keeps `pos`
    /// within 0 to count() - 1.
    FwAttribute &operator[](short pos) { return m_items[pos]; }
    const FwAttribute &operator[](short pos) const { return m_items[pos]; }
    FwAttribute *begin() { return m_items; }
    FwAttribute *end() { return m_items + m_count; }
    const FwAttribute *begin() const { return m_items; }
    const FwAttribute *end() const { return m_items + m_count; }
    /// Destroys the attributes, in order, and frees the block unless its
    /// room was provided.
    void clear() noexcept;

private:
    FwAttribute *m_items = nullptr; // null while there are none
    short m_count = 0;
    bool m_ownsRoom = false;        // m_items is a block of this object's own
};

/// One historic value. Copyable; one thread at a time.
class TESSARY_EXPORT FwAttrHist : public IAttrHist {
public:
    FwAttrHist(const IDateTime &validFrom, const IDateTime &validUntil, const IVariantEx &value);
    FwAttrHist(const FwAttrHist &other);
    FwAttrHist &operator=(const FwAttrHist &other);
    ~FwAttrHist() override;

    IDateTime validFrom() const override { return m_validFrom; }
    IDateTime validUntil() const override { return m_validUntil; }
    IVariantEx dhValue() const override { return m_value; }

    void setValidFrom(const IDateTime &validFrom) { m_validFrom = validFrom; }
    void setValidUntil(const IDateTime &validUntil) { m_validUntil = validUntil; }
    void setDhValue(const IVariantEx &value) { m_value = value; }

private:
    IDateTime m_validFrom;  // start of the span of validity
    IDateTime m_validUntil; // end of the span of validity
    IVariantEx m_value;     // the historic value
};

/// The history list of one attribute: entries in the order they were added
/// and inserted. Owns its entries and hands out shared pointers to them. No
/// operation raises a change event (the synchronization after a save raises
/// the history events). One thread at a time.
class TESSARY_EXPORT FwAttrHistList : public IAttrHistList {
public:
    /// An empty list.
    FwAttrHistList();
    /// New entries with the same spans and copies of the values of the
    /// other's entries, in order.
    FwAttrHistList(const FwAttrHistList &other);
    FwAttrHistList &operator=(const FwAttrHistList &) = delete;
    ~FwAttrHistList() override;

    int count() const override;
    /// Throws IException kind 5, empty message, function
    /// "FwAttrHistList::attrHist" for an index outside the list.
    std::shared_ptr<IAttrHist> attrHist(int index) const override;

    /// Appends `entry` and takes ownership of it. Null is ignored.
    void addDataHist(FwAttrHist *entry);
    /// Inserts `entry` so that it stands at `index` (count() appends) and
    /// takes ownership of it. An index below 0 or above count() throws
    /// IException kind 5, empty message, function
    /// "FwAttrHistList::insertDataHist"; the entry is then deleted and the
    /// list unchanged. Null is ignored.
    void insertDataHist(FwAttrHist *entry, int index);
    /// Removes the entry at `index`; the entries behind it move one place
    /// forward. An index that, read as unsigned, is not below count() throws
    /// IException kind 5, empty message, function "FwAttrHistList::Delete";
    /// the list is unchanged.
    void Delete(int index);
    /// Removes all entries.
    void clear();

private:
    std::vector<std::shared_ptr<FwAttrHist>> m_entries; // in list order
};
