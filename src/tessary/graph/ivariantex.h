// IVariantEx: the value type of the object graph.
//
// Every attribute value, backup value and history entry, every value read or
// written through an object, and the arguments and results of server methods
// are IVariantEx values. It is the base library's IVariant with two further
// kinds: 13, a shared file attachment (IFileInfo), and 16, a shared object
// (IObject). Both are held in the base's shared payload as an aliasing
// std::shared_ptr<void>, so a copy shares the file info or object (never a
// deep copy) and a value sliced to IVariant still owns its reference. For every
// other kind each operation is the base library's.
#pragma once

#include "ivariant.h"
#include "tessary/core/tessary_export.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

class IFileInfo;
class IObject;
class IServerTask;

/// A tagged value with file and object kinds. Regular value type: copy shares
/// byte buffers, lists, file infos and objects; deepCopy copies what can be
/// copied. Reentrant; one value is used by one thread at a time.
class TESSARY_EXPORT IVariantEx : public IVariant {
public:
    /// The empty value (type 0). Lives from library load to unload.
    static const IVariantEx NO_VARIANT;

    /// The empty value.
    IVariantEx() = default;
    IVariantEx(const std::string &v) : IVariant(v) {}
    IVariantEx(std::string &&v) : IVariant(std::move(v)) {}
    /// A null C string gives the empty string.
    IVariantEx(const char *v) : IVariant(v) {}
    IVariantEx(char v) : IVariant(v) {}
    IVariantEx(short v) : IVariant(v) {}
    IVariantEx(unsigned short v) : IVariant(v) {}
    IVariantEx(int v) : IVariant(v) {}
    IVariantEx(unsigned int v) : IVariant(v) {}
    IVariantEx(long v) : IVariant(v) {}
    IVariantEx(long long v) : IVariant(v) {}
    IVariantEx(unsigned long v) : IVariant(v) {}
    IVariantEx(unsigned long long v) : IVariant(v) {}
    IVariantEx(float v) : IVariant(v) {}
    IVariantEx(double v) : IVariant(v) {}
    IVariantEx(bool v) : IVariant(v) {}
    IVariantEx(const void *v) : IVariant(v) {}
    IVariantEx(const IDate &v) : IVariant(v) {}
    IVariantEx(const ITime &v) : IVariant(v) {}
    IVariantEx(const IDateTime &v) : IVariant(v) {}
    IVariantEx(std::shared_ptr<IByteBuffer> v) : IVariant(std::move(v)) {}
    IVariantEx(std::shared_ptr<IVariantV> v) : IVariant(std::move(v)) {}
    /// An empty value of kind `type` (payload 0); kinds 13 and 16 hold an
    /// empty pointer. An unsigned 8-bit number is therefore a type code here;
    /// make a uint8 value as IVariantEx(IVariant(uint8_t(n))). Throws
    /// IException kind 0 for a kind the base library does not know.
    IVariantEx(unsigned char type) : IVariant(type, 0) {}
    /// The base library's kind-and-payload value; meant for the base
    /// library's own kinds (13 and 16 ignore the payload and hold an empty
    /// pointer). Throws IException kind 0 for an unknown kind.
    IVariantEx(unsigned char type, uint64_t payload) : IVariant(type, payload) {}
    /// Type 13 holding `fileInfo`; an empty pointer stays empty.
    IVariantEx(std::shared_ptr<IFileInfo> fileInfo);
    /// Type 16 holding `object`; an empty pointer stays empty.
    IVariantEx(std::shared_ptr<IObject> object);
    /// The same value; a file or object payload stays shared.
    IVariantEx(const IVariant &v) : IVariant(v) {}
    /// Type 15 holding a copy of `list`.
    IVariantEx(const IVariantV &list);
    /// Type 16 holding a new facade that shares `object`'s node; an empty
    /// facade gives type 16 without object.
    IVariantEx(const IObject &object);

    IVariantEx(const IVariantEx &other) : IVariant(other) {}
    IVariantEx(IVariantEx &&other) noexcept = default;
    /// Releases the current value and takes the other's; a file info or
    /// object is shared, not copied. Assigning a value to itself changes
    /// nothing.
    IVariantEx &operator=(const IVariantEx &other);
    IVariantEx &operator=(IVariantEx &&other) noexcept = default;
    ~IVariantEx() = default;

