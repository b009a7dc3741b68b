#include "sound/convert/FastConversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>
#include "sound/convert/AlignedVector.h"

#include "sound/convert/FastLowPass.h"
#include "sound/convert/FastResample.h"
#include "sound/convert/KaiserFir.h"
#include "sound/convert/SampleCopy.h"
#include "sound/convert/WorkerPool.h"
#include "sound/model/Range.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/Numbers.h"
#include "toolkit/Progress.h"

namespace SL {

namespace {

constexpr double kInt32Max = static_cast<double>(std::numeric_limits<std::int32_t>::max());
// Frames converted per piece at equal rates: a piece's source and target
// bytes stay in the cache, and a thread that copies keeps little memory.
constexpr std::int64_t kCopyPiece = 8192;
// Memory the blocks in flight may take together.
constexpr std::size_t kFlightBudget = 32u << 20;

// A float sample as the plain loop passes it on: NaN becomes silence and an
// infinity full scale.
inline double Finite(double v) {
    if (std::isnan(v)) {
        return 0.0;
    }
    if (std::isinf(v)) {
        return v > 0.0 ? 1.0 : -1.0;
    }
    return v;
}

// Reads `frames` frames of one channel of interleaved raw samples into
// doubles, as CopyToDoubles does through the block's cursors.
template <BitDepthCode S>
void DecodeChannelOf(const unsigned char* raw, std::size_t frames, int channels, int channel,
                     int byteOrder, double* out, kernels::CSimd level) {
    constexpr std::size_t W = BytesPerElement(S);
    const CSampleEndianConverter<S> converter(byteOrder);
    const std::size_t stride = W * static_cast<std::size_t>(channels);
    const unsigned char* p = raw + W * static_cast<std::size_t>(channel);
    std::size_t f = 0;
    if constexpr (S == INTEGER24) {
        if (frames > 0) {
            // Most of the channel four samples at a time, the same quotients;
            // the block's bytes end with the last frame.
            const std::size_t available = frames * stride - W * static_cast<std::size_t>(channel);
            f = kernels::Decode24(level, p, frames, stride, available, converter.IsBigEndian(),
                                  CIntegerSampleScale<S>::SPAN, out);
            p += f * stride;
        }
    }
    for (; f < frames; ++f, p += stride) {
        const double v = SampleToDouble<S>(converter.Load(p));
        if constexpr (S == FLOAT32 || S == FLOAT64) {
            out[f] = Finite(v);
        } else {
            out[f] = v;
        }
    }
}

void DecodeChannel(BitDepthCode format, const unsigned char* raw, std::size_t frames, int channels,
                   int channel, int byteOrder, double* out, kernels::CSimd level) {
    DispatchSampleFormat(format, [&](auto f) {
        DecodeChannelOf<decltype(f)::value>(raw, frames, channels, channel, byteOrder, out, level);
    });
}

// One source sample to one target sample at equal rates, as the plain loop
// computes it.
template <BitDepthCode S, BitDepthCode D>
ElementTypeOf<D> CopySample(ElementTypeOf<S> value) {
    const double v = SampleToDouble<S>(value);
    if constexpr (S == FLOAT32 || S == FLOAT64) {
        return DoubleToSample<D>(Finite(v));
    } else {
        return DoubleToSample<D>(v);
    }
}

// Every code's result at equal rates, for sources of 8 and 16 bits: made
// once with the same arithmetic, and shared by every conversion and thread
// of the process.
template <BitDepthCode S, BitDepthCode D>
const std::vector<ElementTypeOf<D>>& CopyTable() {
    static const std::vector<ElementTypeOf<D>> table = [] {
        using U = std::conditional_t<S == INTEGER16, std::uint16_t, std::uint8_t>;
        std::vector<ElementTypeOf<D>> made(std::size_t(1) << (8 * BytesPerElement(S)));
        for (std::size_t u = 0; u < made.size(); ++u) {
            ElementTypeOf<S> v;
            const U bits = static_cast<U>(u);
            std::memcpy(&v, &bits, sizeof v);
            made[u] = CopySample<S, D>(v);
        }
        return made;
    }();
    return table;
}

// Equal rates: every sample converted on its own, no context, no double
// buffers. Sources of 8 and 16 bits go through the table of every code's
// result.
template <BitDepthCode S, BitDepthCode D>
int CopyBlocks(const CFastBlocksSetup& s) {
    constexpr std::size_t WS = BytesPerElement(S);
    constexpr std::size_t WD = BytesPerElement(D);
    constexpr bool kTable = S == INTEGER8 || S == INTEGER8S || S == INTEGER16;
    const CSampleEndianConverter<S> in(s.sourceByteOrder);
    const CSampleEndianConverter<D> out(s.targetByteOrder);
    const ElementTypeOf<D>* table = nullptr;
    if constexpr (kTable) {
        table = CopyTable<S, D>().data();
    }
    const std::size_t channels = static_cast<std::size_t>(s.channels);
    // Kept by the converting thread between conversions.
    thread_local std::vector<unsigned char> raw;
    thread_local std::vector<unsigned char> cooked;
    for (std::int64_t l = 0; l < s.frames; l += s.blockFrames) {
        if (s.progress->IsCancelled()) {
            return 2;
        }
        const std::int64_t end = std::min(s.frames, l + s.blockFrames);
        // The plain loop reads each block with its context and fails where the
        // source cannot supply it; the context after the block is the part no
        // earlier block has read.
        const std::int64_t context = std::min(s.frames, end + s.overlapFrames) - end;
        if (context > 0) {
            raw.resize(static_cast<std::size_t>(context) * WS * channels);
            s.in->seekg(static_cast<std::streamoff>(
                s.dataStart + end * static_cast<std::int64_t>(WS * channels)));
            s.in->read(reinterpret_cast<char*>(raw.data()),
                       static_cast<std::streamsize>(raw.size()));
            if (s.in->fail() || s.in->bad() ||
                s.in->gcount() != static_cast<std::streamsize>(raw.size())) {
                return 3;
            }
        }
        for (std::int64_t piece = l; piece < end; piece += kCopyPiece) {
            const std::size_t frames = static_cast<std::size_t>(std::min(end - piece, kCopyPiece));
            const std::size_t samples = frames * channels;
            raw.resize(samples * WS);
            cooked.resize(samples * WD);
            s.in->seekg(static_cast<std::streamoff>(
                s.dataStart + piece * static_cast<std::int64_t>(WS * channels)));
            s.in->read(reinterpret_cast<char*>(raw.data()),
                       static_cast<std::streamsize>(raw.size()));
            if (s.in->fail() || s.in->bad() ||
                s.in->gcount() != static_cast<std::streamsize>(raw.size())) {
                return 3;
            }
            const unsigned char* p = raw.data();
            unsigned char* q = cooked.data();
            for (std::size_t k = 0; k < samples; ++k, p += WS, q += WD) {
                if constexpr (kTable) {
                    const ElementTypeOf<S> v = in.Load(p);
                    using U = std::conditional_t<S == INTEGER16, std::uint16_t, std::uint8_t>;
                    U bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    out.Store(table[bits], q);
                } else {
                    out.Store(CopySample<S, D>(in.Load(p)), q);
                }
            }
            s.out->write(reinterpret_cast<const char*>(cooked.data()),
                         static_cast<std::streamsize>(cooked.size()));
            if (s.out->fail() || s.out->bad()) {
                return 3;
            }
        }
        s.progress->Step();
    }
    return 0;
}

int CopyAllBlocks(const CFastBlocksSetup& s) {
    int result = 3;
    DispatchSampleFormat(s.sourceFormat, [&](auto source) {
        DispatchSampleFormat(s.targetFormat, [&](auto target) {
            result = CopyBlocks<decltype(source)::value, decltype(target)::value>(s);
        });
    });
    return result;
}

// Bytes that are not cleared when they are allocated: the read or the
// converting thread that fills them is the first to touch their pages, and
// a buffer keeps its allocation for the next block.
class CByteBuffer {
public:
    // The contents are lost when the buffer grows.
    void Resize(std::size_t n) {
        if (n > m_capacity) {
            m_data.reset();
            m_data.reset(new unsigned char[n]);
            m_capacity = n;
        }
        m_size = n;
    }
    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// One block in flight.
struct CBlock {
    CLocationRange span{};
    CLocationRange core{};
    CLocationRange ext{};
    // The resampler's cursor at the block's first output, relative to the
    // first frame of span, and the number of outputs.
    int index = 0;
    double fraction = 0.0;
    int outputs = 0;
    // The source frames ext; once every channel is converted, the
    // interleaved target samples.
    CByteBuffer raw;
    // The block's target samples, one plane per channel.
    std::vector<CByteBuffer> planes;
    int pending = 0;
    // The plain loop fails at this block (short read, no output frames).
    bool failed = false;
    // A worker could not finish a channel (no memory).
    bool workerFailed = false;
};

// Blocks kept between conversions, for the same reason as the threads'
// scratch below; at most kKeptBlocks of them.
constexpr std::size_t kKeptBlocks = 8;

std::mutex& KeptBlocksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::unique_ptr<CBlock>>& KeptBlocks() {
    static std::vector<std::unique_ptr<CBlock>> blocks;
    return blocks;
}

std::vector<std::unique_ptr<CBlock>> TakeBlocks(std::size_t n) {
    std::vector<std::unique_ptr<CBlock>> taken;
    {
        std::lock_guard<std::mutex> lock(KeptBlocksMutex());
        std::vector<std::unique_ptr<CBlock>>& kept = KeptBlocks();
        while (taken.size() < n && !kept.empty()) {
            taken.push_back(std::move(kept.back()));
            kept.pop_back();
        }
    }
    while (taken.size() < n) {
        taken.emplace_back(new CBlock);
    }
    return taken;
}

void KeepBlocks(std::vector<std::unique_ptr<CBlock>>& blocks) {
    std::lock_guard<std::mutex> lock(KeptBlocksMutex());
    std::vector<std::unique_ptr<CBlock>>& kept = KeptBlocks();
    // Called from the loop's destructor: a block that cannot be kept is freed.
    try {
        for (std::unique_ptr<CBlock>& block : blocks) {
            if (kept.size() < kKeptBlocks) {
                kept.push_back(std::move(block));
            }
        }
    } catch (...) {
    }
    blocks.clear();
}

// What a thread needs to convert one channel of a block, about a megabyte.
// Kept for the life of the process: pages once mapped cost nothing the next
// time, so each conversion after the first finds them mapped. A thread takes
// one for the time it converts and gives it back, so that the process keeps
// as many as conversions have run at once, whichever threads ran them.
struct CWorkerScratch {
    CAlignedVector<double> channel;
    CLowPassScratch lowPass;
    std::vector<double> firResult;
    CResampleScratch resample;
};

std::mutex& KeptScratchMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::unique_ptr<CWorkerScratch>>& KeptScratch() {
    static std::vector<std::unique_ptr<CWorkerScratch>> kept;
    return kept;
}

std::unique_ptr<CWorkerScratch> TakeScratch() {
    {
        std::lock_guard<std::mutex> lock(KeptScratchMutex());
        std::vector<std::unique_ptr<CWorkerScratch>>& kept = KeptScratch();
        if (!kept.empty()) {
            std::unique_ptr<CWorkerScratch> scratch = std::move(kept.back());
            kept.pop_back();
            return scratch;
        }
    }
    return std::unique_ptr<CWorkerScratch>(new CWorkerScratch);
}

int KeptScratchCount() {
    std::lock_guard<std::mutex> lock(KeptScratchMutex());
    return static_cast<int>(std::min<std::size_t>(KeptScratch().size(), 1024));
}

void KeepScratch(std::unique_ptr<CWorkerScratch> scratch) {
    if (!scratch) {
        return;
    }
    std::lock_guard<std::mutex> lock(KeptScratchMutex());
    try {
        KeptScratch().push_back(std::move(scratch));
    } catch (...) {
        // Not kept: a later conversion makes a new one.
    }
}

class CResamplingLoop {
public:
    explicit CResamplingLoop(const CFastBlocksSetup& setup);
    ~CResamplingLoop() {
        Drain();
        KeepBlocks(m_ring);
        KeepScratch(std::move(m_callerScratch));
    }
    int Run();

private:
    int RunBlocks();
    void Prepare(CBlock& block, std::int64_t l);
    void Submit(CBlock& block, int channel);
    // A job of the pool: converts queued channels until none is left.
    void RunTasks(int worker);
    // Converts the first queued channel; called and returns with the lock held.
    void RunTask(std::unique_lock<std::mutex>& lock, CWorkerScratch& scratch);
    CWorkerScratch& CallerScratch();
    void Process(CBlock& block, int channel, CWorkerScratch& scratch);
    bool Write(CBlock& block);
    void WaitFor(CBlock& block);
    // Drops the jobs not yet started and waits for the running ones.
    void Drain();

