/*
 * Codes blocks of 16 samples into 2 * R bytes, with R from 4 to 8, and back. A block is two
 * halves, each packed into a string of 8 * R bits, and the headers of both together give a mode
 * and an exponent. The encoder picks these from the sizes of samples and differences, then
 * quantises against values already reconstructed, so the decoder can repeat its predictions. The
 * last reconstruction of a half, the carry, feeds the next half and the next block, so a channel's
 * blocks must be handled in order. COvacCoding keeps one carry per channel.
 */
#include "sound/files/OvacCodec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace SL {

namespace {

constexpr int kMinBits = 4;
constexpr int kMaxBits = 8;
constexpr int kSamplesPerBlock = 16;
constexpr int kHalfSamples = 8;
constexpr int kCarry = -1;  // predictor index naming the carry of the half

// Fields are coded in this order so that every prediction uses values that
// are already reconstructed.
constexpr std::array<int, kHalfSamples> kCodingOrder = {7, 3, 1, 5, 0, 2, 4, 6};

// floor((a + b) / 2) on the full integers, without shifting a negative value
// and without a branch on the sign, which audio makes unpredictable.
int Mid(int a, int b) {
    const int sum = a + b;
    // Division truncates towards zero, so a negative sum is lowered by 1 first: -3 gives -4 / 2 =
    // -2, and -4 gives -5 / 2 = -2.
    return (sum - static_cast<int>(sum < 0)) / 2;
}

// Magnitude used by the encoder's statistics.
int Magnitude(int v) {
    // -1 gives 0 and -32768 gives 32767, so a value and its magnitude need the same number of bits
    // besides the sign. Magnitudes can then be ORed together, since the encoder looks only at the
    // highest bit set.
    return v >= 0 ? v : -v - 1;
}

// floor(v / 2^n) without shifting a negative value.
int FloorShift(int v, int n) {
    // For v = -5 and n = 1: ~v is 4, shifted it is 2, and ~2 is -3, the floor of -2.5.
    return v >= 0 ? (v >> n) : ~((~v) >> n);
}

// Position of the highest set bit, counted from 0; an argument of 0 gives -1.
int HighestBit(int v) {
    int p = -1;
    for (unsigned u = static_cast<unsigned>(v); u != 0; u >>= 1)
        ++p;
    return p;
}

// Clears the bits below 2^lo: lo = 3 gives -8. For lo of 0 or less nothing is cleared.
int MaskFor(int lo) {
    return lo >= 0 ? -(1 << lo) : -1;
}
// Half of the quantiser step 2^lo, so lo = 3 gives 4. At lo = 0 the step is 1 and there is no half
// to add.
int HalfStepFor(int lo) {
    return lo >= 1 ? (1 << (lo - 1)) : 0;
}

// Reads the low bits of field as a two's complement number; width must be at least 1. With width
// 4, 0b1101 has low part 5 and sign 8, which gives -3.
int SignExtend(std::uint32_t field, int width) {
    const std::uint32_t sign = 1u << (width - 1);
    const std::uint32_t low = field & (sign - 1u);
    return static_cast<int>(low) - static_cast<int>(field & sign);
}

// The value of a field whose lowest bit stands for 2^lo: scaled up with the
// half-step set, or floored down for a negative lo.
struct Dequantiser {
    // A negative lo can come from a decoded header: mode F with exponent 1 at R = 8 gives lo = 1 -
    // 8 + 4 = -3. The field then has bits below the unit, which are floored away.
    explicit Dequantiser(int lo)
        : up(lo >= 0),
          scale(lo >= 0 ? 1 << lo : 0),
          mask(lo >= 0 ? MaskFor(lo) : 0),
          halfStep(lo >= 0 ? HalfStepFor(lo) : 0),
          down(lo >= 0 ? 0 : -lo) {}
    int operator()(int field) const {
        // With lo = 3, field -3 scales to -24, and setting the half step makes it -20, near the
        // middle of the values -24 to -17 that share this code.
        return up ? ((field * scale) & mask) | halfStep : FloorShift(field, down);
    }
    bool up;
    int scale, mask, halfStep, down;
};

// How one sample of a half is stored: either as its own quantised value, or as a quantised
// difference that is added to the midpoint of a and b.
struct Field {
    bool raw = true;
    bool wide = false;  // one more low bit (mode A only)
    int width = 0;
    int a = kCarry;  // the two reconstructions whose midpoint predicts a diff field
    int b = kCarry;
};

// The header bits and the field widths add up to 8 * R in every mode, so one width can grow only
// if another shrinks. Mode B, for example, has 4 + 4 * R + 4 * (R - 1).
struct Layout {
    int headerBits = 0;     // header bits in front of the s7 field
    bool borrowed = false;  // the top bit of the s7 field belongs to the header
    std::array<Field, kHalfSamples> fields{};
};

// k sets the range of the difference. With the lowest bit at e - R + 4 and a width of R + k - 4,
// the field spans e + k bits whatever R is; Quantise clips to that same range.
Field Diff(int R, int k, int a, int b) {
    Field f;
    f.raw = false;
    f.width = R + k - 4;
    f.a = a;
    f.b = b;
    return f;
}

Field Raw(int width, bool wide = false) {
    Field f;
    f.width = width;
    f.wide = wide;
    return f;
}

// The even samples are always predicted from their two odd neighbours.
void SetEvenDiffs(Layout& l, int R, int k) {
    l.fields[0] = Diff(R, k, kCarry, 1);
    l.fields[2] = Diff(R, k, 1, 3);
    l.fields[4] = Diff(R, k, 3, 5);
    l.fields[6] = Diff(R, k, 5, 7);
}

// s1 and s5 both lean on s3, so s3 has to be reconstructed first. Its own field differs between
// modes and is set in MakeLayout.
void SetOddDiffs(Layout& l, int R, int k) {
    l.fields[1] = Diff(R, k, kCarry, 3);
    l.fields[5] = Diff(R, k, 3, 7);
}

Layout MakeLayout(int mode, int e, int R) {
    Layout l;
    switch (mode) {
        case 'A': {
            l.headerBits = R == 4 ? 3 : 4;
            for (int i = 0; i < kHalfSamples; ++i) {
                // At R = 4 the even samples and s7 get the extra bit: 3 + 5 * 4 + 3 * 3 = 32. For
                // a larger R the odd samples get it: 4 + 4 * R + 4 * (R - 1) = 8 * R.
                const bool wide = i == 7 || ((i % 2 == 0) == (R == 4));
                l.fields[i] = Raw(wide ? R : R - 1, wide);
            }
            break;
        }
        case 'B':
            l.headerBits = 4;
            l.fields[7] = l.fields[3] = l.fields[1] = l.fields[5] = Raw(R);
            SetEvenDiffs(l, R, 3);
            break;
        case 'C':
            l.headerBits = 2;
            l.fields[7] = l.fields[3] = Raw(R + 1);
            SetOddDiffs(l, R, 4);
            SetEvenDiffs(l, R, 3);
            break;
        case 'D':
            l.headerBits = 3;
            // At exponent 10 the lowest bit is 14 - R, so R + 3 bits would span 17. The top bit
            // would merely repeat the sign of a 16-bit sample, which leaves its place free for the
            // header.
            l.borrowed = e == 10;
            l.fields[7] = Raw(R + 3);
            l.fields[3] = e == 10 ? Raw(R + 2) : Diff(R, 6, kCarry, 7);
            SetOddDiffs(l, R, 4);
            SetEvenDiffs(l, R, 2);
            break;
        case 'E':
            l.headerBits = 2;
            // The same holds at exponent 8: the lowest bit is 12 - R, and R + 5 bits again span
            // 17.
            l.borrowed = e == 8;
            l.fields[7] = Raw(R + 5);
            l.fields[3] = Diff(R, 5, kCarry, 7);
            SetOddDiffs(l, R, 4);
            SetEvenDiffs(l, R, 2);
            break;
        case 'F':
            l.headerBits = 3;
            l.fields[7] = Raw(R + 6);
            l.fields[3] = Diff(R, 5, kCarry, 7);
            SetOddDiffs(l, R, 3);
            SetEvenDiffs(l, R, 2);
            break;
        default:  // 'G'
            l.headerBits = 4;
            l.fields[7] = Raw(R + 3);
            l.fields[3] = Diff(R, 3, kCarry, 7);
            SetOddDiffs(l, R, 3);
            SetEvenDiffs(l, R, 3);
            break;
    }
    return l;
}

struct HeaderBits {
    std::uint32_t value;
    int count;
};

// Header bits the encoder writes at the front of each half.
std::array<HeaderBits, 2> EncoderHeader(int mode, int e, int R) {
    const auto u = [](int v) {
        return static_cast<std::uint32_t>(v);
    };
    const bool small = R == 4;
    switch (mode) {
        case 'A':
            return small ? std::array<HeaderBits, 2>{{{0b111, 3}, {0b110, 3}}}
                         : std::array<HeaderBits, 2>{{{0b1110, 4}, {0b1111, 4}}};
        case 'B':
            return small ? std::array<HeaderBits, 2>{{{0b1111, 4}, {0b1111, 4}}}
                         : std::array<HeaderBits, 2>{{{0b1110, 4}, {u(e + 2), 4}}};
        case 'C':
            // The exponent is split into two base-4 digits, one per half: 9 is stored as 0b10 and
            // 0b01. Mode C uses the numbers from 6 up, while mode E stores its exponent less 2 and
            // takes 0 to 5. DecodeHeader depends on this split.
            return {{{u(e >> 2), 2}, {u(e & 3), 2}}};
        case 'E':
            if (e == 8)
                return small ? std::array<HeaderBits, 2>{{{0b110, 3}, {0b111, 3}}}
                             : std::array<HeaderBits, 2>{{{0b110, 3}, {0b110, 3}}};
            return {{{u((e - 2) >> 2), 2}, {u((e - 2) & 3), 2}}};
        case 'D':
            if (e == 10)
                return small ? std::array<HeaderBits, 2>{{{0b1111, 4}, {0b1110, 4}}}
                             : std::array<HeaderBits, 2>{{{0b1111, 4}, {0b1010, 4}}};
            if (small)
                return {{{0b111, 3}, {u(e - 4), 3}}};
            if (e == 4)
                return {{{0b110, 3}, {0b111, 3}}};
            return {{{0b111, 3}, {u(e - 5), 3}}};
        default:  // 'F'
            return small ? std::array<HeaderBits, 2>{{{0b110, 3}, {u(e), 3}}}
                         : std::array<HeaderBits, 2>{{{0b110, 3}, {u(e - 1), 3}}};
    }
}

// Mode and exponent from the first four bits of each half. Total over all
// 256 pairs.
std::pair<int, int> DecodeHeader(unsigned h1, unsigned h2, int R) {
    // A first half starting with 0b11 marks the longer headers; any other start means the two-bit
    // form of modes E and C.
    const unsigned top1 = h1 >> 2;
    if (top1 < 3) {
        // Joins the two base-4 digits: 0b10 and 0b01 give 9, hence mode C with exponent 9, while 3
        // would give mode E with exponent 5.
        const int v = static_cast<int>(4 * top1 + (h2 >> 2));
        return v <= 5 ? std::make_pair(int('E'), v + 2) : std::make_pair(int('C'), v);
    }
    const int w = static_cast<int>(h2 >> 1);
    const bool h1Is110 = (h1 & 0b0010u) == 0;
    if (R == 4) {
        if (h1Is110)
            return w <= 6 ? std::make_pair(int('F'), w) : std::make_pair(int('E'), 8);
        if (w <= 5)
            return {'D', w + 4};
        // The lowest bits of h1 and h2 must not be looked at here: mode A has three header bits at
        // R = 4, so the fourth is already part of s7.
        if (w == 6)
            return {'A', 13};
        if (h1 == 0b1110)
            return {'G', h2 == 0b1110 ? 0 : 1};
        return h2 == 0b1110 ? std::make_pair(int('D'), 10) : std::make_pair(int('B'), 12);
    }
    if (h1Is110) {
        if (w <= 5)
            return {'F', w + 1};
        if (w == 6)
            return {'E', 8};
        return {'D', 4};
    }
    if (w <= 4)
        return {'D', w + 5};
    static const std::array<std::pair<int, int>, 6> kLow = {
        {{'B', 8}, {'B', 9}, {'B', 10}, {'B', 11}, {'B', 12}, {'A', 13}}};
    static const std::array<std::pair<int, int>, 6> kHigh = {
        {{'D', 10}, {'G', 0}, {'G', 1}, {'G', -3}, {'G', -2}, {'G', -1}}};
    // w is at least 5 by now, so h2 lies in 0b1010 to 0b1111 and the index in 0 to 5.
    const std::size_t index = h2 - 0b1010u;
    return h1 == 0b1110 ? kLow[index] : kHigh[index];
}

// Position of each stored byte: (half, byte of the half's bit string).
std::array<std::pair<int, int>, 2 * kMaxBits> ByteLayout(int R) {
    std::array<std::pair<int, int>, 2 * kMaxBits> order{};
    int pos = 0;
    if (R == 4) {
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < R; ++j)
                order[pos++] = {half, j};
        return order;
    }
    // Above R = 4 the halves alternate in pairs of bytes, and an odd R leaves one last byte for
    // each. R = 5 gives bytes 0 and 1 of the first half, 0 and 1 of the second, 2 and 3 of each in
    // turn, then byte 4 of each.
    for (int j = 0; j < R; j += 2)
        for (int half = 0; half < 2; ++half)
            for (int t = j; t < std::min(j + 2, R); ++t)
                order[pos++] = {half, t};
    return order;
}

