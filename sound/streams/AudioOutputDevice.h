// Playing one sample stream on one audio device through PortAudio.
//
// One playback is one transaction: it owns the PortAudio stream and the
// source, and dropping it aborts and closes the stream and releases the
// source (with it the ring filler of the player's chain). PortAudio's user
// data is the transaction itself, so the audio callback never reads the
// device's transaction field, which the user-interface thread changes, and
// never takes or drops a reference to anything: the transaction holds the
// listeners that were live when it was made, and lets go of them with itself
// on the user-interface thread, so a listener whose owner has released it
// meanwhile is never destroyed on the audio thread.
//
// The callback is real-time code: it allocates nothing, takes no lock and
// makes no blocking call. Everything it uses is made with the transaction,
// before the stream starts: the referential buffer and the two cursors over
// PortAudio's block, which are moved to each block's memory, and the device
// events.
//
// Threads: every operation runs on the user-interface thread except the
// callback, which runs on PortAudio's thread and pulls the source chain
// straight into PortAudio's buffer.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <portaudio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/model/SampleAttribute.h"
#include "sound/streams/AudioDeviceEvent.h"
#include "sound/streams/SampleBuffer.h"
#include "sound/streams/SampleIterator.h"
#include "sound/streams/SampleTransformer.h"
#include "toolkit/ReferenceSet.h"

namespace SL {

class IAudioDeviceFacade;

class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    virtual std::string GetName() const = 0;
    virtual bool IsFormatSupported(const CSampleAttribute& attribute) const = 0;
    // The play position in the source's frames, as last computed.
    virtual std::int64_t GetPosition() = 0;
    // Held weakly with priority 0; add listeners only while the device is idle.
    virtual void AddListener(const boost::shared_ptr<IAudioDeviceEventListener>& listener) = 0;
    // Holds the device-buffer time that the settings keep; playback ignores it.
    virtual boost::shared_ptr<ASampleBufferFactory> GetBufferFactory() const = 0;
};

class IAudioOutDevice : public IAudioDevice {
public:
    // False while playing, for an empty source or an unsupported format, and
    // when the stream cannot be opened or started.
    virtual bool Play(boost::shared_ptr<IInputSampleIterator> source) = 0;
    // True while the stream is active; turns false by itself once the source
    // has run dry and the last buffers have played.
    virtual bool IsPlaying() const = 0;
    // Aborts and releases the playback (released even when the abort fails).
    // False when the stream refused the abort; true when idle.
    virtual bool Stop() = 0;
};

class CAudioDeviceBase {
public:
    class ITransaction {
    public:
        virtual ~ITransaction() = default;
        virtual const boost::shared_ptr<IInputSampleIterator>& GetSource() const = 0;
        virtual boost::shared_ptr<IInputSampleIterator>& GetSource() = 0;
        virtual bool IsOpen() const = 0;
        virtual bool Start() = 0;
        virtual bool Stop() = 0;
        virtual bool Abort() = 0;
        virtual bool IsActive() const = 0;
        virtual bool IsStopped() const = 0;
        virtual bool IsFinished() const = 0;
        // The source into the buffer; the rest of the buffer is zeroed when the
        // source ends first.
        virtual int WriteOutput(ISampleBuffer& buffer) = 0;
        virtual int ReadInput(ISampleBuffer& buffer) = 0;
    };

    class ATransaction : public ITransaction {
    public:
        explicit ATransaction(boost::shared_ptr<IInputSampleIterator> source);
        ~ATransaction() override;
        const boost::shared_ptr<IInputSampleIterator>& GetSource() const override {
            return m_source;
        }
        boost::shared_ptr<IInputSampleIterator>& GetSource() override { return m_source; }
        int WriteOutput(ISampleBuffer& buffer) override;
        int ReadInput(ISampleBuffer& buffer) override;

    protected:
        // Released source last.
        void ReleaseSource();

        boost::shared_ptr<IInputSampleIterator> m_source;
        boost::shared_ptr<ISampleTransformer> m_transformer;
    };

    CAudioDeviceBase(const std::string& name, IAudioDeviceFacade* facade);
    virtual ~CAudioDeviceBase();
    CAudioDeviceBase(const CAudioDeviceBase&) = delete;
    CAudioDeviceBase& operator=(const CAudioDeviceBase&) = delete;

    virtual void UpdatePosition() = 0;
    virtual std::int64_t GetUpdatedPosition();

    // Tells the given listeners about one block; builds no event when none of
    // them lives.
    void FireEvent(const std::vector<boost::weak_ptr<IAudioDeviceEventListener>>& listeners,
                   int kind, ISampleBuffer* buffer);
    // The same with an event built beforehand and listeners held by the
    // caller: what the callback thread uses. Touches no reference count.
    void FireEvent(const std::vector<boost::shared_ptr<IAudioDeviceEventListener>>& listeners,
                   const CAudioDeviceEvent& event);

