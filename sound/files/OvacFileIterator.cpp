#include "sound/files/OvacFileIterator.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace SL {

namespace {

constexpr int kFramesPerBlock = 16;

bool IsFailed(const std::ios& s) { return (s.rdstate() & (std::ios::failbit | std::ios::badbit)) != 0; }

// Channel counts must be non-negative, add up to the channel count and name
// one stream each; R must be one the codec knows.
bool IsUsableLayout(int bitsPerSample, int channels, const std::vector<int>& counts, std::size_t streams) {
  if (bitsPerSample < 4 || bitsPerSample > 8 || channels <= 0 || counts.size() != streams) return false;
  std::int64_t sum = 0;
  for (int c : counts) {
    if (c < 0) return false;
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

boost::shared_ptr<COvacCoder> MakeCoder(int bitsPerSample, const std::vector<int>& counts, int channels, bool usable) {
  // An unusable layout still gets (empty) buffers so that nothing indexes past them.
  const int R = usable ? bitsPerSample : 4;
  std::vector<int> safeCounts(counts.size());
  if (usable) safeCounts = counts;
  boost::shared_ptr<COvacCoder::ICoding> coding(new COvacCoding(R));
  return boost::shared_ptr<COvacCoder>(
      new COvacCoder({R, kFramesPerBlock}, safeCounts, usable ? channels : 0, coding));
}

template <class Stream, class Seeker>
void PositionStream(const boost::shared_ptr<Stream>& s, std::int32_t offset, Seeker seek) {
  if (!s) return;
  s->clear();  // sets the bad bit by itself when the stream has no buffer
  if (IsFailed(*s)) return;
  seek(*s, offset);  // a seek answered with -1 sets the fail bit
}

std::int32_t Narrow(std::int64_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------

COvacFileOutputSampleIterator::COvacFileOutputSampleIterator(
    int bitsPerSample, const CSampleAttribute& attribute, const std::vector<int>& channelCounts,
    const std::vector<boost::shared_ptr<std::ostream>>& streams, const GT::CRange<std::int32_t>& range,
    const FinishCallback& finish)
    : attribute_(attribute),
      channelCounts_(channelCounts),
      streams_(streams),
      range_(range),
      finish_(finish),
      endOffset_(range.start) {
  const int channels = attribute_.GetChannels();
  const bool usable = IsUsableLayout(bitsPerSample, channels, channelCounts_, streams_.size());
  coder_ = MakeCoder(bitsPerSample, channelCounts_, channels, usable);
  good_ = usable;
  blockSamples_ = usable ? std::int64_t{kFramesPerBlock} * channels : 0;
  SplitChannels(usable ? channelCounts_ : std::vector<int>(streams_.size(), 0), channelsOf_, slotsOf_);
  for (const auto& s : streams_)
    PositionStream(s, range_.start, [](std::ostream& o, std::int32_t at) { o.seekp(at, std::ios::beg); });
}

COvacFileOutputSampleIterator::~COvacFileOutputSampleIterator() = default;

bool COvacFileOutputSampleIterator::IsValid() const { return good_ && endOffset_ <= range_.end; }

void COvacFileOutputSampleIterator::Set(const short& value) {
  if (blockSamples_ == 0) return;
  coder_->GetInterleaved()[static_cast<std::size_t>(samplesSet_ % blockSamples_)] = value;
}

void COvacFileOutputSampleIterator::Next() {
  if (blockSamples_ == 0) return;
  ++samplesSet_;
  if (samplesSet_ % blockSamples_ == 0) {
    if (!WriteBlock()) good_ = false;
    endOffset_ += coder_->GetBlockBytes();
  }
}

bool COvacFileOutputSampleIterator::WriteBlock() {
  if (blockSamples_ == 0) return false;
  COvacCoder::ICoding& coding = coder_->GetCoding();
  const int channels = coder_->GetTotalChannels();
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    std::vector<unsigned char>& buffer = coder_->GetStreamBuffers()[i];
    const int k = static_cast<int>(channelsOf_[i].size());
    coding.EncodeBlocks(coder_->GetInterleaved().data(), channels, channelsOf_[i], buffer, k, slotsOf_[i]);
    const boost::shared_ptr<std::ostream>& s = streams_[i];
    if (!s || IsFailed(*s)) return false;
    s->write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (IsFailed(*s)) return false;
  }
  return true;
}

bool COvacFileOutputSampleIterator::Flush() {
  bool ok = true;
  if (blockSamples_ != 0) {
    const std::int64_t pending = samplesSet_ % blockSamples_;
    if (pending != 0) {
      std::vector<std::int16_t>& block = coder_->GetInterleaved();
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(pending), block.end(), std::int16_t{0});
      if (!WriteBlock()) ok = false;
      // The partial block is in the streams now (or lost with them): count it
      // as complete so that it is never written twice.
      samplesSet_ += blockSamples_ - pending;
      endOffset_ += coder_->GetBlockBytes();
    }
  }
  // Always hand the buffered bytes to the device, and report what it says.
  for (const auto& s : streams_) {
    if (s && !IsFailed(*s)) s->flush();
  }
  for (const auto& s : streams_) {
    if (!s || IsFailed(*s)) ok = false;
  }
  if (!ok) good_ = false;
  return ok;
}

bool COvacFileOutputSampleIterator::Finish() {
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (!finish_(*this, GT::CRange<std::int32_t>{range_.start, Narrow(endOffset_)})) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

COvacFileInputSampleIterator::COvacFileInputSampleIterator(int bitsPerSample, const CSampleAttribute& attribute,
                                                           const std::vector<int>& channelCounts,
                                                           const std::vector<boost::shared_ptr<std::istream>>& streams,
                                                           std::int32_t startOffset)
    : attribute_(attribute),
      channelCounts_(channelCounts),
      streams_(streams),
      startOffset_(startOffset),
      bitsPerSample_(bitsPerSample) {
  const int channels = attribute_.GetChannels();
  const bool usable = IsUsableLayout(bitsPerSample, channels, channelCounts_, streams_.size());
  blockSamples_ = usable ? std::int64_t{kFramesPerBlock} * channels : 0;
  declaredSamples_ = usable ? std::int64_t{std::max(0, attribute_.GetFrames())} * channels : 0;
  SplitChannels(usable ? channelCounts_ : std::vector<int>(streams_.size(), 0), channelsOf_, slotsOf_);
  Restart();
  Next();
}

COvacFileInputSampleIterator::~COvacFileInputSampleIterator() = default;

void COvacFileInputSampleIterator::Restart() {
  const bool usable = blockSamples_ != 0;
  coder_ = MakeCoder(bitsPerSample_, channelCounts_, attribute_.GetChannels(), usable);
  good_ = usable;
  samplesAvailable_ = declaredSamples_;
  position_ = 0;
  for (const auto& s : streams_)
    PositionStream(s, startOffset_, [](std::istream& in, std::int32_t at) { in.seekg(at, std::ios::beg); });
}

bool COvacFileInputSampleIterator::IsValid() const { return good_ && position_ <= samplesAvailable_; }

void COvacFileInputSampleIterator::Next() {
  if (blockSamples_ == 0) return;
  // No block is read past the last sample available.
  if (position_ % blockSamples_ == 0 && position_ < samplesAvailable_) ReadBlock();
  ++position_;
}

void COvacFileInputSampleIterator::ReadBlock() {
  COvacCoder::ICoding& coding = coder_->GetCoding();
  const int channels = coder_->GetTotalChannels();
  bool anyData = false;
  bool shortRead = false;
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    std::vector<unsigned char>& buffer = coder_->GetStreamBuffers()[i];
    const std::streamsize wanted = static_cast<std::streamsize>(buffer.size());
    std::streamsize got = 0;
    const boost::shared_ptr<std::istream>& s = streams_[i];
    if (!s || IsFailed(*s)) {
      good_ = false;
    } else if (wanted > 0) {
      s->read(reinterpret_cast<char*>(buffer.data()), wanted);
      got = s->gcount();
      if (s->bad()) good_ = false;
    }
    // Bytes the stream did not have are zeros, never those of the previous block.
    if (got < wanted) {
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), static_cast<unsigned char>(0));
      shortRead = true;
    }
    if (got > 0) anyData = true;
    const int k = static_cast<int>(channelsOf_[i].size());
    coding.DecodeBlocks(buffer, k, slotsOf_[i], coder_->GetInterleaved().data(), channels, channelsOf_[i]);
  }
  // A stream that ran out ends the whole stream: after this block when it
  // still held part of it, at once when it held nothing.
  if (shortRead) samplesAvailable_ = std::min(samplesAvailable_, anyData ? position_ + blockSamples_ : position_);
}

short COvacFileInputSampleIterator::Get() const {
  if (blockSamples_ == 0 || position_ <= 0) return 0;
  return coder_->GetInterleaved()[static_cast<std::size_t>((position_ - 1) % blockSamples_)];
}

std::int32_t COvacFileInputSampleIterator::GetPosition() const {
  const int channels = attribute_.GetChannels();
  if (blockSamples_ == 0 || position_ <= 0 || channels <= 0) return 0;
  return Narrow((position_ - 1) / channels);
}

void COvacFileInputSampleIterator::Seek(std::int32_t frame) {
  if (blockSamples_ == 0) return;
  Restart();
  const std::int64_t target = std::int64_t{std::max<std::int32_t>(0, frame)} * attribute_.GetChannels();
  const std::int64_t blockStart = target / blockSamples_ * blockSamples_;
  // The blocks before the target are decoded only to carry their last samples on.
  while (position_ < blockStart && position_ < samplesAvailable_ && good_) {
    ReadBlock();
    position_ += blockSamples_;
  }
  if (position_ != blockStart) {
    position_ = std::max(position_, target + 1);  // past the end: invalid
    return;
  }
  Next();
  position_ += target - blockStart;
}

}  // namespace SL
