#include "sound/streams/RingBufferer.h"

#include "toolkit/Seams.h"

namespace SL {

CRingBufferer::CRingBufferer() : m_factory(new CRingSampleBufferFactory()) {
    m_factory->SetBufferTime(DEFAULT_BUFFER_TIME);
}

CRingBufferer::~CRingBufferer() {
    m_active.store(false, std::memory_order_release);
    if (m_thread)
        m_thread->RequestStop();
    // The thread first: its destructor waits for Run to return, so nothing
    // below is released while the thread can still use it.
    m_thread.reset();
    m_ring.reset();
    m_factory.reset();
    m_transformer.reset();
    m_source.reset();
}

void CRingBufferer::SetBufferTime(double seconds) {
    m_factory->SetBufferTime(seconds);
}

bool CRingBufferer::Start(GT::IRunnable* runnable, int priority) {
    if (m_thread)
        return false;
    m_thread.reset(GT::AThread::Create(runnable).release());
    m_threadObject = m_thread.get();
    m_thread->SetPriority(priority);
    m_threadRefused = !m_thread->Start();
    return !m_threadRefused;
}

void CRingBufferer::SetSource(boost::shared_ptr<IInputSampleIterator> source) {
    // The thread reads these fields once it has seen `active`; changing them
    // afterwards would race with it.
    if (m_active.load(std::memory_order_acquire) || !source)
        return;
    m_source = source;
    const CSampleAttribute& attribute = source->GetAttribute();
    m_transformer = MakeSampleTransformer(attribute.GetBitDepth());
    CSampleAttribute& target = m_factory->GetAttribute();
    target.SetEndianness(attribute.GetEndianness());
    target.SetBitDepth(attribute.GetBitDepth());
    target.SetSampleRate(attribute.GetSampleRate());
    target.SetChannels(attribute.GetChannels());
    target.SetFrames(attribute.GetFrames());
    // Without a filler thread the ring would drain after its first fill and
    // then stand starved for ever.
    m_ring = m_transformer && !m_threadRefused ? m_factory->Create()
                                               : boost::shared_ptr<ISampleBuffer>();
    if (!m_ring) {
        // Nothing will ever reach a reader.
        m_sourceEnded.store(true, std::memory_order_release);
        return;
    }
    if (CopyPass())
        m_active.store(true, std::memory_order_release);
}

bool CRingBufferer::CopyPass() {
    try {
        m_transformer->CopyIteratorToBuffer(*m_source, *m_ring, ISampleTransformer::NO_END_ACTION);
    } catch (...) {
        // Whole frames copied before the throw stay readable.
        m_active.store(false, std::memory_order_release);
        m_sourceEnded.store(true, std::memory_order_release);
        return false;
    }
    NoteSourceEnd();
    return true;
}

void CRingBufferer::NoteSourceEnd() {
    if (m_sourceEnded.load(std::memory_order_relaxed))
        return;
    if (!m_source->IsValid() || m_ring->GetAttribute().GetFrames() <= 0)
        m_sourceEnded.store(true, std::memory_order_release);
}

bool CRingBufferer::Run() {
    for (;;) {
        if (m_threadObject->IsStopRequested())
            return true;
        if (m_active.load(std::memory_order_acquire)) {
            m_passes.fetch_add(1, std::memory_order_relaxed);
            static_cast<void>(CopyPass());
        }
        GT::Sleep(PASS_INTERVAL_MS);
    }
}

}  // namespace SL
