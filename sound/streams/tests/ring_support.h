// Small streams for the ring, decorator and audio tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleIterator.h"

namespace ringtest {

// A reading iterator over samples held in memory, interleaved. An optional
// hook runs at the start of every Next, before the iterator moves (to slow a
// reader down or to hold it at a place another thread may then look at).
template <SL::BitDepthCode N>
class CVectorSource : public SL::ITypedInputSampleIterator<N> {
public:
    using Element = SL::ElementTypeOf<N>;

    CVectorSource(std::vector<Element> samples, int channels, double rate = 44100.0)
        : m_samples(std::move(samples)),
          m_attribute(SL::CBitDepth(N), rate, channels,
                      channels > 0 ? static_cast<int>(m_samples.size() / channels) : 0, 1) {}

    bool IsValid() const override { return m_index < m_samples.size(); }
    void Next() override {
        if (m_hook)
            m_hook(m_index + 1);
        ++m_index;
        m_nexts.fetch_add(1, std::memory_order_relaxed);
    }
    Element Get() const override { return m_samples[m_index]; }
    const SL::CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_good; }
    std::int64_t ToSourcePosition(std::int64_t count) const override {
        m_lastAsked = count;
        return count;
    }
    void Seek(std::int32_t frame) override {
        m_index = static_cast<std::size_t>(frame) * m_attribute.GetChannels();
    }
    std::int32_t GetPosition() const override {
        return static_cast<std::int32_t>(m_index / m_attribute.GetChannels());
    }
    std::int32_t GetPosition(std::int32_t offset) const override { return GetPosition() + offset; }

    void SetHook(std::function<void(std::size_t)> hook) { m_hook = std::move(hook); }
    void SetGood(bool good) { m_good = good; }
    std::size_t GetIndex() const { return m_index; }
    long GetNextCount() const { return m_nexts.load(std::memory_order_relaxed); }
    std::int64_t GetLastAsked() const { return m_lastAsked; }

private:
    std::vector<Element> m_samples;
    SL::CSampleAttribute m_attribute;
    std::size_t m_index = 0;
    bool m_good = true;
    std::function<void(std::size_t)> m_hook;
    std::atomic<long> m_nexts{0};
    mutable std::int64_t m_lastAsked = -12345;
};

// Every sample of the stream, in order.
template <class Iterator>
auto Drain(Iterator& it) {
    std::vector<decltype(it.Get())> values;
    while (it.IsValid()) {
        values.push_back(it.Get());
        it.Next();
    }
    return values;
}

}  // namespace ringtest
