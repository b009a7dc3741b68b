// Sample files of the first-generation cards: every channel of a pad is a
// file of its own, OVAC-coded at 8 bits per coded sample (4 for a lo-fi pad),
// 44 100 Hz, without header. These routines open such files as one 16-bit
// stream, decode them into a WAV or AIFF file, and encode a 16-bit WAV or AIFF
// file into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sound/files/FileSampleIterator.h"
#include "sound/files/OvacFileIterator.h"
#include "sound/model/Enumerations.h"
#include "sound/model/Range.h"
#include "sound/streams/SampleIterator.h"

namespace GT {
class IProgress;
}

namespace KD {

using CCardInputIterator = SL::ITypedInputSampleIterator<SL::INTEGER16>;

// The coded files of one pad, in channel order, as one interleaved 16-bit
// 44 100 Hz stream of frames frames (frames < 0: as many as the first file
// holds). Empty when a file cannot be opened, when any file is shorter than
// the frames need (bits x frames / 8 bytes), or when the count does not fit
// the stream's 32-bit frame count.
boost::shared_ptr<CCardInputIterator> OpenCardSampleFiles(const std::vector<std::string>& files,
                                                          bool lofi, int frames);

// One coded file per channel, each created or truncated; normal (8-bit)
// coding. Its Finish completes every file through FlushCardOutputFiles.
// Empty when a file cannot be created.
boost::shared_ptr<SL::COvacFileOutputSampleIterator> OpenCardOutputFiles(
    const std::vector<std::string>& files);

// Writes the pending partial block of every coded file once (completed with
// zeros) and flushes them; true while every file is still good. The writer's
// Finish calls it once per file; only the first call writes.
[[nodiscard]] bool FlushCardOutputFiles(SL::COvacFileOutputSampleIterator& writer);

// Encodes a 16-bit WAV or AIFF file into coded files, its whole frames only
// (a part of a frame at the end of its data is not read): base itself for one
// channel, otherwise base + "0", base + "1", ... Returns the names written,
// empty on failure (a file of another sample format included). A cancelled
// encoding returns its names too: the caller asks the progress and deletes
// them. A null progress reports nowhere.
std::vector<std::string> EncodeToCardFiles(const std::string& path, GT::IProgress* progress,
                                           const std::string& base);

// Decodes a pad's coded files into a plain 16-bit 44 100 Hz WAV or AIFF file;
// a lo-fi pad goes through CSampleIteratorLofiDecorator. A cancelled decoding
// returns true; the caller asks the progress.
[[nodiscard]] bool DecodeCardFiles(GT::IProgress* progress, const std::vector<std::string>& files,
                                   const std::string& destination,
                                   const SL::CWaveFileFormat& format, int frames, bool lofi);

// Writes the header of a finished 16-bit file with its final sizes.
[[nodiscard]] bool FinishSampleFile(SL::CFileOutputSampleIterator<SL::INTEGER16>& writer);

// Plays a lo-fi pad as the card does: of every four frames of the source the
// first is delivered four times. The source is still read frame by frame, so
// length, rate and channel count stay the source's. Seek moves the source
// without restarting the four-frame rhythm. ReadSamples reads the source in
// blocks and applies the rhythm to them.
class CSampleIteratorLofiDecorator : public CCardInputIterator {
public:
    explicit CSampleIteratorLofiDecorator(const boost::shared_ptr<CCardInputIterator>& source);
    ~CSampleIteratorLofiDecorator() override = default;

    bool IsValid() const override { return m_source->IsValid(); }
    void Next() override;
    const SL::CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_source->IsGood(); }
    std::int64_t ToSourcePosition(std::int64_t count) const override {
        return m_source->ToSourcePosition(count);
    }
    short Get() const override { return m_held[static_cast<std::size_t>(m_channelIndex)]; }
    int ReadSamples(short* out, int count) override;

    void Seek(std::int32_t frame) override { m_source->Seek(frame); }
    std::int32_t GetPosition() const override { return m_source->GetPosition(); }
    std::int32_t GetPosition(std::int32_t offset) const override {
        return m_source->GetPosition(offset);
    }

private:
    boost::shared_ptr<CCardInputIterator> m_source;
    SL::CSampleAttribute m_attribute;
    int m_channels;
    int m_channelIndex = 0;
    int m_step = 0;
    int m_period;
    std::vector<short> m_held;
};

}  // namespace KD
