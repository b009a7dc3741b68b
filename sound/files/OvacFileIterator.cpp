#include "sound/files/OvacFileIterator.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace SL {

namespace {

constexpr int kFramesPerBlock = 16;
// Blocks of coded bytes taken from a stream at a time.
constexpr std::size_t kReadAheadBlocks = 256;

bool IsFailed(const std::ios& s) {
    return (s.rdstate() & (std::ios::failbit | std::ios::badbit)) != 0;
}

// Channel counts must be non-negative, add up to the channel count and name
// one stream each; R must be one the codec knows.
bool IsUsableLayout(int bitsPerSample, int channels, const std::vector<int>& counts,
                    std::size_t streams) {
    if (bitsPerSample < 4 || bitsPerSample > 8 || channels <= 0 || counts.size() != streams)
        return false;
    std::int64_t sum = 0;
    for (int c : counts) {
        if (c < 0)
            return false;
        sum += c;
    }
    return sum == channels;
}

void SplitChannels(const std::vector<int>& counts, std::vector<std::vector<int>>& channelsOf,
                   std::vector<std::vector<int>>& slotsOf) {
    channelsOf.assign(counts.size(), {});
    slotsOf.assign(counts.size(), {});
    int first = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int k = std::max(0, counts[i]);
        channelsOf[i].resize(k);
        slotsOf[i].resize(k);
        std::iota(channelsOf[i].begin(), channelsOf[i].end(), first);
        std::iota(slotsOf[i].begin(), slotsOf[i].end(), 0);
        first += k;
    }
}

boost::shared_ptr<COvacCoder> MakeCoder(int bitsPerSample, const std::vector<int>& counts,
                                        int channels, bool usable) {
    // An unusable layout still gets (empty) buffers so that nothing indexes past them.
    const int R = usable ? bitsPerSample : 4;
    std::vector<int> safeCounts(counts.size());
    if (usable)
        safeCounts = counts;
    boost::shared_ptr<COvacCoder::ICoding> coding(new COvacCoding(R));
    return boost::shared_ptr<COvacCoder>(
        new COvacCoder({R, kFramesPerBlock}, safeCounts, usable ? channels : 0, coding));
}

template <class Stream, class Seeker>
void PositionStream(const boost::shared_ptr<Stream>& s, std::int32_t offset, Seeker seek) {
    if (!s)
        return;
    s->clear();  // sets the bad bit by itself when the stream has no buffer
    if (IsFailed(*s))
        return;
    seek(*s, offset);  // a seek answered with -1 sets the fail bit
}

std::int32_t Narrow(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------

COvacFileOutputSampleIterator::COvacFileOutputSampleIterator(
    int bitsPerSample, const CSampleAttribute& attribute, const std::vector<int>& channelCounts,
    const std::vector<boost::shared_ptr<std::ostream>>& streams,
    const GT::CRange<std::int32_t>& range, const FinishCallback& finish)
    : m_attribute(attribute),
      m_channelCounts(channelCounts),
      m_streams(streams),
      m_range(range),
      m_finish(finish),
      m_endOffset(range.start) {
    const int channels = m_attribute.GetChannels();
    const bool usable = IsUsableLayout(bitsPerSample, channels, m_channelCounts, m_streams.size());
    m_coder = MakeCoder(bitsPerSample, m_channelCounts, channels, usable);
    m_good = usable;
    m_blockSamples = usable ? std::int64_t{kFramesPerBlock} * channels : 0;
    SplitChannels(usable ? m_channelCounts : std::vector<int>(m_streams.size(), 0), m_channelsOf,
                  m_slotsOf);
    for (const auto& s : m_streams)
        PositionStream(s, m_range.start,
                       [](std::ostream& o, std::int32_t at) { o.seekp(at, std::ios::beg); });
}

COvacFileOutputSampleIterator::~COvacFileOutputSampleIterator() = default;

bool COvacFileOutputSampleIterator::IsValid() const {
    return m_good && m_endOffset <= m_range.end;
}

void COvacFileOutputSampleIterator::Set(const short& value) {
    if (m_blockSamples == 0)
        return;
    m_coder->GetInterleaved()[static_cast<std::size_t>(m_samplesSet % m_blockSamples)] = value;
}

void COvacFileOutputSampleIterator::Next() {
    if (m_blockSamples == 0)
        return;
    ++m_samplesSet;
    if (m_samplesSet % m_blockSamples == 0) {
        if (!WriteBlock())
            m_good = false;
        m_endOffset += m_coder->GetBlockBytes();
    }
}

bool COvacFileOutputSampleIterator::WriteBlock() {
    if (m_blockSamples == 0)
        return false;
    COvacCoder::ICoding& coding = m_coder->GetCoding();
    const int channels = m_coder->GetTotalChannels();
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        std::vector<unsigned char>& buffer = m_coder->GetStreamBuffers()[i];
        const int k = static_cast<int>(m_channelsOf[i].size());
        coding.EncodeBlocks(m_coder->GetInterleaved().data(), channels, m_channelsOf[i], buffer, k,
                            m_slotsOf[i]);
        const boost::shared_ptr<std::ostream>& s = m_streams[i];
        if (!s || IsFailed(*s))
            return false;
        s->write(reinterpret_cast<const char*>(buffer.data()),
                 static_cast<std::streamsize>(buffer.size()));
        if (IsFailed(*s))
            return false;
    }
    return true;
}