// MakeLayout and ByteLayout depend on the mode, on R and, for D and E, on
// one exponent each; every block asks for them, so they are built once.
int LayoutVariant(int mode, int e) {
    // The numbers returned must match the order of the modes and exponents arrays in Tables, since
    // they index what is built there.
    switch (mode) {
        case 'A':
            return 0;
        case 'B':
            return 1;
        case 'C':
            return 2;
        case 'D':
            return e == 10 ? 4 : 3;
        case 'E':
            return e == 8 ? 6 : 5;
        case 'F':
            return 7;
        default:  // 'G'
            return 8;
    }
}

constexpr int kLayoutVariants = 9;
constexpr int kBitWidths = kMaxBits - kMinBits + 1;

// How the decoder takes the fields of a half, by sample: where each lies in
// the half's bit string, and whether it is raw or a difference. What predicts
// a difference is the same in every layout (SetEvenDiffs, SetOddDiffs; s3
// from the carry and s7), so the decoder reconstructs in fixed places, in
// registers, without a branch on the data.
struct DecodePlan {
    std::array<int, kHalfSamples> shift{};  // of the field's lowest bit
    // Bits read: one less for an s7 whose top bit is the header's.
    std::array<int, kHalfSamples> width{};
    std::array<std::uint32_t, kHalfSamples> lowBits{};  // 2^width - 1
    std::array<int, kHalfSamples> predicted{};          // all ones for a difference, 0 for raw
    std::array<bool, kHalfSamples> wide{};
};

