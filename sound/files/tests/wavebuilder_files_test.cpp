// Waves built from real files: files written by the sound library's writers
// and by sox, and damaged or unsupported files, each read header-only (as an
// import inspects a file) and with its sample bytes.
#include "sound/files/WaveBuilder.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cmath>
#include <string>

#include "filebuf_support.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/tests/chunk_support.h"
#include "sound/files/tests/wavebuilder_support.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using namespace wavebuilder_test;
using SL::CBitDepth;
using SL::CWaveFileFormat;

// Each format is written through the typed output iterator and read back through the wave builder,
// so the two sides have to agree on sizes, rate and bit depth.
TEST(WaveBuilderFiles, FilesFromTheWritersReadBackTheirLayout) {
    filebuf_test::CTempDir dir;
    SL::CFileSampleIteratorFactory factory;
    // An odd count makes the 8-bit and 24-bit mono bodies odd too, 123 and 369 bytes, and a pad
    // byte taken for sample data would show in the sizes.
    constexpr int kFrames = 123;
    for (const bool aiff : {false, true}) {
        for (const SL::BitDepthCode code :
             {SL::INTEGER8S, SL::INTEGER8, SL::INTEGER16, SL::INTEGER24, SL::INTEGER32, SL::FLOAT32,
              SL::FLOAT64}) {
            if (aiff && (code == SL::FLOAT32 || code == SL::FLOAT64))
                continue;  // AIFF holds integers only
            for (const int channels : {1, 2}) {
                // AIFF stores the rate as an extended float and can hold a fraction, which must
                // come back exactly; the rate field of a WAV is a whole number.
                const double rate = aiff ? 22050.4 : 32000.0;
                SCOPED_TRACE(std::string(aiff ? "AIFF " : "WAV ") + std::to_string(code) + " x" +
                             std::to_string(channels));
                const std::string path = dir.File(aiff ? "w.aif" : "w.wav");
                const SL::CSampleAttribute attribute(CBitDepth(code), rate, channels, kFrames, 0);
                auto output = factory.OpenOutputSampleIterator(
                    attribute, path, aiff ? CWaveFileFormat::AIFF : CWaveFileFormat::WINWAVE);
                ASSERT_TRUE(output);
                // Turns the run-time code into a compile-time one: the lambda is instantiated for
                // each format and called with the one that matches.
                SL::DispatchSampleFormat(code, [&](auto format) {
                    constexpr SL::BitDepthCode N = decltype(format)::value;
                    // Casting to a reference throws if the iterator is of another sample type, so
                    // the test fails instead of writing through the wrong interface.
                    auto& typed = dynamic_cast<SL::ITypedOutputSampleIterator<N>&>(*output);
                    // The iterator advances by single samples and not by frames, so a stereo file
                    // takes 246 steps. IsValid ends the loop early if the iterator stops accepting
                    // samples.
                    for (int i = 0; i < kFrames * channels && typed.IsValid(); ++i) {
                        // The sample values do not matter here; the test looks at the layout only.
                        typed.Set(SL::ElementTypeOf<N>{});
                        typed.Next();
                    }
                });
                // Finishing reports whether the file was completed. The iterator is then
                // destroyed, so that the file is no longer held by its writer when it is read
                // below.
                ASSERT_TRUE(SL::FinishFileOutputIterator(*output));
                output.reset();

                // Each container has one 8-bit convention.
                SL::BitDepthCode stored = code;
                // WAV stores 8-bit samples unsigned and AIFF signed. A file written with the other
                // convention reads back with the container's own; all other formats keep their
                // code.
                if (code == SL::INTEGER8S && !aiff)
                    stored = SL::INTEGER8;
                if (code == SL::INTEGER8 && aiff)
                    stored = SL::INTEGER8S;
                // Both ways of reading must describe the file alike.
                for (const bool keep : {false, true}) {
                    SCOPED_TRACE(keep ? "kept" : "header-only");
                    CLoaded loaded = LoadFile(path, keep);
                    EXPECT_EQ(loaded.kind, aiff ? CWaveFileFormat::AIFF : CWaveFileFormat::WINWAVE);
                    ASSERT_TRUE(loaded.wave);
                    EXPECT_EQ(ChannelCount(*loaded.wave), channels);
                    EXPECT_EQ(loaded.wave->GetRange(), (SL::CLocationRange{0, kFrames}));
                    EXPECT_EQ(loaded.wave->GetSampleRate(), rate);
                    EXPECT_EQ(loaded.wave->GetOriginalBitDepth().GetCode(), stored);
                    // Whatever the file stores, the wave itself works in FLOAT64; the stored
                    // format survives only as the original bit depth.
                    EXPECT_EQ(loaded.wave->GetBitDepth(), CBitDepth::FLOAT64);
                }
            }
        }
    }
}

