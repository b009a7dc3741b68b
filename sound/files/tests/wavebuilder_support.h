// Helpers of the wave builder tests: chunk trees assembled in memory, and
// files parsed the way an importer reads them (probe, whole-tree read with or
// without the sample bytes, then the builder).
#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sound/files/Aiff.h"
#include "sound/files/RiffWave.h"
#include "sound/files/WaveBuilder.h"
#include "sound/model/Enumerations.h"
#include "sound/model/Wave.h"

namespace wavebuilder_test {

using W = SL::CRiffWaveFileChunks;
using A = SL::CFormAiffFileChunks;

inline boost::shared_ptr<W::CRiffWaveChunk::CDefaultChunkFactory> RiffFactory(bool load) {
    return boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(load);
}
inline boost::shared_ptr<A::CFormAiffChunk::CDefaultChunkFactory> AiffFactory(bool load) {
    return boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(load);
}

// A WAV tree with a "fmt " chunk and a "data" chunk of n bytes (kept bytes
// are filled with a ramp so that channels differ).
struct CRiffTree {
    SL::CRiffWaveDto dto;
    boost::shared_ptr<W::CFormatChunk> fmt = boost::make_shared<W::CFormatChunk>();
    boost::shared_ptr<W::CDataChunk> data;

    CRiffTree(bool keep, int tag, int channels, std::uint32_t rate, int bits, int n)
        : dto(RiffFactory(keep)), data(boost::make_shared<W::CDataChunk>(keep)) {
        fmt->formatTag = static_cast<std::uint16_t>(tag);
        fmt->channels = static_cast<std::uint16_t>(channels);
        fmt->sampleRate = rate;
        fmt->bitsPerSample = static_cast<std::uint16_t>(bits);
        fmt->blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
        data->SetSize(n);
        if (keep) {
            for (int i = 0; i < n; ++i)
                (*data->GetData())[i] = static_cast<unsigned char>(i * 7);
        }
        dto.push_back(fmt);
        dto.push_back(data);
    }
    boost::shared_ptr<W::CSamplerChunk> AddSampler() {
        auto smpl = boost::make_shared<W::CSamplerChunk>();
        dto.push_back(smpl);
        return smpl;
    }
};

// An AIFF tree with "COMM" and an "SSND" of n sample bytes.
struct CAiffTree {
    SL::CFormAiffDto dto;
    boost::shared_ptr<A::CCommonChunk> comm = boost::make_shared<A::CCommonChunk>();
    boost::shared_ptr<A::CSoundDataChunk> ssnd;

    CAiffTree(bool keep, int channels, double rate, int bits, int n)
        : dto(AiffFactory(keep)), ssnd(boost::make_shared<A::CSoundDataChunk>(keep)) {
        comm->channels = static_cast<std::int16_t>(channels);
        comm->sampleSize = static_cast<std::int16_t>(bits);
        comm->sampleRate = rate;
        ssnd->SetSize(n);
        if (keep) {
            for (int i = 0; i < n; ++i)
                (*ssnd->GetData())[i] = static_cast<unsigned char>(i * 7);
        }
        dto.push_back(comm);
        dto.push_back(ssnd);
    }
    boost::shared_ptr<A::CInstrumentChunk> AddInstrument(std::int16_t playMode, std::uint16_t begin,
                                                         std::uint16_t end) {
        auto inst = boost::make_shared<A::CInstrumentChunk>();
        inst->sustainLoopPlayMode = playMode;
        inst->sustainLoopBegin = begin;
        inst->sustainLoopEnd = end;
        dto.push_back(inst);
        return inst;
    }
    void AddMarkers(const std::vector<std::pair<int, std::uint32_t>>& idsAndPositions) {
        auto mark = boost::make_shared<A::CMarkerChunk>();
        for (const auto& p : idsAndPositions) {
            A::CMarkerChunk::CMarker m;
            m.id = static_cast<std::int16_t>(p.first);
            m.position = p.second;
            mark->markers.push_back(m);
        }
        mark->markerCount = static_cast<std::uint16_t>(mark->markers.size());
        dto.push_back(mark);
    }
};

// What an importer learns from a file.
struct CLoaded {
    SL::CWaveFileFormat kind;  // INVALID when neither kind parses
    std::unique_ptr<SL::IWave> wave;
};

// Probe as WAV, then as AIFF; read the whole tree (keeping the sample bytes
// or not) and build the wave in the target format.
inline CLoaded LoadStream(std::istream& in, bool keep,
                          const SL::CBitDepth& target = SL::CBitDepth::FLOAT64) {
    CLoaded result;
    SL::CRiffWaveDto riff(RiffFactory(keep));
    if (riff.IsReadable(in)) {
        if (riff.Read(in)) {
            result.kind = SL::CWaveFileFormat::WINWAVE;
            result.wave = SL::BuildWaveFromRiffWave(riff, target);
        }
        return result;
    }
    SL::CFormAiffDto aiff(AiffFactory(keep));
    if (aiff.IsReadable(in)) {
        if (aiff.Read(in)) {
            result.kind = SL::CWaveFileFormat::AIFF;
            result.wave = SL::BuildWaveFromAiff(aiff, target);
        }
    }
    return result;
}

inline CLoaded LoadBytes(const std::string& bytes, bool keep,
                         const SL::CBitDepth& target = SL::CBitDepth::FLOAT64) {
    std::istringstream in(bytes);
    return LoadStream(in, keep, target);
}

inline CLoaded LoadFile(const std::string& path, bool keep,
                        const SL::CBitDepth& target = SL::CBitDepth::FLOAT64) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return CLoaded{};
    return LoadStream(in, keep, target);
}

using SL::ChannelCount;

}  // namespace wavebuilder_test
