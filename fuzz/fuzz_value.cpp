// Value and exception decoders: the first byte chooses the reader, the rest
// is its stream. Every value read is converted to each type and written back.
#include "fuzzsupport.h"

#include "tessary/graph/ivariantex.h"

#include "ibytebuffer.h"
#include "ivariant.h"

namespace {

void exercise(const IVariant &v)
{
    (void)v.toInt8(), (void)v.toUInt8(), (void)v.toShort(), (void)v.toUShort();
    (void)v.toInt(), (void)v.toUInt(), (void)v.toInt64(), (void)v.toUInt64();
    (void)v.toFloat(), (void)v.toDouble(), (void)v.toBool(), (void)v.toChar();
    (void)v.toString(), (void)v.dataSize();
    (void)v.comparable(v);
    auto out = IByteBufferStream::Create();
    v.serialize(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0] % 3;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        switch (choice) {
        case 0:
            while (r.stream->available() > 0)
                exercise(IVariant::deserialize(r.stream));
            break;
        case 1:
            (void)IException::deserialize(r.stream).formatAll();
            break;
        default:
            while (r.stream->available() > 0)
                exercise(IVariantEx::deserialize(&r.task));
            break;
        }
    });
    return 0;
}
