/*
 * Turns a parsed WAV or AIFF tree into a wave, or gives null when the tree describes no playable
 * audio. The chunks are looked up by code, the sample geometry is read from them, and a wave is
 * created in the target or file format. Its channels are then either deinterleaved from kept bytes
 * or given just a frame count. Pans, rate and keys follow. The loop comes last: the default one
 * takes its end from the wave's range, so the channels must already be set, and a sampler or
 * instrument loop then overwrites the default.
 */
#include "sound/files/WaveBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sound/files/SampleGeometry.h"
#include "sound/model/ChannelCollection.h"
#include "sound/model/Deinterleave.h"
#include "sound/model/Loop.h"
#include "toolkit/Enumeration.h"

namespace SL {

namespace {

// The pitch fraction and the loop fraction are parts of 2^32 - 1, not 2^32.
constexpr double kFractionScale = 4294967295.0;

template <class T>
const T* FindChunk(const CIffContainerChunk& container, const CIffChunk::CFourCharacterCode& code) {
    // Gives null both when the container has no such chunk and when the chunk under that code is
    // of another class, so one null check covers the two cases.
    return dynamic_cast<const T*>(container.GetChunk(code));
}

// A frame position minus one, as a frame number: the frame before frame 0 is
// -1, not the 32-bit wrap-around 4294967295.
double FrameBefore(std::uint32_t position) {
    return static_cast<double>(std::int64_t(position) - 1);
}

// Fills the wave from sample bytes held in memory. False when the matrix has
// no routine for the pair of formats.
bool SetLoadedChannels(IWave& wave, const CIffDataChunk& data, const CBitDepth& fileFormat,
                       int channels) {
    static const std::vector<unsigned char> kNoBytes;
    // A data chunk can be marked as kept and still have no buffer; an empty byte vector then takes
    // its place, so nothing null is dereferenced.
    const auto& bytes = data.GetData();
    auto collection =
        DeinterleaveToChannels(CWaveFormat::WAVE, bytes ? *bytes : kNoBytes, wave.GetBitDepth(),
                               fileFormat, data.GetEndianness(), channels);
    if (!collection)
        return false;
    wave.SetChannels(collection);
    return true;
}

// Channels without samples that report the frames a header-only read counted.
void SetCountedChannels(IWave& wave, std::int32_t frames, int channels) {
    boost::shared_ptr<CChannelCollection> collection(new CChannelCollection(CWaveFormat::WAVE));
    collection->SetChannelCount(channels);
    collection->SetRange({0, frames});
    wave.SetChannels(collection);
}

void SetStereoPans(IWave& wave, int channels) {
    if (channels != 2)
        return;
    // Channel 0 goes hard left and channel 1 hard right. The count is checked again on the
    // collection itself, and empty slots are passed over; mono and multichannel waves keep the
    // pans they have.
    CChannelCollection* collection = wave.GetChannelsPtr();
    if (!collection || collection->size() != 2)
        return;
    if (collection->at(0))
        collection->at(0)->SetPan(-1.0);
    if (collection->at(1))
        collection->at(1)->SetPan(1.0);
}

void SetKeys(IWave& wave, double key) {
    wave.SetKey1(key);
    wave.SetKey2(key);
    wave.SetKey3(key);
}

// The whole wave, played once.
void SetDefaultLoop(IWave& wave) {
    ILoop* loop = wave.GetLoopPtr();
    loop->SetP0(0.0);
    loop->SetP2(0.0);
    // P3 is the last frame itself, not one past it: 100 frames give 99.0, and a wave without
    // frames gives -1.0.
    loop->SetP3(static_cast<double>(wave.GetRange().end) - 1.0);
    loop->SetLoopMode(CLoopMode::ONE_SHOT);
}

// Maps a loop's type and play count to a mode. A pair that is not listed falls back to a single
// forward pass, for example type 1 with a play count of 3.
CLoopMode SamplerLoopMode(std::uint32_t type, std::uint32_t playCount) {
    if (type == 0 && playCount == 1)
        return CLoopMode::ONE_SHOT;
    if (type == 0 && playCount == 0)
        return CLoopMode::FWD;
    if (type == 1 && playCount == 0)
        return CLoopMode::ALT_PLUS_PLUS;
    if (type == 2 && playCount == 1)
        return CLoopMode::ONE_SHOT_R;
    if (type == 2 && playCount == 0)
        return CLoopMode::FWD_R;
    return CLoopMode::ONE_SHOT;
}

// Overwrites the default loop with the sampler's. A forward loop from 100 to 199 with fraction 0
// gets P2 = 99 and P3 = 99 + (199 - 99) = 199. A forward play count such as 5 also becomes FWD, so
// the number of passes is not kept.
void SetSamplerLoop(IWave& wave, const CRiffWaveFileChunks::CSamplerChunk::CLoop& r) {
    ILoop* loop = wave.GetLoopPtr();
    double p2 = 0.0;
    CLoopMode mode;
    // A forward loop keeps the frame before its first frame in P2.
    if (r.type == 0 && r.playCount != 1) {
        p2 = FrameBefore(r.start);
        mode = CLoopMode::FWD;
    } else {
        p2 = static_cast<double>(r.start);
        mode = SamplerLoopMode(r.type, r.playCount);
    }
    loop->SetP2(p2);
    loop->SetLoopMode(mode);
    // P0 must not lie after P2. A forward loop that starts at frame 0 has P2 = -1, which pulls P0
    // down to -1 as well; any later start leaves P0 at 0.
    loop->SetP0(std::min(loop->GetP2(), 0.0));
    const double start = loop->GetP2();
    loop->SetP3(start + ((static_cast<double>(r.end) - start) +
                         static_cast<double>(r.fraction) / kFractionScale));
    loop->SetExtra(0.0);
}

CLoopMode InstrumentLoopMode(std::int16_t playMode) {
    switch (playMode) {
        case 1:
            return CLoopMode::FWD;
        case 2:
            return CLoopMode::ALT_PLUS_PLUS;
        default:
            return CLoopMode::ONE_SHOT;
    }
}

// Expects SetDefaultLoop to have run: P2 or P3 keeps its default when the marker for it is not
// found, and both do without a marker chunk. AIFF markers lie between frames, so an end marker at
// 200 means frame 199 is the last. With a begin marker at 100, play mode 1 gives P2 = 99 and mode
// 2 gives 100.
void SetInstrumentLoop(IWave& wave, const CFormAiffFileChunks::CInstrumentChunk& inst,
                       const CFormAiffFileChunks::CMarkerChunk* markers) {
    ILoop* loop = wave.GetLoopPtr();
    loop->SetLoopMode(InstrumentLoopMode(inst.sustainLoopPlayMode));
    if (!markers)
        return;
    // Marker identifiers are 16-bit values in both chunks; compare the patterns.
    for (const auto& marker : markers->markers) {
        const auto id = static_cast<std::uint16_t>(marker.id);
        // When both loop ends name the same marker, just the begin branch runs and P3 keeps its
        // default. If several markers share an identifier, the last one in the list wins.
        if (id == inst.sustainLoopBegin) {
            loop->SetP2(inst.sustainLoopPlayMode == 1 ? FrameBefore(marker.position)
                                                      : static_cast<double>(marker.position));
            loop->SetP0(std::min(loop->GetP2(), 0.0));
        } else if (id == inst.sustainLoopEnd) {
            loop->SetP3(FrameBefore(marker.position));
        }
    }
}

std::unique_ptr<IWave> CreateTargetWave(const CBitDepth& target, const CBitDepth& fileFormat) {
    return CreateWave(CWaveFormat::WAVE, target == CBitDepth::NONE ? fileFormat : target);
}

}  // namespace

std::unique_ptr<IWave> BuildWaveFromRiffWave(const CRiffWaveDto& file, const CBitDepth& target) {
    using Chunks = CRiffWaveFileChunks;
    const auto* fmt = FindChunk<Chunks::CFormatChunk>(file, ChunkCodes::Fmt());
    const auto* fact = FindChunk<Chunks::CFactChunk>(file, ChunkCodes::Fact());
    const auto* smpl = FindChunk<Chunks::CSamplerChunk>(file, ChunkCodes::Smpl());
    const auto* data = FindChunk<Chunks::CDataChunk>(file, ChunkCodes::Data());
    if (!fmt)
        return nullptr;

    std::unique_ptr<IWave> wave;
    int channels = 0;
    if (fmt->formatTag != 1 && fmt->formatTag != 3) {
        // A compressed or extensible file has no sample layout of its own
        // here: its samples can never be read, but a header-only load still
        // describes it (channels, rate, and the frames "fact" counts), so the
        // preview shows it and the import refuses it at the conversion.
        // Like a PCM file, one without channels or rate describes nothing.
        if ((data && data->IsDataKept()) || fmt->channels == 0 || fmt->sampleRate == 0)
            return nullptr;
        channels = fmt->channels;
        // Without a "fact" chunk the wave reports 0 frames. A longer count is clamped before the
        // cast, so 3000000000 becomes 2147483647 instead of a negative number.
        const std::uint32_t length = fact ? fact->sampleLength : 0u;
        const std::int32_t frames = static_cast<std::int32_t>(
            std::min<std::uint32_t>(length, std::numeric_limits<std::int32_t>::max()));
        wave = CreateTargetWave(target, CBitDepth::NONE);
        wave->SetOriginalBitDepth(CBitDepth::NONE);
        SetCountedChannels(*wave, frames, channels);
        SetStereoPans(*wave, channels);
        wave->SetSampleRate(static_cast<double>(fmt->sampleRate));
    } else {
        CSampleGeometry geometry;
        if (!ReadSampleGeometry(file, &geometry))
            return nullptr;
        channels = geometry.channels;
        wave = CreateTargetWave(target, geometry.bitDepth);
        wave->SetOriginalBitDepth(geometry.bitDepth);
        // data needs no null check here, because ReadSampleGeometry succeeds only when it finds
        // this same chunk.
        if (data->IsDataKept()) {
            if (!SetLoadedChannels(*wave, *data, geometry.bitDepth, channels))
                return nullptr;
        } else {
            SetCountedChannels(*wave, geometry.frames, channels);
        }
        SetStereoPans(*wave, channels);
        wave->SetSampleRate(geometry.sampleRate);
    }
    if (smpl) {
        // The fraction lowers the key: note 60 with a fraction of 2147483648 gives about 59.5.
        SetKeys(*wave, static_cast<double>(smpl->midiUnityNote) -
                           static_cast<double>(smpl->midiPitchFraction) / kFractionScale);
    }
    SetDefaultLoop(*wave);
    // Just the first sampler loop is used; further ones are ignored.
    if (smpl && !smpl->loops.empty())
        SetSamplerLoop(*wave, smpl->loops.front());
    return wave;
}

std::unique_ptr<IWave> BuildWaveFromAiff(const CFormAiffDto& file, const CBitDepth& target) {
    using Chunks = CFormAiffFileChunks;
    const auto* ssnd = FindChunk<Chunks::CSoundDataChunk>(file, ChunkCodes::Ssnd());
    const auto* mark = FindChunk<Chunks::CMarkerChunk>(file, ChunkCodes::Mark());
    const auto* inst = FindChunk<Chunks::CInstrumentChunk>(file, ChunkCodes::Inst());
    const auto* name = FindChunk<Chunks::CTextChunk>(file, ChunkCodes::Name());
    CSampleGeometry geometry;
    if (!ReadSampleGeometry(file, &geometry))
        return nullptr;
    const int channels = geometry.channels;

    std::unique_ptr<IWave> wave = CreateTargetWave(target, geometry.bitDepth);
    wave->SetOriginalBitDepth(geometry.bitDepth);
    // As with WAV, a successful geometry read guarantees that ssnd is not null.
    if (ssnd->IsDataKept()) {
        if (!SetLoadedChannels(*wave, *ssnd, geometry.bitDepth, channels))
            return nullptr;
    } else {
        SetCountedChannels(*wave, geometry.frames, channels);
    }
    SetStereoPans(*wave, channels);
    if (name)
        wave->SetName(name->text);
    wave->SetSampleRate(geometry.sampleRate);
    // Detune is in hundredths of a key: base note 60 with detune -50 gives 59.5.
    if (inst)
        SetKeys(*wave,
                static_cast<double>(inst->baseNote) + static_cast<double>(inst->detune) / 100.0);
    SetDefaultLoop(*wave);
    wave->GetLoopPtr()->SetExtra(0.0);
    if (inst)
        SetInstrumentLoop(*wave, *inst, mark);
    return wave;
}

}  // namespace SL
