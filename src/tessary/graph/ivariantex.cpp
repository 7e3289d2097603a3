/*
 * Extends the base variant with file and object payloads by branching on the kind tag and leaving
 * the remaining kinds to IVariant. The constructors store both payload types as shared void
 * pointers, and toFileInfo and toObject cast them back, so the tag must match the type that was
 * stored. A tag does not prove a payload, since either pointer may be empty. The writer and the
 * reader must agree on each record's form, so a change to serialize needs its counterpart in
 * deserialize.
 */
#include "tessary/graph/ivariantex.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/iobject.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"

namespace {

constexpr const char *SRC = "src/tessary/ivariantex";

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
    // A static gives the returned reference a target that outlives this call; a local string would
    // leave it dangling.
    static const std::string empty;
    return isText() ? textPayload() : empty;
}

IVariantEx::IVariantEx(std::shared_ptr<IFileInfo> fileInfo)
{
    IFileInfo *raw = fileInfo.get();
    // The aliasing constructor keeps the original control block, so the IFileInfo is still
    // destroyed as its own type through the void pointer. The call is qualified because the
    // initWith of this class hides the base's.
    IVariant::initWith(IV_FILEINFO, std::shared_ptr<void>(std::move(fileInfo), raw));
}

IVariantEx::IVariantEx(std::shared_ptr<IObject> object)
{
    IObject *raw = object.get();
    IVariant::initWith(IV_OBJECT, std::shared_ptr<void>(std::move(object), raw));
}

IVariantEx &IVariantEx::operator=(const IVariantEx &other)
{
    // Without this test, self-assignment would clear the payload before initWith reads it.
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
        // Only name and path count; two infos that agree in both are equal whatever their data.
        return a->fileName() == b->fileName() && a->filePath() == b->filePath();
    }
    // The rule applies with the object on the left only: a value whose object is null equals
    // NO_VARIANT, while the reversed comparison goes to IVariant.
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
        // The path is left out of the order, so a.txt in two folders sorts as equivalent although
        // operator== tells the two apart.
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
    // The qualified call skips IVariantEx::toString, so an object value is matched by the base
    // library's text and not by that method's empty string.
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
    serialize(task, taskStream(task, "IVariantEx::serialize"));
}

void IVariantEx::serialize(IServerTask *task, const std::shared_ptr<IIStream> &stream) const
{
    switch (type()) {
    case IV_FILEINFO: {
        const std::shared_ptr<IFileInfo> fileInfo = toFileInfo();
        if (!fileInfo) {
            // A lone IV_FILEINFO byte would make deserialize look for a file info record that was
            // never written. Writing the empty value avoids that, but the file kind is lost on
            // reading.
            IVariant().serialize(stream);
            return;
        }
        const uint8_t kind = IV_FILEINFO;
        stream->write(&kind, 1);
        // The record goes out through the task, so stream has to be the task's own, or the kind
        // byte and its record would be separated.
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
    return deserialize(task, taskStream(task, "IVariantEx::deserialize"));
}

IVariantEx IVariantEx::deserialize(IServerTask *task, const std::shared_ptr<IIStream> &stream)
{
    // The kind byte is taken here to see whether the value is one of the
    // framework's kinds; every other kind is read on by the base library.
    uint8_t kind = 0;
    stream->read(&kind, 1);
    if (kind == IV_FILEINFO)
        return IVariantEx(IFileInfo::deserialize(task, std::string()));
    // The kind byte is the whole record, so nothing more may be read here: a written object
    // returns as IV_OBJECT with a null toObject(), which compares equal to the empty value.
    if (kind == IV_OBJECT)
        return IVariantEx(std::shared_ptr<IObject>());
    return IVariantEx(IVariant::deserializeAfterKind(stream, kind));
}
