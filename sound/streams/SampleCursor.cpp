/*
 * Builds, copies and assigns the cursors that walk sample buffers, and passes single samples
 * between the locator's current bytes and the byte-order converter. Copies clone the locator and
 * incrementer, and assignment goes through such a copy and a swap, so two cursors made this way
 * never move each other.
 */
#include "sound/streams/SampleCursor.h"

#include <utility>

namespace SL {

template <BitDepthCode N>
CSampleBufferCursor<N>::CSampleBufferCursor() : m_converter(GT::CEndianness::NATIVE) {}

template <BitDepthCode N>
CSampleBufferCursor<N>::CSampleBufferCursor(int byteOrder, Locator locator, Incrementer incrementer)
    : m_locator(std::move(locator)), m_incrementer(std::move(incrementer)), m_converter(byteOrder) {
    // Uses the members, since the parameters were emptied by the moves above. Both parts must be
    // non-null.
    m_locator->Advance(m_incrementer->GetStartOffset());
}

template <BitDepthCode N>
CSampleBufferCursor<N>::CSampleBufferCursor(const CSampleBufferCursor& other)
    : m_locator(other.m_locator ? other.m_locator->Clone() : nullptr),
      m_incrementer(other.m_incrementer ? other.m_incrementer->Clone() : nullptr),
      m_converter(other.m_converter) {}

template <BitDepthCode N>
CSampleBufferCursor<N>& CSampleBufferCursor<N>::operator=(const CSampleBufferCursor& other) {
    // Cloning finishes before anything is replaced, so self-assignment works and a throwing clone
    // leaves this cursor unchanged.
    CSampleBufferCursor copy(other);
    Swap(copy);
    return *this;
}

template <BitDepthCode N>
CSampleBufferCursor<N>::~CSampleBufferCursor() = default;

template <BitDepthCode N>
void CSampleBufferCursor<N>::Swap(CSampleBufferCursor& other) {
    m_locator.swap(other.m_locator);
    m_incrementer.swap(other.m_incrementer);
    std::swap(m_converter, other.m_converter);
}

template <BitDepthCode N>
typename CSampleBufferCursor<N>::Element CSampleBufferCursor<N>::Load() const {
    return m_converter.Load(m_locator->GetCurrent());
}

template <BitDepthCode N>
void CSampleBufferCursor<N>::Store(Element value) {
    m_converter.Store(value, m_locator->GetCurrent());
}

#define KD_SL_CURSOR_INSTANCE(code)                  \
    template class CSampleBufferCursor<code>;        \
    template class CSampleBufferInputIterator<code>; \
    template class CSampleBufferOutputIterator<code>;
KD_SL_CURSOR_INSTANCE(INTEGER8S)
KD_SL_CURSOR_INSTANCE(INTEGER8)
KD_SL_CURSOR_INSTANCE(INTEGER16)
KD_SL_CURSOR_INSTANCE(INTEGER24)
KD_SL_CURSOR_INSTANCE(INTEGER32)
KD_SL_CURSOR_INSTANCE(FLOAT32)
KD_SL_CURSOR_INSTANCE(FLOAT64)
#undef KD_SL_CURSOR_INSTANCE

}  // namespace SL
