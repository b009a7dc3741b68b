// Keeps a ring sample buffer filled from a source iterator on a thread of its
// own, so that the reader of the ring (the audio callback) never touches the
// source (a file).
//
// Set-up, in this order, on the thread that builds the chain: construct,
// SetBufferTime, Start (the thread runs and only polls), SetSource (makes the
// ring, fills it once on the calling thread, then turns the filler active).
// From then on the thread tops the ring up every 10 ms. The constructing
// thread is the only writer until `active` turns true; after that the filler
// thread is. The writer tells the reader when the source has ended, so that
// an empty ring can be told apart from a filler that has fallen behind. Destruction stops and joins the thread before anything the
// thread uses is released; the longest wait is one pass plus 10 ms.
#pragma once

#include <boost/shared_ptr.hpp>

#include <atomic>

#include "sound/streams/RingBuffer.h"
#include "sound/streams/SampleIterator.h"
#include "sound/streams/SampleTransformer.h"
#include "toolkit/Thread.h"

namespace SL {

class CRingBufferer {
public:
    // The time the filler keeps ahead when nobody sets one.
    static constexpr double DEFAULT_BUFFER_TIME = 1.6;
    // Pause between two passes of the thread.
    static constexpr int PASS_INTERVAL_MS = 10;

    CRingBufferer();
    ~CRingBufferer();
    CRingBufferer(const CRingBufferer&) = delete;
    CRingBufferer& operator=(const CRingBufferer&) = delete;

    void SetBufferTime(double seconds);
    // Creates the thread for the runnable (whose Run calls this filler's Run)
    // and starts it at the priority (0 normal, 5 time-critical, best effort).
    // False when the system refused the thread: nothing would ever refill a
    // ring, so SetSource then makes none.
    bool Start(GT::IRunnable* runnable, int priority);
    // Once per filler. A source of a format without a transformer, or whose
    // attribute the ring factory refuses, or a filler whose thread was
    // refused, leaves the filler without a ring.
    void SetSource(boost::shared_ptr<IInputSampleIterator> source);
    // The thread body; returns true when the stop request is seen.
    bool Run();

    // Empty until SetSource has made one.
    const boost::shared_ptr<ISampleBuffer>& GetRing() const { return m_ring; }
    const boost::shared_ptr<CRingSampleBufferFactory>& GetRingFactory() const { return m_factory; }
    bool IsActive() const { return m_active.load(std::memory_order_acquire); }
    // True once the source has delivered its last sample and every frame of it
    // is in the ring (or no frame can ever reach the reader: no ring, a ring
    // of no capacity). Until then an empty ring only means the filler is
    // behind. Loaded with acquire: a reader that sees it true and then finds
    // the ring empty has seen the last frame.
    bool IsSourceEnded() const { return m_sourceEnded.load(std::memory_order_acquire); }
    // Passes the thread has begun while active (for tests and measurements).
    long GetPassCount() const { return m_passes.load(std::memory_order_relaxed); }

private:
    // One copy from the source into the ring, then the end of the source
    // noted. A copy that throws (the cursors it makes may not be allocated)
    // ends the stream where it stands: the reader drains the ring and stops,
    // rather than the exception ending the program. False after such a copy.
    bool CopyPass();
    // After a copy: publishes the end of the source (release, after the
    // frames the copy made readable).
    void NoteSourceEnd();

    boost::shared_ptr<IInputSampleIterator> m_source;
    boost::shared_ptr<ISampleTransformer> m_transformer;
    boost::shared_ptr<CRingSampleBufferFactory> m_factory;
    boost::shared_ptr<ISampleBuffer> m_ring;
    boost::shared_ptr<GT::AThread> m_thread;
    // What the thread itself reads: set before the thread starts and never
    // changed, so the thread never reads m_thread while the owner resets it.
    GT::AThread* m_threadObject = nullptr;
    bool m_threadRefused = false;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_sourceEnded{false};
    std::atomic<long> m_passes{0};
};

}  // namespace SL
