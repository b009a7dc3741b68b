#include "sound/streams/AudioOutputDevice.h"

#include <boost/any.hpp>

#include "sound/streams/AudioDeviceFacade.h"
#include "sound/streams/ReferentialBuffer.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/Numbers.h"

namespace SL {

namespace {

// One block through a referential buffer of format N built on the stack: the
// callback allocates no buffer object and touches no shared ownership.
template <BitDepthCode N>
class CBlockWriter : public CPaAudioDeviceBase::IBlockWriter {
public:
    explicit CBlockWriter(int channels) : m_channels(channels) {}

    void Write(CAudioDeviceBase::ATransaction& transaction, void* block,
               unsigned long frames) override {
        auto* begin = static_cast<unsigned char*>(block);
        CReferentialSampleBuffer<N> buffer(begin, begin + Bytes(frames), m_channels,
                                           GT::CEndianness::NATIVE);
        transaction.WriteOutput(buffer);
    }

    void Read(CAudioDeviceBase::ATransaction& transaction, const void* block,
              unsigned long frames) override {
        auto* begin = static_cast<unsigned char*>(const_cast<void*>(block));
        CReferentialSampleBuffer<N> buffer(begin, begin + Bytes(frames), m_channels,
                                           GT::CEndianness::NATIVE);
        transaction.ReadInput(buffer);
    }

private:
    std::size_t Bytes(unsigned long frames) const {
        return static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels) *
               CBitDepthTraits<N>::BYTES;
    }

    int m_channels;
};

}  // namespace

// ---------------------------------------------------------------------------
// CAudioDeviceBase

CAudioDeviceBase::ATransaction::ATransaction(boost::shared_ptr<IInputSampleIterator> source)
    : m_source(std::move(source)) {
    if (m_source)
        m_transformer = MakeSampleTransformer(m_source->GetAttribute().GetBitDepth());
}

CAudioDeviceBase::ATransaction::~ATransaction() {
    ReleaseSource();
}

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
    UpdatePosition();
    return m_position;
}

void CAudioDeviceBase::FireEvent(
    const std::vector<boost::weak_ptr<IAudioDeviceEventListener>>& listeners, int kind,
    ISampleBuffer* buffer) {
    bool anyAlive = false;
    for (const auto& listener : listeners)
        if (!listener.expired())
            anyAlive = true;
    if (!anyAlive)
        return;
    const CAudioDeviceEvent event(boost::any(this), kind, buffer);
    for (const auto& reference : listeners)
        if (const boost::shared_ptr<IAudioDeviceEventListener> listener = reference.lock())
            listener->OnAudioDeviceEvent(event);
}

// ---------------------------------------------------------------------------
// CPaAudioDeviceBase

CPaAudioDeviceBase::CPaAudioDeviceBase(const std::string& name, IAudioDeviceFacade* facade)
    : CAudioDeviceBase(name, facade) {}

CPaAudioDeviceBase::~CPaAudioDeviceBase() = default;

void CPaAudioDeviceBase::UpdatePosition() {
    auto* transaction = dynamic_cast<CTransaction*>(m_transaction.get());
    if (transaction == nullptr || transaction->GetStream() == nullptr)
        return;
    const PaStreamInfo* info = Pa_GetStreamInfo(transaction->GetStream());
    if (info == nullptr)
        return;
    const double now = Pa_GetStreamTime(transaction->GetStream());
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
    return static_cast<CTransaction*>(userData)->Process(input, output, frames);
}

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
    DispatchSampleFormat(code, [&](auto format) {
        m_writer.reset(new CBlockWriter<decltype(format)::value>(attribute.GetChannels()));
    });
    if (!m_writer)
        return;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(deviceIndex);
    if (info == nullptr)
        return;
    m_listeners = device->m_listeners.Snapshot();

    PaStreamParameters output{};
    output.device = deviceIndex;
    output.channelCount = attribute.GetChannels();
    output.sampleFormat = ToPaSampleFormat(attribute.GetBitDepth());
    output.suggestedLatency = info->defaultLowOutputLatency;
    output.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    const PaError result = Pa_OpenStream(&stream, nullptr, &output, attribute.GetSampleRate(),
                                         paFramesPerBufferUnspecified, paNoFlag,
                                         &CPaAudioDeviceBase::StreamCallback, this);
    if (result == paNoError)
        m_stream = stream;
}

