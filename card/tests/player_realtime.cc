// The audio callback is real-time code: while the player plays a file through
// the real audio library, the callback allocates nothing, takes no lock and
// neither sleeps nor reads or writes a file.
//
// The program replaces the global operator new and, through the linker's
// --wrap (player.cmake), Pa_OpenStream and the lock, sleep and file calls of
// the program's own code. The Pa_OpenStream wrapper hands PortAudio a
// callback of its own that marks its thread as inside the player's callback
// for exactly the duration of the player's callback; the replacements count
// what happens there. CTest sets the capture configuration; without it the
// tests skip.
#include <gtest/gtest.h>

#include <portaudio.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "card/playback/Player.h"
#include "card/tests/player_support.h"
#include "sound/streams/AudioDeviceFacade.h"

namespace {

thread_local bool t_inCallback = false;

std::atomic<long> g_callbacks{0};
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};
std::atomic<long> g_sleeps{0};
std::atomic<long> g_fileCalls{0};

void* Allocate(std::size_t size) {
    if (t_inCallback)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (t_inCallback)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// What PortAudio calls: the player's callback, marked.
struct CWrapped {
    PaStreamCallback* callback;
    void* userData;
};

int MarkedCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                   void* userData) {
    const auto* wrapped = static_cast<const CWrapped*>(userData);
    t_inCallback = true;
    const int result = wrapped->callback(input, output, frames, timeInfo, flags, wrapped->userData);
    t_inCallback = false;
    g_callbacks.fetch_add(1, std::memory_order_relaxed);
    return result;
}

void CountIf(std::atomic<long>& counter) {
    if (t_inCallback)
        counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

extern "C" {

PaError __real_Pa_OpenStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                             double, unsigned long, PaStreamFlags, PaStreamCallback*, void*);
int __real_pthread_mutex_lock(pthread_mutex_t*);
int __real_pthread_cond_wait(pthread_cond_t*, pthread_mutex_t*);
int __real_nanosleep(const struct timespec*, struct timespec*);
ssize_t __real_read(int, void*, size_t);
ssize_t __real_write(int, const void*, size_t);

PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                             const PaStreamParameters* output, double rate,
                             unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback* callback, void* userData) {
    if (callback == nullptr) {
        return __real_Pa_OpenStream(stream, input, output, rate, framesPerBuffer, flags, nullptr,
                                    userData);
    }
    // One per stream, kept for the program's lifetime: PortAudio may still
    // call the callback until the stream is closed. A deque keeps the earlier
    // ones where they are.
    static std::deque<CWrapped> streams;
    CWrapped* wrapped = &streams.emplace_back(CWrapped{callback, userData});
    return __real_Pa_OpenStream(stream, input, output, rate, framesPerBuffer, flags,
                                &MarkedCallback, wrapped);
}

int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    CountIf(g_locks);
    return __real_pthread_mutex_lock(mutex);
}
int __wrap_pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    CountIf(g_locks);
    return __real_pthread_cond_wait(condition, mutex);
}
int __wrap_nanosleep(const struct timespec* duration, struct timespec* remaining) {
    CountIf(g_sleeps);
    return __real_nanosleep(duration, remaining);
}
ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    CountIf(g_fileCalls);
    return __real_read(fd, buffer, count);
}
ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
    CountIf(g_fileCalls);
    return __real_write(fd, buffer, count);
}

}  // extern "C"

namespace {

// Counts the blocks it hears about. In its first call it allocates once and
// takes a lock once: the counters are shown to see what happens in the
// callback.
class CListener : public SL::IAudioDeviceEventListener {
public:
    void OnAudioDeviceEvent(const SL::CAudioDeviceEvent& event) override {
        if (blocks.fetch_add(1) == 0) {
            m_allocated.reset(new int(event.GetKind()));
            std::lock_guard<std::mutex> hold(m_mutex);
        }
        if (event.GetBuffer() == nullptr || event.GetKind() != SL::CAudioDeviceEvent::OUTPUT_BLOCK)
            wrong.fetch_add(1);
    }
    std::atomic<long> blocks{0};
    std::atomic<long> wrong{0};

private:
    std::unique_ptr<int> m_allocated;
    std::mutex m_mutex;
};

class PlayerRealtime : public testing::Test {
protected:
    void SetUp() override {
        const char* mode = std::getenv("KD_AUDIO_MODE");
        if (mode == nullptr || std::string(mode) != "capture")
            GTEST_SKIP() << "no audio test configuration (run through ctest)";
        playertest::Messages();
        player = std::make_unique<KD::CPlayer>(SL::CreatePaAudioDeviceFacade());
        player->SetRingBufferTime(0.18);
        // Half a second of mono 16-bit: longer than the ring, so the filler
        // refills it while the callback runs, and the unpaced capture device
        // overtakes the filler (the callback then plays silence).
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 22050; ++i) {
            const auto v = static_cast<std::uint16_t>(1 + (i * 7919) % 30011);
            bytes.push_back(static_cast<unsigned char>(v));
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        }
        path = dir.File("half.wav");
        ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 2, 44100, bytes));
    }

    void TearDown() override { player.reset(); }

    // Plays the file to its end and returns the callbacks it took.
    long PlayToTheEnd() {
        g_allocations = 0;
        g_locks = 0;
        g_sleeps = 0;
        g_fileCalls = 0;
        g_callbacks = 0;
        const int failures = playertest::PlaybackFailures();
        player->PlayFile(path);
        EXPECT_EQ(playertest::PlaybackFailures(), failures) << "playback did not start";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (player->GetDevice()->IsPlaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(player->GetDevice()->IsPlaying()) << "playback never ended by itself";
        player->Stop();
        return g_callbacks.load();
    }

    playertest::CTempDir dir;
    std::string path;
    std::unique_ptr<KD::CPlayer> player;
};

TEST_F(PlayerRealtime, TheCallbackAllocatesNothingAndNeverWaits) {
    const long callbacks = PlayToTheEnd();
    EXPECT_GE(callbacks, 4);
    EXPECT_EQ(g_allocations.load(), 0) << "allocations in " << callbacks << " callbacks";
    EXPECT_EQ(g_locks.load(), 0);
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(g_fileCalls.load(), 0);
}

// With a listener the callback also hands every block to it, still without
// allocating or locking: the one allocation and the one lock counted are the
// listener's own.
TEST_F(PlayerRealtime, ListenersHearEveryBlockWithoutAnAllocationOfTheCallbacks) {
    const auto listener = boost::make_shared<CListener>();
    player->GetDevice()->AddListener(listener);
    const long callbacks = PlayToTheEnd();
    EXPECT_GE(callbacks, 4);
    EXPECT_EQ(listener->blocks.load(), callbacks);
    EXPECT_EQ(listener->wrong.load(), 0);
    EXPECT_EQ(g_allocations.load(), 1) << "the listener's allocation, and no other";
    EXPECT_EQ(g_locks.load(), 1) << "the listener's lock, and no other";
}

}  // namespace
