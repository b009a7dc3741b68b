/*
 * Plays a sample source through a PortAudio output stream. Play checks the format, stops any
 * earlier playback and creates a transaction, which builds a writer for the sample type, takes
 * hold of the listeners and opens the stream. PortAudio then calls StreamCallback on its own
 * thread, and Process fills each block, tells the listeners and ends the stream once the source is
 * no longer valid. Stop saves the position, aborts the stream and drops the transaction, whose
 * destructor closes the stream before freeing anything the callback uses.
 */
#include "sound/streams/AudioOutputDevice.h"

#include <boost/any.hpp>

#include "sound/streams/AudioDeviceFacade.h"
#include "sound/streams/ReferentialBuffer.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/Numbers.h"

namespace SL {

namespace {

// The cursors over the block are made once, here, and moved to each block:
// making cursors costs two locators, two incrementers and their reference
// counts, four allocations each, at every callback.
template <BitDepthCode N>
class CBlockWriter : public CPaAudioDeviceBase::IBlockWriter {
public:
    // The buffer starts over null memory and gets its real block at each call. The initialisers
    // build on each other: the cursors come from the buffer and the locators from the cursors.
    CBlockWriter(int channels, IInputSampleIterator* source)
        : m_source(dynamic_cast<ITypedInputSampleIterator<N>*>(source)),
          m_channels(channels),
          m_buffer(nullptr, nullptr, channels, GT::CEndianness::NATIVE),
          m_begin(m_buffer.BeginOutput()),
          m_end(m_buffer.EndOutput()),
          m_beginLocator(dynamic_cast<CByteSampleLocator*>(m_begin.GetLocator().get())),
          m_endLocator(dynamic_cast<CByteSampleLocator*>(m_end.GetLocator().get())) {}

    // False when the cursors are not what Write moves (never for this buffer).
    bool IsUsable() const {
        // A null m_source means that the source does not deliver samples of code N. The
        // transaction then gets no writer and opens no stream.
        return m_source != nullptr && m_beginLocator != nullptr && m_endLocator != nullptr;
    }

    // Fills one block from the source, going on where the previous block ended, since the source
    // iterator keeps its place between calls.
    void Write(void* block, unsigned long frames) override {
        auto* begin = static_cast<unsigned char*>(block);
        unsigned char* end = begin + Bytes(frames);
        // The buffer and the two cursors each hold their own addresses, so all three must be
        // moved. Skipping a cursor would make the copy run over the previous block's memory.
        m_buffer.Seat(begin, end);
        m_beginLocator->Seat(begin);
        m_endLocator->Seat(end);
        CopyIteratorToCursors<N>(*m_source, m_begin, m_end, ISampleTransformer::FILL_DESTINATION);
    }

    ISampleBuffer& Refer(const void* block, unsigned long frames) override {
        // The buffer takes writable bytes while PortAudio's input is const, hence the cast.
        auto* begin = static_cast<unsigned char*>(const_cast<void*>(block));
        // The cursors are not moved here. Write moves them itself before it copies, so they may
        // point to an old block in the meantime.
        m_buffer.Seat(begin, begin + Bytes(frames));
        return m_buffer;
    }

    ISampleBuffer& GetBuffer() override { return m_buffer; }

private:
    std::size_t Bytes(unsigned long frames) const {
        // The block size in bytes, multiplied in size_t. For 256 frames of 2 channels of 16-bit
        // samples it is 256 * 2 * 2 = 1024.
        return static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels) *
               CBitDepthTraits<N>::BYTES;
    }

    // Not owned: the transaction keeps the source alive and drops this writer before it releases
    // the source.
    ITypedInputSampleIterator<N>* m_source;
    int m_channels;
    // Members are initialised in the order declared, so the buffer must stay above the cursors and
    // the cursors above the locator pointers.
    CReferentialSampleBuffer<N> m_buffer;
    CSampleBufferOutputIterator<N> m_begin;
    CSampleBufferOutputIterator<N> m_end;
    // These point into locators held by m_begin and m_end, so they must not be deleted here and
    // are useless once the cursors are gone.
    CByteSampleLocator* m_beginLocator;
    CByteSampleLocator* m_endLocator;
};

}  // namespace

// ---------------------------------------------------------------------------
// CAudioDeviceBase

CAudioDeviceBase::ATransaction::ATransaction(boost::shared_ptr<IInputSampleIterator> source)
    : m_source(std::move(source)) {
    // Without a source there is no transformer either, and WriteOutput reports BOTH_EXHAUSTED.
    if (m_source)
        m_transformer = MakeSampleTransformer(m_source->GetAttribute().GetBitDepth());
}

CAudioDeviceBase::ATransaction::~ATransaction() {
    ReleaseSource();
}