CPaAudioDeviceBase::CTransaction::~CTransaction() {
    if (m_stream != nullptr) {
        if (Pa_IsStreamStopped(m_stream) == 0) {
            m_started = false;
            Pa_AbortStream(m_stream);
        }
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }
    m_writer.reset();
    ReleaseSource();
}

bool CPaAudioDeviceBase::CTransaction::Start() {
    if (m_stream == nullptr)
        return false;
    if (Pa_IsStreamActive(m_stream) == 1)
        return true;
    if (Pa_StartStream(m_stream) != paNoError)
        return false;
    m_startTime = Pa_GetStreamTime(m_stream);
    m_started = true;
    return true;
}

bool CPaAudioDeviceBase::CTransaction::Stop() {
    if (m_stream == nullptr)
        return false;
    if (Pa_IsStreamStopped(m_stream) != 0)
        return true;
    m_started = false;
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
    return m_stream != nullptr && Pa_IsStreamActive(m_stream) == 1;
}

bool CPaAudioDeviceBase::CTransaction::IsStopped() const {
    return m_stream != nullptr && Pa_IsStreamStopped(m_stream) == 1;
}

bool CPaAudioDeviceBase::CTransaction::IsFinished() const {
    return m_started && !IsActive();
}

int CPaAudioDeviceBase::CTransaction::Process(const void* input, void* output,
                                              unsigned long frames) {
    if (output != nullptr) {
        m_writer->Write(*this, output, frames);
        if (!m_listeners.empty()) {
            // Rebuilt only for a listener: the common case allocates nothing here.
            const CSampleAttribute& attribute = m_sourceObject->GetAttribute();
            CReferentialSampleBufferFactory factory;
            factory.SetAttribute(attribute);
            const boost::shared_ptr<ISampleBuffer> block =
                factory.Create(static_cast<unsigned char*>(output), static_cast<int>(frames));
            m_device->FireEvent(m_listeners, CAudioDeviceEvent::OUTPUT_BLOCK, block.get());
        }
    }
    if (input != nullptr)
        m_writer->Read(*this, input, frames);
    return output != nullptr && !m_sourceObject->IsValid() ? paComplete : paContinue;
}

// ---------------------------------------------------------------------------
// AAudioOutDevice

template <class B>
bool AAudioOutDevice<B>::IsFormatSupported(const CSampleAttribute& attribute) const {
    if (attribute.GetBitDepth().GetCode() == FLOAT64)
        return false;
    return this->m_facade != nullptr &&
           this->m_facade->IsOutputFormatSupported(this->m_name, attribute);
}

template <class B>
bool AAudioOutDevice<B>::IsPlaying() const {
    return this->m_transaction && this->m_transaction->IsActive();
}

template <class B>
bool AAudioOutDevice<B>::Play(boost::shared_ptr<IInputSampleIterator> source) {
    if (IsPlaying())
        return false;
    if (!source)
        return false;
    const CSampleAttribute& attribute = source->GetAttribute();
    if (!IsFormatSupported(attribute))
        return false;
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
    this->m_transaction = transaction;
    return true;
}

template <class B>
bool AAudioOutDevice<B>::Stop() {
    if (!this->m_transaction)
        return true;
    this->UpdatePosition();
    this->m_transaction->Abort();
    this->m_transaction.reset();
    return true;
}

template class AAudioOutDevice<CPaAudioDeviceBase>;

// ---------------------------------------------------------------------------
// CPaAudioOutDevice

CPaAudioOutDevice::CPaAudioOutDevice(const std::string& name, IAudioDeviceFacade* facade)
    : AAudioOutDevice<CPaAudioDeviceBase>(name, facade) {}

CPaAudioOutDevice::~CPaAudioOutDevice() {
    Stop();
}

boost::shared_ptr<CAudioDeviceBase::ITransaction> CPaAudioOutDevice::CreateTransaction(
    boost::shared_ptr<IInputSampleIterator> source) {
    auto* facade = dynamic_cast<CPaAudioDeviceFacade*>(m_facade);
    const int index = facade != nullptr ? facade->FindDevice(m_name, true) : -1;
    return boost::shared_ptr<CAudioDeviceBase::ITransaction>(
        new CTransaction(this, index, std::move(source)));
}

}  // namespace SL
