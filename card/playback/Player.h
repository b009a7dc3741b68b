// Plays one sample file, or one first-generation pad, on the computer's audio
// output, and tells its observers that playback was requested (the main view
// blinks the pad).
//
// The player does no audio work itself: it opens the file as a sample
// iterator and wraps it in the ring-buffering decorator (a filler thread
// reads the file), a mono-to-stereo decorator for one-channel files and a
// conversion to 16-bit, then hands the chain to the output device. Every
// failure is message 13; the operations return nothing. All of them run on
// the user-interface thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

#include "sound/streams/AudioDeviceFacade.h"
#include "sound/streams/AudioOutputDevice.h"
#include "sound/streams/SampleIterator.h"
#include "toolkit/Observer.h"

namespace KD {

class CPlayer : public GT::IObservable {
public:
    // The filler thread's priority: time-critical (best effort).
    static constexpr int FILLER_PRIORITY = 5;

    // Makes the output device on the facade's default output device. A null
    // facade, or one without a default device, still gives a device: it
    // supports no format, so every playback shows message 13.
    explicit CPlayer(const boost::shared_ptr<SL::IAudioDeviceFacade>& facade);
    // Releases the observers, then the device (stopping its playback), then
    // the facade that the device points to.
    ~CPlayer() override;
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Stops a running playback, then replaces the facade and the device.
    void SetDevice(const boost::shared_ptr<SL::IAudioDeviceFacade>& facade);

    // Plays a WAV or AIFF file unless the device is already playing.
    void PlayFile(const std::string& path);
    // Plays a first-generation pad (coded files, left channel first) unless
    // the device is already playing; frames < 0: as long as the first file.
    void PlayPad(const std::vector<std::string>& paths, bool lofi, int frames);
    // Stops the device; message 13 when it reports failure.
    void Stop();

    void AddObserver(const boost::shared_ptr<GT::IMvcObserver>& observer);
    // Update(player as KD::CPlayer*, empty, empty) on every live observer,
    // whether or not a playback is running: observers ask the device.
    void NotifyObservers();

    double GetRingBufferTime() const { return m_ringBufferTime; }
    void SetRingBufferTime(double seconds) { m_ringBufferTime = seconds; }
    // Kept for the settings; playback does not read it.
    double GetDeviceBufferTime() const { return m_deviceBufferTime; }
    void SetDeviceBufferTime(double seconds) { m_deviceBufferTime = seconds; }

    // For callers that stop playback or ask whether it runs; never null.
    const boost::shared_ptr<SL::IAudioOutDevice>& GetDevice() const { return m_device; }
    const boost::shared_ptr<SL::IAudioDeviceFacade>& GetFacade() const { return m_facade; }

    // Ring buffering, stereo for one channel, 16-bit: a two-channel 16-bit
    // stream at the source's rate. Empty for a source it cannot wrap.
    boost::shared_ptr<SL::IInputSampleIterator> BuildOutputChain(
        const boost::shared_ptr<SL::IInputSampleIterator>& source) const;

private:
    void Play(const boost::shared_ptr<SL::IInputSampleIterator>& source, bool checkFormat);

    double m_ringBufferTime = 0.0;
    double m_deviceBufferTime = 0.0;
    // Declared in this order so that destruction releases the observers, then
    // the device, then the facade.
    boost::shared_ptr<SL::IAudioDeviceFacade> m_facade;
    boost::shared_ptr<SL::IAudioOutDevice> m_device;
    boost::shared_ptr<GT::CMvcObservableComponent> m_observers;
};

}  // namespace KD
