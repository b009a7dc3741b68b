/*
 * Finds samples in interleaved memory: a locator holds an address, and an incrementer says how
 * many bytes lead to the next wanted sample. CSampleIncrementer turns a channel selection into a
 * repeating list of byte steps at construction, and Step then walks that list in a circle.
 */
#include "sound/streams/SampleLocator.h"

namespace SL {

bool IsUsableSelection(const std::vector<int>& selection, int channels) {
    if (selection.empty())
        return false;
    // Starting at -1 makes the ascending test reject a negative first index as well.
    int previous = -1;
    for (int channel : selection) {
        if (channel <= previous || channel >= channels)
            return false;
        previous = channel;
    }
    return true;
}

CByteSampleLocator* CByteSampleLocator::Clone() const {
    return new CByteSampleLocator(*this);
}

bool CByteSampleLocator::IsSamePosition(const ISampleLocator& other) const {
    // Cursors compare only locators made by the same buffer.
    return m_current == static_cast<const CByteSampleLocator&>(other).m_current;
}

template <int W>
CLinearSampleIncrementer<W>* CLinearSampleIncrementer<W>::Clone() const {
    return new CLinearSampleIncrementer(*this);
}

template <int W>
CSampleIncrementer<W>::CSampleIncrementer(int channels, const std::vector<int>& selection)
    : m_startOffset(0), m_current(0) {
    if (selection.empty()) {
        // Nothing selected is a caller's error; behave like the linear walk
        // rather than read selection[0].
        m_steps.push_back(W);
        return;
    }
    // With 6 channels, W = 2 and selection {1, 4} the start offset is 2 and the steps are 6 and (6
    // - 4) * 2 + 2 = 6. The offsets run 2, 8, 14, and 14 is channel 1 of the next frame.
    m_startOffset = selection.front() * W;
    for (std::size_t i = 1; i < selection.size(); ++i)
        m_steps.push_back((selection[i] - selection[i - 1]) * W);
    const int tail = (channels - selection.back()) * W;
    if (m_startOffset > 0 || tail > 0)
        m_steps.push_back(tail + m_startOffset);
    if (m_steps.empty())
        m_steps.push_back(W);  // only for selections beyond the channel count
}

template <int W>
CSampleIncrementer<W>* CSampleIncrementer<W>::Clone() const {
    return new CSampleIncrementer(*this);
}

template <int W>
int CSampleIncrementer<W>::Step() {
    const int step = m_steps[m_current];
    if (++m_current == m_steps.size())
        m_current = 0;
    return step;
}

// The template bodies are in this source file, so a further sample width needs its own line here
// to link.
template class CLinearSampleIncrementer<1>;
template class CLinearSampleIncrementer<2>;
template class CLinearSampleIncrementer<3>;
template class CLinearSampleIncrementer<4>;
template class CLinearSampleIncrementer<8>;
template class CSampleIncrementer<1>;
template class CSampleIncrementer<2>;
template class CSampleIncrementer<3>;
template class CSampleIncrementer<4>;
template class CSampleIncrementer<8>;

}  // namespace SL
