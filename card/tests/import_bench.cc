// Imports a five-minute stereo 48 kHz 24-bit WAV into a card folder on a
// memory file system and times it beside sox converting the same file to
// 16-bit 44 100 Hz plus a copy of the result into the card folder.
//
//   card_import_bench [folder on tmpfs, default /dev/shm] [repetitions, default 3]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "toolkit/FileSystem.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the clock at the moment of the call, so it has to come straight after the step being
// timed, before results are checked or files removed. The steady clock keeps a change of the
// system time out of the figures.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    // atoi gives 0 for text that is not a number, and max lifts 0 and negative counts to 1, so the
    // loop runs at least once and the ratio is formed from measured times.
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string why;
    const std::string root =
        kdtest::MakeUniqueFolder(base, "kd-import-bench-", "the folder argument", &why);
    if (root.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const std::string card = root + "/card";
    // The source holds 300 s x 48000 frames x 2 channels x 3 bytes = 86.4 million bytes of
    // samples, which the base folder must fit beside the converted copies.
    const std::string source = root + "/in.wav";
    fs::create_directories(root + "/tmp");
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);

    // Band-limited noise keeps the filter and the resampler honest.
    if (!kdtest::RunProgram({"sox", "-V1", "-D", "-r", "48000", "-c", "2", "-n", "-t", "wavpcm",
                             "-b", "24", source, "synth", "300", "pinknoise", "vol", "0.5"})) {
        std::fprintf(stderr, "sox could not make the source file\n");
        return 1;
    }

    KD::InstallMessageTable();
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    // The pad is selected only once the card exists. No other pad is selected later, so each
    // repetition imports with pad 0 as the selection.
    if (!controller.InitialiseCard(card) || !controller.SelectPad(0)) {
        std::fprintf(stderr, "could not make the card folder\n");
        return 1;
    }

    std::printf("source: %s (5 min, stereo, 48 kHz, 24-bit), card folder on %s\n", source.c_str(),
                base.c_str());
    // Larger than any real run, so the first repetition replaces both values.
    double bestImport = 1e30;
    double bestSox = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        Clock::time_point start = Clock::now();
        const int result = controller.Import(source);
        const double import = Seconds(start);
        if (result != KD::RESULT_DONE) {
            std::fprintf(stderr, "import failed (%d)\n", result);
            return 1;
        }

        // The conversion alone, as the import runs it, to show where the time goes.
        start = Clock::now();
        // Written beside the card folder, not into it. This time is only printed and does not
        // enter the ratio.
        const bool convertedAlone = KD::ConvertToCardWave(nullptr, root + "/converted.wav", source,
                                                          SL::CWaveFileFormat::WINWAVE);
        const double conversion = Seconds(start);
        fs::remove(root + "/converted.wav");
        if (!convertedAlone) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }

        const std::string converted = root + "/sox-out.wav";
        start = Clock::now();
        const bool converted_ok =
            kdtest::RunProgram({"sox", "-V1", source, "-b", "16", "-r", "44100", converted});
        // The copy is tried only after sox succeeded, so a false value here covers a failure of
        // either step, and the time spans both.
        const bool copied =
            converted_ok && GT::CopyFileTo(converted, card + "/sox-copy.wav", false);
        const double sox = Seconds(start);
        if (!copied) {
            std::fprintf(stderr, "sox conversion or copy failed\n");
            return 1;
        }
        // Removed outside the timed span, so the next repetition creates both files anew.
        fs::remove(converted);
        fs::remove(card + "/sox-copy.wav");
        std::printf("run %d: import %.3f s (conversion alone %.3f s), sox + copy %.3f s\n", i + 1,
                    import, conversion, sox);
        bestImport = std::min(bestImport, import);
        bestSox = std::min(bestSox, sox);
    }
    // Below 1 the import was faster: 1.5 s against 2.0 s prints 0.75. The two minima may come from
    // different runs.
    std::printf("best: import %.3f s, sox + copy %.3f s, ratio %.2f\n", bestImport, bestSox,
                bestImport / bestSox);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