    const CFastBlocksSetup& m_setup;
    const double m_ratio;
    const std::int64_t m_span;
    double m_position = 0.0;
    int m_period = 0;
    long long m_cutBin = 0;
    // The transform's tables, made by the first thread that needs them: in a
    // fresh process the other threads meanwhile map their buffers and decode.
    bool m_useFft = false;
    std::once_flag m_fftMade;
    std::shared_ptr<const CFastLowPass> m_fft;
    std::vector<double> m_fir;
    std::vector<std::unique_ptr<CBlock>> m_ring;
    std::unique_ptr<CWorkerScratch> m_callerScratch;

    // The caller's thread and at most m_threads - 1 runners on the pool's
    // threads serve this conversion, so that it takes no more threads than it
    // was given.
    CWorkerPool* m_pool = nullptr;
    int m_threads = 1;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<std::pair<CBlock*, int>> m_tasks;
    int m_runners = 0;
    int m_outstanding = 0;
    std::atomic<bool> m_cancel{false};
};

CResamplingLoop::CResamplingLoop(const CFastBlocksSetup& setup)
    : m_setup(setup),
      m_ratio(setup.sourceRate / setup.targetRate),
      m_span(setup.blockFrames + 2 * setup.overlapFrames) {
    const CFastBlocksSetup& s = m_setup;
    // The threads first: in a fresh process they start while the filter is
    // designed and the first blocks are read.
    const std::int64_t blocks = (s.frames + s.blockFrames - 1) / s.blockFrames;
    const std::int64_t jobs = blocks * s.channels;
    m_threads = ChooseThreadCount(s.threads, jobs, KeptScratchCount());
    if (m_threads > 1) {
        m_pool = &CWorkerPool::Shared();
        m_threads = 1 + std::min(m_threads - 1, m_pool->Reserve(m_threads - 1));
        if (m_threads < 2) {
            m_pool = nullptr;
        }
    }
    m_period = PhasePeriod(s.sourceRate, s.targetRate);
    if (s.sourceRate > s.targetRate && s.filterMode == 0) {
        m_cutBin =
            GT::Round<int>(static_cast<double>(m_span) * s.targetRate / (2.0 * s.sourceRate));
        m_useFft = true;
    } else if (s.sourceRate > s.targetRate && s.filterMode == 1) {
        m_fir = *DesignKaiserLowPass(64, s.sourceRate, 0.5 * s.targetRate, 40.0);
    }
}

CWorkerScratch& CResamplingLoop::CallerScratch() {
    if (!m_callerScratch) {
        m_callerScratch = TakeScratch();
    }
    return *m_callerScratch;
}

void CResamplingLoop::Prepare(CBlock& block, std::int64_t l) {
    const CFastBlocksSetup& s = m_setup;
    const CLocationRange whole{0, static_cast<std::int32_t>(s.frames)};
    block.failed = false;
    block.workerFailed = false;
    block.pending = 0;
    block.span = CLocationRange{static_cast<std::int32_t>(l - s.overlapFrames),
                                static_cast<std::int32_t>(l + s.blockFrames + s.overlapFrames)};
    block.core = IntersectRanges(
        whole,
        CLocationRange{static_cast<std::int32_t>(l), static_cast<std::int32_t>(l + s.blockFrames)});
    block.ext = IntersectRanges(whole, block.span);

    // The position arithmetic of Resample alone: the count and location of
    // the block's outputs, its starting cursor and where the next block starts.
    const double position = m_position;
    const double count = std::trunc((static_cast<double>(block.core.end) - position) / m_ratio);
    const std::int64_t first = GT::Round<std::int64_t>(position / m_ratio);
    if (!(count >= 0.0) || !(static_cast<double>(first) + count <= kInt32Max) || first < 0) {
        block.failed = true;
        return;
    }
    block.outputs = static_cast<int>(count);
    const std::int32_t origin = block.span.start;
    double wholePart = 0.0;
    block.fraction = std::modf(position - static_cast<double>(origin), &wholePart);
    block.index = static_cast<int>(wholePart);
    int index = block.index;
    double fraction = block.fraction;
    const CCursorStep step(m_ratio);
    for (int k = 0; k < block.outputs; ++k) {
        step(index, fraction);
    }
    m_position = static_cast<double>(index) + fraction + static_cast<double>(origin);

    const std::size_t bytesPerFrame =
        BytesPerElement(s.sourceFormat) * static_cast<std::size_t>(s.channels);
    block.raw.Resize(static_cast<std::size_t>(block.ext.GetLength()) * bytesPerFrame);
    s.in->seekg(
        static_cast<std::streamoff>(s.dataStart + static_cast<std::int64_t>(block.ext.start) *
                                                      static_cast<std::int64_t>(bytesPerFrame)));
    s.in->read(reinterpret_cast<char*>(block.raw.data()),
               static_cast<std::streamsize>(block.raw.size()));
    if (s.in->fail() || s.in->bad() ||
        s.in->gcount() != static_cast<std::streamsize>(block.raw.size())) {
        block.failed = true;
        return;
    }
    block.planes.resize(static_cast<std::size_t>(s.channels));
    for (CByteBuffer& plane : block.planes) {
        plane.Resize(static_cast<std::size_t>(block.outputs) * BytesPerElement(s.targetFormat));
    }
}

void CResamplingLoop::Process(CBlock& block, int channel, CWorkerScratch& scratch) {
    const CFastBlocksSetup& s = m_setup;
    const std::size_t span = static_cast<std::size_t>(m_span);
    scratch.channel.resize(span);
    double* buffer = scratch.channel.data();
    const std::size_t lead = static_cast<std::size_t>(block.ext.start - block.span.start);
    const std::size_t frames = static_cast<std::size_t>(block.ext.GetLength());
    std::fill(buffer, buffer + lead, 0.0);
    DecodeChannel(s.sourceFormat, block.raw.data(), frames, s.channels, channel, s.sourceByteOrder,
                  buffer + lead, s.simd);
    std::fill(buffer + lead + frames, buffer + span, 0.0);
    if (m_cancel.load(std::memory_order_relaxed)) {
        return;
    }
    if (m_useFft) {
        // Mapped before the wait for the tables, which a fresh process spends
        // mapping pages as well.
        scratch.lowPass.im.resize(CLowPassScratch::SizeFor(span));
        std::call_once(m_fftMade, [this] {
            m_fft = SharedFastLowPass(static_cast<std::size_t>(m_span), m_setup.simd);
        });
        m_fft->Apply(buffer, m_cutBin, scratch.lowPass);
    } else if (!m_fir.empty()) {
        FastLowPassFir(m_fir, 32, buffer, span, scratch.firResult, s.simd);
    }
    if (m_cancel.load(std::memory_order_relaxed)) {
        return;
    }
    CResampleRun run;
    run.data = buffer;
    run.size = span;
    run.index = block.index;
    run.fraction = block.fraction;
    run.count = block.outputs;
    run.ratio = m_ratio;
    run.period = m_period;
    run.cancel = &m_cancel;
    ResampleToSamples(s.targetFormat, run, scratch.resample,
                      block.planes[static_cast<std::size_t>(channel)].data(), s.targetByteOrder,
                      s.simd);
}

void CResamplingLoop::Submit(CBlock& block, int channel) {
    if (m_pool == nullptr) {
        // One thread: the channel is converted here and now.
        Process(block, channel, CallerScratch());
        return;
    }
    bool launch = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.emplace_back(&block, channel);
        ++block.pending;
        ++m_outstanding;
        if (m_runners < m_threads - 1) {
            ++m_runners;
            launch = true;
        }
    }
    if (launch) {
        m_pool->Submit([this](int worker) { RunTasks(worker); });
    }
}

void CResamplingLoop::RunTask(std::unique_lock<std::mutex>& lock, CWorkerScratch& scratch) {
    const std::pair<CBlock*, int> task = m_tasks.front();
    m_tasks.pop_front();
    lock.unlock();
    bool failed = false;
    if (!m_cancel.load(std::memory_order_relaxed)) {
        try {
            Process(*task.first, task.second, scratch);
        } catch (...) {
            failed = true;
        }
    }
    lock.lock();
    task.first->workerFailed = task.first->workerFailed || failed;
    --task.first->pending;
    --m_outstanding;
    m_done.notify_all();
}

void CResamplingLoop::RunTasks(int) {
    std::unique_ptr<CWorkerScratch> scratch;
    try {
        scratch = TakeScratch();
    } catch (...) {
        // No memory for this runner: the other threads convert its channels.
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (scratch && !m_tasks.empty()) {
        RunTask(lock, *scratch);
    }
    lock.unlock();
    KeepScratch(std::move(scratch));
    lock.lock();
    --m_runners;
    m_done.notify_all();
}

void CResamplingLoop::WaitFor(CBlock& block) {
    // The caller's thread converts queued channels while it waits: it would
    // idle otherwise, and it is the one thread a fresh process has running.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (block.pending != 0) {
        if (m_tasks.empty()) {
            m_done.wait(lock);
        } else {
            RunTask(lock, CallerScratch());
        }
    }
}

void CResamplingLoop::Drain() {
    m_cancel.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_outstanding == 0 && m_runners == 0; });
}

