#include "card/operations/ControllerKd330.h"

#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <vector>

#include "card/files/CardSampleFiles.h"
#include "card/interface/Messages.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

namespace KD {

const char* const kTemporaryWaveFileName = "___KD_TEMPORARY_WAVE_FILE___";

namespace {

constexpr double kCardRate = 44100.0;
constexpr std::int64_t kBlockFrames = 16;

std::int64_t FrameCount(const SL::IWave& wave) {
    const SL::CLocationRange range = wave.GetRange();
    return static_cast<std::int64_t>(range.end) - range.start;
}

// Convert All fills the target bank two above the source bank, so the text
// names that bank: source bank A, pad 1 reads "Bank C / Pad 1".
std::string PadText(int bank, int pad) {
    return GT::FormatString("Bank %c / Pad %d", static_cast<char>('C' + bank), pad + 1);
}

}  // namespace

std::string GetParentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

CControllerKd330::CControllerKd330(CModel* model, CPlayer* player, CDomain* domain)
    : AController(model, player, domain) {}

bool CControllerKd330::IsImportable(const SL::IWave& wave) {
    const int channels = SL::ChannelCount(wave);
    return (channels == 1 || channels == 2) &&
           wave.GetOriginalBitDepth() == SL::CBitDepth::INTEGER16 &&
           wave.GetSampleRate() == kCardRate;
}

std::uint64_t CControllerKd330::EstimateImportSize(const SL::IWave& wave,
                                                   const SL::CWaveFileFormat&) {
    const std::int64_t frames = FrameCount(wave);
    const std::int64_t channels = SL::ChannelCount(wave);
    const int bits = GetModel()->descriptor.GetBitsPerSample();
    if (frames <= 0 || channels <= 0 || bits <= 0)
        return 0;
    // 64-bit: a 32-bit product wraps for long files and would pass the
    // free-space check with a tiny estimate.
    const std::uint64_t blocks =
        static_cast<std::uint64_t>((frames + kBlockFrames - 1) / kBlockFrames);
    return static_cast<std::uint64_t>(channels) * blocks * 128u / static_cast<std::uint64_t>(bits);
}

std::uint64_t CControllerKd330::EstimateExportSize(int bank, int pad,
                                                   const SL::CWaveFileFormat& format) {
    const CModel& model = *GetModel();
    if (model.bankId < 0 || bank < 0 || bank >= model.descriptor.GetBankCount() || pad < 0 ||
        pad >= model.descriptor.GetPadsPerBank()) {
        return 0;
    }
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record))
        return 0;
    std::int64_t frames = record.endFrame;
    if (record.lofi == 1)
        frames *= 2;
    const std::int64_t channels = record.stereo ? 2 : 1;
    const std::int64_t bytes = 2 * channels * frames;
    std::uint64_t total = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0u;
    if (format == SL::CWaveFileFormat::WINWAVE)
        total += 46;
    if (format == SL::CWaveFileFormat::AIFF)
        total += 54;
    return total;
}

int CControllerKd330::PlanExport(const std::string& destination, const SL::CWaveFileFormat& format,
                                 CExportPlan* plan) {
    // Nothing to decode without a pad that holds a sample.
    StopPlayback();
    if (!HasValidSelection())
        return MSG_EXPORT_FAILED;
    const CModel& model = *GetModel();
    const int bank = model.bankId;
    const int pad = model.padId;
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record) || !GT::IsOverwritableFile(destination))
        return MSG_EXPORT_FAILED;
    std::uint64_t freeBytes = 0;
    if (GT::GetFreeDiskSpace(destination, freeBytes) &&
        freeBytes < EstimateExportSize(bank, pad, format)) {
        return MSG_DISK_FULL;
    }
    const std::int64_t frames =
        static_cast<std::int64_t>(record.endFrame) * (record.lofi == 1 ? 2 : 1);
    if (frames <= 0 || frames > std::numeric_limits<std::int32_t>::max())
        return MSG_EXPORT_FAILED;
    plan->bank = bank;
    plan->pad = pad;
    plan->sources = {model.GetSampleFilePath(bank, pad)};
    if (record.stereo)
        plan->sources.push_back(model.GetRightSampleFilePath(bank, pad));
    plan->destination = destination;
    plan->temporary = GetParentPath(destination) + kTemporaryWaveFileName;
    plan->format = format;
    plan->frames = static_cast<int>(frames);
    plan->lofi = record.lofi == 1;
    return 0;
}

