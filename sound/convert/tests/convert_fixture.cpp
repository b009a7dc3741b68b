/*
 * Builds WAV and AIFF files in memory and parses them back into a SoundFile, so a test can make a
 * converter's input and inspect its output. WriteNormalised quantises samples and hands them to
 * WriteSoundFile, which packs the sample bytes first because the chunk headers depend on their
 * length. ReadSoundFile goes the other way: it walks the chunks, works out the sample format,
 * checks the sizes and lets DecodeSamples fill the number arrays. Both directions share the
 * byte-order helpers Put and Get and the scale given by Full.
 */
#include "convert_fixture.h"
#include "toolkit/tests/support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace convert_test {

// The error_code overload makes a failed lookup answer false instead of throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. 8-bit samples are INTEGER8 in WAV but INTEGER8S in AIFF, the same pairing
// ReadSoundFile applies.
const std::vector<CSourceFormat>& SourceFormats() {
    static const std::vector<CSourceFormat> formats = {
        {Container::Wav, SL::INTEGER8, "wav u8"},    {Container::Wav, SL::INTEGER16, "wav 16"},
        {Container::Wav, SL::INTEGER24, "wav 24"},   {Container::Wav, SL::INTEGER32, "wav 32"},
        {Container::Wav, SL::FLOAT32, "wav f32"},    {Container::Wav, SL::FLOAT64, "wav f64"},
        {Container::Aiff, SL::INTEGER8S, "aiff s8"}, {Container::Aiff, SL::INTEGER16, "aiff 16"},
        {Container::Aiff, SL::INTEGER24, "aiff 24"}, {Container::Aiff, SL::INTEGER32, "aiff 32"},
    };
    return formats;
}

const std::vector<CTargetFormat>& TargetFormats() {
    static const std::vector<CTargetFormat> formats = {
        {&SL::CWaveFileFormat::WINWAVE, SL::INTEGER8},
        {&SL::CWaveFileFormat::WINWAVE, SL::INTEGER16},
        {&SL::CWaveFileFormat::WINWAVE, SL::INTEGER24},
        {&SL::CWaveFileFormat::WINWAVE, SL::INTEGER32},
        {&SL::CWaveFileFormat::WINWAVE, SL::FLOAT32},
        {&SL::CWaveFileFormat::WINWAVE, SL::FLOAT64},
        {&SL::CWaveFileFormat::AIFF, SL::INTEGER8S},
        {&SL::CWaveFileFormat::AIFF, SL::INTEGER16},
        {&SL::CWaveFileFormat::AIFF, SL::INTEGER24},
        {&SL::CWaveFileFormat::AIFF, SL::INTEGER32},
    };
    return formats;
}

int Width(SL::BitDepthCode format) {
    return SL::BytesPerElement(format);
}

namespace {

bool IsFloat(SL::BitDepthCode f) {
    return f == SL::FLOAT32 || f == SL::FLOAT64;
}

// The largest code on either side of zero. INTEGER32 is served by the default branch; float
// formats have no full scale and should not be passed here.
double Full(SL::BitDepthCode f) {
    switch (f) {
        case SL::INTEGER8S:
            return 127;
        case SL::INTEGER8:
            return 127;
        case SL::INTEGER16:
            return 32767;
        case SL::INTEGER24:
            return 8388607;
        default:
            return 2147483647;
    }
}

// Appends the low bytes of v, so a negative number cast to unsigned comes out in two's complement:
// -2 in two bytes is FF FE when big, FE FF otherwise. Shifting values rather than copying memory
// keeps the result independent of the host's byte order.
void Put(std::vector<unsigned char>& out, std::uint64_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
    }
}

// The inverse of Put, but zero-extended: a negative sample comes back as a large positive number
// and DecodeSamples has to restore its sign.
std::uint64_t Get(const unsigned char* p, int bytes, bool big) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        v |= static_cast<std::uint64_t>(p[i]) << shift;
    }
    return v;
}

