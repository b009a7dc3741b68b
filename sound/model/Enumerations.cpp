/*
 * Supplies the value-to-name tables behind the five enumerations and composes sample-format codes
 * from a bit count. Each table is built on the first call of its getter and shared by reference
 * from then on. The two factories only assemble a code and pass it to the CBitDepth constructor.
 */
#include "sound/model/Enumerations.h"

namespace SL {

namespace {
using Rows = GT::CStringTable::Rows;
using Row = GT::CStringTable::Row;
}  // namespace

// Row order is part of the contract: it fixes the default value (row 0), the
// minimum and maximum (first and last listed row) and the iteration order.

const GT::CStringTable& CBitDepth::GetStringTable() {
    // The SL:: prefix is needed: inside this class a bare INTEGER8S names the CBitDepth constant,
    // not the integer code. The cast makes INTEGER8 negative, so the rows are not in numeric
    // order.
    static const GT::CStringTable table(Rows{
        Row(static_cast<int>(SL::BIT_DEPTH_NONE), "NONE"),
        Row(static_cast<int>(SL::INTEGER8S), "INTEGER8S"),
        Row(static_cast<int>(SL::INTEGER8), "INTEGER8"),
        Row(static_cast<int>(SL::INTEGER16), "INTEGER16"),
        Row(static_cast<int>(SL::INTEGER24), "INTEGER24"),
        Row(static_cast<int>(SL::INTEGER32), "INTEGER32"),
        Row(static_cast<int>(SL::FLOAT32), "FLOAT32"),
        Row(static_cast<int>(SL::FLOAT64), "FLOAT64"),
        Row(static_cast<int>(SL::COMPLEX32), "COMPLEX32"),
        Row(static_cast<int>(SL::COMPLEX64), "COMPLEX64"),
        Row(static_cast<int>(SL::POINT64), "POINT64"),
    });
    return table;
}

CBitDepth CBitDepth::FromInteger(int bits, bool unsignedFlag) {
    // Bit operations on the unsigned code: bit 31 does not fit a signed int.
    BitDepthCode code = static_cast<BitDepthCode>(bits) | 0x10000u;
    // The flag counts only at 8 bits: 8 with it gives 0x80010008 (INTEGER8), 8 without it 0x10008
    // (INTEGER8S), and 16 gives 0x10010 (INTEGER16) either way.
    if (bits == 8 && unsignedFlag) {
        code |= 0x80000000u;
    }
    return CBitDepth(code);
}

// For example, 32 gives 0x20020 (FLOAT32) and 64 gives 0x20040 (FLOAT64).
CBitDepth CBitDepth::FromFloat(int bits) {
    return CBitDepth(static_cast<BitDepthCode>(bits) | 0x20000u);
}

const GT::CStringTable& CWaveFormat::GetStringTable() {
    // Not sorted by value: GENERAL (0x10003) follows PITCH (0x10022), so sorting the rows would
    // change the iteration order.
    static const GT::CStringTable table(Rows{
        Row(0x0, "NONE"),
        Row(0x1000A, "WAVE"),
        Row(0x10014, "FFT"),
        Row(0x10022, "PITCH"),
        Row(0x10003, "GENERAL"),
        Row(0x2000A, "AMPLITUDE_ENVELOPE"),
        Row(0x20022, "PITCH_ENVELOPE"),
        Row(0x20014, "FILTER_ENVELOPE"),
        Row(0x20044, "PHASE_ENVELOPE"),
    });
    return table;
}

const GT::CStringTable& CWaveFileFormat::GetStringTable() {
    static const GT::CStringTable table(Rows{
        Row(0, "INVALID"),
        Row(1, "AIFF"),
        Row(2, "WINWAVE"),
    });
    return table;
}

const GT::CStringTable& CLoopMode::GetStringTable() {
    // Each name ending in R has the value of its plain row plus 8, as FWD 1 and FWDR 9.
    static const GT::CStringTable table(Rows{
        Row(0, "1SHOT"),
        Row(1, "FWD"),
        Row(3, "ALT++"),
        Row(7, "ALT+-"),
        Row(8, "1SHOTR"),
        Row(9, "FWDR"),
        Row(11, "ALT++R"),
        Row(15, "ALT+-R"),
    });
    return table;
}

const GT::CStringTable& CEnvelopeCurveType::GetStringTable() {
    static const GT::CStringTable table(Rows{
        Row(0, "LIN"),
        Row(1, "LOG"),
        Row(2, "SPL"),
    });
    return table;
}

}  // namespace SL
