// Fuzz target: foreign blocks decode without fault, and the samples they give
// survive a round through the encoder exactly as the encoder reconstructs them.
//
// Input: byte 0 picks R (4 to 8), bytes 1-2 the starting carry, the rest is a
// sequence of 2R-byte blocks of one channel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound/files/OvacCodec.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const int R = 4 + data[0] % 5;
    const int carry = static_cast<int>(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(data[1] << 8 | data[2])));
    data += 3;
    size -= 3;
    const std::size_t blockBytes = 2 * static_cast<std::size_t>(R);

    SL::Private::expander foreign, check;
    SL::Private::compressor enc;
    int foreignCarry = carry, encCarry = carry;
    for (; size >= blockBytes; data += blockBytes, size -= blockBytes) {
        std::int16_t samples[16];
        const int next = foreign.DecodeBlock(data, samples, foreignCarry, R);
        Check(next >= -32768 && next <= 32767 && next == samples[15]);
        foreignCarry = next;

        unsigned char coded[16];
        const int encNext = enc.EncodeBlock(samples, coded, encCarry, R);
        std::int16_t again[16];
        const int checkNext = check.DecodeBlock(coded, again, encCarry, R);
        Check(check.Mode() == enc.Mode() && check.Exponent() == enc.Exponent());
        for (int i = 0; i < 16; ++i) {
            const int rec = enc.Reconstruction()[i];
            Check(rec >= -32768 && rec <= 32767 && again[i] == rec);
        }
        Check(checkNext == encNext && encNext == enc.Reconstruction()[15]);
        encCarry = encNext;
    }
    return 0;
}
