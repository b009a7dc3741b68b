// AIFF chunks: the "FORM"/"AIFF" container and the chunks inside it, with
// the default child factory. All big-endian. Compressed files (another form
// type) are not readable by this family.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/files/IffChunk.h"

namespace SL {

// Groups the AIFF chunk classes.
class CFormAiffFileChunks {
public:
    // "FORM" with form type "AIFF".
    class CFormAiffChunk : public CIffContainerChunk {
    public:
        // Builds the chunk classes below by code ("SSND" keeps its bytes when the
        // load flag is set); every other code is skipped.
        class CDefaultChunkFactory : public CIffContainerChunk::IChunkFactory {
        public:
            explicit CDefaultChunkFactory(bool loadData);
            std::unique_ptr<CIffChunk> Create(const CIffChunk::CFourCharacterCode& code) override;
            bool IsLoadingData() const { return m_loadData; }

        private:
            bool m_loadData;
        };

        explicit CFormAiffChunk(
            const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory);
    };

    // "COMM": 18 bytes; a longer body is read as its first 18. A file with no
    // channels or a rate that is not finite and positive is refused here.
    class CCommonChunk : public CIffChunk {
    public:
        CCommonChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::int16_t channels = 0;
        std::uint32_t sampleFrames = 0;
        std::int16_t sampleSize = 0;  // bits
        double sampleRate = 0.0;      // stored as an 80-bit extended value
    };

    // "SSND": offset, block size, then the sample bytes. The sample bytes start
    // `offset` bytes after the two fields; writers keep writing 0.
    class CSoundDataChunk : public CIffDataChunk {
    public:
        explicit CSoundDataChunk(bool keepData);
        // Header size - 8 - offset.
        std::int64_t GetDataSize() const override;
        // Refused when the body is shorter than the two fields plus the offset.
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;
        // Stream position of the first sample byte, from the last read or write.
        std::int64_t GetSampleDataOffset() const;

        std::uint32_t offset = 0;
        std::uint32_t blockSize = 0;
    };

    // "MARK": markers with positions in frames and short names.
    class CMarkerChunk : public CIffChunk {
    public:
        struct CMarker {
            std::int16_t id = 0;
            std::uint32_t position = 0;
            std::uint8_t nameLength = 0;
            std::string name;
        };

        CMarkerChunk();
        // Refused when the markers that the count declares do not fit in the body.
        bool ReadBody(std::istream& in) override;
        // Fails for a name longer than 255 bytes, which its length byte cannot hold.
        bool WriteBody(std::ostream& out) override;

        std::uint16_t markerCount = 0;
        std::vector<CMarker> markers;
    };

    // "INST": 20 bytes of notes, velocities, gain and two loops.
    class CInstrumentChunk : public CIffChunk {
    public:
        CInstrumentChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::int8_t baseNote = 0;
        std::int8_t detune = 0;  // cents
        std::uint8_t lowNote = 0;
        std::uint8_t highNote = 0;
        std::uint8_t lowVelocity = 0;
        std::uint8_t highVelocity = 0;
        std::int16_t gain = 0;
        std::int16_t sustainLoopPlayMode = 0;
        std::uint16_t sustainLoopBegin = 0;
        std::uint16_t sustainLoopEnd = 0;
        std::int16_t releaseLoopPlayMode = 0;
        std::uint16_t releaseLoopBegin = 0;
        std::uint16_t releaseLoopEnd = 0;
    };

    // "MIDI": contents are not kept; written back empty.
    class CMidiDataChunk : public CIffChunk {
    public:
        CMidiDataChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;
    };

    // "AESD": contents are not kept; written back empty.
    class CAudioRecordingChunk : public CIffChunk {
    public:
        CAudioRecordingChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;
    };

    // "APPL": a signature, then application data, always kept in memory.
    class CApplicationSpecificChunk : public CIffDataChunk {
    public:
        CApplicationSpecificChunk();
        // Header size - 4.
        std::int64_t GetDataSize() const override;
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        CIffChunk::CFourCharacterCode signature;
    };

    // "COMT": time-stamped comments.
    class CCommentsChunk : public CIffChunk {
    public:
        struct CComment {
            std::uint32_t timeStamp = 0;
            std::int16_t markerId = 0;
            std::uint16_t textLength = 0;
            std::string text;
        };

        CCommentsChunk();
        // Refused when the comments that the count declares do not fit in the body.
        bool ReadBody(std::istream& in) override;
        // Fails for a text longer than 65535 bytes, which its length cannot hold.
        bool WriteBody(std::ostream& out) override;

        std::uint16_t commentCount = 0;
        std::vector<CComment> comments;
    };

    // "NAME", "AUTH", "(c) " and "ANNO": the whole body is the text, NULs included.
    class CTextChunk : public CIffChunk {
    public:
        explicit CTextChunk(const CIffChunk::CFourCharacterCode& code);
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::string text;
    };
};

// A whole AIFF file.
class CFormAiffDto : public CIffDto<CFormAiffFileChunks::CFormAiffChunk>,
                     public CFormAiffFileChunks {
public:
    explicit CFormAiffDto(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory);
};

}  // namespace SL
