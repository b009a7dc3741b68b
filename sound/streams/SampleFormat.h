// Run-time choice among the seven sample formats that streams, buffers and
// files exist for. Codes, element types and widths are SL::CBitDepthTraits.
#pragma once

#include <type_traits>

#include "sound/model/Enumerations.h"

namespace SL {

template <BitDepthCode N>
using FormatConstant = std::integral_constant<BitDepthCode, N>;

// Calls f(FormatConstant<N>()) for the stream format whose code is given and
// returns true; returns false, calling nothing, for any other code.
template <class F>
bool DispatchSampleFormat(BitDepthCode code, F&& f) {
    switch (code) {
        case INTEGER8S:
            f(FormatConstant<INTEGER8S>());
            return true;
        case INTEGER8:
            f(FormatConstant<INTEGER8>());
            return true;
        case INTEGER16:
            f(FormatConstant<INTEGER16>());
            return true;
        case INTEGER24:
            f(FormatConstant<INTEGER24>());
            return true;
        case INTEGER32:
            f(FormatConstant<INTEGER32>());
            return true;
        case FLOAT32:
            f(FormatConstant<FLOAT32>());
            return true;
        case FLOAT64:
            f(FormatConstant<FLOAT64>());
            return true;
        default:
            return false;
    }
}

}  // namespace SL