// The fixed predictors a difference field must have (-1: none, s7 is raw in
// every layout).
constexpr std::array<std::pair<int, int>, kHalfSamples> kPredictors = {
    {{kCarry, 1}, {kCarry, 3}, {1, 3}, {kCarry, 7}, {3, 5}, {3, 7}, {5, 7}, {-1, -1}}};

// The plan of the layout; the fields are laid out from s7 down, behind the
// header bits. Every layout has its differences predicted as kPredictors
// says (checked when the tables are built).
DecodePlan MakeDecodePlan(const Layout& layout, int R, bool* fixedPredictors) {
    const int totalBits = 8 * R;
    DecodePlan plan;
    int pos = layout.headerBits;
    for (int i = kHalfSamples - 1; i >= 0; --i) {
        const Field& f = layout.fields[i];
        int w = f.width;
        if (i == 7 && layout.borrowed) {
            // DecodeHeader has already used this bit. Sign extension from the next bit down still
            // gives the right value, as the borrowed bit would only have repeated the sign.
            ++pos;
            --w;
        }
        // Counted from the low end of the string. In mode B at R = 4, s7 follows 4 header bits and
        // is 4 wide, so its shift is 32 - 4 - 4 = 24.
        plan.shift[i] = totalBits - pos - w;
        plan.width[i] = w;
        plan.lowBits[i] = static_cast<std::uint32_t>((std::uint64_t{1} << w) - 1u);
        plan.predicted[i] = f.raw ? 0 : -1;
        plan.wide[i] = f.wide;
        if (!f.raw && (f.a != kPredictors[i].first || f.b != kPredictors[i].second))
            *fixedPredictors = false;
        pos += w;
    }
    return plan;
}