// Can be called more than once: the derived destructor calls it at its chosen moment, and the base
// destructor again with both pointers already empty.
void CAudioDeviceBase::ATransaction::ReleaseSource() {
    m_transformer.reset();
    m_source.reset();
}

int CAudioDeviceBase::ATransaction::WriteOutput(ISampleBuffer& buffer) {
    if (!m_transformer || !m_source)
        return ISampleTransformer::BOTH_EXHAUSTED;
    return m_transformer->CopyIteratorToBuffer(*m_source, buffer,
                                               ISampleTransformer::FILL_DESTINATION);
}

int CAudioDeviceBase::ATransaction::ReadInput(ISampleBuffer& buffer) {
    // Recording would need a writing source; no input device exists.
    (void)buffer;
    return ISampleTransformer::BOTH_EXHAUSTED;
}

CAudioDeviceBase::CAudioDeviceBase(const std::string& name, IAudioDeviceFacade* facade)
    : m_name(name), m_facade(facade), m_bufferFactory(new CReferentialSampleBufferFactory()) {}

CAudioDeviceBase::~CAudioDeviceBase() = default;

std::int64_t CAudioDeviceBase::GetUpdatedPosition() {
    // When no stream is there to ask, the stored value stays, so after Stop this returns the
    // position saved at that time.
    UpdatePosition();
    return m_position;
}

void CAudioDeviceBase::FireEvent(
    const std::vector<boost::weak_ptr<IAudioDeviceEventListener>>& listeners, int kind,
    ISampleBuffer* buffer) {
    // The weak references are turned into strong ones first, so no listener can be destroyed while
    // the calls are running, even if another listener releases it.
    std::vector<boost::shared_ptr<IAudioDeviceEventListener>> live;
    for (const auto& reference : listeners)
        if (boost::shared_ptr<IAudioDeviceEventListener> listener = reference.lock())
            live.push_back(std::move(listener));
    if (live.empty())
        return;
    // In this class the any holds a CAudioDeviceBase pointer. boost::any_cast needs exactly the
    // stored type, so listeners must ask for that one.
    FireEvent(live, CAudioDeviceEvent(boost::any(this), kind, buffer));
}

// Takes listeners that are already locked and an event that is already built, so that calling it
// from the audio callback needs no allocation or locking here.
void CAudioDeviceBase::FireEvent(
    const std::vector<boost::shared_ptr<IAudioDeviceEventListener>>& listeners,
    const CAudioDeviceEvent& event) {
    for (const auto& listener : listeners)
        listener->OnAudioDeviceEvent(event);
}

// ---------------------------------------------------------------------------
// CPaAudioDeviceBase

CPaAudioDeviceBase::CPaAudioDeviceBase(const std::string& name, IAudioDeviceFacade* facade)
    : CAudioDeviceBase(name, facade) {}

CPaAudioDeviceBase::~CPaAudioDeviceBase() = default;

// Derives the position from the stream clock, not from the blocks written, which run ahead of what
// is heard. With 1.5 s elapsed at 44100 Hz it gets 66150 frames, and the source turns that count
// into a place in its own data.
void CPaAudioDeviceBase::UpdatePosition() {
    auto* transaction = dynamic_cast<CTransaction*>(m_transaction.get());
    if (transaction == nullptr || transaction->GetStream() == nullptr)
        return;
    // The stream's own rate is used because the hardware may run at a slightly different rate from
    // the one requested.
    const PaStreamInfo* info = Pa_GetStreamInfo(transaction->GetStream());
    if (info == nullptr)
        return;
    const double now = Pa_GetStreamTime(transaction->GetStream());
    // Pa_GetStreamTime returns 0 on error; the last position is kept then.
    if (now == 0.0)
        return;
    const std::int64_t frames =
        GT::Round<std::int64_t>((now - transaction->GetStartTime()) * info->sampleRate);
    if (transaction->GetSource())
        m_position = transaction->GetSource()->ToSourcePosition(frames);
}

int CPaAudioDeviceBase::StreamCallback(const void* input, void* output, unsigned long frames,
                                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                       void* userData) {
    // The user data is the transaction given to Pa_OpenStream, which is how a static function
    // reaches the object.
    return static_cast<CTransaction*>(userData)->Process(input, output, frames);
}