bool COvacFileOutputSampleIterator::Flush() {
    bool ok = true;
    if (m_blockSamples != 0) {
        const std::int64_t pending = m_samplesSet % m_blockSamples;
        if (pending != 0) {
            std::vector<std::int16_t>& block = m_coder->GetInterleaved();
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(pending), block.end(),
                      std::int16_t{0});
            if (!WriteBlock())
                ok = false;
            // The partial block is in the streams now (or lost with them): count it
            // as complete so that it is never written twice.
            m_samplesSet += m_blockSamples - pending;
            m_endOffset += m_coder->GetBlockBytes();
        }
    }
    // Always hand the buffered bytes to the device, and report what it says.
    for (const auto& s : m_streams) {
        if (s && !IsFailed(*s))
            s->flush();
    }
    for (const auto& s : m_streams) {
        if (!s || IsFailed(*s))
            ok = false;
    }
    if (!ok)
        m_good = false;
    return ok;
}

bool COvacFileOutputSampleIterator::Finish() {
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (!m_finish(*this, GT::CRange<std::int32_t>{m_range.start, Narrow(m_endOffset)}))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

COvacFileInputSampleIterator::COvacFileInputSampleIterator(
    int bitsPerSample, const CSampleAttribute& attribute, const std::vector<int>& channelCounts,
    const std::vector<boost::shared_ptr<std::istream>>& streams, std::int32_t startOffset)
    : m_attribute(attribute),
      m_channelCounts(channelCounts),
      m_streams(streams),
      m_startOffset(startOffset),
      m_bitsPerSample(bitsPerSample) {
    const int channels = m_attribute.GetChannels();
    const bool usable = IsUsableLayout(bitsPerSample, channels, m_channelCounts, m_streams.size());
    m_blockSamples = usable ? std::int64_t{kFramesPerBlock} * channels : 0;
    m_declaredSamples = usable ? std::int64_t{std::max(0, m_attribute.GetFrames())} * channels : 0;
    SplitChannels(usable ? m_channelCounts : std::vector<int>(m_streams.size(), 0), m_channelsOf,
                  m_slotsOf);
    Restart();
    Next();
}

COvacFileInputSampleIterator::~COvacFileInputSampleIterator() = default;

void COvacFileInputSampleIterator::Restart() {
    const bool usable = m_blockSamples != 0;
    m_coder = MakeCoder(m_bitsPerSample, m_channelCounts, m_attribute.GetChannels(), usable);
    m_good = usable;
    m_samplesAvailable = m_declaredSamples;
    m_position = 0;
    m_readAhead.assign(m_streams.size(), CReadAhead());
    for (const auto& s : m_streams)
        PositionStream(s, m_startOffset,
                       [](std::istream& in, std::int32_t at) { in.seekg(at, std::ios::beg); });
}

bool COvacFileInputSampleIterator::IsValid() const {
    return m_good && m_position <= m_samplesAvailable;
}

void COvacFileInputSampleIterator::Next() {
    if (m_blockSamples == 0)
        return;
    // No block is read past the last sample available.
    if (m_position % m_blockSamples == 0 && m_position < m_samplesAvailable)
        ReadBlock();
    ++m_position;
}

std::streamsize COvacFileInputSampleIterator::TakeBlock(std::size_t i,
                                                        std::vector<unsigned char>& buffer) {
    const std::size_t wanted = buffer.size();
    CReadAhead& ahead = m_readAhead[i];
    const boost::shared_ptr<std::istream>& s = m_streams[i];
    // The stream itself is asked only where a read of this block alone would
    // have found it: when nothing read ahead is left and it has not ended.
    const bool refill = ahead.at == ahead.end && !ahead.ended;
    if (ahead.failed || (refill && (!s || IsFailed(*s)))) {
        m_good = false;
        return 0;
    }
    if (wanted == 0)
        return 0;
    if (refill) {
        // Whole blocks, so that no block is split between two reads.
        ahead.bytes.resize(kReadAheadBlocks * wanted);
        s->read(reinterpret_cast<char*>(ahead.bytes.data()),
                static_cast<std::streamsize>(ahead.bytes.size()));
        ahead.at = 0;
        ahead.end = static_cast<std::size_t>(std::max<std::streamsize>(0, s->gcount()));
        ahead.ended = ahead.end < ahead.bytes.size();
        ahead.bad = s->bad();
    }
    const std::size_t got = std::min(wanted, ahead.end - ahead.at);
    std::copy_n(ahead.bytes.begin() + static_cast<std::ptrdiff_t>(ahead.at), got, buffer.begin());
    ahead.at += got;
    if (got < wanted) {
        ahead.failed = true;
        if (ahead.bad)
            m_good = false;
    }
    return static_cast<std::streamsize>(got);
}

void COvacFileInputSampleIterator::ReadBlock() {
    COvacCoder::ICoding& coding = m_coder->GetCoding();
    const int channels = m_coder->GetTotalChannels();
    bool anyData = false;
    bool shortRead = false;
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        std::vector<unsigned char>& buffer = m_coder->GetStreamBuffers()[i];
        const std::streamsize wanted = static_cast<std::streamsize>(buffer.size());
        const std::streamsize got = TakeBlock(i, buffer);
        // Bytes the stream did not have are zeros, never those of the previous block.
        if (got < wanted) {
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(),
                      static_cast<unsigned char>(0));
            shortRead = true;
        }
        if (got > 0)
            anyData = true;
        const int k = static_cast<int>(m_channelsOf[i].size());
        coding.DecodeBlocks(buffer, k, m_slotsOf[i], m_coder->GetInterleaved().data(), channels,
                            m_channelsOf[i]);
    }
    // A stream that ran out ends the whole stream: after this block when it
    // still held part of it, at once when it held nothing.
    if (shortRead)
        m_samplesAvailable =
            std::min(m_samplesAvailable, anyData ? m_position + m_blockSamples : m_position);
}

