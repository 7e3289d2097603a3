#include "tessary/graph/fwattribute.h"

#include "tessary/graph/ifileinfo.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include <utility>

namespace {

constexpr const char *SRC = "src/tessary/fwattribute";

} // namespace

IAttrHist::~IAttrHist() = default;
IAttrHistList::~IAttrHistList() = default;

// ---------------------------------------------------------------- FwAttribute

FwAttribute::FwAttribute(const IVariantEx &value, char action) : m_value(value), m_action(action) {}

FwAttribute::FwAttribute(const FwAttribute &other)
    : m_value(other.m_value.deepCopy()), m_action(other.m_action)
{
    if (other.m_attrHistList)
        m_attrHistList = std::make_shared<FwAttrHistList>(*other.m_attrHistList);
}

FwAttribute &FwAttribute::operator=(const FwAttribute &other)
{
    if (this == &other)
        return *this;
    m_value = other.m_value;
    setBackupValue(other.backupValue());
    m_action = other.m_action;
    m_attrHistList = other.m_attrHistList;
    return *this;
}

FwAttribute::~FwAttribute() = default;

bool FwAttribute::setValue(const IVariantEx &value)
{
    if (!(m_value != value))
        return false;
    if (m_action == ' ') {
        setBackupValue(m_value);
        m_action = 'U';
    }
    m_value = value;
    return true;
}

void FwAttribute::setBackupValue(const IVariantEx &value)
{
    if (value.type() == IV_EMPTY)
        m_backupValue.reset();
    else if (m_backupValue)
        *m_backupValue = value;
    else
        m_backupValue = std::make_unique<IVariantEx>(value);
}

bool FwAttribute::updated() const
{
    if (m_action == 'U')
        return true;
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
    std::shared_ptr<FwAttrHist> owned(entry);
    if (owned)
        m_entries.push_back(std::move(owned));
}

void FwAttrHistList::insertDataHist(FwAttrHist *entry, int index)
{
    std::shared_ptr<FwAttrHist> owned(entry);
    if (index < 0 || index > count())
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwAttrHistList::insertDataHist", "");
    if (owned)
        m_entries.insert(m_entries.begin() + index, std::move(owned));
}

void FwAttrHistList::Delete(int index)
{
    if (static_cast<unsigned int>(index) >= static_cast<unsigned int>(count()))
        throw IException(IEX_BAD_INDEX, SRC, __LINE__, "FwAttrHistList::Delete", "");
    m_entries.erase(m_entries.begin() + index);
}

void FwAttrHistList::clear()
{
    m_entries.clear();
}