bool CControllerKd330::CExportPlan::Decode(GT::IProgress* progress) const {
    return DecodeCardFiles(progress, sources, temporary, format, frames, lofi);
}

boost::shared_ptr<GT::IProgress> CControllerKd330::StartExportProgress() {
    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_EXPORTING));
    progress->SetCancellable(true);
    return progress;
}

int CControllerKd330::FinishExport(const CExportPlan& plan, GT::IProgress& progress, bool decoded) {
    GT::LingerProgressBar(&progress);
    if (progress.IsCancelled())
        return RESULT_CANCELLED;
    if (!decoded) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    progress.SetMessage(CatalogueText(MSG_FINALIZING));
    if (!GT::ReplaceExistingFile(plan.temporary, plan.destination)) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    return RESULT_DONE;
}

int CControllerKd330::Export(const std::string& destination, const SL::CWaveFileFormat& format) {
    UL::CWaitCursor waitCursor;
    CExportPlan plan;
    if (const int message = PlanExport(destination, format, &plan)) {
        ShowMessage(message);
        return RESULT_FAILED;
    }

    // No refresh: an export does not change the card.
    CTemporaryFileScope scope;
    scope.Add(plan.temporary);

    const boost::shared_ptr<GT::IProgress> progress = StartExportProgress();
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(PadText(plan.bank, plan.pad));
    const bool decoded = plan.Decode(progress.get());
    return FinishExport(plan, *progress, decoded);
}

// ---- CExportAhead -------------------------------------------------------------

// Range and position as the decoding sets them, and the user's cancellation
// as the caller's thread passes it on; nothing else is asked of it.
class CExportAhead::CRelay : public GT::IProgress {
public:
    void SetRange(int range) override { m_range.store(range); }
    int GetRange() override { return m_range.load(); }
    void SetPos(int pos) override { m_pos.store(pos); }
    int GetPos() override { return m_pos.load(); }
    bool IsCancelled() override { return m_cancelled.load(); }
    void Cancel() { m_cancelled.store(true); }

    // Brings the shown progress to what the decoding reported.
    void Forward(GT::IProgress& shown) {
        const int range = m_range.load();
        if (range != m_shownRange) {
            m_shownRange = range;
            shown.SetRange(range);
            shown.SetPos(0);
            m_shownPos = 0;
        }
        const int pos = m_pos.load();
        if (pos != m_shownPos) {
            m_shownPos = pos;
            shown.SetPos(pos);
        }
    }

private:
    std::atomic<int> m_range{-1};
    std::atomic<int> m_pos{0};
    std::atomic<bool> m_cancelled{false};
    int m_shownRange = -1;  // of the caller's thread only
    int m_shownPos = 0;
};

namespace {

// The relay's cancellation alone, for the work after a decoding: its range
// and position are not the export's.
class CCancelOnly : public GT::IProgress {
public:
    explicit CCancelOnly(GT::IProgress& relay) : m_relay(relay) {}
    bool IsCancelled() override { return m_relay.IsCancelled(); }

private:
    GT::IProgress& m_relay;
};

}  // namespace

CExportThreads::CExportThreads(int count) : m_count(count < 1 ? 1 : count) {}

CExportThreads::~CExportThreads() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool CExportThreads::Post(std::function<void()> job) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_refused && static_cast<int>(m_threads.size()) < m_count &&
        m_idle <= static_cast<int>(m_jobs.size())) {
        try {
            // The new thread waits for the lock held here.
            m_threads.push_back(GT::SystemCalls().StartThread([this] { Loop(); }));
        } catch (const std::system_error&) {
            // Those that run take the jobs; with none the caller does the work.
            m_refused = true;
        }
    }
    if (m_threads.empty())
        return false;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

void CExportThreads::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        --m_idle;
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next is waited for
        lock.lock();
    }
}

CExportAhead::CExportAhead(CControllerKd330& controller, const std::string& destination,
                           const SL::CWaveFileFormat& format, CExportThreads& threads,
                           CAfterDecode after)
    : m_controller(controller), m_after(std::move(after)), m_relay(new CRelay) {
    m_message = controller.PlanExport(destination, format, &m_plan);
    if (m_message != 0)
        return;
    m_scope.Add(m_plan.temporary);
    // Without a thread Finish decodes on the caller's thread, as Export does.
    m_posted = threads.Post([this] { Decode(); });
}

CExportAhead::~CExportAhead() {
    if (!m_posted)
        return;
    m_relay->Cancel();
    Wait();
}