    /// Comparisons. File rule (both of type 13): equal when file names and
    /// file paths are equal; less by file name. Object rule (left of type
    /// 16, right empty): equal when the left object is null or there is no
    /// object. Everything else compares as IVariant. A file value without a
    /// file info equals only another one and orders before every file value
    /// that has one.
    bool operator==(const IVariantEx &other) const;
    bool operator!=(const IVariantEx &other) const { return !(*this == other); }
    /// A plain IVariant on either side compares as the IVariantEx it holds.
    template <class T>
        requires std::same_as<T, IVariant>
    bool operator==(const T &other) const
    {
        return *this == IVariantEx(other);
    }
    template <class T>
        requires std::same_as<T, IVariant>
    bool operator!=(const T &other) const
    {
        return !(*this == IVariantEx(other));
    }
    bool operator<(const IVariantEx &other) const;
    bool operator<=(const IVariantEx &other) const { return *this < other || *this == other; }
    bool operator>(const IVariantEx &other) const { return !(*this == other) && !(*this < other); }
    bool operator>=(const IVariantEx &other) const { return *this > other || *this == other; }

    /// Pattern match with `*` as any run of characters, ASCII letters without
    /// regard to case: the text of this value against the text of `pattern`,
    /// where a file value's text is its file name and any other value's text
    /// is the base library's. A missing value (empty, or a file value without
    /// a file info) matches no pattern, as NULL LIKE does in SQL.
    bool like(const IVariantEx &pattern) const;

    /// An independent copy: a file value gets a member-wise copy of its file
    /// info (memory copy still shared), an object value becomes the empty
    /// value, everything else the base library's deep copy.
    IVariantEx deepCopy() const;
    /// Type 13: the file info's record size (0 without file info); otherwise
    /// the base library's size.
    uint64_t dataSize() const;
    /// Type 13: the file name (empty without file info); type 16: empty;
    /// otherwise the base library's text.
    std::string toString() const;

    /// The held file info for type 13, else an empty pointer.
    std::shared_ptr<IFileInfo> toFileInfo() const;
    /// The held object for type 16, else an empty pointer.
    std::shared_ptr<IObject> toObject() const;
    operator std::shared_ptr<IFileInfo>() const { return toFileInfo(); }
    operator std::shared_ptr<IObject>() const { return toObject(); }

    /// Implicit conversions to the C++ types of the field types, through
    /// which a typed accessor returns a field value as `return
    /// valueByTypeId(id);`. Each is the base library's conversion of the same
    /// type (toShort, toInt, ...); a value of another kind converts as those
    /// do (0, false, an invalid date, an empty pointer or list).
    operator short() const { return toShort(); }
    operator int() const { return toInt(); }
    operator unsigned int() const { return toUInt(); }
    operator long() const { return static_cast<long>(toInt64()); }
    operator float() const { return toFloat(); }
    operator double() const { return toDouble(); }
    operator bool() const { return toBool(); }
    operator char() const { return toChar(); }
    operator IDate() const { return toDate(); }
    operator ITime() const { return toTime(); }
    operator IDateTime() const { return toDateTime(); }
    operator std::shared_ptr<IByteBuffer>() const { return toByteBuffer(); }
    /// A copy of the held list; empty unless the kind is 15.
    operator IVariantV() const;
    /// A facade over the held object's node; an empty facade unless the
    /// kind is 16 with an object.
    operator IObject() const;
    /// The held text of kinds 8 and 9 by reference, so that a string getter
    /// can return `const std::string &` without a temporary: the reference
    /// is valid while this value lives unchanged (for an attribute: until
    /// the field is set again or the object's core goes away). Every other
    /// kind gives a reference to one shared empty string, since it holds no
    /// text to refer to.
    operator const std::string &() const;

    /// Comparison with anything an IVariantEx can be made from ("v == 5",
    /// "v == name"): compares with IVariantEx(other). Taken before the
    /// built-in comparisons that the conversions above would offer.
    template <class T>
        requires(!std::derived_from<T, IVariant> && std::constructible_from<IVariantEx, const T &>)
    bool operator==(const T &other) const
    {
        return *this == IVariantEx(other);
    }

    /// Writes the value record on the task's stream: the kind and payload as
    /// IVariant writes them; type 16 only its kind; type 13 its kind followed
    /// by the file info record. A file value without file info is written as
    /// the empty value. Throws IException as the stream and the file info do.
    void serialize(IServerTask *task) const;
    /// The same with the task's stream, which the caller has already taken
    /// from it (the record writers and readers take it once per record).
    void serialize(IServerTask *task, const std::shared_ptr<IIStream> &stream) const;
    /// Reads a value record from the task's stream. A file value reads its
    /// file info with an empty target directory; an object value comes back
    /// holding no object. Throws IException as the stream and the file info
    /// reader do (kind 0 for an unknown kind).
    static IVariantEx deserialize(IServerTask *task);
    /// The same with the task's stream, which the caller has already taken
    /// from it.
    static IVariantEx deserialize(IServerTask *task, const std::shared_ptr<IIStream> &stream);

private:
    /// Back to the empty value, releasing a held file info or object.
    void clear();
    /// Takes the other's kind and payload (a file info or object is shared).
    void initWith(const IVariantEx &other);
};
