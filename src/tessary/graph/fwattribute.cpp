/*
 * Holds attribute values with a one-character action that tracks changes, blocks of such
 * attributes in one piece of memory, and lists of dated history values. An attribute goes from
 * action ' ' to 'U' on its first change and keeps the replaced value as a backup. Backup and
 * history list sit in a side object, made when one of them is first set and freed once both are
 * empty. File infos and byte buffers carry an action of their own, which the attribute consults.
 */
#include "tessary/graph/fwattribute.h"

#include "tessary/graph/ifileinfo.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <memory>
#include <new>
#include <utility>

namespace {

constexpr const char *SRC = "src/tessary/fwattribute";

} // namespace

IAttrHist::~IAttrHist() = default;
IAttrHistList::~IAttrHistList() = default;

// ---------------------------------------------------------------- FwAttribute

FwAttribute::FwAttribute(const IVariantEx &value, char action) : m_value(value), m_action(action) {}

// The value is deep-copied and the history list is rebuilt entry by entry, so later edits to one
// attribute's history do not show in the other. Assignment makes no such copies.
FwAttribute::FwAttribute(const FwAttribute &other)
    : m_value(other.m_value.deepCopy()), m_action(other.m_action)
{
    if (const std::shared_ptr<FwAttrHistList> list = other.attrHistList())
        setAttrHistList(std::make_shared<FwAttrHistList>(*list));
}

FwAttribute &FwAttribute::operator=(const FwAttribute &other)
{
    if (this == &other)
        return *this;
    m_value = other.m_value;
    // Going through the setter also drops a backup this attribute held when the other one has
    // none.
    setBackupValue(other.backupValue());
    m_action = other.m_action;
    setAttrHistList(other.attrHistList());
    return *this;
}

FwAttribute::~FwAttribute() = default;

bool FwAttribute::setValue(const IVariantEx &value)
{
    if (!(m_value != value))
        return false;
    // Only the step from ' ' stores a backup. With value 5, setting 7 gives backup 5 and action
    // 'U'; setting 9 next leaves backup 5. An attribute with action 'N' stays 'N' and gets no
    // backup.
    if (m_action == ' ') {
        setBackupValue(m_value);
        m_action = 'U';
    }
    m_value = value;
    return true;
}

bool FwAttribute::setValue(IVariantEx &&value)
{
    if (!(m_value != value))
        return false;
    if (m_action == ' ') {
        // Must run before the move below, while the old value is still in place.
        setBackupValue(m_value);
        m_action = 'U';
    }
    m_value = std::move(value);
    return true;
}

void FwAttribute::setBackupValue(const IVariantEx &value)
{
    // An empty value is represented by having no backup, so it never allocates the side object.
    if (value.type() != IV_EMPTY) {
        rare().backupValue = value;
    } else if (m_rare) {
        m_rare->backupValue = IVariantEx();
        dropEmptyRare();
    }
}

void FwAttribute::setAttrHistList(std::shared_ptr<FwAttrHistList> list)
{
    if (list) {
        rare().attrHistList = std::move(list);
    } else if (m_rare) {
        m_rare->attrHistList.reset();
        dropEmptyRare();
    }
}

FwAttribute::Rare &FwAttribute::rare()
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

// Callers make sure that m_rare is set. The side object stays as long as either of its two parts
// is in use.
void FwAttribute::dropEmptyRare()
{
    if (m_rare->backupValue.type() == IV_EMPTY && !m_rare->attrHistList)
        m_rare.reset();
}

bool FwAttribute::updated() const
{
    if (m_action == 'U')
        return true;
    // The content of a file info or byte buffer can change without setValue, so its own action is
    // asked too. A null pointer counts as not updated.
    if (m_value.type() == IV_FILEINFO) {
        const std::shared_ptr<IFileInfo> fileInfo = m_value.toFileInfo();
        return fileInfo && fileInfo->action() == 'U';
    }
    if (m_value.type() == IV_BYTEBUFFER) {
        const std::shared_ptr<IByteBuffer> buffer = m_value.toByteBuffer();
        return buffer && buffer->action() == 'U';
    }
    return false;
}

