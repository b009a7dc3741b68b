/*
 * Builds waves and keeps their two blocks in order: the wave block with the descriptive fields and
 * the typed channel collection. CreateWave picks the template instance for a sample format and
 * hands it out as an IWave. Construction ends in Correct, which repairs both blocks and then lets
 * the current domain's wave description adjust the whole wave. IsValid asks the same three in the
 * same order and stops at the first failure.
 */
#include "sound/model/Wave.h"

#include <typeinfo>

namespace SL {

template <BitDepthCode N>
CWave<N>::CWave(const CWaveFormat& format)
    : m_wave(new AWave), m_channels(new CTypedChannelCollection<N>(format)) {
    m_wave->waveFormat = format;
    m_wave->originalBitDepth = CBitDepth(N);
    Correct();
}

// deep reaches only the channels; the wave block is copied in both cases.
template <BitDepthCode N>
CWave<N>::CWave(const CWave& other, bool deep)
    : CEntityImplement<IWave>(other),
      m_wave(new AWave(*other.m_wave)),
      m_channels(new CTypedChannelCollection<N>(*other.m_channels, deep)) {}

template <BitDepthCode N>
CWave<N>::~CWave() = default;

template <BitDepthCode N>
bool CWave<N>::IsEqual(const CObject& other) const {
    // Waves of different sample formats are different types and so never equal; the match also
    // makes the cast below valid.
    if (typeid(other) != typeid(*this))
        return false;
    const auto& o = static_cast<const CWave&>(other);
    return *m_entity == *o.m_entity && *m_wave == *o.m_wave &&
           GetChannelsPtr()->IsEqual(*o.GetChannelsPtr());
}

template <BitDepthCode N>
void CWave<N>::Correct() {
    m_wave->Correct();
    m_channels->Correct();
    CurrentDomain().GetWaveDescription().Correct(*this);
}

template <BitDepthCode N>
bool CWave<N>::IsValid() const {
    return m_wave->IsValid() && m_channels->IsValid() &&
           CurrentDomain().GetWaveDescription().IsValid(*this);
}

std::unique_ptr<IWave> CreateWave(const CWaveFormat& format, const CBitDepth& depth) {
    switch (depth.GetCode()) {
        case INTEGER8S:
            return std::unique_ptr<IWave>(new CWave<INTEGER8S>(format));
        case INTEGER8:
            return std::unique_ptr<IWave>(new CWave<INTEGER8>(format));
        case INTEGER16:
            return std::unique_ptr<IWave>(new CWave<INTEGER16>(format));
        case INTEGER24:
            return std::unique_ptr<IWave>(new CWave<INTEGER24>(format));
        case INTEGER32:
            return std::unique_ptr<IWave>(new CWave<INTEGER32>(format));
        case FLOAT32:
            return std::unique_ptr<IWave>(new CWave<FLOAT32>(format));
        default:
            return std::unique_ptr<IWave>(new CWave<FLOAT64>(format));
    }
}

#define KD_SL_INSTANTIATE_WAVE(code) template class CWave<code>;
// The member bodies live in this file, so the instances that the header declares extern must be
// created here.
KD_SL_FOR_EACH_WAVE_CODE(KD_SL_INSTANTIATE_WAVE)
#undef KD_SL_INSTANTIATE_WAVE

int ChannelCount(const IWave& wave) {
    const CChannelCollection* channels = wave.GetChannelsPtr();
    return channels ? static_cast<int>(channels->size()) : 0;
}

}  // namespace SL