TEST(WaveBuilderFiles, FilesFromSoxGiveChannelsFramesAndRate) {
    filebuf_test::CTempDir dir;
    struct Case {
        const char* name;
        const char* options;  // sox output options before the file name
        // Frames are half a second at the case's rate; 11025 Hz gives 5512.5, stored as 5512.
        int channels, frames;
        double rate;
        SL::BitDepthCode original;  // 0: refused, or none for a coded file
        bool coded = false;         // no PCM or float tag: described header-only, never loaded
    } cases[] = {
        {"a.wav", "-r 48000 -b 24 -c 2 -t wavpcm", 2, 24000, 48000.0, SL::INTEGER24},
        {"b.wav", "-r 44100 -b 16 -c 1 -t wavpcm", 1, 22050, 44100.0, SL::INTEGER16},
        {"c.wav", "-r 44100 -b 8 -c 1 -t wavpcm", 1, 22050, 44100.0, SL::INTEGER8},
        {"d.wav", "-r 11025 -b 32 -e signed -c 2 -t wavpcm", 2, 5512, 11025.0, SL::INTEGER32},
        {"e.wav", "-r 96000 -b 32 -e floating-point -c 2 -t wavpcm", 2, 48000, 96000.0,
         SL::FLOAT32},
        {"f.wav", "-r 32000 -b 64 -e floating-point -c 1 -t wavpcm", 1, 16000, 32000.0,
         SL::FLOAT64},
        {"g.aif", "-r 22050 -b 16 -c 1", 1, 11025, 22050.0, SL::INTEGER16},
        {"h.aif", "-r 8000 -b 8 -c 2", 2, 4000, 8000.0, SL::INTEGER8S},
        {"i.aif", "-r 48000 -b 24 -c 2", 2, 24000, 48000.0, SL::INTEGER24},
        {"j.aif", "-r 44100 -b 32 -c 1", 1, 22050, 44100.0, SL::INTEGER32},
        // The extensible header sox writes for more than 16 bits (its "fact"
        // counts the frames), and compressed AIFF.
        {"k.wav", "-r 48000 -b 24 -c 2", 2, 24000, 48000.0, 0, true},
        {"l.aifc", "-r 44100 -b 16 -c 1", 0, 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        int status = -1;
        // sox synthesizes the tone at half of full scale, the level expected below. Its error
        // messages are folded into the command's output.
        kdtest::RunCommand(std::string("sox -n ") + c.options + " " + kdtest::Quote(path) +
                               " synth 0.5 sine 440 vol 0.5 2>&1",
                           &status);
        ASSERT_EQ(status, 0);
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "kept" : "header-only");
            CLoaded loaded = LoadFile(path, keep);
            // Two ways to get no wave: a file that is refused in both modes, as l.aifc, and a
            // coded file whose samples are asked for, as k.wav when kept. Read header-only, k.wav
            // goes on to the checks below.
            if ((c.original == 0 && !c.coded) || (c.coded && keep)) {
                EXPECT_FALSE(loaded.wave);
                continue;
            }
            ASSERT_TRUE(loaded.wave);
            EXPECT_EQ(ChannelCount(*loaded.wave), c.channels);
            EXPECT_EQ(loaded.wave->GetRange(), (SL::CLocationRange{0, c.frames}));
            EXPECT_EQ(loaded.wave->GetSampleRate(), c.rate);
            // For the coded file this expects 0, the code of a wave without a known sample format.
            EXPECT_EQ(loaded.wave->GetOriginalBitDepth().GetCode(), c.original);
            const auto* channels = loaded.wave->GetChannelsPtr();
            for (int i = 0; i < c.channels; ++i) {
                // A header-only wave has all its channels, but they hold no samples.
                EXPECT_EQ(channels->at(i)->IsNull(), !keep);
                // Byte order and interleaving right: each channel peaks at the sine's amplitude.
                if (keep) {
                    // Samples read with their bytes swapped would look like noise close to full
                    // scale, well outside 0.5 plus or minus 0.02.
                    EXPECT_NEAR(channels->at(i)->GetLevel(), 0.5, 0.02) << "channel " << i;
                }
            }
        }
    }
}

