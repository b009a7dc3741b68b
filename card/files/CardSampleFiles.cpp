#include "card/files/CardSampleFiles.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "card/files/TargetDescriptor.h"
#include "sound/files/FileDataSource.h"
#include "toolkit/Progress.h"

namespace KD {

namespace {

constexpr double kCardRate = 44100.0;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Cancellation is asked for this seldom: the question may pump the user
// interface, which costs far more than a sample.
constexpr std::int64_t kCancelInterval = 1000000;

// The coding of the first-generation card.
int CodedBits(bool lofi) {
    const CTargetDescriptor descriptor(kCardKd770);
    return lofi ? descriptor.GetLofiBitsPerSample() : descriptor.GetBitsPerSample();
}

GT::IProgress& ProgressOrNone(GT::IProgress* progress) {
    static GT::IProgress none;
    return progress ? *progress : none;
}

// Bytes of the stream from its start; -1 when it cannot be measured. The
// stream is left at its start with a clear state.
std::int64_t StreamLength(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::int64_t length = in.fail() ? -1 : static_cast<std::int64_t>(in.tellg());
    in.clear();
    in.seekg(0, std::ios::beg);
    return length;
}

// Progress works in int: a total beyond its range is reported in coarser units.
class CProgressScale {
public:
    CProgressScale(GT::IProgress& progress, std::int64_t total)
        : m_progress(progress),
          m_divisor(std::max<std::int64_t>(1, (total + kInt32Max - 1) / kInt32Max)) {
        m_progress.SetRange(static_cast<int>(total / m_divisor));
        m_progress.SetPos(0);
    }
    void SetPos(std::int64_t i) { m_progress.SetPos(static_cast<int>(i / m_divisor)); }

private:
    GT::IProgress& m_progress;
    std::int64_t m_divisor;
};

// Samples moved per round of a copy.
constexpr int kCopyChunk = 8192;

// Copies in chunks while both sides are valid. The progress moves and the
// cancellation is asked at the same samples as in a copy sample by sample:
// a chunk never runs past a sample where the cancellation is asked. False
// when the user cancelled.
template <class Reader, class Writer>
bool CopySamples(Reader& reader, Writer& writer, GT::IProgress& progress) {
    const std::int64_t total = static_cast<std::int64_t>(reader.GetAttribute().GetChannels()) *
                               reader.GetAttribute().GetFrames();
    CProgressScale scale(progress, total);
    const std::int64_t every = total / 100;
    std::vector<typename Reader::Element> chunk(kCopyChunk);
    for (std::int64_t i = 0; reader.IsValid() && writer.IsValid();) {
        if (i % kCancelInterval == 0 && progress.IsCancelled())
            return false;
        const std::int64_t nextQuestion = (i / kCancelInterval + 1) * kCancelInterval;
        const int wanted = static_cast<int>(std::min<std::int64_t>(kCopyChunk, nextQuestion - i));
        const int read = reader.ReadSamples(chunk.data(), wanted);
        const int written = writer.WriteSamples(chunk.data(), read);
        // The positions of the samples written, each multiple of `every`.
        for (std::int64_t at = every == 0 ? i : (i + every - 1) / every * every; at < i + written;
             at += every == 0 ? 1 : every) {
            scale.SetPos(at);
        }
        i += written;
        if (written < wanted)
            break;
    }
    return true;
}

}  // namespace

boost::shared_ptr<CCardInputIterator> OpenCardSampleFiles(const std::vector<std::string>& files,
                                                          bool lofi, int frames) {
    using Result = boost::shared_ptr<CCardInputIterator>;
    if (files.empty())
        return Result();
    std::vector<boost::shared_ptr<std::istream>> streams;
    std::vector<std::int64_t> lengths;
    for (const std::string& path : files) {
        SL::CFileDataSource source(path, false);
        boost::shared_ptr<std::istream> stream = source.OpenInput();
        if (!stream)
            return Result();
        const std::int64_t length = StreamLength(*stream);
        if (length < 0)
            return Result();
        streams.push_back(stream);
        lengths.push_back(length);
    }

    const int bits = CodedBits(lofi);
    std::int64_t count = frames;
    if (count < 0)
        count = lengths.front() * 8 / bits;
    if (count > kInt32Max || count * static_cast<std::int64_t>(files.size()) > kInt32Max)
        return Result();
    // Every channel file must hold the frames asked for; a shorter one would be
    // decoded as silence or noise where its codes are missing.
    const std::int64_t needed = bits * count / 8;
    for (const std::int64_t length : lengths) {
        if (length < needed)
            return Result();
    }

    const SL::CSampleAttribute attribute(SL::CBitDepth(SL::INTEGER16), kCardRate,
                                         static_cast<int>(files.size()), static_cast<int>(count),
                                         GT::CEndianness::LITTLE);
    const std::vector<int> channelCounts(files.size(), 1);
    return boost::make_shared<SL::COvacFileInputSampleIterator>(bits, attribute, channelCounts,
                                                                streams, 0);
}

boost::shared_ptr<SL::COvacFileOutputSampleIterator> OpenCardOutputFiles(
    const std::vector<std::string>& files) {
    using Result = boost::shared_ptr<SL::COvacFileOutputSampleIterator>;
    if (files.empty())
        return Result();
    std::vector<boost::shared_ptr<std::ostream>> streams;
    for (const std::string& path : files) {
        SL::CFileDataSource source(path, false);
        boost::shared_ptr<std::ostream> stream = source.OpenOutput();
        if (!stream)
            return Result();
        streams.push_back(stream);
    }
    const SL::CSampleAttribute attribute(SL::CBitDepth(SL::INTEGER16), kCardRate,
                                         static_cast<int>(files.size()), 0,
                                         GT::CEndianness::LITTLE);
    const std::vector<int> channelCounts(files.size(), 1);
    const SL::COvacFileOutputSampleIterator::FinishCallback finish =
        [](SL::COvacFileOutputSampleIterator& writer, const GT::CRange<std::int32_t>&) {
            return FlushCardOutputFiles(writer);
        };
    return boost::make_shared<SL::COvacFileOutputSampleIterator>(
        CodedBits(false), attribute, channelCounts, streams,
        GT::CRange<std::int32_t>{0, static_cast<std::int32_t>(kInt32Max)}, finish);
}

bool FlushCardOutputFiles(SL::COvacFileOutputSampleIterator& writer) {
    return writer.Flush();
}

std::vector<std::string> EncodeToCardFiles(const std::string& path, GT::IProgress* progress,
                                           const std::string& base) {
    using Names = std::vector<std::string>;
    SL::CFileSampleIteratorFactory factory;
    const auto reader = boost::dynamic_pointer_cast<SL::CFileInputSampleIterator<SL::INTEGER16>>(
        factory.OpenInputSampleIterator(path));
    if (!reader)
        return Names();

    const int channels = reader->GetAttribute().GetChannels();
    if (channels < 1)
        return Names();
    Names names;
    if (channels == 1) {
        names.push_back(base);
    } else {
        for (int c = 0; c < channels; ++c)
            names.push_back(base + std::to_string(c));
    }
    const boost::shared_ptr<SL::COvacFileOutputSampleIterator> writer = OpenCardOutputFiles(names);
    if (!writer)
        return Names();

    if (!CopySamples(*reader, *writer, ProgressOrNone(progress)))
        return names;
    if (reader->IsGood() && writer->IsGood() && writer->Finish())
        return names;
    return Names();
}

bool DecodeCardFiles(GT::IProgress* progress, const std::vector<std::string>& files,
                     const std::string& destination, const SL::CWaveFileFormat& format, int frames,
                     bool lofi) {
    boost::shared_ptr<CCardInputIterator> reader = OpenCardSampleFiles(files, lofi, frames);
    if (!reader)
        return false;
    if (lofi)
        reader = boost::make_shared<CSampleIteratorLofiDecorator>(reader);

    SL::CFileSampleIteratorFactory factory;
    const auto writer = boost::dynamic_pointer_cast<SL::CFileOutputSampleIterator<SL::INTEGER16>>(
        factory.OpenOutputSampleIterator(reader->GetAttribute(), destination, format));
    if (!writer)
        return false;

    if (!CopySamples(*reader, *writer, ProgressOrNone(progress)))
        return true;
    return reader->IsGood() && writer->IsGood() && FinishSampleFile(*writer);
}

bool FinishSampleFile(SL::CFileOutputSampleIterator<SL::INTEGER16>& writer) {
    return writer.Finish();
}

CSampleIteratorLofiDecorator::CSampleIteratorLofiDecorator(
    const boost::shared_ptr<CCardInputIterator>& source)
    : m_source(source),
      m_attribute(source->GetAttribute()),
      // At least one channel, so that the rhythm below never divides by zero.
      m_channels(std::max(1, m_attribute.GetChannels())),
      m_period(4 * m_channels),
      m_held(static_cast<std::size_t>(m_channels), 0) {
    if (m_source->IsValid())
        m_held[0] = m_source->Get();
}

int CSampleIteratorLofiDecorator::ReadSamples(short* out, int count) {
    // Read in place: each sample of the source is looked at before it is
    // overwritten by the held one.
    const int read = m_source->ReadSamples(out, count);
    for (int j = 0; j < read; ++j) {
        short& held = m_held[static_cast<std::size_t>(m_channelIndex)];
        if (m_step < m_channels)
            held = out[j];
        out[j] = held;
        if (++m_channelIndex == m_channels)
            m_channelIndex = 0;
        if (++m_step == m_period)
            m_step = 0;
    }
    // Where Next would have taken the new current sample from the source.
    if (read > 0 && m_step < m_channels && m_source->IsValid())
        m_held[static_cast<std::size_t>(m_channelIndex)] = m_source->Get();
    return read;
}

void CSampleIteratorLofiDecorator::Next() {
    m_source->Next();
    ++m_step;
    m_channelIndex = (m_channelIndex + 1) % m_channels;
    if (m_step == m_period)
        m_step = 0;
    // Get is asked of the source only while it has a sample.
    if (m_step < m_channels && m_source->IsValid())
        m_held[static_cast<std::size_t>(m_channelIndex)] = m_source->Get();
}

}  // namespace KD
