// Value cursors over sample buffers. A cursor is a locator (where the bytes of
// the current sample are), an incrementer (how far the next visited sample
// lies) and a byte-order converter (stored bytes <-> host value). Cursors do
// no bounds testing: a walk ends at an end cursor made by the same buffer with
// the same selection, or after a count of samples that fits the buffer. A
// cursor must not outlive its buffer.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <iterator>

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleLocator.h"
#include "toolkit/Endian.h"

namespace SL {

// The part both cursor kinds share.
template <BitDepthCode N>
class CSampleBufferCursor {
public:
    using Element = ElementTypeOf<N>;
    static constexpr int W = CBitDepthTraits<N>::BYTES;
    using Locator = boost::shared_ptr<ISampleLocator>;
    using Incrementer = boost::shared_ptr<ISampleIncrementer<W>>;

    // No locator and no incrementer: may only be assigned to or destroyed.
    CSampleBufferCursor();
    // Stores the three parts, then moves the locator by the incrementer's
    // start offset (the first selected channel of the frame).
    CSampleBufferCursor(int byteOrder, Locator locator, Incrementer incrementer);
    // Clones the locator and the incrementer: the copy moves on its own.
    CSampleBufferCursor(const CSampleBufferCursor& other);
    CSampleBufferCursor& operator=(const CSampleBufferCursor& other);
    ~CSampleBufferCursor();

    // Same place: the locators say so.
    bool operator==(const CSampleBufferCursor& other) const {
        return m_locator->IsSamePosition(*other.m_locator);
    }
    bool operator!=(const CSampleBufferCursor& other) const { return !(*this == other); }

    const Locator& GetLocator() const { return m_locator; }
    const Incrementer& GetIncrementer() const { return m_incrementer; }
    int GetByteOrder() const { return m_converter.GetEndianness(); }

    void Swap(CSampleBufferCursor& other);

protected:
    void Step() { m_locator->Advance(m_incrementer->Step()); }
    Element Load() const;
    void Store(Element value);

private:
    // Declared in this order so that destruction releases the incrementer
    // first, then the locator.
    Locator m_locator;
    Incrementer m_incrementer;
    CSampleEndianConverter<N> m_converter;
};

// Reading cursor: dereferencing gives the current sample as a host value.
template <BitDepthCode N>
class CSampleBufferInputIterator : public CSampleBufferCursor<N> {
    using Base = CSampleBufferCursor<N>;

public:
    using iterator_category = std::input_iterator_tag;
    using value_type = typename Base::Element;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    using Base::Base;

    value_type operator*() const { return this->Load(); }
    CSampleBufferInputIterator& operator++() {
        this->Step();
        return *this;
    }
    // A copy as it was; the cursor itself moves on.
    CSampleBufferInputIterator operator++(int) {
        CSampleBufferInputIterator old(*this);
        this->Step();
        return old;
    }
};

// Writing cursor: *cursor = value stores the value in the buffer's byte order.
template <BitDepthCode N>
class CSampleBufferOutputIterator : public CSampleBufferCursor<N> {
    using Base = CSampleBufferCursor<N>;

public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    using Element = typename Base::Element;

    using Base::Base;
    CSampleBufferOutputIterator(const CSampleBufferOutputIterator&) = default;
    CSampleBufferOutputIterator& operator=(const CSampleBufferOutputIterator&) = default;

    // Dereferencing yields the cursor itself; assigning a sample to it writes.
    CSampleBufferOutputIterator& operator*() { return *this; }
    CSampleBufferOutputIterator& operator=(const Element& value) {
        this->Store(value);
        return *this;
    }
    CSampleBufferOutputIterator& operator++() {
        this->Step();
        return *this;
    }
};

#define KD_SL_CURSOR_EXTERN(code)                           \
    extern template class CSampleBufferCursor<code>;        \
    extern template class CSampleBufferInputIterator<code>; \
    extern template class CSampleBufferOutputIterator<code>;
KD_SL_CURSOR_EXTERN(INTEGER8S)
KD_SL_CURSOR_EXTERN(INTEGER8)
KD_SL_CURSOR_EXTERN(INTEGER16)
KD_SL_CURSOR_EXTERN(INTEGER24)
KD_SL_CURSOR_EXTERN(INTEGER32)
KD_SL_CURSOR_EXTERN(FLOAT32)
KD_SL_CURSOR_EXTERN(FLOAT64)
#undef KD_SL_CURSOR_EXTERN

}  // namespace SL
