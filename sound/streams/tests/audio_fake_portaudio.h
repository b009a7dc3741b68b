// A scripted stand-in for the PortAudio functions the audio output uses,
// linked into a dedicated test program instead of the real library. A
// started stream calls its callback on a thread of its own, with a fixed
// block size, and keeps every byte the callback wrote.
#pragma once

#include <portaudio.h>

#include <string>
#include <vector>

namespace fakepa {

struct CDevice {
    std::string name;
    int hostApi;
    int maxOutputChannels;
    int maxInputChannels;
    double defaultLowOutputLatency = 0.009;
};

struct CHostApi {
    std::string name;
    PaHostApiTypeId type;
    int defaultOutputDevice;
    int defaultInputDevice;
};

struct CScript {
    PaError initialize = paNoError;
    PaError terminate = paNoError;
    PaError open = paNoError;
    PaError start = paNoError;
    PaError abort = paNoError;
    PaError formatSupported = paFormatIsSupported;
    unsigned long framesPerBuffer = 64;
    int defaultHostApi = 0;
    std::vector<CHostApi> hostApis;
    std::vector<CDevice> devices;
};

// What the program did, in order ("open", "start", "abort", "stop", "close",
// "complete", "isFormatSupported").
struct CRecord {
    std::vector<std::string> calls;
    PaStreamParameters lastOpened{};
    PaStreamParameters lastChecked{};
    double lastOpenedRate = 0.0;
    void* lastUserData = nullptr;
    std::vector<unsigned char> captured;  // every byte of every output block
    int callbacks = 0;
    int openStreams = 0;
};

// One output device "Speakers" (2 channels) on a host API "ALSA".
CScript DefaultScript();
// Replaces the script and clears the record; no stream may be open.
void Reset(const CScript& script);
CScript& Script();
// Safe to read once no stream runs (after completion, abort or close).
CRecord Record();
int Count(const std::string& call);
// Streams whose callback thread has not returned: 0 once the program has
// aborted or closed every stream, with no waiting.
int RunningStreams();

}  // namespace fakepa
