#include "sound/files/SampleGeometry.h"

#include <cmath>
#include <limits>

#include "toolkit/Enumeration.h"

namespace SL {

namespace {

template <class T>
const T* Find(const CIffContainerChunk& container, const CIffChunk::CFourCharacterCode& code) {
    return dynamic_cast<const T*>(container.GetChunk(code));
}

// The sample bytes a data chunk describes: those held in memory, or the
// count that a header-only read remembered.
std::int64_t SampleBytes(const CStreamableData& data) {
    if (data.IsDataKept())
        return data.GetData() ? static_cast<std::int64_t>(data.GetData()->size()) : 0;
    return data.GetSize();
}

bool Describe(const CBitDepth& bitDepth, double rate, int channels, std::int64_t start,
              std::int64_t bytes, bool cutByEndOfFile, CSampleGeometry* geometry) {
    if (channels <= 0 || !(rate > 0.0) || !std::isfinite(rate) || start < 0 || bytes < 0)
        return false;
    const std::int64_t frameBytes = static_cast<std::int64_t>(bitDepth.GetBytesPerElement()) *
                                    static_cast<std::int64_t>(channels);
    if (frameBytes <= 0)
        return false;
    const std::int64_t frames = bytes / frameBytes;
    // A recording cut off mid-frame imports its whole frames; a chunk that
    // merely ends in a partial frame keeps its declared end.
    const std::int64_t end = start + (cutByEndOfFile ? frames * frameBytes : bytes);
    if (end > std::numeric_limits<std::int32_t>::max())
        return false;
    geometry->bitDepth = bitDepth;
    geometry->sampleRate = rate;
    geometry->channels = channels;
    geometry->dataStart = static_cast<std::int32_t>(start);
    geometry->dataEnd = static_cast<std::int32_t>(end);
    geometry->frames = static_cast<std::int32_t>(frames);
    return true;
}

bool IsCut(const CIffChunk& chunk) {
    return chunk.GetHeader()->GetDeclaredSize() > chunk.GetHeader()->GetSize();
}

}  // namespace

bool ReadSampleGeometry(const CRiffWaveDto& file, CSampleGeometry* geometry) {
    using Chunks = CRiffWaveFileChunks;
    const auto* fmt = Find<Chunks::CFormatChunk>(file, ChunkCodes::Fmt());
    const auto* data = Find<Chunks::CDataChunk>(file, ChunkCodes::Data());
    if (!fmt || !data || !geometry)
        return false;
    // Only integer PCM and IEEE float can be read sample by sample; for any
    // other tag (compressed, extensible) the sample layout is unknown.
    CBitDepth bitDepth;
    try {
        if (fmt->formatTag == 1) {
            bitDepth = CBitDepth::FromInteger(fmt->bitsPerSample, true);
        } else if (fmt->formatTag == 3) {
            bitDepth = CBitDepth::FromFloat(fmt->bitsPerSample);
        } else {
            return false;
        }
    } catch (const GT::IRangedNumber<int>::CError&) {
        return false;
    }
    return Describe(bitDepth, static_cast<double>(fmt->sampleRate), fmt->channels,
                    data->GetHeader()->GetDataOffset(), SampleBytes(*data), IsCut(*data), geometry);
}

bool ReadSampleGeometry(const CFormAiffDto& file, CSampleGeometry* geometry) {
    using Chunks = CFormAiffFileChunks;
    const auto* comm = Find<Chunks::CCommonChunk>(file, ChunkCodes::Comm());
    const auto* ssnd = Find<Chunks::CSoundDataChunk>(file, ChunkCodes::Ssnd());
    if (!comm || !ssnd || !geometry)
        return false;
    CBitDepth bitDepth;
    try {
        bitDepth = CBitDepth::FromInteger(comm->sampleSize, false);
    } catch (const GT::IRangedNumber<int>::CError&) {
        return false;
    }
    // The frame count of the common chunk is not consulted: the sample data
    // says how many frames there are.
    return Describe(bitDepth, comm->sampleRate, comm->channels, ssnd->GetSampleDataOffset(),
                    SampleBytes(*ssnd), IsCut(*ssnd), geometry);
}

}  // namespace SL
