// The sound library's closed vocabularies: sample-format codes (bit depths),
// wave formats, file formats, loop modes and envelope curve types.
//
// Each vocabulary is a GT::CEnumeration over a value-to-name table reached
// through a function-local static, so a table exists before any value of its
// type is built. The named constants are static members of their class
// (SL::CBitDepth::INTEGER16, SL::CWaveFormat::NONE, SL::CLoopMode::FWD, ...),
// defined below as inline variables: every translation unit that includes
// this header initialises them before its own globals, so globals elsewhere
// may copy them safely.
//
// The sample-format code is also needed at compile time as the template
// argument of the typed classes; SL::INTEGER16 and friends are those codes.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

#include "sound/model/Range.h"
#include "toolkit/Enumeration.h"

namespace SL {

// The sample-format code. Unsigned: INTEGER8 (0x80010008) has bit 31 set.
// Bits 0-15: bits per element; bits 16-23: kind (1 integer, 2 floating
// point, 4 complex, 8 point); bit 31: unsigned 8-bit.
using BitDepthCode = std::uint32_t;

constexpr BitDepthCode BIT_DEPTH_NONE = 0x0;
constexpr BitDepthCode INTEGER8S = 0x10008;
constexpr BitDepthCode INTEGER8 = 0x80010008;
constexpr BitDepthCode INTEGER16 = 0x10010;
constexpr BitDepthCode INTEGER24 = 0x10018;
constexpr BitDepthCode INTEGER32 = 0x10020;
constexpr BitDepthCode FLOAT32 = 0x20020;
constexpr BitDepthCode FLOAT64 = 0x20040;
constexpr BitDepthCode COMPLEX32 = 0x40040;
constexpr BitDepthCode COMPLEX64 = 0x40080;
constexpr BitDepthCode POINT64 = 0x80080;

// Bytes per sample element: (code >> 3) & 0x1FFF; 3 for packed 24-bit, 0 for NONE.
constexpr int BytesPerElement(BitDepthCode code) {
    return static_cast<int>((code >> 3) & 0x1FFFu);
}

// The element type held in memory for each code. INTEGER24 and INTEGER32
// share the 32-bit element (a 24-bit sample is sign-extended into it).
template <BitDepthCode N>
struct CBitDepthTraits;

#define KD_SL_BIT_DEPTH_TRAITS(code, type)                  \
    template <>                                             \
    struct CBitDepthTraits<code> {                          \
        using ElementType = type;                           \
        static constexpr BitDepthCode CODE = code;          \
        static constexpr int BYTES = BytesPerElement(code); \
    };
KD_SL_BIT_DEPTH_TRAITS(INTEGER8S, signed char)
KD_SL_BIT_DEPTH_TRAITS(INTEGER8, unsigned char)
KD_SL_BIT_DEPTH_TRAITS(INTEGER16, short)
KD_SL_BIT_DEPTH_TRAITS(INTEGER24, std::int32_t)
KD_SL_BIT_DEPTH_TRAITS(INTEGER32, std::int32_t)
KD_SL_BIT_DEPTH_TRAITS(FLOAT32, float)
KD_SL_BIT_DEPTH_TRAITS(FLOAT64, double)
KD_SL_BIT_DEPTH_TRAITS(COMPLEX32, std::complex<float>)
KD_SL_BIT_DEPTH_TRAITS(COMPLEX64, std::complex<double>)
KD_SL_BIT_DEPTH_TRAITS(POINT64, GT::CPointT<double>)
#undef KD_SL_BIT_DEPTH_TRAITS

template <BitDepthCode N>
using ElementTypeOf = typename CBitDepthTraits<N>::ElementType;

// The sample format. GetValue() is the code as a signed int (INTEGER8 is
// negative there); GetCode() gives it unsigned.
class CBitDepth : public GT::CEnumeration<CBitDepth> {
public:
    using GT::CEnumeration<CBitDepth>::CEnumeration;
    CBitDepth() = default;
    explicit CBitDepth(BitDepthCode code) : CEnumeration(static_cast<int>(code)) {}

    static const GT::CStringTable& GetStringTable();

    // From a file header's integer layout: bits | 0x10000, bit 31 added for
    // unsigned 8-bit. Throws CError {0, 0x80080} for an unlisted layout.
    static CBitDepth FromInteger(int bits, bool unsignedFlag);
    // From a file header's floating-point layout: bits | 0x20000.
    static CBitDepth FromFloat(int bits);

    BitDepthCode GetCode() const { return static_cast<BitDepthCode>(GetValue()); }
    int GetBytesPerElement() const { return BytesPerElement(GetCode()); }

    static const CBitDepth NONE;
    static const CBitDepth INTEGER8S;
    static const CBitDepth INTEGER8;
    static const CBitDepth INTEGER16;
    static const CBitDepth INTEGER24;
    static const CBitDepth INTEGER32;
    static const CBitDepth FLOAT32;
    static const CBitDepth FLOAT64;
    static const CBitDepth COMPLEX32;
    static const CBitDepth COMPLEX64;
    static const CBitDepth POINT64;
};

// The kind of data a wave, channel, collection or envelope holds.
class CWaveFormat : public GT::CEnumeration<CWaveFormat> {
public:
    using GT::CEnumeration<CWaveFormat>::CEnumeration;
    CWaveFormat() = default;

    static const GT::CStringTable& GetStringTable();