struct LayoutTables {
    std::array<std::array<Layout, kLayoutVariants>, kBitWidths> layouts;
    std::array<std::array<std::pair<int, int>, 2 * kMaxBits>, kBitWidths> bytes;
    std::array<std::array<DecodePlan, kLayoutVariants>, kBitWidths> plans;
};

const LayoutTables& Tables() {
    // Initialisation of a local static runs once even with several threads, and afterwards the
    // tables are only read.
    static const LayoutTables tables = [] {
        // A mode and an exponent of each variant.
        constexpr std::array<int, kLayoutVariants> modes = {'A', 'B', 'C', 'D', 'D',
                                                            'E', 'E', 'F', 'G'};
        constexpr std::array<int, kLayoutVariants> exponents = {0, 0, 0, 0, 10, 0, 8, 0, 0};
        LayoutTables t;
        bool fixedPredictors = true;
        for (int R = kMinBits; R <= kMaxBits; ++R) {
            for (int v = 0; v < kLayoutVariants; ++v) {
                t.layouts[R - kMinBits][v] = MakeLayout(modes[v], exponents[v], R);
                t.plans[R - kMinBits][v] =
                    MakeDecodePlan(t.layouts[R - kMinBits][v], R, &fixedPredictors);
            }
            t.bytes[R - kMinBits] = ByteLayout(R);
        }
        // A layout with other predictors would be decoded wrongly: never
        // with the layouts above, whose differences all follow kPredictors.
        if (!fixedPredictors)
            std::abort();
        return t;
    }();
    return tables;
}

// R must be 4 to 8.
const Layout& CachedLayout(int mode, int e, int R) {
    return Tables().layouts[R - kMinBits][LayoutVariant(mode, e)];
}
const DecodePlan& CachedDecodePlan(int mode, int e, int R) {
    return Tables().plans[R - kMinBits][LayoutVariant(mode, e)];
}
const std::array<std::pair<int, int>, 2 * kMaxBits>& CachedByteLayout(int R) {
    return Tables().bytes[R - kMinBits];
}

