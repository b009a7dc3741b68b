// A double-click on a pad of the pad matrix widget plays the pad's file
// through the real audio library, into the capture file of the ALSA
// configuration that CTest sets (without it the test skips): the capture
// holds the pad's samples on both channels.
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "card/domain/Domain.h"
#include "card/domain/Pads.h"
#include "card/interface/Factories.h"
#include "qt_support.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/core/StateBitmap.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

namespace fs = std::filesystem;

// Builds a small WAV file byte by byte, imports it to the selected pad of a fresh card folder,
// double-clicks that pad in a real widget and then looks for the same samples in the captured
// output. The card, the temporary files and the settings folder named in the environment lie under
// one scratch folder, which is removed at both ends of the test. The environment is set before the
// domain is built, so anything read from it during construction already points there.
void Put16(std::ofstream& out, unsigned v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>((v >> 8) & 0xFF));
}

// The low half goes first, so together with Put16 the value is little-endian, as RIFF requires:
// 44100 (0xAC44) is written as 44 AC 00 00.
void Put32(std::ofstream& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A mono 16-bit 44.1 kHz WAV of the samples.
void WriteWav(const std::string& path, const std::vector<short>& samples) {
    std::ofstream out(path, std::ios::binary);
    const unsigned bytes = static_cast<unsigned>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data header, plus the samples. For 4410 samples that is 36 + 8820 = 8856.
    Put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 44100);
    // Bytes per second: 44100 frames of one 2-byte sample. This and the block size below must
    // change with the channel count or sample width.
    Put32(out, 88200);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, bytes);
    for (short s : samples)
        Put16(out, static_cast<unsigned short>(s));
}

std::vector<short> ReadCapture() {
    const char* path = std::getenv("ALSA_CAPTURE_FILE");
    std::vector<short> samples;
    if (!path)
        return samples;
    const std::string bytes = kdtest::ReadFile(path);
    // Halving rounds down, so an odd last byte is dropped and the copy stays within both buffers.
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PadPlayback : public qttest::CQtTest {};

TEST_F(PadPlayback, ADoubleClickPlaysThePad) {
    if (!std::getenv("ALSA_CONFIG_PATH"))
        GTEST_SKIP() << "no audio test configuration (run through ctest)";
    const fs::path root = fs::path(::testing::TempDir()) / "kd-pad-playback";
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "card");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    KD::CDomain domain;  // PortAudio on the capture device
    ASSERT_TRUE(domain.GetAudioError().empty()) << domain.GetAudioError();
    UL::CStateBitmapFactory pictures(std::string(KD_BINARY_DIR) + "/bin/Bitmap/");
    KD::AssembleDomain(pictures, domain);
    KD::AController& controller = *domain.GetController();
    ASSERT_TRUE(controller.InitialiseCard((root / "card").string()));
    ASSERT_TRUE(controller.SelectPad(0));

    // Never zero, so that the sent block is unmistakable in the capture.
    std::vector<short> samples(4410);
    // The values run from 1000 to 3999; for example, i = 100 gives 1000 + 3700 % 3000 = 1700.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(1000 + (i * 37) % 3000);
    WriteWav((root / "tone.wav").string(), samples);
    ASSERT_EQ(controller.Import((root / "tone.wav").string()), KD::RESULT_DONE);

    // The widget gets plain pointers into the domain. It is declared later and so destroyed first,
    // while they are still valid.
    UL::CPadMatrixWidget widget(&controller, domain.GetPlayer().get());
    widget.RefreshPads();
    widget.show();
    ASSERT_TRUE(qttest::WaitForExposed(&widget));
    const KD::APad& pad = *widget.GetMatrix().GetPads()[0];
    ASSERT_TRUE(pad.IsLit());
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier,
                       QPoint(pad.GetX() + 10, pad.GetY() + 10));
    EXPECT_EQ(domain.GetModel()->padId, 0);

    // The wait handles no Qt events, so playback must finish without this thread's event loop. The
    // deadline keeps a device that never stops from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
    while (domain.GetPlayer()->GetDevice()->IsPlaying() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    domain.GetPlayer()->Stop();

    // The mono samples are doubled into interleaved left and right: 1000, 1037 becomes 1000, 1000,
    // 1037, 1037.
    std::vector<short> stereo;
    for (short s : samples) {
        stereo.push_back(s);
        stereo.push_back(s);
    }
    const std::vector<short> capture = ReadCapture();
    // The whole run may start anywhere, so silence around it does no harm, but a gap or one
    // changed sample inside it fails the test.
    const auto found = std::search(capture.begin(), capture.end(), stereo.begin(), stereo.end());
    EXPECT_NE(found, capture.end()) << capture.size() << " samples captured";
    KD::SavePreferences(domain);
    // Both pictures are held outside this test, so leaving its scope would not release them.
    KD::GetPadBitmap().reset();
    KD::GetBackgroundBitmap().reset();
    fs::remove_all(root);
}

}  // namespace
