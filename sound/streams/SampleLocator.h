// Locators and incrementers: the two replaceable halves of a buffer cursor.
// A locator knows where the bytes of the current sample are; an incrementer
// knows how far the next visited sample lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/model/Object.h"

namespace SL {

class ISampleLocator : public CObject {
public:
    ~ISampleLocator() override = default;
    ISampleLocator* Clone() const override = 0;
    // IsEqual keeps the identity test of CObject.
    virtual unsigned char* GetCurrent() = 0;
    virtual void Advance(int bytes) = 0;
    // How cursors find their end. The other locator is of the same kind.
    virtual bool IsSamePosition(const ISampleLocator& other) const = 0;
};

// Locator over addressable memory (memory and referential buffers, rings).
class CByteSampleLocator : public ISampleLocator {
public:
    explicit CByteSampleLocator(unsigned char* address) : m_current(address) {}
    CByteSampleLocator* Clone() const override;
    unsigned char* GetCurrent() override { return m_current; }
    // Pointer arithmetic is done on the integer value: a cursor may stand one
    // frame-offset past its buffer (selection end cursors), and an empty
    // buffer's null address must move without undefined behaviour.
    void Advance(int bytes) override {
        m_current = reinterpret_cast<unsigned char*>(
            reinterpret_cast<std::uintptr_t>(m_current) +
            static_cast<std::uintptr_t>(static_cast<std::intptr_t>(bytes)));
    }
    bool IsSamePosition(const ISampleLocator& other) const override;
    // Puts the locator at another address: a cursor kept from one block of
    // memory to the next (the audio callback's) is moved there without being
    // made again.
    void Seat(unsigned char* address) { m_current = address; }

private:
    unsigned char* m_current;
};

// W is the number of bytes per sample.
template <int W>
class ISampleIncrementer : public CObject {
public:
    ~ISampleIncrementer() override = default;
    ISampleIncrementer* Clone() const override = 0;
    // Bytes from the start of a frame to the first visited sample.
    virtual int GetStartOffset() const = 0;
    // Bytes from the current sample to the next visited one; moves the
    // incrementer's own cycle on.
    virtual int Step() = 0;
};

// Visits every sample in turn.
template <int W>
class CLinearSampleIncrementer : public ISampleIncrementer<W> {
public:
    CLinearSampleIncrementer* Clone() const override;
    int GetStartOffset() const override { return 0; }
    int Step() override { return W; }
};

// Whether a selection of channels is one that CSampleIncrementer takes:
// non-empty, strictly ascending and every index below the channel count.
bool IsUsableSelection(const std::vector<int>& selection, int channels);

// Visits only the samples of the selected channels of every frame. The
// selection must be non-empty, ascending and below the channel count.
template <int W>
class CSampleIncrementer : public ISampleIncrementer<W> {
public:
    CSampleIncrementer(int channels, const std::vector<int>& selection);
    CSampleIncrementer* Clone() const override;
    int GetStartOffset() const override { return m_startOffset; }
    int Step() override;

    const std::vector<int>& GetSteps() const { return m_steps; }

private:
    int m_startOffset;
    std::vector<int> m_steps;
    // Index of the step that Step returns next; an index (not an iterator)
    // so that copies keep their place in the cycle without pointing into
    // the original's vector.
    std::size_t m_current;
};

extern template class CLinearSampleIncrementer<1>;
extern template class CLinearSampleIncrementer<2>;
extern template class CLinearSampleIncrementer<3>;
extern template class CLinearSampleIncrementer<4>;
extern template class CLinearSampleIncrementer<8>;
extern template class CSampleIncrementer<1>;
extern template class CSampleIncrementer<2>;
extern template class CSampleIncrementer<3>;
extern template class CSampleIncrementer<4>;
extern template class CSampleIncrementer<8>;

}  // namespace SL
