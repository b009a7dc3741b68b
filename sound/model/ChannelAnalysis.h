// Channel analysis: peak level, largest sample, zero crossings and peaks.
#pragma once

#include "sound/model/Channel.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"

namespace SL {

class IChannelUtility {
public:
    virtual ~IChannelUtility() = default;
    // Stores the magnitude of the first largest sample, normalised, as the
    // channel's level (0.0 for an empty channel).
    virtual void ComputePeakLevel() = 0;
    // Index of the first largest sample inside range ∩ {0, length}; the given
    // start when that is empty.
    virtual int IndexOfMaxAbs(const CLocationRange& range) const = 0;
    // step +1 or -1; a step of 0 searches nothing and returns position.
    virtual int FindZeroCrossing(int position, int step) const = 0;
    virtual int FindPeak(int position, int direction, int window) const = 0;
    virtual int NearestZeroCrossing(int position) const;
    virtual int NearestPeak(int position, int window) const;
};

// Reads the samples of one channel (not owned) and sets its level.
template <BitDepthCode N>
class CChannelUtility : public IChannelUtility {
public:
    explicit CChannelUtility(CChannel<N>& channel) : m_channel(&channel) {}

    void ComputePeakLevel() override;
    int IndexOfMaxAbs(const CLocationRange& range) const override;
    int FindZeroCrossing(int position, int step) const override;
    int FindPeak(int position, int direction, int window) const override;

private:
    CChannel<N>* m_channel;
};

#define KD_SL_EXTERN_UTILITY(code) extern template class CChannelUtility<code>;
KD_SL_FOR_EACH_CODE(KD_SL_EXTERN_UTILITY)
#undef KD_SL_EXTERN_UTILITY

}  // namespace SL
