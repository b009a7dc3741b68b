// A file whose sample data runs past its RIFF/FORM container (a streaming
// writer that left the outer size short) is validated, sized and converted as
// one and the same length: the frames the file holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "card/interface/Messages.h"
#include "card/operations/Controller.h"
#include "card/operations/ControllerKd770mx.h"
#include "controller_support.h"

namespace {

using kdtest::Be;
using kdtest::CCardTest;
using kdtest::Le;
using kdtest::ShownMessages;

// Mono 16-bit 44 100 Hz samples without silence, little- or big-endian.
std::string Samples(int frames, bool bigEndian) {
    std::string s;
    for (int i = 0; i < frames; ++i) {
        const std::uint32_t v = static_cast<std::uint16_t>(1000 + (i * 37) % 20000);
        s += bigEndian ? Be(v, 2) : Le(v, 2);
    }
    return s;
}

// `frames` frames of sample data whose container declares only `covered`.
std::string Wav(int frames, int covered) {
    const std::string fmt = "fmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(44100, 4) + Le(88200, 4) +
                            Le(2, 2) + Le(16, 2);
    const std::string data = "data" + Le(2 * frames, 4) + Samples(frames, false);
    return "RIFF" + Le(static_cast<std::uint32_t>(4 + fmt.size() + 8 + 2 * covered), 4) + "WAVE" +
           fmt + data;
}

std::string Aiff(int frames, int covered) {
    const std::string rate = Be(0x400EAC44, 4) + std::string(6, '\0');  // 44 100 as extended
    const std::string comm = "COMM" + Be(18, 4) + Be(1, 2) + Be(frames, 4) + Be(16, 2) + rate;
    const std::string ssnd =
        "SSND" + Be(8 + 2 * frames, 4) + Be(0, 4) + Be(0, 4) + Samples(frames, true);
    return "FORM" + Be(static_cast<std::uint32_t>(4 + comm.size() + 16 + 2 * covered), 4) + "AIFF" +
           comm + ssnd;
}

class ImportGeometryTest : public CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        MakeCard();
    }
};

// 3 043 frames are the shortest import (0.069 s); the file holds 4 000. A
// container covering 3 042 frames used to be refused as too short, one
// covering 3 043 was accepted as 3 043 frames (and its free space counted so)
// but imported as 4 000.
TEST_F(ImportGeometryTest, ValidationEstimateAndConversionSeeTheFramesTheFileHolds) {
    struct Case {
        const char* name;
        bool aiff;
        int covered;
    };
    const Case cases[] = {
        {"WAV covering 3042", false, 3042}, {"WAV covering 3043", false, 3043},
        {"WAV covering 1", false, 1},       {"AIFF covering 3042", true, 3042},
        {"AIFF covering 3043", true, 3043}, {"AIFF covering 0", true, 0},
    };
    int pad = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Input(std::string("short") + (c.aiff ? ".aif" : ".wav"));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << (c.aiff ? Aiff(4000, c.covered) : Wav(4000, c.covered));
        }
        const std::string whole = Input(std::string("whole") + (c.aiff ? ".aif" : ".wav"));
        {
            std::ofstream out(whole, std::ios::binary | std::ios::trunc);
            out << (c.aiff ? Aiff(4000, 4000) : Wav(4000, 4000));
        }
        const KD::CLoadedWave loaded = KD::LoadWaveFile(path);
        const KD::CLoadedWave wellFormed = KD::LoadWaveFile(whole);
        ASSERT_TRUE(loaded.wave);
        ASSERT_TRUE(wellFormed.wave);
        EXPECT_EQ(loaded.wave->GetRange().end - loaded.wave->GetRange().start, 4000);
        // The free-space check counts what a well-formed file of those frames needs.
        EXPECT_EQ(controller->EstimateImportSize(*loaded.wave, loaded.fileFormat),
                  controller->EstimateImportSize(*wellFormed.wave, wellFormed.fileFormat));

        Select(0, pad);
        kdtest::ClearShownMessages();
        EXPECT_EQ(controller->Import(path), KD::RESULT_DONE);
        EXPECT_EQ(ShownMessages(), std::vector<int>{});
        EXPECT_EQ(model.records[static_cast<std::size_t>(pad)].endFrame, 4000);
        // An independent reader counts the frames of the pad file.
        const std::string padFile =
            SampleFolder() + "/A000000" + std::to_string(pad + 1) + (c.aiff ? ".AIF" : ".WAV");
        std::string frames;
        ASSERT_TRUE(Run({"soxi", "-s", padFile}, &frames)) << padFile;
        EXPECT_EQ(frames, "4000\n");
        ++pad;
    }
}

}  // namespace
