#include "tessary/graph/ivariantex.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/iobject.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *SRC = "src/tessary/ivariantex";

// A stream that hands out bytes already taken from another stream before it
// reads on from that stream. The value reader takes the kind byte itself to
// see whether the value is one of the framework's kinds, and gives it back
// this way to the base library's reader for every other kind.
class PrefixedStream final : public IIStream {
public:
    PrefixedStream(const void *prefix, size_t size, std::shared_ptr<IIStream> rest)
        : m_prefix(static_cast<const uint8_t *>(prefix), static_cast<const uint8_t *>(prefix) + size),
          m_rest(std::move(rest))
    {
        setMaxLength(m_rest->maxLength());
    }

    void write(const void *data, size_t size) override { m_rest->write(data, size); }

    size_t readSome(void *data, size_t size) override
    {
        if (m_pos < m_prefix.size()) {
            const size_t n = std::min(size, m_prefix.size() - m_pos);
            std::memcpy(data, m_prefix.data() + m_pos, n);
            m_pos += n;
            return n;
        }
        return m_rest->readSome(data, size);
    }

private:
    std::vector<uint8_t> m_prefix;
    size_t m_pos = 0;
    std::shared_ptr<IIStream> m_rest;
};

std::shared_ptr<IIStream> taskStream(IServerTask *task, const char *function)
{
    std::shared_ptr<IIStream> stream = task ? task->p()->istream() : nullptr;
    if (!stream)
        throw IException(IEX_INTERNAL, SRC, __LINE__, function, "The task has no stream");
    return stream;
}

} // namespace

const IVariantEx IVariantEx::NO_VARIANT;

IVariantEx::IVariantEx(const IVariantV &list) : IVariant(std::make_shared<IVariantV>(list)) {}

IVariantEx::IVariantEx(const IObject &object) : IVariantEx(std::make_shared<IObject>(object)) {}

IVariantEx::operator IVariantV() const
{
    const std::shared_ptr<IVariantV> list = toVariantV();
    return list ? *list : IVariantV();
}

IVariantEx::operator IObject() const
{
    const std::shared_ptr<IObject> object = toObject();
    return object ? *object : IObject(nullptr);
}

IVariantEx::operator const std::string &() const
{
    static const std::string empty;
    return isText() ? textPayload() : empty;
}

IVariantEx::IVariantEx(std::shared_ptr<IFileInfo> fileInfo)
{
    IFileInfo *raw = fileInfo.get();
    IVariant::initWith(IV_FILEINFO, std::shared_ptr<void>(std::move(fileInfo), raw));
}

IVariantEx::IVariantEx(std::shared_ptr<IObject> object)
{
    IObject *raw = object.get();
    IVariant::initWith(IV_OBJECT, std::shared_ptr<void>(std::move(object), raw));
}

IVariantEx &IVariantEx::operator=(const IVariantEx &other)
{
    if (this != &other) {
        clear();
        initWith(other);
    }
    return *this;
}

void IVariantEx::clear()
{
    IVariant::clear();
}

void IVariantEx::initWith(const IVariantEx &other)
{
    if (other.type() == IV_FILEINFO || other.type() == IV_OBJECT)
        IVariant::initWith(other.type(), other.sharedPayload());
    else
        IVariant::operator=(other);
}

std::shared_ptr<IFileInfo> IVariantEx::toFileInfo() const
{
    if (type() != IV_FILEINFO)
        return nullptr;
    return std::static_pointer_cast<IFileInfo>(sharedPayload());
}

std::shared_ptr<IObject> IVariantEx::toObject() const
{
    if (type() != IV_OBJECT)
        return nullptr;
    return std::static_pointer_cast<IObject>(sharedPayload());
}

bool IVariantEx::operator==(const IVariantEx &other) const
{
    if (type() == IV_FILEINFO && other.type() == IV_FILEINFO) {
        const std::shared_ptr<IFileInfo> a = toFileInfo(), b = other.toFileInfo();
        if (!a || !b)
            return !a && !b;
        return a->fileName() == b->fileName() && a->filePath() == b->filePath();
    }
    if (type() == IV_OBJECT && other.type() == IV_EMPTY) {
        const std::shared_ptr<IObject> object = toObject();
        return !object || object->isNull();
    }
    return IVariant::operator==(other);
}

bool IVariantEx::operator<(const IVariantEx &other) const
{
    if (type() == IV_FILEINFO && other.type() == IV_FILEINFO) {
        const std::shared_ptr<IFileInfo> a = toFileInfo(), b = other.toFileInfo();
        if (!a || !b)
            return !a && b;
        return a->fileName() < b->fileName();
    }
    return IVariant::operator<(other);
}

namespace {
// The text a value is matched by: a file value's file name, else the base
// library's text.
std::string likeText(const IVariantEx &v)
{
    if (v.type() == IV_FILEINFO) {
        const std::shared_ptr<IFileInfo> info = v.toFileInfo();
        return info ? info->fileName() : std::string();
    }
    return v.IVariant::toString();
}
} // namespace

bool IVariantEx::like(const IVariantEx &pattern) const
{
    // A missing value matches no pattern, as NULL LIKE does in the database:
    // an object without a file must not match "*.jpg" through two empty texts.
    if (type() == IV_EMPTY || (type() == IV_FILEINFO && !toFileInfo()))
        return false;
    return IVariant::like(likeText(*this), likeText(pattern));
}

IVariantEx IVariantEx::deepCopy() const
{
    switch (type()) {
    case IV_FILEINFO: {
        const std::shared_ptr<IFileInfo> fileInfo = toFileInfo();
        return IVariantEx(fileInfo ? fileInfo->clone() : std::shared_ptr<IFileInfo>());
    }
    case IV_OBJECT:
        return IVariantEx();
    default:
        return IVariantEx(IVariant::deepCopy());
    }
}

uint64_t IVariantEx::dataSize() const
{
    if (type() == IV_FILEINFO) {
        const std::shared_ptr<IFileInfo> fileInfo = toFileInfo();
        return fileInfo ? fileInfo->dataSize() : 0;
    }
    return IVariant::dataSize();
}

std::string IVariantEx::toString() const
{
    switch (type()) {
    case IV_FILEINFO: {
        const std::shared_ptr<IFileInfo> fileInfo = toFileInfo();
        return fileInfo ? fileInfo->fileName() : std::string();
    }
    case IV_OBJECT:
        return std::string();
    default:
        return IVariant::toString();
    }
}

void IVariantEx::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = taskStream(task, "IVariantEx::serialize");
    switch (type()) {
    case IV_FILEINFO: {
        const std::shared_ptr<IFileInfo> fileInfo = toFileInfo();
        if (!fileInfo) {
            IVariant().serialize(stream);
            return;
        }
        const uint8_t kind = IV_FILEINFO;
        stream->write(&kind, 1);
        fileInfo->serialize(task);
        return;
    }
    case IV_OBJECT: {
        const uint8_t kind = IV_OBJECT;
        stream->write(&kind, 1);
        return;
    }
    default:
        IVariant::serialize(stream);
    }
}

IVariantEx IVariantEx::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = taskStream(task, "IVariantEx::deserialize");
    uint8_t kind = 0;
    stream->read(&kind, 1);
    if (kind == IV_FILEINFO)
        return IVariantEx(IFileInfo::deserialize(task, std::string()));
    if (kind == IV_OBJECT)
        return IVariantEx(std::shared_ptr<IObject>());
    auto rest = std::make_shared<PrefixedStream>(&kind, 1, stream);
    return IVariantEx(IVariant::deserialize(rest));
}
