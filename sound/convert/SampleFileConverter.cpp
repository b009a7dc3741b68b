// The converter's settings and file side: opening the source, creating the
// target, format dispatch, and the block loop of either computation.
#include <boost/shared_ptr.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "sound/convert/FastConversion.h"
#include "sound/convert/SampleCopy.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/streams/SampleBuffer.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Progress.h"

namespace SL {

namespace {

// The progress used when the caller passes none: created on first use,
// destroyed at exit.
GT::IProgress* SharedNullProgress() {
    // One instance serves every converter built without a progress, so it must not hold state that
    // belongs to a single conversion.
    static GT::IProgress progress;
    return &progress;
}

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The finite test comes first and rejects NaN and infinity, which would otherwise reach the ratio
// of the two rates.
bool IsPositiveRate(double rate) {
    return std::isfinite(rate) && rate > 0.0;
}

bool IsPowerOfTwo(std::int64_t n) {
    // The lower limit of 4 is the shortest length for which CFft gives a DFT.
    return n >= 4 && (n & (n - 1)) == 0;
}

// Float sources may hold values that no filter survives: one NaN or infinity
// would spread over the whole transform of its block. NaN becomes silence and
// an infinity full scale.
void ReplaceNonFinite(double* first, double* last) {
    for (; first != last; ++first) {
        if (std::isnan(*first)) {
            *first = 0.0;
        } else if (std::isinf(*first)) {
            *first = *first > 0.0 ? 1.0 : -1.0;
        }
    }
}

// The header is written at Finish; the data must also have left the process.
bool CompleteTarget(IFileSampleBufferMixin& target) {
    if (!target.Finish()) {
        return false;
    }
    const boost::shared_ptr<std::ostream> out = target.GetOutputStream();
    if (!out) {
        return false;
    }
    // Buffered bytes may fail only when they are pushed out, so the stream state is tested after
    // the flush, not before it.
    out->flush();
    if (out->fail() || out->bad()) {
        return false;
    }
    if (std::ofstream* file = dynamic_cast<std::ofstream*>(out.get())) {
        // Closing can fail as well, and a destructor would swallow that error. Streams that are
        // not files end with the flush.
        file->close();
        if (file->fail()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The progress is borrowed, not owned, and must outlive the converter. Filter mode 1 ignores the
// caller's overlap and takes FIR_OVERLAP, so the checks and the block arithmetic see that value.
CSampleFileConverter::CSampleFileConverter(const CWaveFileFormat& fileFormat,
                                           const CBitDepth& bitDepth, double sampleRate,
                                           int filterMode, int blockFrames, int overlapFrames,
                                           GT::IProgress* progress)
    : m_fileFormat(fileFormat),
      m_bitDepth(bitDepth),
      m_sampleRate(sampleRate),
      m_filterMode(filterMode),
      m_blockFrames(blockFrames),
      m_overlapFrames(filterMode == 1 ? FIR_OVERLAP : overlapFrames),
      m_progress(progress != nullptr ? progress : SharedNullProgress()),
      m_simd(kernels::BestSimd()) {}

// Decides whether the block loop can run with these settings. The loop casts frame numbers to 32
// bits and indexes its buffers relying on these limits, so a change to its arithmetic needs a
// matching change here.
bool CSampleFileConverter::CanConvert(const CSampleAttribute& source) const {
    const double rs = source.GetSampleRate();
    const double rt = m_sampleRate;
    if (!IsPositiveRate(rs) || !IsPositiveRate(rt)) {
        return false;
    }
    // A block size below 1 would keep the loop from advancing. A source of 0 frames is accepted
    // and gives an empty target.
    if (m_blockFrames < 1 || m_overlapFrames < 0 || source.GetChannels() < 1 ||
        source.GetFrames() < 0) {
        return false;
    }
    // The sums are formed in 64 bits, so they cannot overflow before they are compared with the
    // 32-bit limit.
    const std::int64_t m = m_blockFrames;
    const std::int64_t p = m_overlapFrames;
    const std::int64_t span = m + 2 * p;
    // Every block's locations [L - P, L + M + P) must be 32-bit frame numbers.
    if (span > kInt32Max || static_cast<std::int64_t>(source.GetFrames()) + m + p > kInt32Max) {
        return false;
    }
    // Equal rates skip both the filter and the resampler, so neither the overlap nor the transform
    // length matters then.
    if (rs != rt) {
        const double ratio = rs / rt;
        // The kernel around the first position of a block (up to one ratio step
        // before the block) must stay inside the channel buffer.
        if (!(static_cast<double>(p) >= ratio + KERNEL_REACH)) {
            return false;
        }
        // Output frame numbers are 32-bit as well.
        if (!(static_cast<double>(source.GetFrames()) / ratio + 1.0 <
              static_cast<double>(kInt32Max))) {
            return false;
        }
        // span is the transform length. A block of 3072 with an overlap of 512 gives 4096 and
        // passes; a block of 4096 with the same overlap gives 5120 and is refused.
        if (rs > rt && m_filterMode == 0 && !IsPowerOfTwo(span)) {
            return false;
        }
    }
    return true;
}

// Returns a result code; exceptions derived from std::exception become FAILED. A request already
// cancelled on entry returns before either file is opened.
int CSampleFileConverter::Convert(const std::string& sourcePath, const std::string& targetPath,
                                  boost::shared_ptr<IFileSampleBufferFactory> factory,
                                  bool skipIfSame) {
    if (m_progress->IsCancelled()) {
        return CANCELLED;
    }
    if (!factory) {
        return FAILED;
    }
    // Set once the target buffer exists, so a run that ends earlier does not remove whatever
    // stands at targetPath.
    bool targetCreated = false;
    int result = FAILED;
    try {
        boost::shared_ptr<ISampleBuffer> source = factory->OpenInputBuffer(sourcePath);
        if (!source) {
            return FAILED;
        }
        const CSampleAttribute sourceAttribute = source->GetAttribute();
        // File format, data start and streams are reached through the mixin, so a source without
        // it is refused even when skipIfSame is false.
        IFileSampleBufferMixin* mixin = dynamic_cast<IFileSampleBufferMixin*>(source.get());
        if (mixin == nullptr) {
            return FAILED;
        }
        // Format, bit depth and rate must all be equal, the rate exactly. This return comes before
        // the target is created, so no file is written.
        if (skipIfSame && mixin->GetFileFormat() == m_fileFormat &&
            sourceAttribute.GetBitDepth() == m_bitDepth &&
            sourceAttribute.GetSampleRate() == m_sampleRate) {
            return NOTHING_TO_DO;
        }
        // Checked before CreateOutputBuffer, so unsupported settings leave the target path alone.
        if (!CanConvert(sourceAttribute)) {
            return FAILED;
        }
        const CSampleAttribute targetAttribute(m_bitDepth, m_sampleRate,
                                               sourceAttribute.GetChannels(), 0, 1);
        boost::shared_ptr<ISampleBuffer> target =
            factory->CreateOutputBuffer(targetAttribute, targetPath, m_fileFormat);
        if (!target) {
            return FAILED;
        }
        targetCreated = true;
        result = ConvertBuffers(source.get(), target.get());
        // Both files close here, before a failed target is removed.
    } catch (const std::exception&) {
        result = FAILED;
    }
    // A cancelled run also ends here, so its partial target is removed like a failed one.
    if (result != CONVERTED && targetCreated) {
        // Best effort: the failure is the result; the caller removes its
        // temporary files too.
        static_cast<void>(GT::RemoveFile(targetPath));
    }
    return result;
}

// Turns the run-time sample formats into template arguments in two stages: the source format here,
// the target format in ConvertFrom. Each pair then runs its own ConvertBlocks.
int CSampleFileConverter::ConvertBuffers(ISampleBuffer* source, ISampleBuffer* target) {
    if (source == nullptr || target == nullptr) {
        return FAILED;
    }
    // The same check as Convert's: past it the block arithmetic stays inside
    // its buffers (a transform length that is not a power of two would not).
    if (!CanConvert(source->GetAttribute())) {
        return FAILED;
    }
    // Stays FAILED when the buffer's actual type does not match the format code it reports, since
    // the cast below then gives null.
    int result = FAILED;
    DispatchSampleFormat(source->GetAttribute().GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode S = decltype(format)::value;
        if (CFileSampleBuffer<S>* typed = dynamic_cast<CFileSampleBuffer<S>*>(source)) {
            result = ConvertFrom<S>(*typed, target);
        }
    });
    return result;
}

template <BitDepthCode S>
int CSampleFileConverter::ConvertFrom(CFileSampleBuffer<S>& source, ISampleBuffer* target) {
    int result = FAILED;
    DispatchSampleFormat(target->GetAttribute().GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode D = decltype(format)::value;
        if (CFileSampleBuffer<D>* typed = dynamic_cast<CFileSampleBuffer<D>*>(target)) {
            result = ConvertBlocks<S, D>(source, *typed);
        }
    });
    return result;
}

// Sets up the progress, runs one of the two computations and completes the target if that
// succeeded. Both computations receive the same settings.
template <BitDepthCode S, BitDepthCode D>
int CSampleFileConverter::ConvertBlocks(CFileSampleBuffer<S>& source,
                                        CFileSampleBuffer<D>& target) {
    const CSampleAttribute sourceAttribute = source.GetAttribute();
    const CSampleAttribute targetAttribute = target.GetAttribute();
    const boost::shared_ptr<std::istream> in = source.GetInputStream();
    const boost::shared_ptr<std::ostream> out = target.GetOutputStream();
    const std::int64_t frames = sourceAttribute.GetFrames();
    const std::int64_t m = m_blockFrames;
    const int channels = sourceAttribute.GetChannels();

    // The number of blocks, rounded up: 10000 frames in blocks of 4096 give 14095 / 4096 = 3
    // steps. The condition also avoids a division by zero, as m is tested only further down.
    m_progress->SetRange(frames < 1 || m < 1 ? 0 : static_cast<int>((frames + m - 1) / m));
    // Ended exactly once on every way out of the block loop.
    GT::CProgressScope progressScope(*m_progress);

    // Tested after the scope object exists, so this return ends the progress too.
    if (!in || !out || m < 1 || channels < 1) {
        return FAILED;
    }
    try {
        int result = FAILED;
        if (m_computation == REFERENCE) {
            result = ReferenceBlocks<S, D>(source, target);
        } else {
            CFastBlocksSetup setup;
            // The setup holds plain pointers; the shared pointers in and out above keep both
            // streams alive until RunFastBlocks returns.
            setup.in = in.get();
            setup.dataStart = source.GetDataStart();
            // The formats go on as run-time codes, so RunFastBlocks needs no template arguments.
            setup.sourceFormat = S;
            setup.sourceByteOrder = sourceAttribute.GetEndianness();
            setup.channels = channels;
            setup.frames = frames;
            setup.sourceRate = sourceAttribute.GetSampleRate();
            setup.out = out.get();
            setup.targetFormat = D;
            setup.targetByteOrder = targetAttribute.GetEndianness();
            setup.targetRate = m_sampleRate;
            setup.filterMode = m_filterMode;
            setup.blockFrames = m;
            setup.overlapFrames = m_overlapFrames;
            setup.progress = m_progress;
            setup.threads = m_threads;
            setup.simd = m_simd;
            result = RunFastBlocks(setup);
        }
        // A failed or cancelled run skips CompleteTarget, so its header is not finished.
        if (result != CONVERTED) {
            return result;
        }
        return CompleteTarget(target) ? CONVERTED : FAILED;
    } catch (const std::bad_alloc&) {
        return FAILED;
    } catch (const std::length_error&) {
        return FAILED;
    }
}

// Converts block by block: read the frames with their overlap, then decode, filter and resample
// each channel, and write the interleaved result. Blocks must run in order, because the resampling
// position of one is the start of the next.
template <BitDepthCode S, BitDepthCode D>
int CSampleFileConverter::ReferenceBlocks(CFileSampleBuffer<S>& source,
                                          CFileSampleBuffer<D>& target) {
    const CSampleAttribute sourceAttribute = source.GetAttribute();
    const CSampleAttribute targetAttribute = target.GetAttribute();
    const boost::shared_ptr<std::istream> in = source.GetInputStream();
    const boost::shared_ptr<std::ostream> out = target.GetOutputStream();

    const std::int64_t frames = sourceAttribute.GetFrames();
    const std::int64_t m = m_blockFrames;
    const std::int64_t p = m_overlapFrames;
    const int channels = sourceAttribute.GetChannels();
    // 64-bit, since byte offsets outgrow 32 bits long before frame numbers do: at 6 bytes per
    // frame, 2^31 bytes are reached after about 358 million frames.
    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(BytesPerElement(S)) * channels;
    const double rs = sourceAttribute.GetSampleRate();
    const double rt = m_sampleRate;

    // Absolute source position of the next output. Carrying its fraction from block to block keeps
    // the output spacing even across block borders.
    double pos = 0.0;
    const CLocationRange whole{0, static_cast<std::int32_t>(frames)};
    for (std::int64_t l = 0; l < frames; l += m) {
        // Cancellation is noticed between blocks; a block once begun is finished and written.
        if (m_progress->IsCancelled()) {
            return CANCELLED;
        }
        const std::int32_t blockStart = static_cast<std::int32_t>(l);
        // With 10000 frames, blocks of 4096 and an overlap of 512, the third block has span 7680
        // to 12800, core 8192 to 10000 and ext 7680 to 10000. Only core is converted; the rest of
        // ext is context for the filter and the kernel.
        const CLocationRange span{static_cast<std::int32_t>(l - p),
                                  static_cast<std::int32_t>(l + m + p)};
        const CLocationRange core =
            IntersectRanges(whole, CLocationRange{blockStart, static_cast<std::int32_t>(l + m)});
        const CLocationRange ext = IntersectRanges(whole, span);

        // The raw bytes of the frames ext, with one seek and one read.
        const CSampleAttribute blockAttribute(sourceAttribute.GetBitDepth(),
                                              sourceAttribute.GetSampleRate(), channels,
                                              ext.GetLength(), sourceAttribute.GetEndianness());
        CSampleBuffer<S> block(blockAttribute);
        const std::int64_t offset =
            static_cast<std::int64_t>(source.GetDataStart()) + ext.start * bytesPerFrame;
        const std::streamsize bytes = static_cast<std::streamsize>(block.size());
        // Neighbouring blocks share their overlap frames, so the stream has to move back before
        // each read.
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(reinterpret_cast<char*>(block.data()), bytes);
        // A file shorter than its frame count says ends the conversion here instead of passing on
        // a partly filled block.
        if (in->fail() || in->bad() || in->gcount() != bytes) {
            return FAILED;
        }

        CSampleAttribute outputAttribute(m_bitDepth, rt, channels, 0,
                                         targetAttribute.GetEndianness());
        // Allocated at the first channel, because the number of outputs is known only after
        // resampling.
        std::unique_ptr<CSampleBuffer<D>> output;
        double channelPos = pos;
        for (int c = 0; c < channels; ++c) {
            const std::vector<int> selection(1, c);
            // The buffer covers the full span even at the ends of the file. Its first element is
            // thus frame l - p in every block, and the transform length never changes.
            boost::shared_ptr<CLocatableBuffer<double>> channel(new CLocatableBuffer<double>(span));
            double* first = channel->GetPointer(ext.start);
            double* last =
                CopyToDoubles<S>(block.BeginInput(&selection), block.EndInput(&selection), first);
            if constexpr (S == FLOAT32 || S == FLOAT64) {
                ReplaceNonFinite(first, last);
            }
            // Only a falling rate needs the low-pass, since frequencies above half the target rate
            // would fold back. A filter mode other than 0 or 1 resamples unfiltered.
            if (rs > rt) {
                bool filtered = true;
                if (m_filterMode == 0) {
                    filtered = LowPassFft(rs, *channel);
                } else if (m_filterMode == 1) {
                    filtered = LowPassFir(rs, *channel);
                }
                if (!filtered) {
                    return FAILED;
                }
            }
            // Without resampling the core frames are copied from the buffer, which leaves the
            // overlap out of the target.
            CLocationRange produced = core;
            if (rs != rt) {
                // Reset for every channel, so all of them are sampled at the same positions and
                // end at the same one.
                channelPos = pos;
                // The assignment releases the source buffer only after Resample has returned, so
                // the plain pointer passed in stays valid during the call.
                channel = Resample(rs, channel.get(), core, channelPos);
                if (!channel) {
                    return FAILED;
                }
                produced = channel->GetRange();
            }
            if (c == 0) {
                outputAttribute.SetFrames(produced.GetLength());
                output.reset(new CSampleBuffer<D>(outputAttribute));
            } else if (produced.GetLength() != outputAttribute.GetFrames()) {
                // Every channel starts from the same position; a different count
                // would not fit the interleaved block.
                return FAILED;
            }
            // The selection makes the cursor write this channel's samples alone, so the channels
            // fill the interleaved block one after another.
            CopyFromDoubles<D>(channel->GetPointer(produced.start),
                               channel->GetPointer(produced.end), output->BeginOutput(&selection));
        }
        // Moved on once per block, after the last channel; with equal rates it stays 0 and is not
        // used.
        pos = channelPos;

        out->write(reinterpret_cast<const char*>(output->data()),
                   static_cast<std::streamsize>(output->size()));
        if (out->fail() || out->bad()) {
            return FAILED;
        }
        // Counted after the write succeeded, one step per block, which matches the range set in
        // ConvertBlocks.
        m_progress->Step();
    }
    return CONVERTED;
}

}  // namespace SL
