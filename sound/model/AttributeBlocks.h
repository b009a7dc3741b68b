// The attribute blocks of channels and waves. Each entity owns its blocks;
// copying a block gives the copy its own clones of the loop and envelope.
#pragma once

#include "sound/model/Enumerations.h"
#include "sound/model/Envelope.h"
#include "sound/model/Loop.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>
#include <vector>

namespace SL {

struct AChannel {
    CWaveFormat waveFormat;
    double value1 = 1.0;
    double pan = 0.0;                       // -1 left, +1 right
    double level = 1.0;                     // normalised peak level, set by channel analysis
    boost::shared_ptr<CEnvelope> envelope;  // never null

    AChannel();
    AChannel(const AChannel& other);
    AChannel& operator=(const AChannel&) = delete;

    bool operator==(const AChannel& o) const;
    bool operator!=(const AChannel& o) const { return !(*this == o); }
    // Pan into [-1, 1] (NaN gives +1), then the envelope.
    void Correct();
    bool IsValid() const;
};

struct AWave {
    using CIntPair = std::pair<int, int>;
    using CDoublePair = std::pair<double, double>;

    CWaveFormat waveFormat;
    double sampleRate = 32000.0;
    CBitDepth originalBitDepth;
    double key1 = 60.0, key2 = 60.0, key3 = 60.0;
    double number1 = 120.0, number2 = 120.0, number3 = 120.0;
    CIntPair integerPair{0, 0};
    int integer = 0;
    std::vector<std::string> textLines;
    std::string waveString1;
    std::string waveString2;
    CDoublePair doublePair1{0.0, 0.0};
    CDoublePair doublePair2{0.0, 0.0};
    boost::shared_ptr<ILoop> loop;          // never null
    boost::shared_ptr<CEnvelope> envelope;  // never null

    AWave();
    AWave(const AWave& other);
    AWave& operator=(const AWave&) = delete;

    bool operator==(const AWave& o) const;
    bool operator!=(const AWave& o) const { return !(*this == o); }
    void Correct();
    bool IsValid() const;
    // Splits at '\n' as a stream's line reader does; a final '\n' ends the last line.
    void SetText(const std::string& text);
    // Every line followed by '\n'.
    std::string GetText() const;
};

}  // namespace SL
