/*
 * Wraps PortAudio's start and end and answers questions about one selected host API. Queries start
 * from the stored host API name, turn it into an index, list that API's devices for one direction,
 * and pick from the list by name. Nothing is cached between calls, so a new selection or a
 * Reinitialize takes effect at the next query. Output devices made here keep a pointer to the
 * facade and come back to it for format checks and device lookup when they play.
 */
#include "sound/streams/AudioDeviceFacade.h"

#include <ostream>

#include "platform/posix/AudioChatter.h"
#include "sound/model/Logger.h"

namespace SL {

namespace {

// The name rule: a host API in development has the empty name.
std::string HostApiName(PaHostApiIndex index) {
    // Pa_GetHostApiInfo returns null for an index out of range. This covers the negative error
    // code that Pa_GetDefaultHostApi may return, which the callers pass straight in.
    const PaHostApiInfo* info = Pa_GetHostApiInfo(index);
    if (info == nullptr || info->type == paInDevelopment || info->name == nullptr)
        return std::string();
    return info->name;
}

int ChannelsOf(const PaDeviceInfo& info, bool output) {
    return output ? info.maxOutputChannels : info.maxInputChannels;
}

}  // namespace

PaSampleFormat ToPaSampleFormat(const CBitDepth& bitDepth) {
    switch (bitDepth.GetCode()) {
        case INTEGER8S:
            return paInt8;
        case INTEGER8:
            return paUInt8;
        case INTEGER24:
            return paInt24;
        case INTEGER32:
            return paInt32;
        case FLOAT32:
            return paFloat32;
        case FLOAT64:
            return paFloat32;
        // INTEGER16 has no case of its own and is served by this default.
        default:
            return paInt16;
    }
}

// The text goes to the runtime_error base, with a fixed text when PortAudio has none, and the code
// is kept for GetCode.
CPaAudioDeviceFacade::CError::CError(PaError code)
    : std::runtime_error(Pa_GetErrorText(code) ? Pa_GetErrorText(code) : "PortAudio error"),
      m_code(code) {}

CPaAudioDeviceFacade::CPaAudioDeviceFacade() {
    // This must come before Pa_Initialize, because the libraries below print while PortAudio
    // probes the devices there.
    platform::SilenceAudioLibraryChatter();
    const PaError result = Pa_Initialize();
    // Throwing here means the destructor does not run, so Pa_Terminate is not called for an
    // initialisation that failed.
    if (result != paNoError)
        throw CError(result);
    m_initialized = true;
    m_selectedHostApi = HostApiName(Pa_GetDefaultHostApi());
}

CPaAudioDeviceFacade::CPaAudioDeviceFacade(const std::nothrow_t&) {
    platform::SilenceAudioLibraryChatter();
    const PaError result = Pa_Initialize();
    if (result != paNoError) {
        const char* text = Pa_GetErrorText(result);
        m_initializationError = text ? text : "PortAudio error";
        // m_initialized stays false, which makes FindHostApi return -1. The device lists, lookups
        // and format checks all depend on that index and come out empty or false.
        return;
    }
    m_initialized = true;
    m_selectedHostApi = HostApiName(Pa_GetDefaultHostApi());
}

CPaAudioDeviceFacade::~CPaAudioDeviceFacade() {
    // PortAudio wants one Pa_Terminate for each successful Pa_Initialize, and none after a failed
    // one.
    if (m_initialized)
        Pa_Terminate();
}

// Ends and restarts PortAudio, which is how it comes to see devices plugged in or removed since.
// Streams opened before the call must not be used after it. On success the selection returns to
// the default host API, so an earlier SelectHostApi has to be repeated.
bool CPaAudioDeviceFacade::Reinitialize() {
    if (m_initialized && Pa_Terminate() != paNoError)
        return false;
    // Cleared before the new attempt, so that a failure below leaves the facade marked as
    // uninitialised and the destructor does not terminate a second time.
    m_initialized = false;
    const PaError result = Pa_Initialize();
    if (result != paNoError) {
        const char* text = Pa_GetErrorText(result);
        m_initializationError = text ? text : "PortAudio error";
        return false;
    }
    m_initialized = true;
    m_initializationError.clear();
    m_selectedHostApi = HostApiName(Pa_GetDefaultHostApi());
    return true;
}

int CPaAudioDeviceFacade::FindHostApi(const std::string& name) const {
    if (!m_initialized)
        return -1;
    // The count is a negative error code on failure; the loop then does not run and the result is
    // -1.
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex i = 0; i < count; ++i)
        if (HostApiName(i) == name)
            return i;
    return -1;
}

// Lists global device indices in PortAudio's order. A device with no channels in the wanted
// direction is left out, and one with both is in both lists. For instance, if device 0 has 2
// inputs, device 1 has 2 outputs and device 2 has both, output gives {1, 2} and input gives {0,
// 2}.
std::vector<int> CPaAudioDeviceFacade::DevicesOf(int hostApi, bool output) const {
    std::vector<int> devices;
    if (hostApi < 0)
        return devices;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->hostApi == hostApi && ChannelsOf(*info, output) != 0)
            devices.push_back(i);
    }
    return devices;
}

int CPaAudioDeviceFacade::GetInputDeviceCount() const {
    return static_cast<int>(DevicesOf(FindHostApi(m_selectedHostApi), false).size());
}

int CPaAudioDeviceFacade::GetOutputDeviceCount() const {
    return static_cast<int>(DevicesOf(FindHostApi(m_selectedHostApi), true).size());
}