void CExportAhead::Decode() {
    bool decoded = false;
    std::exception_ptr error;
    try {
        // A job still queued when its export went away has nothing to do.
        decoded = !m_relay->IsCancelled() && m_plan.Decode(m_relay.get());
        if (decoded && m_after && !m_relay->IsCancelled()) {
            CCancelOnly cancel(*m_relay);
            m_after(m_plan.temporary, cancel);
        }
    } catch (...) {
        error = std::current_exception();  // thrown again by Finish, as Export would throw it
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_decoded = decoded;
    m_error = error;
    m_done = true;
    // Notified under the lock: the waiter may destroy this object once it sees m_done.
    m_finished.notify_one();
}

void CExportAhead::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
}

int CExportAhead::Finish() {
    UL::CWaitCursor waitCursor;
    if (m_message != 0) {
        ShowMessage(m_message);
        return RESULT_FAILED;
    }
    const boost::shared_ptr<GT::IProgress> progress = m_controller.StartExportProgress();
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(PadText(m_plan.bank, m_plan.pad));
    bool decoded = false;
    if (m_posted) {
        // The user's progress follows the decoding and passes a cancellation on.
        constexpr std::chrono::milliseconds kPoll(10);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            lock.unlock();
            m_relay->Forward(*progress);
            if (progress->IsCancelled())
                m_relay->Cancel();
            lock.lock();
            m_finished.wait_for(lock, kPoll, [this] { return m_done; });
        }
        m_posted = false;
        const std::exception_ptr error = m_error;
        decoded = m_decoded;
        lock.unlock();
        m_relay->Forward(*progress);
        if (error)
            std::rethrow_exception(error);
    } else {
        decoded = m_plan.Decode(progress.get());
    }
    return m_controller.FinishExport(m_plan, *progress, decoded);
}

int CControllerKd330::Import(const std::string& path) {
    UL::CWaitCursor waitCursor;
    if (!StartPadOperation(MSG_IMPORT_FAILED))
        return RESULT_FAILED;
    CModel& model = *GetModel();
    const int bank = model.bankId;
    const int pad = model.padId;

    const CLoadedWave loaded = LoadWaveFile(path);
    if (!loaded.wave || !IsImportable(*loaded.wave)) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    const std::int64_t frames = FrameCount(*loaded.wave);
    const std::int64_t blockFrames = (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    if (static_cast<double>(frames) / loaded.wave->GetSampleRate() <
            kMinimumFirstGenerationSeconds ||
        blockFrames > std::numeric_limits<std::int32_t>::max()) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    // The card stays locked until the import has finished with it.
    GT::CFolderLock lock;
    if (!BeginCardWrite(lock)) {
        ShowCardFailure(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    // Each coded file and the prepared pad-information file take whole
    // allocation units of the card.
    const int channels = SL::ChannelCount(*loaded.wave);
    const std::uint64_t perChannel =
        EstimateImportSize(*loaded.wave, loaded.fileFormat) / static_cast<std::uint64_t>(channels);
    if (!CheckCardRoom(std::vector<std::uint64_t>(static_cast<std::size_t>(channels), perChannel)))
        return RESULT_FAILED;

    CTemporaryFileScope scope;
    const CRefreshOnReturn refresh(*this, true);
    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_IMPORTING));
    progress->SetCancellable(true);
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(PadText(bank, pad));

    const std::string base = GetTemporaryFilePath(kTemporarySampleFileName);
    const std::vector<std::string> coded = EncodeToCardFiles(path, progress.get(), base);
    for (const std::string& file : coded)
        scope.Add(file);
    // A failed encoding may leave files under every channel's name.
    scope.Add(base);
    scope.Add(base + "0");
    scope.Add(base + "1");
    GT::LingerProgressBar(progress.get());
    if (progress->IsCancelled())
        return RESULT_CANCELLED;
    if (coded.empty() || coded.size() > 2) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }

    CPadRecord record;
    record.startFrame = 0;
    record.endFrame = static_cast<std::int32_t>(blockFrames);
    record.secondStartFrame = 0;
    record.secondEndFrame = record.endFrame;
    record.stereo = coded.size() == 2;
    record.flagA = 1;
    record.tempo = record.secondTempo =
        static_cast<std::int32_t>(EstimateTempo(static_cast<std::uint32_t>(frames)));

    // Both channel files go aside, in whatever case they were written (a
    // stereo pad may become mono), and the copies take their names.
    return ImportOntoCard(bank, pad, record, coded, *progress, scope);
}

}  // namespace KD
