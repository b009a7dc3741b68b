// Block codec of the first-generation card's compressed sample files.
//
// Every channel is cut into blocks of 16 signed 16-bit samples; each block is
// coded into exactly 2R bytes (R = bits per coded sample, 4 to 8). The blocks
// carry the last reconstructed sample of each channel into the next block, so
// a channel must be coded from its first block to its last, in order. Files
// written by the card must be reproduced bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sound/model/Object.h"

namespace SL {

namespace Private {

// Encodes one block of one channel. The fields are recomputed for every block;
// they stay readable afterwards so callers can see what was chosen.
class compressor {
public:
    // Writes 2R bytes and returns the new carry (the reconstruction of sample 15).
    // R outside 4..8 writes nothing and returns the carry unchanged.
    int EncodeBlock(const std::int16_t* samples, unsigned char* out, int carry, int R);

    std::int16_t Exponent() const { return m_e; }
    std::int16_t Mode() const { return m_mode; }  // 'A' .. 'F'
    // The reconstructions of the last block, as the decoder will produce them.
    const std::array<int, 16>& Reconstruction() const { return m_reconstruction; }

private:
    int Quantise(int x, int p, int q, int k) const;

    std::int16_t m_e = 0;
    std::int16_t m_mode = 'A';
    int m_mask = -1;
    int m_halfStep = 0;
    int m_k7 = 0, m_k3 = 0, m_k15 = 0, m_r3 = 0, m_r15 = 0, m_r0246 = 0;
    std::array<int, 16> m_reconstruction{};
};

// Decodes one block of one channel. Every one of the header codes decodes.
class expander {
public:
    // Reads 2R bytes, writes 16 samples and returns the new carry (the
    // reconstruction of sample 15). R outside 4..8 writes zeros and returns 0.
    int DecodeBlock(const unsigned char* in, std::int16_t* samples, int carry, int R);

    std::int16_t Exponent() const { return m_e; }
    std::int16_t Mode() const { return m_mode; }  // 'A' .. 'G'

private:
    std::int16_t m_e = 0;
    std::int16_t m_mode = 'A';
    int m_mask = -1;
    int m_halfStep = 0;
};

}  // namespace Private

// Block buffers shared by a coded-file iterator: one byte buffer per stream and
// one interleaved block of 16 frames of all channels.
class COvacCoder {
public:
    // Codes blocks of several channels, keeping one carry per channel number.
    class ICoding : public ICloneable {
    public:
        ~ICoding() override = default;
        ICoding* Clone() const override = 0;
        // Codes the listed channels of one interleaved 16-frame block (stride S)
        // into the listed slots of the output; returns how many were coded.
        virtual int EncodeBlocks(const std::int16_t* interleaved, int stride,
                                 const std::vector<int>& channels, std::vector<unsigned char>& out,
                                 int slotCount, const std::vector<int>& slots) = 0;
        // The inverse: decodes the listed slots of the input into the listed
        // channels of the interleaved block; returns how many were decoded.
        virtual int DecodeBlocks(const std::vector<unsigned char>& in, int slotCount,
                                 const std::vector<int>& slots, std::int16_t* interleaved,
                                 int stride, const std::vector<int>& channels) = 0;

    protected:
        ICoding() = default;
        ICoding(const ICoding&) = default;
        ICoding& operator=(const ICoding&) = default;
    };

    struct CFormat {
        int bitsPerSample;   // R
        int framesPerBlock;  // 16
    };

    COvacCoder(CFormat format, const std::vector<int>& channelCounts, int totalChannels,
               const boost::shared_ptr<ICoding>& coding);

    // Clears every block buffer to zero bytes.
    void Reset();

    int GetBitsPerSample() const { return m_format.bitsPerSample; }
    int GetFramesPerBlock() const { return m_format.framesPerBlock; }
    int GetBlockBytes() const { return 2 * m_format.bitsPerSample; }
    int GetTotalChannels() const { return m_totalChannels; }
    const std::vector<int>& GetChannelCounts() const { return m_channelCounts; }
    std::vector<std::vector<unsigned char>>& GetStreamBuffers() { return m_streamBuffers; }
    std::vector<std::int16_t>& GetInterleaved() { return m_interleaved; }
    ICoding& GetCoding() { return *m_coding; }

private:
    CFormat m_format;
    std::vector<int> m_channelCounts;
    int m_totalChannels;
    std::vector<std::vector<unsigned char>> m_streamBuffers;
    std::vector<std::int16_t> m_interleaved;
    boost::shared_ptr<ICoding> m_coding;
};

// The coding of the first-generation card: one carry per channel number for
// the whole life of the object (carries start at 0 and are never reset).
class COvacCoding : public COvacCoder::ICoding {
public:
    explicit COvacCoding(int bitsPerSample);
    ~COvacCoding() override = default;

    // Same R and a copy of the carries; fresh encoder, decoder and scratch.
    COvacCoding* Clone() const override;

    int EncodeBlocks(const std::int16_t* interleaved, int stride, const std::vector<int>& channels,
                     std::vector<unsigned char>& out, int slotCount,
                     const std::vector<int>& slots) override;
    int DecodeBlocks(const std::vector<unsigned char>& in, int slotCount,
                     const std::vector<int>& slots, std::int16_t* interleaved, int stride,
                     const std::vector<int>& channels) override;

    int GetBitsPerSample() const { return m_bitsPerSample; }
    // The carry of a channel number; 0 for a channel not coded yet.
    int GetCarry(int channel) const;

private:
    int& CarryOf(int channel);

    int m_bitsPerSample;
    boost::shared_ptr<Private::compressor> m_compressor;
    boost::shared_ptr<Private::expander> m_expander;
    std::vector<int> m_carries;
    std::vector<std::int16_t> m_samples;
    std::vector<unsigned char> m_bytes;
};

}  // namespace SL
