// Fuzz target for the chunk readers: any bytes read as a WAV, AIFF or maker's
// container without fault; a tree read with its bytes kept writes out and
// reads back with the same children.
//
// Input: byte 0 picks the family (bits 0-1) and the load flag (bit 2); the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "sound/files/Aiff.h"
#include "sound/files/MakerChunks.h"
#include "sound/files/RiffWave.h"

namespace {

using W = SL::CRiffWaveFileChunks;
using A = SL::CFormAiffFileChunks;
using M = SL::ZEPH::CTarvikRiffWaveFileChunks;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::unique_ptr<SL::CIffContainerChunk> MakeTop(int family, bool load) {
    if (family == 0) {
        return std::unique_ptr<SL::CIffContainerChunk>(new SL::CRiffWaveDto(
            boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(load)));
    }
    if (family == 1) {
        return std::unique_ptr<SL::CIffContainerChunk>(new SL::CFormAiffDto(
            boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(load)));
    }
    return std::unique_ptr<SL::CIffContainerChunk>(
        new M::CTarvikChunk(boost::make_shared<M::CTarvikChunk::CDefaultChunkFactory>()));
}

std::string Codes(const SL::CIffContainerChunk& top) {
    std::string s;
    for (const auto& child : top)
        s += child->GetHeader()->GetId().GetText() + "|";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int family = data[0] & 3;
    const bool load = (data[0] & 4) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    auto top = MakeTop(family, load);
    std::istringstream in(bytes);
    if (auto* dto = dynamic_cast<SL::IDto*>(top.get())) {
        dto->IsReadable(in);
        Check(in.tellg() == 0);
    }
    if (!top->Read(in))
        return 0;

    std::stringstream out;
    if (!top->Write(out)) {
        // Only sample bytes that were not kept can make a write into memory fail.
        Check(!load);
        return 0;
    }
    auto again = MakeTop(family, true);
    std::istringstream back(out.str());
    Check(again->Read(back));
    Check(Codes(*again) == Codes(*top));
    return 0;
}
