// The converter's cancellation inside the first block, and the exact values
// non-finite float samples become.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"
#include "toolkit/Progress.h"

namespace {

using convert_test::Container;
using convert_test::CTempDir;
using convert_test::SoundFile;

class CCancellingProgress : public GT::IProgress {
public:
    void Begin() override { log << "Begin;"; }
    void End() override { log << "End;"; }
    void SetRange(int range) override { log << "SetRange(" << range << ");"; }
    void Step() override { log << "Step;"; }
    bool IsCancelled() override {
        log << "IsCancelled;";
        return ++queries >= cancelAt;
    }
    std::ostringstream log;
    int queries = 0;
    int cancelAt = 1 << 30;
};

int Convert(const std::string& from, const std::string& to, GT::IProgress* progress) {
    SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                       44100.0, 0, 57344, 4096, progress);
    return converter.Convert(from, to, boost::make_shared<SL::CFileSampleBufferFactory>(), false);
}

// Two blocks of a 48 kHz source, cancelled at the first block's own query:
// nothing is stepped, the progress ends once and no file is left.
TEST(QaConvertProgress, CancelInTheFirstOfTwoBlocks) {
    CTempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    std::vector<double> samples(100000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(2 * M_PI * 440 * i / 48000.0);
    convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 48000, 1, samples);
    CCancellingProgress progress;
    progress.cancelAt = 2;
    EXPECT_EQ(Convert(in, out, &progress), 2);
    EXPECT_EQ(progress.log.str(), "IsCancelled;SetRange(2);Begin;IsCancelled;End;");
    EXPECT_FALSE(convert_test::Exists(out));
}

// At equal rates nothing filters the samples, so what the non-finite values
// were replaced with shows directly: NaN is silence, infinities full scale.
TEST(QaConvertFile, NonFiniteSamplesBecomeSilenceAndFullScale) {
    CTempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    for (SL::BitDepthCode format : {SL::FLOAT32, SL::FLOAT64}) {
        SCOPED_TRACE(format == SL::FLOAT32 ? "float32" : "float64");
        const std::vector<double> source = {std::nan(""), INFINITY,      -INFINITY,
                                            0.5,          -std::nan(""), 0.0};
        convert_test::WriteSoundFile(in, Container::Wav, format, 44100, 1, {}, source);
        std::remove(out.c_str());
        ASSERT_EQ(Convert(in, out, nullptr), 0);
        SoundFile f;
        ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
        EXPECT_EQ(f.ints, (std::vector<std::int64_t>{0, 32767, -32767, 16384, 0, 0}));
    }
}

}  // namespace
