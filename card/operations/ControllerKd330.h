// The controller of the first-generation cards (KD-770 and KD-330): every
// channel of a pad is an OVAC-coded file of its own (8 bits per coded sample,
// 4 for a lo-fi pad, 44 100 Hz) and the pads are described by 23-byte
// records. The program keeps no such card as its own; this controller reads
// one for Convert All, which exports its pads as WAV or AIFF files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card/operations/Controller.h"

namespace KD {

// Shortest sample a first-generation pad takes, in seconds.
constexpr double kMinimumFirstGenerationSeconds = 0.07;

class CControllerKd330 : public AController {
public:
    CControllerKd330(CModel* model, CPlayer* player, CDomain* domain);
    virtual ~CControllerKd330() = default;

    // One or two channels of 16-bit samples at exactly 44 100 Hz.
    bool IsImportable(const SL::IWave& wave) override;
    // The card bytes of the wave's coded files: 16 bytes per 16-frame block
    // and channel at 8 bits per coded sample. The format is not used.
    std::uint64_t EstimateImportSize(const SL::IWave& wave,
                                     const SL::CWaveFileFormat& format) override;
    // The decoded 16-bit file of the pad: 2 bytes x channels x frames (a lo-fi
    // pad decodes to twice its recorded frames) plus the 46-byte WAV or 54-byte
    // AIFF header. 0 without a selected card or when the pad holds nothing.
    std::uint64_t EstimateExportSize(int bank, int pad, const SL::CWaveFileFormat& format) override;
    // Encodes a 16-bit 44 100 Hz WAV or AIFF file of one or two channels of at
    // least 0.07 s into the selected pad. Message 11 for a file it cannot
    // take, 17 when the card is full (each coded file and the pad-information
    // file counted in whole allocation units), 14 for any later failure (or a
    // card whose earlier operation recovery could not settle), which leaves
    // the card's pad files and pad-information file as they were. The new
    // files and record are put in place together by renames.
    [[nodiscard]] int Import(const std::string& path) override;
    // Decodes the selected pad into a WAV or AIFF file at the path, written
    // beside it under a temporary name and then moved there. Message 15 when
    // the destination cannot be written or the pad cannot be decoded, 18 when
    // the destination's volume is too full.
    [[nodiscard]] int Export(const std::string& path, const SL::CWaveFileFormat& format) override;

private:
    friend class CExportAhead;
    struct CExportPlan {
        int bank = 0;
        int pad = 0;
        std::vector<std::string> sources;
        std::string destination;
        std::string temporary;
        SL::CWaveFileFormat format = SL::CWaveFileFormat::AIFF;
        int frames = 0;
        bool lofi = false;

        // Decodes the pad's files into the temporary file, reporting to the
        // progress; false on failure or cancel.
        [[nodiscard]] bool Decode(GT::IProgress* progress) const;
    };
    // Export's checks on the selected pad: 0 with the plan filled, else the
    // message that Export shows. Nothing is shown.
    [[nodiscard]] int PlanExport(const std::string& destination, const SL::CWaveFileFormat& format,
                                 CExportPlan* plan);
    // Export's progress, titled and cancellable.
    boost::shared_ptr<GT::IProgress> StartExportProgress();
    // Export after the decoding: its result, its messages.
    [[nodiscard]] int FinishExport(const CExportPlan& plan, GT::IProgress& progress, bool decoded);
};

// Threads of their own that run the jobs handed to them in the order they
// were handed, kept for a run of exports (few, so that the decodings find
// their caches warm); joined when they go away, after the jobs they hold.
class CExportThreads {
public:
    // At most `count` threads, started as the jobs come.
    explicit CExportThreads(int count = 1);
    ~CExportThreads();
    CExportThreads(const CExportThreads&) = delete;
    CExportThreads& operator=(const CExportThreads&) = delete;

    // Queues the job, with one more thread for it while every thread is busy
    // and the count allows. False, the job not taken, when no thread runs
    // and none can be had.
    [[nodiscard]] bool Post(std::function<void()> job);

private:
    void Loop();

    const int m_count;
    bool m_refused = false;  // the system gave no more threads
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;  // under m_mutex, as are the two below
    int m_idle = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// An export of the selected pad whose decoding runs on an export thread, so
// that the caller can meanwhile do other work (Convert All imports the pads
// before). Only the decoding (and the work the caller hands on after it)
// leaves the caller's thread, reading the card's files and writing the
// export's own temporary file; the checks, the messages, the progress and
// the move into place stay on the caller's thread, and Finish returns and
// shows what Export would. Going away before Finish cancels the decoding,
// waits for its end and removes its file.
class CExportAhead {
public:
    // Work on the decoded file, done on the export thread after a decoding
    // that succeeded and before Finish returns: the file's path (still under
    // its temporary name) and the cancellation, which is all the progress
    // tells. It must not throw. Not run when no thread could be had.
    using CAfterDecode = std::function<void(const std::string& decoded, GT::IProgress& cancel)>;

    CExportAhead(CControllerKd330& controller, const std::string& destination,
                 const SL::CWaveFileFormat& format, CExportThreads& threads,
                 CAfterDecode after = CAfterDecode());
    ~CExportAhead();
    CExportAhead(const CExportAhead&) = delete;
    CExportAhead& operator=(const CExportAhead&) = delete;

    // Once only: RESULT_DONE, RESULT_FAILED (message shown) or RESULT_CANCELLED.
    [[nodiscard]] int Finish();

private:
    // What the decoding reports; the caller's thread forwards it to the
    // progress that the user sees.
    class CRelay;
    void Decode();
    // Waits for the end of a decoding on an export thread.
    void Wait();

    CControllerKd330& m_controller;
    CControllerKd330::CExportPlan m_plan;
    CAfterDecode m_after;
    int m_message = 0;  // Export's failure message before any decoding
    CTemporaryFileScope m_scope;
    std::unique_ptr<CRelay> m_relay;
    bool m_posted = false;  // decoding on an export thread
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;  // under m_mutex, as are the two below
    bool m_decoded = false;
    std::exception_ptr m_error;
};

// Name of the decoded file beside an export's destination until it is moved there.
extern const char* const kTemporaryWaveFileName;  // "___KD_TEMPORARY_WAVE_FILE___"

// The path up to and including its last '/'; empty when it has none.
std::string GetParentPath(const std::string& path);

}  // namespace KD