int COvacFileInputSampleIterator::ReadSamples(short* out, int count) {
    int delivered = 0;
    while (delivered < count && IsValid() && m_blockSamples != 0 && m_position > 0) {
        // The rest of the current block, as far as the samples and the count go;
        // the Next after its last sample reads the next block.
        const std::int64_t index = (m_position - 1) % m_blockSamples;
        const std::int64_t k = std::min<std::int64_t>(
            {count - delivered, m_blockSamples - index, m_samplesAvailable - m_position + 1});
        const std::int16_t* block = m_coder->GetInterleaved().data() + index;
        std::copy(block, block + k, out + delivered);
        delivered += static_cast<int>(k);
        m_position += k - 1;
        Next();
    }
    return delivered;
}

short COvacFileInputSampleIterator::Get() const {
    if (m_blockSamples == 0 || m_position <= 0)
        return 0;
    return m_coder->GetInterleaved()[static_cast<std::size_t>((m_position - 1) % m_blockSamples)];
}

std::int32_t COvacFileInputSampleIterator::GetPosition() const {
    const int channels = m_attribute.GetChannels();
    if (m_blockSamples == 0 || m_position <= 0 || channels <= 0)
        return 0;
    return Narrow((m_position - 1) / channels);
}

void COvacFileInputSampleIterator::Seek(std::int32_t frame) {
    if (m_blockSamples == 0)
        return;
    Restart();
    const std::int64_t target =
        std::int64_t{std::max<std::int32_t>(0, frame)} * m_attribute.GetChannels();
    const std::int64_t blockStart = target / m_blockSamples * m_blockSamples;
    // The blocks before the target are decoded only to carry their last samples on.
    while (m_position < blockStart && m_position < m_samplesAvailable && m_good) {
        ReadBlock();
        m_position += m_blockSamples;
    }
    if (m_position != blockStart) {
        m_position = std::max(m_position, target + 1);  // past the end: invalid
        return;
    }
    Next();
    m_position += target - blockStart;
}

}  // namespace SL