// Copies exactly four characters without a terminator, so tag must have at least four; "fmt "
// needs its trailing space.
void PutTag(std::vector<unsigned char>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// 80-bit extended of a positive rate.
void PutExtended(std::vector<unsigned char>& out, double rate) {
    int e = 0;
    const double m = std::frexp(rate, &e);  // rate = m * 2^e, m in [0.5, 1)
    // Since m is at least 0.5, the scaled value lies in [2^63, 2^64): it fits 64 bits and its top
    // bit is set, as this format stores the leading one explicitly. For 48000, m is 0.732421875
    // and e is 16, giving the exponent field 16398 and the mantissa 48000 * 2^48.
    const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
    Put(out, static_cast<std::uint64_t>(16383 + e - 1), 2, true);
    Put(out, mantissa, 8, true);
}

double GetExtended(const unsigned char* p) {
    const int e = static_cast<int>(Get(p, 2, true) & 0x7FFF);
    const std::uint64_t mantissa = Get(p + 2, 8, true);
    // The mantissa is an integer with 63 bits below its leading one, hence the extra 63. For 48000
    // the power is 16398 - 16383 - 63 = -48, which undoes the 2^48 in the mantissa.
    return std::ldexp(static_cast<double>(mantissa), e - 16383 - 63);
}

// Needs format and data to be set already. Both arrays get one entry per sample; for float formats
// ints stays all zero.
void DecodeSamples(SoundFile* f, bool big) {
    const int w = Width(f->format);
    const std::size_t n = f->data.size() / w;
    f->ints.assign(n, 0);
    f->reals.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t u = Get(f->data.data() + i * w, w, big);
        if (f->format == SL::FLOAT32) {
            std::uint32_t bits = static_cast<std::uint32_t>(u);
            float v;
            std::memcpy(&v, &bits, 4);
            f->reals[i] = v;
        } else if (f->format == SL::FLOAT64) {
            double v;
            std::memcpy(&v, &u, 8);
            f->reals[i] = v;
        } else {
            std::int64_t v = static_cast<std::int64_t>(u);
            // Sign extension: the 16-bit pattern FFFE reads as 65534, its top bit is set, and
            // subtracting 65536 gives -2. INTEGER8 is left out because it is stored unsigned
            // around 128.
            if (f->format != SL::INTEGER8 && (u >> (8 * w - 1)) != 0)
                v -= std::int64_t(1) << (8 * w);
            f->ints[i] = v;
            f->reals[i] = Normalise(f->format, v);
        }
    }
}

}  // namespace

std::int64_t Quantize(SL::BitDepthCode format, double x) {
    const double full = Full(format);
    const double zero = format == SL::INTEGER8 ? 128 : 0;
    double v = zero + full * x;
    // Halves move outward on both sides of zero: for INTEGER16, 0.5 gives 16383.5 and becomes
    // 16384, while -0.5 becomes -16384.
    v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    // The range is symmetric, so the lowest code a format could hold is not produced: INTEGER16
    // stops at -32767 and INTEGER8 at 1, which is 128 - 127. Input beyond [-1, 1] saturates here.
    const double lo = format == SL::INTEGER8 ? 1 : -full;
    const double hi = format == SL::INTEGER8 ? 255 : full;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<std::int64_t>(v);
}

double Normalise(SL::BitDepthCode format, std::int64_t v) {
    if (format == SL::INTEGER8)
        return (static_cast<double>(v) - 128.0) / 127.0;
    return static_cast<double>(v) / Full(format);
}

void WriteSoundFile(const std::string& path, Container container, SL::BitDepthCode format,
                    double rate, int channels, const std::vector<std::int64_t>& ints,
                    const std::vector<double>& reals) {
    const int w = Width(format);
    const bool big = container == Container::Aiff;
    std::vector<unsigned char> data;
    // Only the array that matches the format is read; the other may be empty.
    const std::size_t n = IsFloat(format) ? reals.size() : ints.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t u = 0;
        if (format == SL::FLOAT32) {
            const float v = static_cast<float>(reals[i]);
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            u = bits;
        } else if (format == SL::FLOAT64) {
            std::memcpy(&u, &reals[i], 8);
        } else {
            u = static_cast<std::uint64_t>(ints[i]);
        }
        Put(data, u, w, big);
    }
    // Zero channels yields zero frames instead of a division by zero. Samples that do not fill a
    // last frame are still written but not counted.
    const std::uint64_t frames =
        channels > 0 ? data.size() / (static_cast<std::size_t>(w) * channels) : 0;
    std::vector<unsigned char> out;
    if (container == Container::Wav) {
        PutTag(out, "RIFF");
        // Counts everything after this field: the form type, the fmt header and its 16 bytes, the
        // data header, the samples and the pad byte. Three data bytes give 36 + 3 + 1 = 40 in a
        // file of 48 bytes.
        Put(out, 4 + 8 + 16 + 8 + data.size() + (data.size() & 1), 4, false);
        PutTag(out, "WAVE");
        PutTag(out, "fmt ");
        Put(out, 16, 4, false);
        Put(out, IsFloat(format) ? 3 : 1, 2, false);
        Put(out, static_cast<std::uint64_t>(channels), 2, false);
        Put(out, static_cast<std::uint64_t>(rate), 4, false);
        Put(out, static_cast<std::uint64_t>(rate) * w * channels, 4, false);
        Put(out, static_cast<std::uint64_t>(w * channels), 2, false);
        Put(out, static_cast<std::uint64_t>(8 * w), 2, false);
        PutTag(out, "data");
        Put(out, data.size(), 4, false);
        out.insert(out.end(), data.begin(), data.end());
        // Chunks start at even offsets, so odd data gets a pad byte. The form size includes it,
        // the chunk's own size does not.
        if (data.size() & 1)
            out.push_back(0);
    } else {
        PutTag(out, "FORM");
        // The 26 is the COMM header plus its 18 bytes, and the 16 is the SSND header plus the two
        // zero fields that precede the samples.
        Put(out, 4 + 26 + 16 + data.size() + (data.size() & 1), 4, true);
        PutTag(out, "AIFF");
        PutTag(out, "COMM");
        Put(out, 18, 4, true);
        Put(out, static_cast<std::uint64_t>(channels), 2, true);
        Put(out, frames, 4, true);
        Put(out, static_cast<std::uint64_t>(8 * w), 2, true);
        PutExtended(out, rate);
        PutTag(out, "SSND");
        Put(out, 8 + data.size(), 4, true);
        Put(out, 0, 4, true);
        Put(out, 0, 4, true);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1)
            out.push_back(0);
    }
    if (!kdtest::WriteFile(path, out))
        throw std::runtime_error("cannot write " + path);
}