bool CResamplingLoop::Write(CBlock& block) {
    const CFastBlocksSetup& s = m_setup;
    const std::size_t w = BytesPerElement(s.targetFormat);
    const std::size_t channels = static_cast<std::size_t>(s.channels);
    const std::size_t outputs = static_cast<std::size_t>(block.outputs);
    const unsigned char* data = nullptr;
    std::size_t size = outputs * w * channels;
    if (channels == 1) {
        data = block.planes[0].data();
    } else {
        // Every channel is converted: the source frames are no longer needed,
        // and their buffer (as large for any downsampling) takes the frames.
        block.raw.Resize(size);
        unsigned char* out = block.raw.data();
        for (std::size_t c = 0; c < channels; ++c) {
            const unsigned char* in = block.planes[c].data();
            unsigned char* o = out + c * w;
            const std::size_t stride = w * channels;
            if (w == 2) {
                for (std::size_t f = 0; f < outputs; ++f, o += stride, in += 2) {
                    o[0] = in[0];
                    o[1] = in[1];
                }
            } else {
                for (std::size_t f = 0; f < outputs; ++f, o += stride, in += w) {
                    std::memcpy(o, in, w);
                }
            }
        }
        data = out;
    }
    s.out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return !(s.out->fail() || s.out->bad());
}