// Fills a string of totalBits bits from the most significant end down. Bits are ORed in, so a
// place must still be 0 when it is written; skipped places stay 0 for the header.
class BitWriter {
public:
    explicit BitWriter(int totalBits) : m_total(totalBits) {}
    void Skip(int n) { m_pos += n; }
    void Put(std::uint32_t value, int width) {
        // A negative code has sign bits above its field, which would spill into the neighbouring
        // fields if they were not masked off.
        const std::uint64_t v = value & ((std::uint64_t{1} << width) - 1u);
        m_bits |= v << (m_total - m_pos - width);
        m_pos += width;
    }
    // Goes to the top of the string and leaves the position alone, so the caller has to skip the
    // header bits itself before the first field.
    void PutHeader(const HeaderBits& h) { m_bits |= std::uint64_t{h.value} << (m_total - h.count); }
    std::uint64_t Bits() const { return m_bits; }

private:
    int m_total;
    int m_pos = 0;
    std::uint64_t m_bits = 0;
};

// Wraps instead of clamping: 32768 becomes -32768.
std::int16_t LowSixteen(int v) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<unsigned>(v) & 0xFFFFu));
}

}  // namespace

namespace Private {

// Returns the quantised difference between x and the midpoint of p and q, ready to be added to
// that midpoint. m_e, m_mask and m_halfStep must already be set for the block.
int compressor::Quantise(int x, int p, int q, int k) const {
    const int mid = Mid(p, q);
    const int r = x - mid;
    const int s = m_e + k - 1;  // top bit of the field
    const int limit = 1 << s;
    // The mode was chosen from differences between input samples, while p and q are
    // reconstructions, so a difference can overshoot its field. It then takes the end value of the
    // range: with s = 5 and lo = 3, 40 becomes (31 & -8) | 4 = 28.
    if (r >= limit || r < -limit)
        return r > 0 ? (((limit - 1) & m_mask) | m_halfStep) : ((-limit & m_mask) | m_halfStep);
    const int a = (r & m_mask) | m_halfStep;
    const int g = mid + a;
    // Out of range: step the reconstruction back inside.
    if (g > 32767 || g < -32768)
        return (g ^ (m_mask & 0xFFFF)) - mid;
    // A reconstruction of exactly -32768 between two odd neighbours is also moved up by one step,
    // 2 * m_halfStep.
    if (g == -32768 && p % 2 != 0 && q % 2 != 0)
        return a + 2 * m_halfStep;
    return a;
}

// Works in three passes: gather statistics, choose mode and exponent, then quantise and pack.
// Returns the carry for the channel's next block. An R out of range leaves out untouched and hands
// the carry back unchanged.
int compressor::EncodeBlock(const std::int16_t* samples, unsigned char* out, int carry, int R) {
    if (R < kMinBits || R > kMaxBits)
        return carry;

    m_k7 = m_k3 = m_k15 = m_r3 = m_r15 = m_r0246 = 0;
    int c = carry;
    for (int half = 0; half < 2; ++half) {
        const std::int16_t* x = samples + kHalfSamples * half;
        // The m_k values collect sample sizes and the m_r values collect sizes of differences,
        // over both halves, because one mode and exponent serve the whole block. Input samples
        // stand in for the reconstructions, which do not exist until the exponent is known.
        m_k7 |= Magnitude(x[7]);
        m_k3 |= Magnitude(x[3]);
        m_k15 |= Magnitude(x[1]) | Magnitude(x[5]);
        m_r3 |= Magnitude(x[3] - Mid(c, x[7]));
        m_r15 |= Magnitude(x[1] - Mid(c, x[3])) | Magnitude(x[5] - Mid(x[3], x[7]));
        m_r0246 |= Magnitude(x[0] - Mid(c, x[1])) | Magnitude(x[2] - Mid(x[1], x[3])) |
                   Magnitude(x[4] - Mid(x[3], x[5])) | Magnitude(x[6] - Mid(x[5], x[7]));
        c = x[7];
    }

    // The highest bit of m0 is R - 3, which keeps the exponent at R - 4 or more and so lo at 0 or
    // more. The shift by fieldLo during packing needs that. The second form of d omits m0 because
    // its exponent is at least 10 anyway.
    const int m0 = 3 << (R - 4);
    // A candidate's highest bit stands for its exponent plus 1. A difference coded with k is
    // shifted right by k - 3 so that it then fits: k = 4 gives m_r15 >> 1, and k = 2 gives 2 *
    // m_r0246. The constants set the lowest exponent of each mode: 0x7FE >> 1 is 0x3FF with
    // highest bit 9, so B starts at 8, as its header requires.
    int b = ((m_k7 | m_k3 | m_k15 | 0x7FE) >> 1) | m_r0246 | m0;
    // At R = 4 the header of mode B can name exponent 12 alone, so B is lifted to at least that.
    if (R == 4)
        b |= 0x3FFF;
    const int cc = ((m_k7 | m_k3 | 0x3FC) >> 2) | (m_r15 >> 1) | m_r0246 | m0;
    int d = ((m_k7 | 0x3F0) >> 4) | (m_r3 >> 3) | (m_r15 >> 1) | (2 * m_r0246) | m0;
    // An exponent of 10 or more would follow. D then stores s7 and s3 raw over the full 16 bits,
    // so their sizes no longer matter, and the constant holds the exponent at 10 or above.
    if (d > 0x7FF)
        d = ((m_r15 | 0x1FFE) >> 1) | (2 * m_r0246);
    const int ee = ((m_k7 | 0x3C0) >> 6) | (m_r3 >> 2) | (m_r15 >> 1) | (2 * m_r0246) | m0;
    int f = ((m_k7 | 0x180) >> 7) | (m_r3 >> 2) | m_r15 | (2 * m_r0246) | m0;
    // Unless R is 4, the header holds the exponent of mode F less 1, so it must be at least 1.
    if (R != 4)
        f |= 7;

    // A later candidate wins only with a strictly lower highest bit.
    int chosen = b;
    int letter = 'B';
    const std::array<std::pair<int, int>, 4> later = {{{cc, 'C'}, {d, 'D'}, {ee, 'E'}, {f, 'F'}}};
    for (const auto& cand : later) {
        // True exactly when the highest bit of cand.first is below that of chosen. 0b0111 beats
        // 0b1000, as 7 < 8, but 0b1001 does not beat 0b1110, as 9 is not below 6. On a tie the
        // earlier mode stays.
        if (cand.first < (chosen & ~cand.first)) {
            chosen = cand.first;
            letter = cand.second;
        }
    }
    // Exponent 13 always means mode A, whose raw fields span 16 bits and need no prediction.
    m_e = static_cast<std::int16_t>(std::min(13, HighestBit(chosen) - 1));
    m_mode = static_cast<std::int16_t>(m_e == 13 ? 'A' : letter);

    const int lo = m_e - R + 4;
    m_mask = MaskFor(lo);
    m_halfStep = HalfStepFor(lo);

    const Layout& layout = CachedLayout(m_mode, m_e, R);
    const auto header = EncoderHeader(m_mode, m_e, R);
    const int totalBits = 8 * R;
    std::array<std::uint64_t, 2> strings{};

    c = carry;
    for (int half = 0; half < 2; ++half) {
        const std::int16_t* x = samples + kHalfSamples * half;
        std::array<int, kHalfSamples> rec{};
        std::array<int, kHalfSamples> code{};
        const auto pred = [&](int i) {
            return i == kCarry ? c : rec[i];
        };
        for (int i : kCodingOrder) {
            const Field& fl = layout.fields[i];
            if (fl.raw) {
                const int m = fl.wide ? MaskFor(lo - 1) : m_mask;
                const int hs = fl.wide ? HalfStepFor(lo - 1) : m_halfStep;
                // Keeps the multiple of the step and sets the half step: with lo = 3, -18 becomes
                // -24 and then -20.
                code[i] = (x[i] & m) | hs;
                rec[i] = code[i];
            } else {
                // The last argument recovers the k that Diff turned into a width.
                code[i] = Quantise(x[i], pred(fl.a), pred(fl.b), (fl.width - R) + 4);
                rec[i] = Mid(pred(fl.a), pred(fl.b)) + code[i];
            }
        }

        BitWriter w(totalBits);
        w.Skip(layout.headerBits);
        for (int i = kHalfSamples - 1; i >= 0; --i) {
            const Field& fl = layout.fields[i];
            const int fieldLo = fl.wide ? lo - 1 : lo;
            // Drops the half step and the scale, which the decoder puts back. With lo = 3, -20
            // leaves 0b1101 in a field of 4 bits, which SignExtend reads as -3 and the dequantiser
            // turns into -20 again.
            const std::uint32_t bits = static_cast<std::uint32_t>(code[i]) >> fieldLo;
            if (i == 7 && layout.borrowed) {
                w.Skip(1);  // left 0 for the header bit
                w.Put(bits, fl.width - 1);
            } else {
                w.Put(bits, fl.width);
            }
        }
        w.PutHeader(header[half]);
        strings[half] = w.Bits();
        std::copy(rec.begin(), rec.end(), m_reconstruction.begin() + kHalfSamples * half);
        // The next half must start from the reconstruction, not from x[7], because the decoder has
        // nothing else.
        c = rec[7];
    }

    const auto& order = CachedByteLayout(R);
    for (int i = 0; i < 2 * R; ++i) {
        const auto [half, j] = order[i];
        out[i] = static_cast<unsigned char>((strings[half] >> (totalBits - 8 * (j + 1))) & 0xFFu);
    }
    return c;
}

// Mirrors EncodeBlock and returns the carry for the channel's next block. An R out of range gives
// 16 zero samples and a carry of 0.
int expander::DecodeBlock(const unsigned char* in, std::int16_t* samples, int carry, int R) {
    if (R < kMinBits || R > kMaxBits) {
        std::fill(samples, samples + kSamplesPerBlock, std::int16_t{0});
        return 0;
    }
    const int totalBits = 8 * R;
    std::array<std::uint64_t, 2> strings{};
    const auto& order = CachedByteLayout(R);
    for (int i = 0; i < 2 * R; ++i) {
        const auto [half, j] = order[i];
        strings[half] |= std::uint64_t{in[i]} << (totalBits - 8 * (j + 1));
    }

    // Four bits are taken from each half even where the header is shorter; DecodeHeader ignores
    // those that belong to s7.
    const unsigned h1 = static_cast<unsigned>(strings[0] >> (totalBits - 4));
    const unsigned h2 = static_cast<unsigned>(strings[1] >> (totalBits - 4));
    const auto [mode, e] = DecodeHeader(h1, h2, R);
    m_e = static_cast<std::int16_t>(e);
    m_mode = static_cast<std::int16_t>(mode);
    const int lo = e - R + 4;
    m_mask = MaskFor(lo);
    m_halfStep = HalfStepFor(lo);
    const DecodePlan& plan = CachedDecodePlan(mode, e, R);
    const bool limitMiddle = mode == 'D' || mode == 'E' || mode == 'F';
    const Dequantiser normal(lo);
    const Dequantiser wide(lo - 1);

    int c = carry;
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t bits = strings[half];
        std::array<int, kHalfSamples> v{};
        for (int i = 0; i < kHalfSamples; ++i) {
            const std::uint32_t code =
                static_cast<std::uint32_t>(bits >> plan.shift[i]) & plan.lowBits[i];
            const int field = SignExtend(code, plan.width[i]);
            v[i] = plan.wide[i] ? wide(field) : normal(field);
        }
        // In coding order, each prediction from values already reconstructed;
        // a raw field adds none.
        const auto rec = [&](int i, int p, int q) {
            // Midpoint and mask replace a test: the mask is all ones for a difference and 0 for a
            // raw field, so a raw value passes unchanged.
            return v[i] + (Mid(p, q) & plan.predicted[i]);
        };
        const int r7 = v[7];
        const int r3 = rec(3, c, r7);
        const int r1 = rec(1, c, r3);
        const int r5 = rec(5, r3, r7);
        const int r0 = rec(0, c, r1);
        const int r2 = rec(2, r1, r3);
        const int r4 = rec(4, r3, r5);
        const int r6 = rec(6, r5, r7);
        // Without the limit a sum above 32767 would wrap to a negative sample in LowSixteen. Only
        // the stored values are limited; r2 and r4 predict no other sample, so the reconstruction
        // is not disturbed.
        const std::array<int, kHalfSamples> r = {r0,
                                                 r1,
                                                 limitMiddle ? std::min(r2, 32767) : r2,
                                                 r3,
                                                 limitMiddle ? std::min(r4, 32767) : r4,
                                                 r5,
                                                 r6,
                                                 r7};
        for (int i = 0; i < kHalfSamples; ++i)
            samples[kHalfSamples * half + i] = LowSixteen(r[i]);
        c = r7;
    }
    return c;
}

}  // namespace Private