// Devices that share a name are listed once each, while FindDevice resolves such a name to the
// first of them.
std::vector<std::string> CPaAudioDeviceFacade::GetInputDeviceNames() const {
    std::vector<std::string> names;
    for (int i : DevicesOf(FindHostApi(m_selectedHostApi), false))
        names.push_back(Pa_GetDeviceInfo(i)->name);
    return names;
}

std::vector<std::string> CPaAudioDeviceFacade::GetOutputDeviceNames() const {
    std::vector<std::string> names;
    for (int i : DevicesOf(FindHostApi(m_selectedHostApi), true))
        names.push_back(Pa_GetDeviceInfo(i)->name);
    return names;
}

std::string CPaAudioDeviceFacade::DefaultDeviceName(bool output) const {
    const int hostApi = FindHostApi(m_selectedHostApi);
    if (hostApi < 0)
        return std::string();
    const PaHostApiInfo* info = Pa_GetHostApiInfo(hostApi);
    if (info == nullptr)
        return std::string();
    // This is the default of the selected host API, which need not be the system-wide default. It
    // is negative (paNoDevice) when that API has no device in this direction.
    const PaDeviceIndex device = output ? info->defaultOutputDevice : info->defaultInputDevice;
    if (device < 0)
        return std::string();
    const PaDeviceInfo* deviceInfo = Pa_GetDeviceInfo(device);
    if (deviceInfo == nullptr || deviceInfo->name == nullptr)
        return std::string();
    return deviceInfo->name;
}

std::string CPaAudioDeviceFacade::GetDefaultInputDeviceName() const {
    return DefaultDeviceName(false);
}
std::string CPaAudioDeviceFacade::GetDefaultOutputDeviceName() const {
    return DefaultDeviceName(true);
}

std::unique_ptr<IAudioDevice> CPaAudioDeviceFacade::CreateInputDevice(const std::string&) {
    return std::unique_ptr<IAudioDevice>();
}

std::unique_ptr<IAudioOutDevice> CPaAudioDeviceFacade::CreateOutputDevice(const std::string& name) {
    // The device keeps this raw pointer, so the facade must outlive it.
    return std::unique_ptr<IAudioOutDevice>(new CPaAudioOutDevice(name, this));
}

std::unique_ptr<IAudioDevice> CPaAudioDeviceFacade::CreateDefaultInputDevice() {
    // Passes through CreateInputDevice, so the result is the empty pointer whatever the default
    // name is.
    return CreateInputDevice(GetDefaultInputDeviceName());
}

std::unique_ptr<IAudioOutDevice> CPaAudioDeviceFacade::CreateDefaultOutputDevice() {
    // Without a default device the name is empty. A device object is still returned, so callers
    // learn of the problem when they play, not here.
    return CreateOutputDevice(GetDefaultOutputDeviceName());
}

bool CPaAudioDeviceFacade::IsFormatSupported(const std::string& device,
                                             const CSampleAttribute& attribute, bool output) const {
    const int index = FindDevice(device, output);
    if (index < 0)
        return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    // Too few channels are refused without asking PortAudio: a 2-channel device fails a 6-channel
    // attribute here.
    if (info == nullptr || ChannelsOf(*info, output) < attribute.GetChannels())
        return false;
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = attribute.GetChannels();
    parameters.sampleFormat = ToPaSampleFormat(attribute.GetBitDepth());
    // Pa_IsFormatSupported ignores the latency, so zero has no effect on the answer.
    parameters.suggestedLatency = 0;
    parameters.hostApiSpecificStreamInfo = nullptr;
    // The null side asks about a stream in one direction only.
    const PaError result =
        output ? Pa_IsFormatSupported(nullptr, &parameters, attribute.GetSampleRate())
               : Pa_IsFormatSupported(&parameters, nullptr, attribute.GetSampleRate());
    return result == paFormatIsSupported;
}

bool CPaAudioDeviceFacade::IsInputFormatSupported(const std::string& device,
                                                  const CSampleAttribute& attribute) const {
    return IsFormatSupported(device, attribute, false);
}

bool CPaAudioDeviceFacade::IsOutputFormatSupported(const std::string& device,
                                                   const CSampleAttribute& attribute) const {
    return IsFormatSupported(device, attribute, true);
}

std::string CPaAudioDeviceFacade::GetHostApiName(PaHostApiTypeId type) const {
    if (!m_initialized)
        return std::string();
    // A host API that is not built in or not available gives a negative error code, not an index.
    const PaHostApiIndex index = Pa_HostApiTypeIdToHostApiIndex(type);
    if (index < 0)
        return std::string();
    return HostApiName(index);
}

bool CPaAudioDeviceFacade::SelectHostApi(const std::string& name) {
    if (FindHostApi(name) < 0)
        return false;
    // Output devices look their name up through the facade at each Play, so this also changes
    // where existing devices search next time. A stream already open is not touched.
    m_selectedHostApi = name;
    return true;
}

// The name must match exactly, and the first match wins. The result indexes PortAudio's whole
// device list, not the list of the host API, so it can go straight into stream parameters.
int CPaAudioDeviceFacade::FindDevice(const std::string& name, bool output) const {
    for (int i : DevicesOf(FindHostApi(m_selectedHostApi), output)) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->name != nullptr && name == info->name)
            return i;
    }
    return -1;
}

boost::shared_ptr<CPaAudioDeviceFacade> CreatePaAudioDeviceFacade() {
    // Here std::nothrow is an argument that picks the recording constructor. It is not the
    // non-throwing form of new.
    boost::shared_ptr<CPaAudioDeviceFacade> facade(new CPaAudioDeviceFacade(std::nothrow));
    if (!facade->IsInitialized()) {
        GetLogger() << "Audio output is unavailable: " << facade->GetInitializationError()
                    << std::endl;
    }
    return facade;
}

}  // namespace SL