int CResamplingLoop::Run() {
    try {
        return RunBlocks();
    } catch (...) {
        // No job may outlive the blocks it works on.
        Drain();
        throw;
    }
}

int CResamplingLoop::RunBlocks() {
    const CFastBlocksSetup& s = m_setup;
    const std::int64_t blocks = (s.frames + s.blockFrames - 1) / s.blockFrames;
    // Blocks in flight: enough to keep every thread busy (each block brings
    // one job per channel, and one block is being written), within the budget.
    std::size_t inFlight = 1;
    if (m_pool != nullptr) {
        // The blocks whose channels keep every thread busy, and one more whose
        // channels are queued when a block is written.
        const int busy = (m_threads + s.channels - 1) / s.channels + 1;
        const double outputs = static_cast<double>(s.blockFrames) / m_ratio + 2.0;
        const double bytes =
            static_cast<double>(m_span) * BytesPerElement(s.sourceFormat) * s.channels +
            outputs * BytesPerElement(s.targetFormat) * s.channels;
        const double fit = std::floor(static_cast<double>(kFlightBudget) / std::max(bytes, 1.0));
        inFlight = static_cast<std::size_t>(std::clamp(fit, 2.0, static_cast<double>(busy)));
    }
    m_ring = TakeBlocks(inFlight);
    std::int64_t next = 0;
    bool stop = false;
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (s.progress->IsCancelled()) {
            Drain();
            return 2;
        }
        // The read-ahead grows by two blocks per block written, so that the
        // first wait (and the first answer to a cancellation) comes early.
        const std::int64_t ahead = std::min(static_cast<std::int64_t>(inFlight), b + 2);
        while (!stop && next < blocks && next < b + ahead) {
            CBlock& block = *m_ring[static_cast<std::size_t>(next) % inFlight];
            Prepare(block, next * s.blockFrames);
            if (block.failed) {
                stop = true;
            } else {
                for (int c = 0; c < s.channels; ++c) {
                    Submit(block, c);
                }
            }
            ++next;
        }
        CBlock& block = *m_ring[static_cast<std::size_t>(b) % inFlight];
        if (block.failed) {
            Drain();
            return 3;
        }
        WaitFor(block);
        if (block.workerFailed || !Write(block)) {
            Drain();
            return 3;
        }
        s.progress->Step();
    }
    return 0;
}

}  // namespace