// Sizes one byte buffer per stream, with room for one block of 2 * bitsPerSample bytes per
// channel, and one buffer of interleaved samples. Negative counts are taken as 0.
COvacCoder::COvacCoder(CFormat format, const std::vector<int>& channelCounts, int totalChannels,
                       const boost::shared_ptr<ICoding>& coding)
    : m_format(format),
      m_channelCounts(channelCounts),
      m_totalChannels(std::max(0, totalChannels)),
      m_coding(coding) {
    const int blockBytes = 2 * m_format.bitsPerSample;
    m_streamBuffers.resize(m_channelCounts.size());
    for (std::size_t i = 0; i < m_channelCounts.size(); ++i)
        m_streamBuffers[i].resize(static_cast<std::size_t>(std::max(0, m_channelCounts[i])) *
                                  std::max(0, blockBytes));
    m_interleaved.resize(static_cast<std::size_t>(std::max(0, m_format.framesPerBlock)) *
                         m_totalChannels);
    Reset();
}

// Clears the buffers but keeps their sizes. The carries held by m_coding are not touched.
void COvacCoder::Reset() {
    for (auto& b : m_streamBuffers)
        std::fill(b.begin(), b.end(), static_cast<unsigned char>(0));
    std::fill(m_interleaved.begin(), m_interleaved.end(), std::int16_t{0});
}

