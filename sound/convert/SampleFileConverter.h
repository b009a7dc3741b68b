// Conversion of one WAV or AIFF file into a new file of another file format,
// sample format and sample rate, block by block with cancellation.
//
// Each block of M source frames is read with P frames of context on both
// sides; every channel is turned into doubles, low-pass filtered when the rate
// goes down (FFT brick wall in mode 0, 65-tap Kaiser FIR in mode 1, none in
// any other mode), resampled with a 64-tap Hann-windowed sinc when the rates
// differ, converted to the target format and appended to the target file.
// Memory is bounded by the block size, never by the file's length.
//
// Two computations give the same target samples: the fast one (the default)
// converts the blocks and channels on every core with vector kernels; the
// reference one is the plain loop on the caller's thread, kept for the tests
// to compare with.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/convert/ConvertKernels.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"
#include "sound/model/Range.h"
#include "sound/model/SampleAttribute.h"

namespace GT {
class IProgress;
}

namespace SL {

class ISampleBuffer;
class IFileSampleBufferFactory;
template <BitDepthCode N>
class CFileSampleBuffer;

class CSampleFileConverter {
public:
    // Results of Convert.
    enum { CONVERTED = 0, NOTHING_TO_DO = 1, CANCELLED = 2, FAILED = 3 };
    // Frames of context a block needs beyond the rate ratio: the sinc kernel
    // reads 31 samples before and 32 after each position.
    static constexpr int KERNEL_REACH = 32;
    static constexpr int FIR_OVERLAP = 65;

    enum Computation { FAST = 0, REFERENCE = 1 };

    // Filter mode 1 always uses an overlap of 65 frames. A null progress means
    // the program's shared do-nothing progress.
    CSampleFileConverter(const CWaveFileFormat& fileFormat, const CBitDepth& bitDepth,
                         double sampleRate, int filterMode, int blockFrames, int overlapFrames,
                         GT::IProgress* progress);

    // 0 converted, 1 nothing to do (only with skipIfSame: the source already has
    // the target file format, sample format and rate), 2 cancelled, 3 failed.
    // Settings that the block arithmetic cannot honour (rates not finite and
    // positive, an overlap smaller than the rate ratio + 32, no block frames, a
    // transform length that is not a power of two, a source without channels)
    // fail before the target is created. On 2 and 3 the target file is removed.
    int Convert(const std::string& sourcePath, const std::string& targetPath,
                boost::shared_ptr<IFileSampleBufferFactory> factory, bool skipIfSame);

    // Dispatch on the source's, then the target's sample format; 3 for a format
    // without an instance, a buffer that is not a file buffer, or settings
    // that Convert refuses.
    int ConvertBuffers(ISampleBuffer* source, ISampleBuffer* target);

    // In-place low-pass of one channel buffer to the target Nyquist frequency;
    // both always succeed.
    bool LowPassFft(double sourceRate, std::vector<double>& samples) const;
    bool LowPassFir(double sourceRate, std::vector<double>& samples) const;

    // The output frames whose source positions start at position and stay below
    // core.end, one ratio = sourceRate / target rate apart, located at their
    // target frame numbers; position moves to the first frame not produced.
    // Empty only when the output cannot be allocated (or located).
    boost::shared_ptr<CLocatableBuffer<double>> Resample(double sourceRate,
                                                         CLocatableBuffer<double>* source,
                                                         const CLocationRange& core,
                                                         double& position) const;

    // The fast computation (the default) or the reference one.
    void SetComputation(Computation computation) { m_computation = computation; }
    Computation GetComputation() const { return m_computation; }
    // Threads of the fast computation; 0 (the default) takes up to one per
    // core, fewer for short sources, and 1 converts on the caller's thread
    // alone.
    void SetThreadCount(int threads) { m_threads = threads < 0 ? 0 : threads; }
    int GetThreadCount() const { return m_threads; }
    // The widest vector unit the fast computation may use; by default the
    // widest this processor has. A level it lacks means the widest it has.
    void SetVectorLevel(kernels::CSimd level) { m_simd = level; }
    kernels::CSimd GetVectorLevel() const { return m_simd; }

    const CWaveFileFormat& GetFileFormat() const { return m_fileFormat; }
    const CBitDepth& GetBitDepth() const { return m_bitDepth; }
    double GetSampleRate() const { return m_sampleRate; }
    int GetFilterMode() const { return m_filterMode; }
    int GetBlockFrames() const { return m_blockFrames; }
    int GetOverlapFrames() const { return m_overlapFrames; }
    GT::IProgress* GetProgress() const { return m_progress; }

private:
    bool CanConvert(const CSampleAttribute& source) const;
    template <BitDepthCode S>
    int ConvertFrom(CFileSampleBuffer<S>& source, ISampleBuffer* target);
    template <BitDepthCode S, BitDepthCode D>
    int ConvertBlocks(CFileSampleBuffer<S>& source, CFileSampleBuffer<D>& target);
    // The plain block loop between Begin and End: 0, 2 or 3; the target is
    // completed by the caller.
    template <BitDepthCode S, BitDepthCode D>
    int ReferenceBlocks(CFileSampleBuffer<S>& source, CFileSampleBuffer<D>& target);

    CWaveFileFormat m_fileFormat;
    CBitDepth m_bitDepth;
    double m_sampleRate;
    int m_filterMode;
    int m_blockFrames;
    int m_overlapFrames;
    GT::IProgress* m_progress;
    Computation m_computation = FAST;
    int m_threads = 0;
    kernels::CSimd m_simd;
};

}  // namespace SL