int RunFastBlocks(const CFastBlocksSetup& setup) {
    if (setup.sourceRate == setup.targetRate) {
        return CopyAllBlocks(setup);
    }
    CResamplingLoop loop(setup);
    return loop.Run();
}

int ChooseThreadCount(int requested, std::int64_t jobs, int mapped) {
    if (requested > 0) {
        return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(requested, jobs)));
    }
    // A job (one channel of a block) takes a millisecond or two. A thread
    // whose buffers are mapped costs little more than its jobs, and pays for
    // itself with a few of them. One that must first touch its buffers and
    // its block (about 1.7 MB, 425 pages at 15 to 50 us each on some systems)
    // costs as much as 5 to 15 jobs: it is taken only for enough jobs that
    // this stays a small part of its work, so a short source, or a first
    // conversion in a process, maps no more than it needs.
    constexpr std::int64_t kJobsPerThread = 8;
    constexpr std::int64_t kJobsPerFreshThread = 32;
    const std::int64_t useful = jobs / kJobsPerThread;
    const std::int64_t affordable = std::max<std::int64_t>(mapped, jobs / kJobsPerFreshThread);
    return static_cast<int>(std::max<std::int64_t>(
        1, std::min<std::int64_t>({DefaultThreadCount(), useful, affordable})));
}

int DefaultThreadCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

}  // namespace SL