// gcc under ThreadSanitizer takes the empty value's unused text member for
// maybe uninitialised when the assignment below is inlined; an empty value
// holds no text.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A file info or byte buffer is reset in place and stays the value; any other type becomes empty.
// Action, backup and history are left alone.
void FwAttribute::reset()
{
    if (m_value.type() == IV_FILEINFO) {
        if (const std::shared_ptr<IFileInfo> fileInfo = m_value.toFileInfo())
            fileInfo->reset();
        return;
    }
    if (m_value.type() == IV_BYTEBUFFER) {
        if (const std::shared_ptr<IByteBuffer> buffer = m_value.toByteBuffer())
            buffer->reset();
        return;
    }
    m_value = IVariantEx();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---------------------------------------------------------------- FwAttributeBlock

FwAttributeBlock::FwAttributeBlock(short count)
{
    if (count <= 0)
        return;
    // Raw memory for all elements at once; the nothrow form returns null, which becomes an
    // IException below.
    void *block = ::operator new(sizeof(FwAttribute) * static_cast<size_t>(count), std::nothrow);
    if (!block)
        throw IException(IEX_INTERNAL, "src/fwvector", __LINE__, "fwvector<class FwAttribute *,short>::setCount",
                         "Cannot allocate memory");
    // Making an empty attribute allocates nothing and cannot fail.
    m_items = static_cast<FwAttribute *>(block);
    m_ownsRoom = true;
    for (short pos = 0; pos < count; ++pos)
        ::new (static_cast<void *>(m_items + pos)) FwAttribute('N');
    m_count = count;
}

// Builds the attributes in the caller's memory, which must be aligned, have room for count
// elements and outlive them. m_ownsRoom is not set, so clear destroys the elements but does not
// free the room.
FwAttributeBlock::FwAttributeBlock(short count, void *room) noexcept
{
    if (count <= 0)
        return;
    m_items = static_cast<FwAttribute *>(room);
    for (short pos = 0; pos < count; ++pos)
        ::new (static_cast<void *>(m_items + pos)) FwAttribute('N');
    m_count = count;
}

void FwAttributeBlock::clear() noexcept
{
    if (!m_items)
        return;
    // Placement-built elements need their destructors run by hand, before the memory goes and
    // while m_count still holds their number.
    std::destroy(m_items, m_items + m_count);
    FwAttribute *items = std::exchange(m_items, nullptr);
    if (std::exchange(m_ownsRoom, false))
        ::operator delete(static_cast<void *>(items));
    m_count = 0;
}

// ---------------------------------------------------------------- FwAttrHist

FwAttrHist::FwAttrHist(const IDateTime &validFrom, const IDateTime &validUntil, const IVariantEx &value)
    : m_validFrom(validFrom), m_validUntil(validUntil), m_value(value)
{
}

FwAttrHist::FwAttrHist(const FwAttrHist &other)
    : IAttrHist(other), m_validFrom(other.m_validFrom), m_validUntil(other.m_validUntil), m_value(other.m_value)
{
}

FwAttrHist &FwAttrHist::operator=(const FwAttrHist &other)
{
    m_validFrom = other.m_validFrom;
    m_validUntil = other.m_validUntil;
    m_value = other.m_value;
    return *this;
}

FwAttrHist::~FwAttrHist() = default;

// ---------------------------------------------------------------- FwAttrHistList

FwAttrHistList::FwAttrHistList() = default;

FwAttrHistList::FwAttrHistList(const FwAttrHistList &other) : IAttrHistList(other)
{
    m_entries.reserve(other.m_entries.size());
    // Entries are dereferenced unchecked: addDataHist and insertDataHist never store a null.
    for (const std::shared_ptr<FwAttrHist> &entry : other.m_entries)
        m_entries.push_back(std::make_shared<FwAttrHist>(entry->validFrom(), entry->validUntil(), entry->dhValue()));
}

FwAttrHistList::~FwAttrHistList() = default;

int FwAttrHistList::count() const
{
    return static_cast<int>(m_entries.size());
}

std::shared_ptr<IAttrHist> FwAttrHistList::attrHist(int index) const
{
    if (index < 0 || index >= count())
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwAttrHistList::attrHist", "");
    return m_entries[static_cast<size_t>(index)];
}

void FwAttrHistList::addDataHist(FwAttrHist *entry)
{
    // Takes ownership, so the entry must come from new and have no other owner. Null is ignored.
    std::shared_ptr<FwAttrHist> owned(entry);
    if (owned)
        m_entries.push_back(std::move(owned));
}

void FwAttrHistList::insertDataHist(FwAttrHist *entry, int index)
{
    // Owned before the index check, so a refused call deletes the entry. An index equal to count()
    // appends.
    std::shared_ptr<FwAttrHist> owned(entry);
    if (index < 0 || index > count())
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwAttrHistList::insertDataHist", "");
    if (owned)
        m_entries.insert(m_entries.begin() + index, std::move(owned));
}

void FwAttrHistList::Delete(int index)
{
    // The cast turns a negative index into a huge one, so a single comparison refuses both ends:
    // -1 becomes 4294967295 with a 32-bit int.
    if (static_cast<unsigned int>(index) >= static_cast<unsigned int>(count()))
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwAttrHistList::Delete", "");
    m_entries.erase(m_entries.begin() + index);
}

void FwAttrHistList::clear()
{
    m_entries.clear();
}
