/*
 * Answers the PortAudio calls from the results set in g_script and notes what was asked in
 * g_record, so a test chooses outcomes beforehand and checks behaviour afterwards. A test calls
 * Reset, then the program opens and starts a stream, whose worker loops over the callback and
 * copies its blocks into the record. The loop ends when the callback returns something other than
 * paContinue, or when a stop, abort or close joins the worker. g_mutex guards the record and is
 * not recursive, so code holding it must not call Log.
 */
#include "sound/streams/tests/audio_fake_portaudio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace fakepa {

namespace {

std::mutex g_mutex;
CScript g_script = DefaultScript();
CRecord g_record;
std::vector<PaHostApiInfo> g_hostInfos;
std::vector<PaDeviceInfo> g_deviceInfos;
std::atomic<int> g_runningStreams{0};

void Log(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_record.calls.push_back(call);
}

// Takes no lock itself, because Reset calls it with g_mutex already held.
void RebuildInfos() {
    g_hostInfos.clear();
    for (const CHostApi& h : g_script.hostApis) {
        PaHostApiInfo info{};
        info.structVersion = 1;
        info.type = h.type;
        // Points into the string owned by g_script, so the tables must be rebuilt whenever the
        // script's lists are replaced.
        info.name = h.name.c_str();
        info.deviceCount = 0;
        info.defaultOutputDevice = h.defaultOutputDevice;
        info.defaultInputDevice = h.defaultInputDevice;
        g_hostInfos.push_back(info);
    }
    g_deviceInfos.clear();
    for (const CDevice& d : g_script.devices) {
        PaDeviceInfo info{};
        info.structVersion = 2;
        info.name = d.name.c_str();
        info.hostApi = d.hostApi;
        info.maxOutputChannels = d.maxOutputChannels;
        info.maxInputChannels = d.maxInputChannels;
        info.defaultLowOutputLatency = d.defaultLowOutputLatency;
        info.defaultSampleRate = 44100.0;
        g_deviceInfos.push_back(info);
    }
}

int BytesOf(PaSampleFormat format) {
    switch (format) {
        case paInt8:
        case paUInt8:
            return 1;
        case paInt16:
            return 2;
        case paInt24:
            return 3;
        default:
            return 4;
    }
}

// Built on the steady clock, so stream time never runs backwards; the offset keeps it at 1000
// seconds or more.
double Now() {
    using namespace std::chrono;
    return 1000.0 + duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct CStream {
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
    int channels = 0;
    PaSampleFormat format = paInt16;
    unsigned long frames = 64;
    PaStreamInfo info{};
    std::thread worker;
    std::atomic<bool> active{false};
    std::atomic<bool> stopped{true};
    std::atomic<bool> abortRequested{false};

    void Run() {
        std::vector<unsigned char> block;
        while (!abortRequested.load()) {
            // Refilled before each call, so bytes the callback leaves unwritten show up as 0xAA in
            // the capture instead of passing for silence. With 64 frames, 2 channels and paInt16
            // the block is 64 * 2 * 2 = 256 bytes.
            block.assign(frames * static_cast<unsigned long>(channels * BytesOf(format)), 0xAA);
            // Called without g_mutex held, so the callback may itself call functions here that
            // log.
            const int result = callback(nullptr, block.data(), frames, nullptr, 0, userData);
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                // Stored before the result is examined, so the block that comes with paComplete is
                // captured too.
                g_record.captured.insert(g_record.captured.end(), block.begin(), block.end());
                ++g_record.callbacks;
                // Pushed directly because Log would lock g_mutex a second time. A paAbort result
                // ends the loop without this entry.
                if (result == paComplete)
                    g_record.calls.push_back("complete");
            }
            if (result != paContinue)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Cleared before the count drops, so whoever sees the count reach zero also sees the
        // stream inactive. The stopped flag stays false until a stop or abort, even after the
        // callback completes.
        active.store(false);
        --g_runningStreams;
    }

    // Waits for a callback in progress to return. A second call finds nothing to join, so abort
    // followed by close works; calling it from the callback would make the thread join itself.
    void Join() {
        abortRequested.store(true);
        if (worker.joinable())
            worker.join();
        active.store(false);
    }
};

}  // namespace

CScript DefaultScript() {
    CScript s;
    s.hostApis = {{"ALSA", paALSA, 0, -1}};
    s.devices = {{"Speakers", 0, 2, 0}};
    return s;
}

// The script is assigned before the tables are rebuilt, since they point into it. Closing a stream
// opened before the reset would take the cleared openStreams to -1.
void Reset(const CScript& script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script = script;
    g_record = CRecord();
    RebuildInfos();
}

// Result codes changed through this reference apply from the next call that reads them; changed
// host API or device lists need Reset to reach the tables.
CScript& Script() {
    return g_script;
}

CRecord Record() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_record;
}

int RunningStreams() {
    return g_runningStreams.load();
}

int Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(std::count(g_record.calls.begin(), g_record.calls.end(), call));
}

}  // namespace fakepa

using fakepa::CStream;
using fakepa::g_deviceInfos;
using fakepa::g_hostInfos;
using fakepa::g_script;
using fakepa::Log;