// Each early return leaves m_stream null. Construction itself does not report the failure; Start
// returns false for such a transaction, and Play gives up.
CPaAudioDeviceBase::CTransaction::CTransaction(CPaAudioDeviceBase* device, int deviceIndex,
                                               boost::shared_ptr<IInputSampleIterator> source)
    : ATransaction(std::move(source)), m_device(device), m_sourceObject(m_source.get()) {
    if (!m_source || !m_transformer || deviceIndex < 0)
        return;
    const CSampleAttribute& attribute = m_source->GetAttribute();
    const BitDepthCode code = attribute.GetBitDepth().GetCode();
    // PortAudio has no 8-byte sample format: its buffer would be half the size
    // of what the transformer writes.
    if (code == FLOAT64 || attribute.GetChannels() <= 0)
        return;
    // Turns the run-time code into a compile-time one, so that the writer is built for a single
    // sample type and the callback needs no choice of format per block.
    DispatchSampleFormat(code, [&](auto format) {
        auto writer = std::make_unique<CBlockWriter<decltype(format)::value>>(
            attribute.GetChannels(), m_sourceObject);
        if (writer->IsUsable())
            m_writer = std::move(writer);
    });
    if (!m_writer)
        return;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(deviceIndex);
    if (info == nullptr)
        return;
    // The listeners are fixed for the life of this transaction. One added during playback hears
    // nothing until the next Play, and those locked here stay alive until the transaction ends.
    for (const auto& reference : device->m_listeners.Snapshot())
        if (boost::shared_ptr<IAudioDeviceEventListener> listener = reference.lock())
            m_listeners.push_back(std::move(listener));
    if (!m_listeners.empty()) {
        // The cast matters: without it the any would hold a CPaAudioDeviceBase pointer, and a
        // listener casting to the base pointer type would fail.
        const boost::any source(static_cast<CAudioDeviceBase*>(device));
        // Both events are built once and refer to the writer's buffer. Write and Refer move that
        // buffer, so the same event objects describe each new block.
        m_outputEvent = std::make_unique<CAudioDeviceEvent>(source, CAudioDeviceEvent::OUTPUT_BLOCK,
                                                            &m_writer->GetBuffer());
        m_inputEvent = std::make_unique<CAudioDeviceEvent>(source, CAudioDeviceEvent::INPUT_BLOCK,
                                                           &m_writer->GetBuffer());
    }

    PaStreamParameters output{};
    output.device = deviceIndex;
    output.channelCount = attribute.GetChannels();
    output.sampleFormat = ToPaSampleFormat(attribute.GetBitDepth());
    output.suggestedLatency = info->defaultLowOutputLatency;
    output.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    // The null input makes this an output-only stream. The block length is left to PortAudio and
    // may change between callbacks, so sizes are worked out per call. The callback receives this
    // pointer, so the object must stay in place while the stream is open, and the writer and
    // events must be ready by now.
    const PaError result = Pa_OpenStream(&stream, nullptr, &output, attribute.GetSampleRate(),
                                         paFramesPerBufferUnspecified, paNoFlag,
                                         &CPaAudioDeviceBase::StreamCallback, this);
    if (result == paNoError)
        m_stream = stream;
}

// The order is essential: the callback reads the writer, the source and the listeners, so the
// stream is ended and closed before any of them is released.
CPaAudioDeviceBase::CTransaction::~CTransaction() {
    if (m_stream != nullptr) {
        // A stream that ended by itself through paComplete still counts as not stopped in
        // PortAudio, so it is aborted here too.
        if (Pa_IsStreamStopped(m_stream) == 0) {
            m_started = false;
            Pa_AbortStream(m_stream);
        }
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }
    m_writer.reset();
    ReleaseSource();
    m_listeners.clear();
}

bool CPaAudioDeviceBase::CTransaction::Start() {
    if (m_stream == nullptr)
        return false;
    // Starting an active stream changes nothing and leaves its start time alone.
    if (Pa_IsStreamActive(m_stream) == 1)
        return true;
    if (Pa_StartStream(m_stream) != paNoError)
        return false;
    // The zero point for UpdatePosition, read from the same stream clock.
    m_startTime = Pa_GetStreamTime(m_stream);
    m_started = true;
    return true;
}

bool CPaAudioDeviceBase::CTransaction::Stop() {
    if (m_stream == nullptr)
        return false;
    if (Pa_IsStreamStopped(m_stream) != 0)
        return true;
    // Cleared before the call, so that IsFinished does not take a deliberate stop for the natural
    // end of the source.
    m_started = false;
    // Pa_StopStream waits until the buffers already queued have been played; Abort drops them.
    return Pa_StopStream(m_stream) == paNoError;
}

bool CPaAudioDeviceBase::CTransaction::Abort() {
    if (m_stream == nullptr)
        return false;
    if (Pa_IsStreamStopped(m_stream) != 0)
        return true;
    m_started = false;
    return Pa_AbortStream(m_stream) == paNoError;
}

bool CPaAudioDeviceBase::CTransaction::IsActive() const {
    // Compared with 1 because a negative value is an error code, which must not count as active.
    return m_stream != nullptr && Pa_IsStreamActive(m_stream) == 1;
}

bool CPaAudioDeviceBase::CTransaction::IsStopped() const {
    return m_stream != nullptr && Pa_IsStreamStopped(m_stream) == 1;
}

