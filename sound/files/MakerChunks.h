// The maker's own chunks inside pad files: the "TRVK" container (form type
// "tkif") and its two fixed-size children "qjmc" and "qjfs". Little-endian.
#pragma once

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>

#include "sound/files/IffChunk.h"

namespace SL {
namespace ZEPH {

// Groups the maker's chunk classes.
class CTarvikRiffWaveFileChunks {
public:
    // "TRVK" with form type "tkif".
    class CTarvikChunk : public CIffContainerChunk {
    public:
        // Builds "qjmc" and "qjfs"; every other code is skipped.
        class CDefaultChunkFactory : public CIffContainerChunk::IChunkFactory {
        public:
            std::unique_ptr<CIffChunk> Create(const CIffChunk::CFourCharacterCode& code) override;
        };

        explicit CTarvikChunk(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory);
    };

    // "qjmc": a 184-byte body. Reads always take 184 bytes whatever the
    // header says; writes always produce 184.
    class CQjmcChunk : public CIffChunk {
    public:
        static constexpr int kBodySize = 184;

        CQjmcChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::array<char, 16> text;             // blank-padded; 16 blanks
        std::array<std::uint32_t, 7> words;    // all 0
        std::array<unsigned char, 128> block;  // all 0
        std::array<unsigned char, 6> bytes;    // 0, 0, 0, 0, 0, 60
        std::uint16_t half1 = 0;
        unsigned char byte1 = 4;
        unsigned char byte2 = 2;
        std::uint16_t half2 = 12000;
    };

    // "qjfs": a 416-byte body, read and written whole like "qjmc".
    class CQjfsChunk : public CIffChunk {
    public:
        static constexpr int kBodySize = 416;

        CQjfsChunk();
        bool ReadBody(std::istream& in) override;
        bool WriteBody(std::ostream& out) override;

        std::array<unsigned char, 4> bytes;    // 0, 0, 127, 0
        std::array<std::uint32_t, 3> words;    // all 0
        std::array<unsigned char, 400> block;  // all 0
    };
};

}  // namespace ZEPH
}  // namespace SL
