// RIFF WAVE chunks: the "RIFF"/"WAVE" container, "fmt ", "data", "fact" and
// "smpl", and the default child factory. All little-endian.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/files/IffChunk.h"

namespace SL {

// Groups the RIFF WAVE chunk classes.
class CRiffWaveFileChunks {
public:
    // "RIFF" with form type "WAVE".
    class CRiffWaveChunk : public CIffContainerChunk {
    public:
        // Builds "fmt ", "data" (keeping its bytes when the load flag is set),
        // "smpl" and "fact"; every other code is skipped.
        class CDefaultChunkFactory : public CIffContainerChunk::IChunkFactory {
        public:
            explicit CDefaultChunkFactory(bool loadData);
            std::unique_ptr<CIffChunk> Create(const CIffChunk::CFourCharacterCode& code) override;
            bool IsLoadingData() const { return m_loadData; }

        private:
            bool m_loadData;
        };

        explicit CRiffWaveChunk(
            const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory);
    };

    // "fmt ": 16 bytes, or 18 and more with the extra size. Always written as 18.
    class CFormatChunk : public CIffChunk {
    public:
        CFormatChunk();
        // A body of exactly 16 bytes leaves extraSize as it was; any other size
        // reads all seven fields and the rest is skipped with the chunk. A file
        // with no channels or a rate of 0 is refused here.
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::uint16_t formatTag = 0;  // 1 integer PCM, 3 IEEE float
        std::uint16_t channels = 0;
        std::uint32_t sampleRate = 0;  // frames per second
        std::uint32_t byteRate = 0;
        std::uint16_t blockAlign = 0;  // bytes per frame
        std::uint16_t bitsPerSample = 0;
        std::uint16_t extraSize = 0;
    };

    // "data": the interleaved sample bytes as stored.
    class CDataChunk : public CIffDataChunk {
    public:
        explicit CDataChunk(bool keepData);
    };

    // "fact": the sample length.
    class CFactChunk : public CIffChunk {
    public:
        CFactChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::uint32_t sampleLength = 0;
    };

    // "smpl": sampler values, loops and sampler-specific data.
    class CSamplerChunk : public CIffChunk {
    public:
        struct CLoop {
            std::uint32_t cuePointId = 0;
            std::uint32_t type = 0;
            std::uint32_t start = 0;
            std::uint32_t end = 0;
            std::uint32_t fraction = 0;
            std::uint32_t playCount = 0;
        };

        CSamplerChunk();
        // Refused when the loops and sampler data that the counts declare do not
        // fit in the chunk's body.
        bool ReadBody(std::istream& in) override;
        // Writes the counts of the vectors, whatever the count fields held.
        bool WriteBody(std::ostream& out) override;

        std::uint32_t manufacturer = 0;
        std::uint32_t product = 0;
        std::uint32_t samplePeriod = 0;
        std::uint32_t midiUnityNote = 0;
        std::uint32_t midiPitchFraction = 0;
        std::uint32_t smpteFormat = 0;
        std::uint32_t smpteOffset = 0;
        std::uint32_t loopCount = 0;
        std::uint32_t samplerDataSize = 0;
        std::vector<CLoop> loops;
        std::vector<unsigned char> samplerData;
    };
};

// A whole WAV file.
class CRiffWaveDto : public CIffDto<CRiffWaveFileChunks::CRiffWaveChunk>,
                     public CRiffWaveFileChunks {
public:
    explicit CRiffWaveDto(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory);
};

}  // namespace SL