    const boost::shared_ptr<ITransaction>& GetTransaction() const { return m_transaction; }

protected:
    std::string m_name;
    IAudioDeviceFacade* m_facade;
    boost::shared_ptr<ASampleBufferFactory> m_bufferFactory;
    boost::shared_ptr<ITransaction> m_transaction;
    GT::CSafeReferenceSet<IAudioDeviceEventListener> m_listeners;
    std::int64_t m_position = 0;
};

class CPaAudioDeviceBase : public CAudioDeviceBase {
public:
    // One callback's block: a referential buffer of the stream's format over
    // PortAudio's memory, kept for the whole transaction and moved to each
    // block, with the cursors the source is copied through. Made on the
    // user-interface thread; used by the callback alone.
    class IBlockWriter {
    public:
        virtual ~IBlockWriter() = default;
        // The source into the block, the rest of it zeroed when the source
        // ends first (the transaction's WriteOutput without making cursors).
        virtual void Write(void* block, unsigned long frames) = 0;
        // The buffer over the block, moved there.
        virtual ISampleBuffer& Refer(const void* block, unsigned long frames) = 0;
        // The buffer as the last call left it.
        virtual ISampleBuffer& GetBuffer() = 0;
    };

    class CTransaction : public ATransaction {
    public:
        // Opens the stream on the device index (not yet started). A negative
        // index, a device PortAudio knows nothing of, a format it cannot be
        // given (FLOAT64 or outside the seven) or a failed open leave no stream.
        CTransaction(CPaAudioDeviceBase* device, int deviceIndex,
                     boost::shared_ptr<IInputSampleIterator> source);
        ~CTransaction() override;

        bool IsOpen() const override { return m_stream != nullptr; }
        bool Start() override;
        bool Stop() override;
        bool Abort() override;
        bool IsActive() const override;
        bool IsStopped() const override;
        bool IsFinished() const override;

        PaStream* GetStream() const { return m_stream; }
        double GetStartTime() const { return m_startTime; }
        // The callback's work; the result is paComplete once the source has run
        // dry after an output block.
        int Process(const void* input, void* output, unsigned long frames);

    private:
        CPaAudioDeviceBase* m_device;
        IInputSampleIterator* m_sourceObject;  // what the callback pulls
        std::unique_ptr<IBlockWriter> m_writer;
        // The live listeners when the transaction was made, held until it goes.
        std::vector<boost::shared_ptr<IAudioDeviceEventListener>> m_listeners;
        // Over the writer's buffer; made only when there are listeners.
        std::unique_ptr<CAudioDeviceEvent> m_outputEvent;
        std::unique_ptr<CAudioDeviceEvent> m_inputEvent;
        PaStream* m_stream = nullptr;
        bool m_started = false;
        double m_startTime = 0.0;
    };

    CPaAudioDeviceBase(const std::string& name, IAudioDeviceFacade* facade);
    ~CPaAudioDeviceBase() override;

    void UpdatePosition() override;

    // The plain function PortAudio calls; user data is the transaction.
    static int StreamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* timeInfo,
                              PaStreamCallbackFlags statusFlags, void* userData);
};

// The IAudioOutDevice operations over a device base B.
template <class B>
class AAudioOutDevice : public B, public IAudioOutDevice {
public:
    AAudioOutDevice(const std::string& name, IAudioDeviceFacade* facade) : B(name, facade) {}
    ~AAudioOutDevice() override = default;

    std::string GetName() const override { return this->m_name; }
    bool IsFormatSupported(const CSampleAttribute& attribute) const override;
    std::int64_t GetPosition() override { return this->GetUpdatedPosition(); }
    void AddListener(const boost::shared_ptr<IAudioDeviceEventListener>& listener) override {
        this->m_listeners.Add(0, listener);
    }
    boost::shared_ptr<ASampleBufferFactory> GetBufferFactory() const override {
        return this->m_bufferFactory;
    }

    bool Play(boost::shared_ptr<IInputSampleIterator> source) override;
    bool IsPlaying() const override;
    bool Stop() override;

    virtual boost::shared_ptr<CAudioDeviceBase::ITransaction> CreateTransaction(
        boost::shared_ptr<IInputSampleIterator> source) = 0;
};

class CPaAudioOutDevice : public AAudioOutDevice<CPaAudioDeviceBase> {
public:
    // Made by the PortAudio facade, whose plain pointer it keeps: the facade
    // must outlive the device.
    CPaAudioOutDevice(const std::string& name, IAudioDeviceFacade* facade);
    // Stops playback before anything is released.
    ~CPaAudioOutDevice() override;

    boost::shared_ptr<CAudioDeviceBase::ITransaction> CreateTransaction(
        boost::shared_ptr<IInputSampleIterator> source) override;
};

extern template class AAudioOutDevice<CPaAudioDeviceBase>;

}  // namespace SL