// m_bytes has room for the largest block, 16 bytes at 8 bits per sample, so smaller widths use
// just the front of it.
COvacCoding::COvacCoding(int bitsPerSample)
    : m_bitsPerSample(bitsPerSample),
      m_compressor(new Private::compressor),
      m_expander(new Private::expander),
      m_samples(kSamplesPerBlock),
      m_bytes(2 * kMaxBits) {}

// The caller owns the returned object. Only the carries need copying, since the compressor and
// expander set their working values anew for each block.
COvacCoding* COvacCoding::Clone() const {
    auto* copy = new COvacCoding(m_bitsPerSample);
    copy->m_carries = m_carries;
    return copy;
}

// A negative channel, or one beyond those coded so far, reads as 0, the same carry a new channel
// starts with.
int COvacCoding::GetCarry(int channel) const {
    return channel >= 0 && static_cast<std::size_t>(channel) < m_carries.size() ? m_carries[channel]
                                                                                : 0;
}

// Adds carries of 0 up to the channel asked for, which must not be negative. A later call may
// resize m_carries, so the reference is meant for immediate use. Encoding and decoding share these
// carries, so one object should follow a stream in one direction.
int& COvacCoding::CarryOf(int channel) {
    if (static_cast<std::size_t>(channel) >= m_carries.size())
        m_carries.resize(static_cast<std::size_t>(channel) + 1, 0);
    return m_carries[channel];
}

