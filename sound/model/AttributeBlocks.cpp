/*
 * Builds, copies, compares, clamps and validates the attribute blocks of channels and waves, and
 * turns wave text into lines and back. Correct and IsValid work as a pair: the ranges set by the
 * first are those tested by the second, and both go on to the loop or envelope of the block. The
 * constructors fill those pointers, and the later comparisons and corrections dereference them
 * without a check.
 */
#include "sound/model/AttributeBlocks.h"

namespace SL {

namespace {

// NaN fails the comparison, so it becomes 0 just as a negative value does.
double NotBelowZero(double x) {
    return (0.0 < x) ? x : 0.0;
}

}  // namespace

AChannel::AChannel() : envelope(new CEnvelope(CWaveFormat())) {}

AChannel::AChannel(const AChannel& o)
    : waveFormat(o.waveFormat),
      value1(o.value1),
      pan(o.pan),
      level(o.level),
      envelope(o.envelope->Clone()) {}

bool AChannel::operator==(const AChannel& o) const {
    // The envelope is compared through Equals, not by pointer, since a copied block holds a clone
    // at another address. A NaN in value1, pan or level makes a block unequal even to itself.
    return waveFormat.GetValue() == o.waveFormat.GetValue() && value1 == o.value1 && pan == o.pan &&
           level == o.level && envelope->Equals(*o.envelope);
}

void AChannel::Correct() {
    if (pan < -1.0)
        pan = -1.0;
    else if (!(pan <= 1.0))
        pan = 1.0;
    envelope->Correct();
}

bool AChannel::IsValid() const {
    // NaN fails both pan tests, so a block holding one is invalid until Correct has run.
    return pan >= -1.0 && pan <= 1.0 && envelope->IsValid();
}

AWave::AWave() : loop(new CLoop), envelope(new CEnvelope(CWaveFormat())) {}

AWave::AWave(const AWave& o)
    : waveFormat(o.waveFormat),
      sampleRate(o.sampleRate),
      originalBitDepth(o.originalBitDepth),
      key1(o.key1),
      key2(o.key2),
      key3(o.key3),
      number1(o.number1),
      number2(o.number2),
      number3(o.number3),
      integerPair(o.integerPair),
      integer(o.integer),
      textLines(o.textLines),
      waveString1(o.waveString1),
      waveString2(o.waveString2),
      doublePair1(o.doublePair1),
      doublePair2(o.doublePair2),
      loop(o.loop->Clone()),
      envelope(o.envelope->Clone()) {}

bool AWave::operator==(const AWave& o) const {
    return waveFormat.GetValue() == o.waveFormat.GetValue() && sampleRate == o.sampleRate &&
           originalBitDepth.GetValue() == o.originalBitDepth.GetValue() && key1 == o.key1 &&
           key2 == o.key2 && key3 == o.key3 && number1 == o.number1 && number2 == o.number2 &&
           number3 == o.number3 && integerPair == o.integerPair && integer == o.integer &&
           textLines == o.textLines && waveString1 == o.waveString1 &&
           waveString2 == o.waveString2 && doublePair1.first == o.doublePair1.first &&
           doublePair1.second == o.doublePair1.second && doublePair2.first == o.doublePair2.first &&
           doublePair2.second == o.doublePair2.second && envelope->Equals(*o.envelope) &&
           loop->IsEqual(*o.loop);
}

// The pairs and the texts are left as they are; IsValid puts no limit on them either.
void AWave::Correct() {
    sampleRate = NotBelowZero(sampleRate);
    key1 = NotBelowZero(key1);
    key2 = NotBelowZero(key2);
    key3 = NotBelowZero(key3);
    number1 = NotBelowZero(number1);
    number2 = NotBelowZero(number2);
    number3 = NotBelowZero(number3);
    integer = (0 < integer) ? integer : 0;
    loop->Correct();
    envelope->Correct();
}

bool AWave::IsValid() const {
    return sampleRate >= 0.0 && key1 >= 0.0 && key2 >= 0.0 && key3 >= 0.0 && number1 >= 0.0 &&
           number2 >= 0.0 && number3 >= 0.0 && integer >= 0 && loop->IsValid() &&
           envelope->IsValid();
}

// For example "a\n\nb" gives the lines "a", "" and "b", while an empty text gives no lines.
void AWave::SetText(const std::string& text) {
    textLines.clear();
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            textLines.push_back(text.substr(pos));
            break;
        }
        textLines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

// Not an exact inverse of SetText: "a\nb" comes back as "a\nb\n", because the last line gets a
// newline whether or not it had one.
std::string AWave::GetText() const {
    std::string out;
    for (const auto& line : textLines) {
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace SL