extern "C" {

PaError Pa_Initialize(void) {
    Log("initialize");
    if (g_hostInfos.empty() && !g_script.hostApis.empty())
        fakepa::RebuildInfos();
    return g_script.initialize;
}

PaError Pa_Terminate(void) {
    Log("terminate");
    return g_script.terminate;
}

const char* Pa_GetErrorText(PaError code) {
    // One buffer per thread: the returned text lasts until the same thread asks again.
    static thread_local std::string text;
    text = "scripted error " + std::to_string(code);
    return text.c_str();
}

PaHostApiIndex Pa_GetHostApiCount(void) {
    return static_cast<PaHostApiIndex>(g_hostInfos.size());
}

PaHostApiIndex Pa_GetDefaultHostApi(void) {
    return g_script.defaultHostApi;
}

const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex index) {
    if (index < 0 || index >= static_cast<int>(g_hostInfos.size()))
        return nullptr;
    return &g_hostInfos[static_cast<std::size_t>(index)];
}

PaHostApiIndex Pa_HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) {
    for (std::size_t i = 0; i < g_hostInfos.size(); ++i)
        if (g_hostInfos[i].type == type)
            return static_cast<PaHostApiIndex>(i);
    return paHostApiNotFound;
}

PaDeviceIndex Pa_GetDeviceCount(void) {
    return static_cast<PaDeviceIndex>(g_deviceInfos.size());
}

const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex index) {
    if (index < 0 || index >= static_cast<int>(g_deviceInfos.size()))
        return nullptr;
    return &g_deviceInfos[static_cast<std::size_t>(index)];
}

PaError Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                             double) {
    Log("isFormatSupported");
    {
        std::lock_guard<std::mutex> lock(fakepa::g_mutex);
        fakepa::g_record.lastChecked = output ? *output : (input ? *input : PaStreamParameters{});
    }
    return g_script.formatSupported;
}

PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                      const PaStreamParameters* output, double sampleRate, unsigned long,
                      PaStreamFlags, PaStreamCallback* callback, void* userData) {
    (void)input;
    Log("open");
    {
        std::lock_guard<std::mutex> lock(fakepa::g_mutex);
        // Parameters are recorded before the scripted result is checked, so a refused open can
        // still be inspected; *stream is then left untouched.
        if (output)
            fakepa::g_record.lastOpened = *output;
        fakepa::g_record.lastOpenedRate = sampleRate;
        fakepa::g_record.lastUserData = userData;
    }
    if (g_script.open != paNoError)
        return g_script.open;
    auto* s = new CStream();
    s->callback = callback;
    s->userData = userData;
    s->channels = output ? output->channelCount : 0;
    s->format = output ? output->sampleFormat : paInt16;
    // The block size comes from the script; the one the caller requests is ignored.
    s->frames = g_script.framesPerBuffer;
    s->info.structVersion = 1;
    s->info.sampleRate = sampleRate;
    *stream = s;
    std::lock_guard<std::mutex> lock(fakepa::g_mutex);
    ++fakepa::g_record.openStreams;
    return paNoError;
}

PaError Pa_StartStream(PaStream* stream) {
    Log("start");
    if (g_script.start != paNoError)
        return g_script.start;
    auto* s = static_cast<CStream*>(stream);
    // The flags and the count are set before the thread exists. Set afterwards, they could
    // overwrite the state of a worker that had already finished, leaving the stream active for
    // good.
    s->stopped.store(false);
    s->abortRequested.store(false);
    s->active.store(true);
    ++fakepa::g_runningStreams;
    // Assigning over a thread not yet joined ends the process, so a stream that completed by
    // itself must be stopped or aborted before it is started again.
    s->worker = std::thread([s] { s->Run(); });
    return paNoError;
}

PaError Pa_StopStream(PaStream* stream) {
    Log("stop");
    auto* s = static_cast<CStream*>(stream);
    s->Join();
    s->stopped.store(true);
    return paNoError;
}

PaError Pa_AbortStream(PaStream* stream) {
    Log("abort");
    auto* s = static_cast<CStream*>(stream);
    // Even a scripted failure leaves no callback running, as the program
    // relies on after the call.
    s->Join();
    s->stopped.store(true);
    return g_script.abort;
}

PaError Pa_CloseStream(PaStream* stream) {
    Log("close");
    auto* s = static_cast<CStream*>(stream);
    // The worker uses the stream object, so it must have finished before the delete.
    s->Join();
    delete s;
    std::lock_guard<std::mutex> lock(fakepa::g_mutex);
    --fakepa::g_record.openStreams;
    return paNoError;
}

PaError Pa_IsStreamStopped(PaStream* stream) {
    return static_cast<CStream*>(stream)->stopped.load() ? 1 : 0;
}

PaError Pa_IsStreamActive(PaStream* stream) {
    return static_cast<CStream*>(stream)->active.load() ? 1 : 0;
}

PaTime Pa_GetStreamTime(PaStream*) {
    return fakepa::Now();
}

const PaStreamInfo* Pa_GetStreamInfo(PaStream* stream) {
    return &static_cast<CStream*>(stream)->info;
}

}  // extern "C"
