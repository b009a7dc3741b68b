// Times an import into a pad on three cards in one run: a clean card, one
// whose sample folder holds refused records full of names (each about 64 KB
// of set-aside lines under free names, which stay on the card and keep their
// names taken), and one holding empty record files (which recovery removes,
// as cut short, when the import begins). Every import replaces the pad's
// sample, so that it picks a set-aside name too. The runs are interleaved;
// it prints each run, the medians, their ratios to the clean card's, and
// whether each stays within 1.5 x the clean import + 0.5 s.
//
//   card_junk_import_bench [--runs 5] [--seconds 10] [--refused 100]
//                          [--empty 20000] [folder on tmpfs, default /dev/shm]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "toolkit/Diagnostics.h"
#include "toolkit/FileSystem.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A record of an import into pad A1 that this program would not write (one
// file set aside again and again), and that fits no card: recovery leaves it,
// and its names stay taken. Its set-aside names are the pad file's and its
// free names, numbered from `next` on (0: the name itself), as many as keep
// the record within the size a record may have: an import that sets the
// pad's file aside has to pass them all.
std::string RefusedRecord(int index, unsigned long long* next) {
    KD::CIntent record;
    record.operation = "import";
    record.pad = 0;
    record.process = 1;
    record.base = KD::CFileMark::Of("another card's pad-information file");
    record.prepared = std::string(KD::kTemporaryInformationFileName) + "." + std::to_string(index);
    record.preparedMark = KD::CFileMark::Of("its prepared file");
    const std::string aside = KD::SetAsideName("A0000001.WAV");
    std::string text;
    if (!record.Text(&text))
        return std::string();
    std::size_t size = text.size();
    for (;; ++*next) {
        const std::string name = *next == 0 ? aside : aside + "." + std::to_string(*next);
        // The line Text writes for it.
        const std::size_t line = std::strlen("aside A0000001.WAV ") + name.size() + 3;
        if (size + line > KD::kLargestIntentText)
            break;
        record.asides.push_back({"A0000001.WAV", name, 1});
        size += line;
    }
    if (!record.Text(&text) || text.size() != size)
        return std::string();
    return text;
}

struct CCard {
    const char* name;
    std::string folder;
    KD::CModel model{KD::kCardKd770mx};
    std::unique_ptr<KD::CControllerKd770mx> controller;
    std::vector<double> seconds;
    std::string SampleFolder() const { return folder + "/TARVIK/KD-770MX/SMPL"; }
};

int CountRecords(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        count += KD::IsIntentName(entry.path().filename().string()) ? 1 : 0;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int seconds = 10;
    int refused = 100;
    int empty = 20000;
    std::string base = "/dev/shm";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* option = arg == "--runs"      ? &runs
                      : arg == "--seconds" ? &seconds
                      : arg == "--refused" ? &refused
                      : arg == "--empty"   ? &empty
                                           : nullptr;
        if (option && i + 1 < argc) {
            *option = std::max(arg == "--runs" || arg == "--seconds" ? 1 : 0, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg[0] != '-') {
            base = arg;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--seconds S] [--refused N] [--empty N] [folder]\n",
                         argv[0]);
            return 2;
        }
    }
    std::string why;
    const std::string root =
        kdtest::MakeUniqueFolder(base, "kd-junk-import-bench-", "the folder argument", &why);
    if (root.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const std::string source = root + "/in.wav";
    fs::create_directories(root + "/tmp");
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    if (!kdtest::RunProgram({"sox", "-V1", "-D", "-r", "48000", "-c", "2", "-n", "-t", "wavpcm",
                             "-b", "24", source, "synth", std::to_string(seconds), "pinknoise",
                             "vol", "0.5"})) {
        std::fprintf(stderr, "sox could not make the source file\n");
        return 1;
    }

    KD::InstallMessageTable();
    CCard cards[3];
    cards[0].name = "clean";
    cards[1].name = "refused records";
    cards[2].name = "empty records";
    for (CCard& card : cards) {
        card.folder = root + "/card-" + std::to_string(&card - cards);
        card.controller = std::make_unique<KD::CControllerKd770mx>(&card.model, nullptr, nullptr);
        // The pad holds a sample, which every timed import sets aside.
        if (!card.controller->InitialiseCard(card.folder) || !card.controller->SelectPad(0) ||
            card.controller->Import(source) != KD::RESULT_DONE) {
            std::fprintf(stderr, "could not make the card folder %s\n", card.folder.c_str());
            return 1;
        }
    }
    unsigned long long next = 0;
    for (int k = 1; k <= refused; ++k) {
        if (!kdtest::WriteFile(
                cards[1].SampleFolder() + "/" + KD::kIntentFileName + "." + std::to_string(k),
                RefusedRecord(k, &next))) {
            std::fprintf(stderr, "could not write the refused records\n");
            return 1;
        }
    }
    std::printf("source: %s (%d s, stereo, 48 kHz, 24-bit), card folders on %s\n", source.c_str(),
                seconds, base.c_str());
    std::printf(
        "%d refused records holding %llu set-aside names; %d empty record files before "
        "each import\n",
        refused, next, empty);

    long long diagnostics = 0;
    const GT::CScopedDiagnosticSink sink([&diagnostics](const std::string&) { ++diagnostics; });
    for (int run = 1; run <= runs; ++run) {
        // Made again before each import: recovery removes them.
        for (int k = 1; k <= empty; ++k) {
            const std::string name = std::string(KD::kIntentFileName) + "." + std::to_string(k);
            if (!fs::exists(cards[2].SampleFolder() + "/" + name) &&
                !kdtest::WriteFile(cards[2].SampleFolder() + "/" + name, "")) {
                std::fprintf(stderr, "could not write the empty records\n");
                return 1;
            }
        }
        std::printf("run %d:", run);
        for (CCard& card : cards) {
            const Clock::time_point start = Clock::now();
            const int result = card.controller->Import(source);
            card.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (result != KD::RESULT_DONE) {
                std::printf("\n");
                std::fprintf(stderr, "the import on the card with %s failed (%d)\n", card.name,
                             result);
                return 1;
            }
            std::printf(" %s %.3f s (%d records left)%s", card.name, card.seconds.back(),
                        CountRecords(card.SampleFolder()), &card == &cards[2] ? "\n" : ",");
            std::fflush(stdout);
        }
    }
    const double clean = Median(cards[0].seconds);
    const double goal = 1.5 * clean + 0.5;
    std::printf(
        "median of %d runs: clean %.3f s; goal for the others 1.5 x clean + 0.5 s = %.3f s\n", runs,
        clean, goal);
    for (std::size_t i = 1; i < 3; ++i) {
        const double median = Median(cards[i].seconds);
        std::printf("  %s: %.3f s, ratio %.2f, %s\n", cards[i].name, median, median / clean,
                    median <= goal ? "within the goal" : "over the goal");
    }
    std::printf("%lld lines on standard error, counted and not shown\n", diagnostics);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