void WriteNormalised(const std::string& path, Container container, SL::BitDepthCode format,
                     double rate, int channels, const std::vector<double>& samples) {
    std::vector<std::int64_t> ints;
    // Float formats leave ints empty, as WriteSoundFile then takes samples directly.
    if (!IsFloat(format)) {
        for (double x : samples)
            ints.push_back(Quantize(format, x));
    }
    WriteSoundFile(path, container, format, rate, channels, ints, samples);
}

// Chunks may come in any order and unknown ones are skipped, so the format is interpreted only
// after the walk. When the result is false, *f may already be partly filled.
bool ReadSoundFile(const std::string& path, SoundFile* f) {
    const std::vector<unsigned char> b = kdtest::ReadFileBytes(path);
    if (b.size() < 12)
        return false;
    const bool wav =
        std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
    const bool aiff =
        std::memcmp(b.data(), "FORM", 4) == 0 && std::memcmp(b.data() + 8, "AIFF", 4) == 0;
    if (!wav && !aiff)
        return false;
    const bool big = aiff;
    // The declared size must fit in the file; extra bytes after it are tolerated.
    if (Get(b.data() + 4, 4, big) + 8 > b.size())
        return false;
    bool haveFormat = false, haveData = false;
    int bits = 0, tag = 0;
    std::int64_t commFrames = -1;
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::uint64_t size = Get(b.data() + pos + 4, 4, big);
        const unsigned char* body = b.data() + pos + 8;
        // Checked before the body is touched, so the reads and copies below stay inside the
        // buffer. The minimum sizes in the branches do the same for the fixed fields.
        if (pos + 8 + size > b.size())
            return false;
        if (wav && std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            tag = static_cast<int>(Get(body, 2, false));
            f->channels = static_cast<int>(Get(body + 2, 2, false));
            f->rate = static_cast<double>(Get(body + 4, 4, false));
            bits = static_cast<int>(Get(body + 14, 2, false));
            haveFormat = true;
        } else if (aiff && std::memcmp(b.data() + pos, "COMM", 4) == 0 && size >= 18) {
            f->channels = static_cast<int>(Get(body, 2, true));
            commFrames = static_cast<std::int64_t>(Get(body + 2, 4, true));
            bits = static_cast<int>(Get(body + 6, 2, true));
            f->rate = GetExtended(body + 8);
            haveFormat = true;
        } else if (wav && std::memcmp(b.data() + pos, "data", 4) == 0) {
            f->data.assign(body, body + size);
            haveData = true;
        } else if (aiff && std::memcmp(b.data() + pos, "SSND", 4) == 0 && size >= 8) {
            f->data.assign(body + 8, body + size);
            haveData = true;
        }
        // Steps over the pad byte of an odd chunk, mirroring the writer.
        pos += 8 + size + (size & 1);
    }
    // At least one channel is required, which also keeps frameBytes from being zero in the
    // remainder below.
    if (!haveFormat || !haveData || f->channels < 1)
        return false;
    f->container = wav ? Container::Wav : Container::Aiff;
    if (wav && tag == 3) {
        f->format = bits == 32 ? SL::FLOAT32 : bits == 64 ? SL::FLOAT64 : 0;
    } else if (wav && tag == 1) {
        f->format = bits == 8    ? SL::INTEGER8
                    : bits == 16 ? SL::INTEGER16
                    : bits == 24 ? SL::INTEGER24
                    : bits == 32 ? SL::INTEGER32
                                 : 0;
    } else if (aiff) {
        f->format = bits == 8    ? SL::INTEGER8S
                    : bits == 16 ? SL::INTEGER16
                    : bits == 24 ? SL::INTEGER24
                    : bits == 32 ? SL::INTEGER32
                                 : 0;
    }
    if (f->format == 0)
        return false;
    const std::size_t frameBytes = static_cast<std::size_t>(Width(f->format)) * f->channels;
    if (f->data.size() % frameBytes != 0)
        return false;
    f->frames = static_cast<std::int64_t>(f->data.size() / frameBytes);
    // AIFF states its frame count separately from the data, so the two have to agree.
    if (aiff && commFrames != f->frames)
        return false;
    DecodeSamples(f, big);
    return true;
}

}  // namespace convert_test