// Encodes one block for each pair channels[i] and slots[i], and returns how many pairs were done.
// Frames are stride samples apart, and out is divided evenly into slotCount slots.
int COvacCoding::EncodeBlocks(const std::int16_t* interleaved, int stride,
                              const std::vector<int>& channels, std::vector<unsigned char>& out,
                              int slotCount, const std::vector<int>& slots) {
    if (stride <= 0 || slotCount <= 0 || m_bitsPerSample < kMinBits || m_bitsPerSample > kMaxBits)
        return 0;
    const std::size_t blockBytes = 2 * static_cast<std::size_t>(m_bitsPerSample);
    // A slot may be larger than a block; the bytes behind the block are left as they are. With 32
    // bytes, 2 slots and 4 bits per sample, slot 1 starts at 16 and its block fills bytes 16 to
    // 23.
    const std::size_t slotSize = out.size() / static_cast<std::size_t>(slotCount);
    const std::size_t n =
        std::min({channels.size(), slots.size(), static_cast<std::size_t>(stride)});
    for (std::size_t i = 0; i < n; ++i) {
        const int channel = channels[i];
        const int slot = slots[i];
        // Entries that would read or write outside the buffers end the walk.
        if (channel < 0 || channel >= stride || slot < 0 || slot >= slotCount)
            return static_cast<int>(i);
        const std::size_t offset = static_cast<std::size_t>(slot) * slotSize;
        if (offset + blockBytes > out.size())
            return static_cast<int>(i);
        for (int f = 0; f < kSamplesPerBlock; ++f)
            m_samples[f] = interleaved[f * stride + channel];
        int& carry = CarryOf(channel);
        // The new carry is stored at once, so blocks finished before an early return still count
        // towards their channels' history.
        carry = m_compressor->EncodeBlock(m_samples.data(), m_bytes.data(), carry, m_bitsPerSample);
        std::copy(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(blockBytes),
                  out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return static_cast<int>(n);
}

// Counterpart of EncodeBlocks with the same slot arithmetic. A bad entry ends the walk, and the
// count returned tells the caller which channels were filled; the columns of other channels in
// interleaved stay as they were.
int COvacCoding::DecodeBlocks(const std::vector<unsigned char>& in, int slotCount,
                              const std::vector<int>& slots, std::int16_t* interleaved, int stride,
                              const std::vector<int>& channels) {
    if (stride <= 0 || slotCount <= 0 || m_bitsPerSample < kMinBits || m_bitsPerSample > kMaxBits)
        return 0;
    const std::size_t blockBytes = 2 * static_cast<std::size_t>(m_bitsPerSample);
    const std::size_t slotSize = in.size() / static_cast<std::size_t>(slotCount);
    const std::size_t n = std::min(channels.size(), slots.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int channel = channels[i];
        const int slot = slots[i];
        if (channel < 0 || channel >= stride || slot < 0 || slot >= slotCount)
            return static_cast<int>(i);
        const std::size_t offset = static_cast<std::size_t>(slot) * slotSize;
        // Keeps the expander from reading past the end of in when the last slot is shorter than a
        // block.
        if (offset + blockBytes > in.size())
            return static_cast<int>(i);
        int& carry = CarryOf(channel);
        carry =
            m_expander->DecodeBlock(in.data() + offset, m_samples.data(), carry, m_bitsPerSample);
        for (int f = 0; f < kSamplesPerBlock; ++f)
            interleaved[f * stride + channel] = m_samples[f];
    }
    return static_cast<int>(n);
}

}  // namespace SL