bool CPaAudioDeviceBase::CTransaction::IsFinished() const {
    // True when the stream started and then went inactive by itself, as after paComplete. Stop and
    // Abort clear m_started, so it is false after them.
    return m_started && !IsActive();
}

// Runs on PortAudio's callback thread for each block, where slow work or waiting causes gaps in
// the sound. The output is written before its event is fired, so listeners see the finished
// samples.
int CPaAudioDeviceBase::CTransaction::Process(const void* input, void* output,
                                              unsigned long frames) {
    if (output != nullptr) {
        m_writer->Write(output, frames);
        if (m_outputEvent)
            m_device->FireEvent(m_listeners, *m_outputEvent);
    }
    if (input != nullptr) {
        ReadInput(m_writer->Refer(input, frames));
        if (m_inputEvent)
            m_device->FireEvent(m_listeners, *m_inputEvent);
    }
    // The source is tested after the block is written, so the block in which it ends is still
    // played. With paComplete, PortAudio plays what is queued and then makes the stream inactive.
    return output != nullptr && !m_sourceObject->IsValid() ? paComplete : paContinue;
}

// ---------------------------------------------------------------------------
// AAudioOutDevice

template <class B>
bool AAudioOutDevice<B>::IsFormatSupported(const CSampleAttribute& attribute) const {
    // Refused before the facade is asked: FLOAT64 would be checked as paFloat32, and PortAudio
    // could accept a format the writer does not produce.
    if (attribute.GetBitDepth().GetCode() == FLOAT64)
        return false;
    return this->m_facade != nullptr &&
           this->m_facade->IsOutputFormatSupported(this->m_name, attribute);
}

template <class B>
bool AAudioOutDevice<B>::IsPlaying() const {
    // A playback that reached its end counts as not playing although its transaction is still
    // held, so Play can follow without a Stop from the caller.
    return this->m_transaction && this->m_transaction->IsActive();
}

template <class B>
bool AAudioOutDevice<B>::Play(boost::shared_ptr<IInputSampleIterator> source) {
    // A running playback is not replaced; the caller has to stop it first. This and the two checks
    // below leave the existing transaction as it is.
    if (IsPlaying())
        return false;
    if (!source)
        return false;
    const CSampleAttribute& attribute = source->GetAttribute();
    if (!IsFormatSupported(attribute))
        return false;
    // The factory hands out its own attribute by reference, so these setters change the format it
    // holds to match the source.
    CSampleAttribute& target = this->m_bufferFactory->GetAttribute();
    target.SetEndianness(attribute.GetEndianness());
    target.SetBitDepth(attribute.GetBitDepth());
    target.SetSampleRate(attribute.GetSampleRate());
    target.SetChannels(attribute.GetChannels());
    target.SetFrames(attribute.GetFrames());
    // A finished playback goes before a new stream is opened: two open streams
    // on one device may not be allowed, and its source would linger.
    Stop();
    boost::shared_ptr<CAudioDeviceBase::ITransaction> transaction = CreateTransaction(source);
    if (!transaction || !transaction->IsOpen())
        return false;
    if (!transaction->Start())
        return false;
    // Stored after a successful start only. On the failures above, the local pointer is the last
    // owner, its destructor closes the stream, and the device is left without a transaction.
    this->m_transaction = transaction;
    return true;
}

template <class B>
bool AAudioOutDevice<B>::Stop() {
    if (!this->m_transaction)
        return true;
    // Must come before the reset, because UpdatePosition needs the transaction's stream and start
    // time. Afterwards m_position keeps this value.
    this->UpdatePosition();
    const bool aborted = this->m_transaction->Abort();
    this->m_transaction.reset();
    return aborted;
}

// The member templates are defined in this source file, so this instantiation provides the code
// that other files link to.
template class AAudioOutDevice<CPaAudioDeviceBase>;

// ---------------------------------------------------------------------------
// CPaAudioOutDevice

CPaAudioOutDevice::CPaAudioOutDevice(const std::string& name, IAudioDeviceFacade* facade)
    : AAudioOutDevice<CPaAudioDeviceBase>(name, facade) {}

CPaAudioOutDevice::~CPaAudioOutDevice() {
    // Ends the stream while the device is still whole, since the callback fires its events through
    // the device.
    Stop();
}

boost::shared_ptr<CAudioDeviceBase::ITransaction> CPaAudioOutDevice::CreateTransaction(
    boost::shared_ptr<IInputSampleIterator> source) {
    auto* facade = dynamic_cast<CPaAudioDeviceFacade*>(m_facade);
    // An unknown name, or a facade of another class, gives -1. The transaction is still created
    // but opens no stream, so Play returns false.
    const int index = facade != nullptr ? facade->FindDevice(m_name, true) : -1;
    return boost::shared_ptr<CAudioDeviceBase::ITransaction>(
        new CTransaction(this, index, std::move(source)));
}

}  // namespace SL
