/*
 * Builds WAV and AIFF pieces byte by byte and turns an iterator's samples back into raw bytes, so
 * tests can compare files with data made without the library's header writers. The field builders
 * append to a caller's vector; the body builders use them, and PutChunk wraps a finished body with
 * its code and size.
 */
#include "filebuf_support.h"

#include <cmath>
#include <cstring>

#include "sound/streams/SampleFormat.h"
#include "toolkit/Endian.h"

namespace filebuf_test {

// Takes the low bytes of the value, at most 8, and drops the rest. A negative sample converted to
// 64 bits thus keeps its two's complement bytes: -2 in two bytes is FE FF.
void PutLe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutText(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

void PutChunk(Bytes& out, const char* code, const Bytes& body, bool littleEndian,
              std::int64_t declaredSize, bool pad) {
    PutText(out, code);
    // A declared size may differ from the body, which is how a test makes a header that lies. The
    // pad below follows the real length.
    const std::uint64_t size =
        declaredSize < 0 ? body.size() : static_cast<std::uint64_t>(declaredSize);
    if (littleEndian) {
        PutLe(out, size, 4);
    } else {
        PutBe(out, size, 4);
    }
    out.insert(out.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        out.push_back(0);
}

Bytes ExtendedRate(double rate) {
    unsigned char little[10];
    GT::DoubleToExtended(rate, little);
    Bytes big;
    // The conversion fills the array lowest byte first, so it is copied backwards.
    for (int i = 9; i >= 0; --i)
        big.push_back(little[i]);
    return big;
}

Bytes FormatBody(int tag, int channels, std::uint32_t rate, int bits, int length) {
    Bytes body;
    // Rounds up to whole bytes: 12 bits take 2.
    const int w = (bits + 7) / 8;
    PutLe(body, tag, 2);
    PutLe(body, channels, 2);
    PutLe(body, rate, 4);
    PutLe(body, static_cast<std::uint64_t>(rate) * w * channels, 4);
    PutLe(body, w * channels, 2);
    PutLe(body, bits, 2);
    // The extension size counts what follows it: 0 for length 18, 22 for length 40. Length 16 has
    // no such field.
    if (length > 16)
        PutLe(body, length - 18, 2);
    body.resize(static_cast<std::size_t>(length), 0);
    return body;
}

Bytes CommonBody(int channels, std::uint32_t frames, int bits, double rate) {
    Bytes body;
    PutBe(body, static_cast<std::uint16_t>(channels), 2);
    PutBe(body, frames, 4);
    PutBe(body, static_cast<std::uint16_t>(bits), 2);
    const Bytes extended = ExtendedRate(rate);
    body.insert(body.end(), extended.begin(), extended.end());
    return body;
}

Bytes DrainAsRaw(SL::IInputSampleIterator& iterator) {
    Bytes raw;
    const SL::BitDepthCode code = iterator.GetAttribute().GetBitDepth().GetCode();
    SL::DispatchSampleFormat(code, [&](auto format) {
        constexpr SL::BitDepthCode N = decltype(format)::value;
        auto& typed = dynamic_cast<SL::ITypedInputSampleIterator<N>&>(iterator);
        const int w = SL::BytesPerElement(N);
        while (typed.IsValid()) {
            const SL::ElementTypeOf<N> value = typed.Get();
            unsigned char bytes[sizeof value];
            std::memcpy(bytes, &value, sizeof value);
            // Copies only the sample's width, which for 24 bits drops the top byte of a wider
            // element on a little-endian host.
            raw.insert(raw.end(), bytes, bytes + w);
            typed.Next();
        }
    });
    return raw;
}

}  // namespace filebuf_test