    static const CWaveFormat NONE;
    static const CWaveFormat WAVE;
    static const CWaveFormat FFT;
    static const CWaveFormat PITCH;
    static const CWaveFormat GENERAL;
    static const CWaveFormat AMPLITUDE_ENVELOPE;
    static const CWaveFormat PITCH_ENVELOPE;
    static const CWaveFormat FILTER_ENVELOPE;
    static const CWaveFormat PHASE_ENVELOPE;
};

// The kind of audio file: AIFF is big-endian, WINWAVE (RIFF WAVE) little-endian.
class CWaveFileFormat : public GT::CEnumeration<CWaveFileFormat> {
public:
    using GT::CEnumeration<CWaveFileFormat>::CEnumeration;
    CWaveFileFormat() = default;

    static const GT::CStringTable& GetStringTable();

    static const CWaveFileFormat INVALID;
    static const CWaveFileFormat AIFF;
    static const CWaveFileFormat WINWAVE;
};

// The play mode of a loop. The row names ("1SHOT", "ALT++", ...) are not
// identifiers, so the constants spell them out.
class CLoopMode : public GT::CEnumeration<CLoopMode> {
public:
    using GT::CEnumeration<CLoopMode>::CEnumeration;
    CLoopMode() = default;

    static const GT::CStringTable& GetStringTable();

    static const CLoopMode ONE_SHOT;          // "1SHOT"   0
    static const CLoopMode FWD;               // "FWD"     1
    static const CLoopMode ALT_PLUS_PLUS;     // "ALT++"   3
    static const CLoopMode ALT_PLUS_MINUS;    // "ALT+-"   7
    static const CLoopMode ONE_SHOT_R;        // "1SHOTR"  8
    static const CLoopMode FWD_R;             // "FWDR"    9
    static const CLoopMode ALT_PLUS_PLUS_R;   // "ALT++R" 11
    static const CLoopMode ALT_PLUS_MINUS_R;  // "ALT+-R" 15
};

// The curve shape of an envelope segment; the envelope interface names it
// IEnvelope::CCurveType.
class CEnvelopeCurveType : public GT::CEnumeration<CEnvelopeCurveType> {
public:
    using GT::CEnumeration<CEnvelopeCurveType>::CEnumeration;
    CEnvelopeCurveType() = default;

    static const GT::CStringTable& GetStringTable();

    static const CEnvelopeCurveType LIN;
    static const CEnvelopeCurveType LOG;
    static const CEnvelopeCurveType SPL;
};

// Named constants, in row order after their table (which each first
// construction brings into being).
inline const CBitDepth CBitDepth::NONE{SL::BIT_DEPTH_NONE};
inline const CBitDepth CBitDepth::INTEGER8S{SL::INTEGER8S};
inline const CBitDepth CBitDepth::INTEGER8{SL::INTEGER8};
inline const CBitDepth CBitDepth::INTEGER16{SL::INTEGER16};
inline const CBitDepth CBitDepth::INTEGER24{SL::INTEGER24};
inline const CBitDepth CBitDepth::INTEGER32{SL::INTEGER32};
inline const CBitDepth CBitDepth::FLOAT32{SL::FLOAT32};
inline const CBitDepth CBitDepth::FLOAT64{SL::FLOAT64};
inline const CBitDepth CBitDepth::COMPLEX32{SL::COMPLEX32};
inline const CBitDepth CBitDepth::COMPLEX64{SL::COMPLEX64};
inline const CBitDepth CBitDepth::POINT64{SL::POINT64};

inline const CWaveFormat CWaveFormat::NONE{0x0};
inline const CWaveFormat CWaveFormat::WAVE{0x1000A};
inline const CWaveFormat CWaveFormat::FFT{0x10014};
inline const CWaveFormat CWaveFormat::PITCH{0x10022};
inline const CWaveFormat CWaveFormat::GENERAL{0x10003};
inline const CWaveFormat CWaveFormat::AMPLITUDE_ENVELOPE{0x2000A};
inline const CWaveFormat CWaveFormat::PITCH_ENVELOPE{0x20022};
inline const CWaveFormat CWaveFormat::FILTER_ENVELOPE{0x20014};
inline const CWaveFormat CWaveFormat::PHASE_ENVELOPE{0x20044};

inline const CWaveFileFormat CWaveFileFormat::INVALID{0};
inline const CWaveFileFormat CWaveFileFormat::AIFF{1};
inline const CWaveFileFormat CWaveFileFormat::WINWAVE{2};

inline const CLoopMode CLoopMode::ONE_SHOT{0};
inline const CLoopMode CLoopMode::FWD{1};
inline const CLoopMode CLoopMode::ALT_PLUS_PLUS{3};
inline const CLoopMode CLoopMode::ALT_PLUS_MINUS{7};
inline const CLoopMode CLoopMode::ONE_SHOT_R{8};
inline const CLoopMode CLoopMode::FWD_R{9};
inline const CLoopMode CLoopMode::ALT_PLUS_PLUS_R{11};
inline const CLoopMode CLoopMode::ALT_PLUS_MINUS_R{15};

inline const CEnvelopeCurveType CEnvelopeCurveType::LIN{0};
inline const CEnvelopeCurveType CEnvelopeCurveType::LOG{1};
inline const CEnvelopeCurveType CEnvelopeCurveType::SPL{2};

}  // namespace SL
