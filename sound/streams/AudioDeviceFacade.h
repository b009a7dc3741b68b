// The sound library's view of the audio system over PortAudio: the library's
// initialisation, one selected host API, its devices, format checks, and the
// output devices. Devices and host APIs are named, never stored by index:
// every call looks the name up again in PortAudio's current lists.
#pragma once

#include <portaudio.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "sound/model/SampleAttribute.h"
#include "sound/streams/AudioOutputDevice.h"

namespace SL {

// The PortAudio format for a sample format. FLOAT64 maps to paFloat32 (the
// output device refuses such sources rather than write 8-byte samples into
// a 4-byte buffer); codes without a PortAudio format map to paInt16.
PaSampleFormat ToPaSampleFormat(const CBitDepth& bitDepth);

class IAudioDeviceFacade {
public:
    virtual ~IAudioDeviceFacade() = default;
    virtual bool Reinitialize() = 0;
    virtual int GetInputDeviceCount() const = 0;
    virtual int GetOutputDeviceCount() const = 0;
    virtual std::vector<std::string> GetInputDeviceNames() const = 0;
    virtual std::vector<std::string> GetOutputDeviceNames() const = 0;
    virtual std::string GetDefaultInputDeviceName() const = 0;
    virtual std::string GetDefaultOutputDeviceName() const = 0;
    // No input device class exists: always empty.
    virtual std::unique_ptr<IAudioDevice> CreateInputDevice(const std::string& name) = 0;
    // A device for the name, which is not checked here.
    virtual std::unique_ptr<IAudioOutDevice> CreateOutputDevice(const std::string& name) = 0;
    virtual std::unique_ptr<IAudioDevice> CreateDefaultInputDevice() = 0;
    virtual std::unique_ptr<IAudioOutDevice> CreateDefaultOutputDevice() = 0;
    virtual bool IsInputFormatSupported(const std::string& device,
                                        const CSampleAttribute& attribute) const = 0;
    virtual bool IsOutputFormatSupported(const std::string& device,
                                         const CSampleAttribute& attribute) const = 0;
};

class CPaAudioDeviceFacade : public IAudioDeviceFacade {
public:
    class CError : public std::runtime_error {
    public:
        explicit CError(PaError code);
        PaError GetCode() const { return m_code; }

    private:
        PaError m_code;
    };

    // Initialises PortAudio (silencing the chatter of the libraries below it);
    // throws CError with PortAudio's text when that fails.
    CPaAudioDeviceFacade();
    // The same without the exception: when PortAudio cannot be initialised the
    // facade has no host API and no device, every format check is false, and
    // IsInitialized tells why.
    explicit CPaAudioDeviceFacade(const std::nothrow_t&);
    // Terminates PortAudio when it was initialised. Every device made here
    // must be gone by then.
    ~CPaAudioDeviceFacade() override;
    CPaAudioDeviceFacade(const CPaAudioDeviceFacade&) = delete;
    CPaAudioDeviceFacade& operator=(const CPaAudioDeviceFacade&) = delete;

    bool Reinitialize() override;
    int GetInputDeviceCount() const override;
    int GetOutputDeviceCount() const override;
    std::vector<std::string> GetInputDeviceNames() const override;
    std::vector<std::string> GetOutputDeviceNames() const override;
    std::string GetDefaultInputDeviceName() const override;
    std::string GetDefaultOutputDeviceName() const override;
    std::unique_ptr<IAudioDevice> CreateInputDevice(const std::string& name) override;
    std::unique_ptr<IAudioOutDevice> CreateOutputDevice(const std::string& name) override;
    std::unique_ptr<IAudioDevice> CreateDefaultInputDevice() override;
    std::unique_ptr<IAudioOutDevice> CreateDefaultOutputDevice() override;
    bool IsInputFormatSupported(const std::string& device,
                                const CSampleAttribute& attribute) const override;
    bool IsOutputFormatSupported(const std::string& device,
                                 const CSampleAttribute& attribute) const override;

    // Name of the host API of that type id; empty when PortAudio has none.
    std::string GetHostApiName(PaHostApiTypeId type) const;
    // False, leaving the selection, when no host API has that name.
    bool SelectHostApi(const std::string& name);
    const std::string& GetSelectedHostApi() const { return m_selectedHostApi; }
    // Global index of the selected host API's device of that name and
    // direction; -1 when there is none.
    int FindDevice(const std::string& name, bool output) const;

    bool IsInitialized() const { return m_initialized; }
    // PortAudio's text for a failed initialisation; empty otherwise.
    const std::string& GetInitializationError() const { return m_initializationError; }

private:
    int FindHostApi(const std::string& name) const;
    std::vector<int> DevicesOf(int hostApi, bool output) const;
    std::string DefaultDeviceName(bool output) const;
    bool IsFormatSupported(const std::string& device, const CSampleAttribute& attribute,
                           bool output) const;

    std::string m_selectedHostApi;
    bool m_initialized = false;
    std::string m_initializationError;
};

// The program's facade. When PortAudio cannot be initialised, the failure is
// written to the logger (one line, PortAudio's text) and a facade without
// devices is returned, so that start-up goes on and every playback fails
// with its message instead.
boost::shared_ptr<CPaAudioDeviceFacade> CreatePaAudioDeviceFacade();

}  // namespace SL
