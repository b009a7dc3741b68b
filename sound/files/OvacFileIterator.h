// Sample iterators over the first-generation card's compressed files.
//
// Samples travel as signed 16-bit values, interleaved frame by frame. Both
// iterators move in blocks of 16 frames: the writer collects a block of all
// channels and then writes one coded block per channel to its stream; the
// reader reads and decodes one block per channel whenever the previous one is
// used up. A stream holding k channels is the plain sequence of its blocks
// (k coded blocks of 2R bytes per 16 frames, in the order of its channels);
// stream i holds the channels that follow those of streams 0 .. i-1. There is
// no header and no length; the last block of a stream is completed with zero
// samples.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "sound/files/OvacCodec.h"
#include "sound/model/Range.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleIterator.h"

namespace SL {

class COvacFileOutputSampleIterator : public ITypedOutputSampleIterator<INTEGER16> {
public:
    // Called by Finish once per stream with {start offset, current end offset}.
    using FinishCallback =
        boost::function<bool(COvacFileOutputSampleIterator&, const GT::CRange<std::int32_t>&)>;

    // R bits per coded sample (4 to 8); one channel count per stream, adding up
    // to the attribute's channel count; range {start offset, limit} in bytes.
    // Streams that are not failed are positioned at the start offset. Arguments
    // that do not describe a stream layout leave the iterator invalid.
    COvacFileOutputSampleIterator(int bitsPerSample, const CSampleAttribute& attribute,
                                  const std::vector<int>& channelCounts,
                                  const std::vector<boost::shared_ptr<std::ostream>>& streams,
                                  const GT::CRange<std::int32_t>& range,
                                  const FinishCallback& finish);
    ~COvacFileOutputSampleIterator() override;

    bool IsValid() const override;
    void Next() override;
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_good; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    void Set(const short& value) override;

    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return 0; }
    std::int32_t GetPosition(std::int32_t) const override { return 0; }

    // Runs the callback once per stream; false as soon as one call is false.
    // An empty callback raises boost::bad_function_call (when there are streams).
    bool Finish();
    // Writes the pending partial block once (completed with zeros) and flushes
    // every stream to its device. True when every stream is still good.
    bool Flush();
    // Codes the interleaved block into every stream; false when a stream is
    // failed or a write fails.
    bool WriteBlock();

private:
    CSampleAttribute m_attribute;
    std::vector<int> m_channelCounts;
    std::vector<boost::shared_ptr<std::ostream>> m_streams;
    GT::CRange<std::int32_t> m_range;
    FinishCallback m_finish;
    std::int64_t m_endOffset;
    std::int64_t m_samplesSet = 0;
    boost::shared_ptr<COvacCoder> m_coder;
    bool m_good = true;
    std::int64_t m_blockSamples = 0;  // 16 frames of all channels; 0 for an unusable layout
    std::vector<std::vector<int>> m_channelsOf;  // channel numbers of each stream
    std::vector<std::vector<int>> m_slotsOf;     // 0 .. k-1 for each stream
};

class COvacFileInputSampleIterator : public ITypedInputSampleIterator<INTEGER16> {
public:
    // R bits per coded sample (4 to 8); one channel count per stream, adding up
    // to the attribute's channel count; the attribute's frame count bounds the
    // samples delivered. Streams that are not failed are positioned at the start
    // offset, and the first block is decoded. Arguments that do not describe a
    // stream layout leave the iterator invalid.
    COvacFileInputSampleIterator(int bitsPerSample, const CSampleAttribute& attribute,
                                 const std::vector<int>& channelCounts,
                                 const std::vector<boost::shared_ptr<std::istream>>& streams,
                                 std::int32_t startOffset);
    ~COvacFileInputSampleIterator() override;

    bool IsValid() const override;
    void Next() override;
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_good; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    short Get() const override;
    // Copies from the decoded block and decodes the next one as it is reached.
    int ReadSamples(short* out, int count) override;

    // Restarts decoding from the first block with fresh carries and walks to
    // the frame, so that the samples are exactly those of a sequential read.
    void Seek(std::int32_t frame) override;
    // The frame of the sample that Get returns.
    std::int32_t GetPosition() const override;
    std::int32_t GetPosition(std::int32_t offset) const override { return GetPosition() + offset; }

private:
    // Coded bytes of one stream read ahead of the blocks: one stream read
    // serves many blocks, and each block still sees what a read of its own
    // would have given (its bytes, a short read, a failed stream). A device
    // that fails takes what was read ahead of the failure with it: the
    // stream then ends as a failure a few blocks earlier.
    struct CReadAhead {
        std::vector<unsigned char> bytes;
        std::size_t at = 0;
        std::size_t end = 0;
        bool ended = false;   // the stream had no more after `end`
        bool bad = false;     // and the read that found it so failed
        bool failed = false;  // a block read short: the stream is failed for the next
    };

    void Restart();
    void ReadBlock();
    // The block's bytes of stream i into the buffer; the count taken.
    std::streamsize TakeBlock(std::size_t i, std::vector<unsigned char>& buffer);

    CSampleAttribute m_attribute;
    std::vector<int> m_channelCounts;
    std::vector<boost::shared_ptr<std::istream>> m_streams;
    std::int32_t m_startOffset;
    int m_bitsPerSample;
    std::int64_t m_declaredSamples;   // frames x channels of the attribute
    std::int64_t m_samplesAvailable;  // lowered when a stream ends early
    std::int64_t m_position = 0;      // samples delivered + 1 once the first block is read
    boost::shared_ptr<COvacCoder> m_coder;
    bool m_good = true;
    std::int64_t m_blockSamples = 0;
    std::vector<std::vector<int>> m_channelsOf;
    std::vector<std::vector<int>> m_slotsOf;
    std::vector<CReadAhead> m_readAhead;  // one per stream
};

}  // namespace SL