// Damaged and unsupported files: a recording cut short keeps its whole
// frames; a file that cannot be read as audio gives no wave.
TEST(WaveBuilderFiles, DamagedAndUnsupportedFiles) {
    using namespace chunktest;
    // 1000 bytes are 250 frames of 16-bit stereo, the count that the COMM chunk below declares as
    // well.
    const std::string samples(1000, '\x11');
    const std::string fmt = LeChunk("fmt ", Fmt16(2, 44100, 16));
    const std::string wav = Riff(fmt + LeChunk("data", samples));
    const std::string ssnd = BeChunk("SSND", Be32(0) + Be32(0) + samples);
    const std::string comm = BeChunk("COMM", Comm(2, 250, 16, Rate44100()));
    const std::string aif = Form(comm + ssnd);
    const std::string nanRate = Bytes({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    const std::string infRate = Bytes({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0});
    const std::string zeroRate(10, '\0');

    struct Case {
        const char* name;
        std::string bytes;
        // The kind can be valid without a wave. A WAV cut in its header, or one of 12 bits, is
        // still recognized as WAV, while zero channels or an unusable rate make the kind INVALID.
        CWaveFileFormat kind;
        // Whole frames left in the file: cutting after 601 sample bytes gives 601 / 4 = 150, and
        // 398 bytes give 99 although 4000 are declared. The cut AIFF also gives 150, whatever its
        // COMM chunk says.
        int frames;          // -1: no wave
        // The frames of a coded file cannot be worked out from its data size. They come from the
        // fact chunk, 5000 in the compressed case, and are 0 in the extensible case, which has
        // none.
        bool coded = false;  // no PCM or float: described header-only, never loaded
    } cases[] = {
        {"whole WAV", wav, CWaveFileFormat::WINWAVE, 250},
        {"WAV cut inside the samples", wav.substr(0, 44 + 601), CWaveFileFormat::WINWAVE, 150},
        {"WAV data declares more than the file holds",
         Riff(fmt + LeChunk("data", samples.substr(0, 398), 4000)), CWaveFileFormat::WINWAVE, 99},
        {"WAV cut in the data header", wav.substr(0, 40), CWaveFileFormat::WINWAVE, -1},
        {"WAV cut after the format", wav.substr(0, 36), CWaveFileFormat::WINWAVE, -1},
        {"WAV cut inside the format", wav.substr(0, 30), CWaveFileFormat::WINWAVE, -1},
        {"WAV without channels",
         Riff(LeChunk("fmt ", Fmt16(0, 44100, 16)) + LeChunk("data", samples)),
         CWaveFileFormat::INVALID, -1},
        {"WAV without a rate", Riff(LeChunk("fmt ", Fmt16(2, 0, 16)) + LeChunk("data", samples)),
         CWaveFileFormat::INVALID, -1},
        {"WAV extensible",
         Riff(LeChunk("fmt ", Fmt16(2, 44100, 16, 0xFFFE) + Le16(22) + std::string(22, '\x01')) +
              LeChunk("data", samples)),
         CWaveFileFormat::WINWAVE, 0, true},
        {"WAV compressed with a sample length",
         Riff(LeChunk("fmt ", Fmt16(2, 44100, 4, 2)) + LeChunk("fact", Le32(5000)) +
              LeChunk("data", samples)),
         CWaveFileFormat::WINWAVE, 5000, true},
        {"WAV of 12 bits", Riff(LeChunk("fmt ", Fmt16(2, 44100, 12)) + LeChunk("data", samples)),
         CWaveFileFormat::WINWAVE, -1},
        {"whole AIFF", aif, CWaveFileFormat::AIFF, 250},
        {"AIFF with a sample offset",
         Form(comm + BeChunk("SSND", Be32(4) + Be32(0) + std::string(4, '\0') + samples)),
         CWaveFileFormat::AIFF, 250},
        {"AIFF cut inside the samples", aif.substr(0, aif.size() - 399), CWaveFileFormat::AIFF,
         150},
        {"AIFF without channels", Form(BeChunk("COMM", Comm(0, 250, 16, Rate44100())) + ssnd),
         CWaveFileFormat::INVALID, -1},
        {"AIFF with a rate of 0", Form(BeChunk("COMM", Comm(2, 250, 16, zeroRate)) + ssnd),
         CWaveFileFormat::INVALID, -1},
        {"AIFF with a NaN rate", Form(BeChunk("COMM", Comm(2, 250, 16, nanRate)) + ssnd),
         CWaveFileFormat::INVALID, -1},
        {"AIFF with an infinite rate", Form(BeChunk("COMM", Comm(2, 250, 16, infRate)) + ssnd),
         CWaveFileFormat::INVALID, -1},
        {"AIFF of 20 bits", Form(BeChunk("COMM", Comm(2, 250, 20, Rate44100())) + ssnd),
         CWaveFileFormat::AIFF, -1},
        {"AIFF without sound data", Form(comm), CWaveFileFormat::AIFF, -1},
        {"AIFF-C", Form(comm + ssnd, -1, "AIFC"), CWaveFileFormat::INVALID, -1},
        {"text", "This is not a sound file.\n", CWaveFileFormat::INVALID, -1},
        {"empty", "", CWaveFileFormat::INVALID, -1},
    };
    // Every file is read in both modes. They may differ only for coded files, which give a wave
    // header-only and none when kept.
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : " header-only"));
            CLoaded loaded = LoadBytes(c.bytes, keep);
            // Checked before the refusals are sorted out, since a file without a wave still has an
            // expected kind.
            EXPECT_EQ(loaded.kind, c.kind);
            // Only a negative count means refusal: the extensible case expects a wave of 0 frames.
            if (c.frames < 0 || (c.coded && keep)) {
                EXPECT_FALSE(loaded.wave);
                continue;
            }
            ASSERT_TRUE(loaded.wave);
            // Channels and rate are fixed here because each case that gives a wave is stereo at
            // 44100 Hz; a case with other values would need fields of its own.
            EXPECT_EQ(ChannelCount(*loaded.wave), 2);
            EXPECT_EQ(loaded.wave->GetRange(), (SL::CLocationRange{0, c.frames}));
            EXPECT_EQ(loaded.wave->GetSampleRate(), 44100.0);
            EXPECT_EQ(loaded.wave->GetOriginalBitDepth(),
                      c.coded ? CBitDepth::NONE : CBitDepth::INTEGER16);
        }
    }
}

}  // namespace
