// Time and peak memory of Convert All on a synthesised full first-generation
// card: 96 pads of several seconds, every third one stereo, every fourth one
// lo-fi, converted onto a new KD-770MX card, with the card, the source and
// the local temporary folder on a memory file system and then on a local
// disk.
//
//   convertall_bench [--runs N] [--seconds S] [folder ...]
//       N runs per folder (default 3, median reported), pads of about S
//       seconds (default 4), folders default /dev/shm and /var/tmp.
//
// Beside it, in the same run and interleaved with it, the floor: the
// project's converter on the same audio (every pad's decoded file, made
// before the clock starts, converted as an import converts it) plus one
// write of the converted bytes with every file synced.
//
// Each run is a child process of its own, so that its peak memory and its
// processor time are the conversion's alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "card/files/CardSampleFiles.h"
#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/operations/ConvertAll.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 0;    // as the child timed its work itself
    double processor = 0;  // user + system time of that work, all threads
    long peakKiB = 0;
    bool ok = false;
};

// Runs the child and reads the time it prints on its standard output.
Measure Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Measure m;
    int fds[2];
    if (::pipe(fds) != 0)
        return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (spawned != 0)
        return m;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return m;
    if (std::sscanf(out.c_str(), "%lf %lf", &m.seconds, &m.processor) != 2)
        return m;
    m.peakKiB = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// User + system time of the process so far, all its threads.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// What a child prints: the wall and processor time of its timed work.
void PrintTimes(Clock::time_point start, double processorStart) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.6f %.6f\n", elapsed, ProcessorSeconds() - processorStart);
}

std::string Self() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : "convertall_bench";
}

// The first-generation card at `folder`: 8 banks of 12 pads.
bool MakeSourceCard(const std::string& folder, double seconds, double* audioSeconds) {
    fs::create_directories(folder);
    KD::CModel source(KD::kCardKd770);
    KD::CControllerKd330 controller(&source, nullptr, nullptr);
    if (!controller.InitialiseCard(folder))
        return false;
    *audioSeconds = 0;
    for (int bank = 0; bank < 8; ++bank) {
        for (int pad = 0; pad < 12; ++pad) {
            const int k = bank * 12 + pad;
            const int channels = k % 3 == 1 ? 2 : 1;
            const bool lofi = k % 4 == 3;
            const int frames = static_cast<int>(seconds * 44100) + 997 * (k % 7);
            std::vector<std::string> files{source.volumeName + source.descriptor.GetSampleFilePath(
                                                                   bank, pad, 0, KD::CPadRecord())};
            if (channels == 2)
                files.push_back(source.volumeName + source.descriptor.GetSampleFilePath(
                                                        bank, pad, 1, KD::CPadRecord()));
            if (!kdtest::WriteCodedFiles(files, lofi ? 4 : 8,
                                         kdtest::Tone(channels, frames, 1 + k % 5)))
                return false;
            KD::CPadRecord& record = source.records.at(
                static_cast<std::size_t>(source.descriptor.GetPadIndex(bank, pad)));
            record = KD::CPadRecord();
            record.endFrame = lofi ? frames / 2 : frames;
            record.secondEndFrame = record.endFrame;
            record.lofi = lofi ? 1 : 0;
            record.stereo = channels == 2;
            record.flagA = 1;
            record.volume = 100;
            record.tempo = 1000;
            record.secondTempo = 1100;
            *audioSeconds += static_cast<double>(frames) / 44100.0;
        }
    }
    return KD::SaveModel(source.GetInformationFilePath(), source);
}

// One Convert All onto a fresh card below root: 0 on success.
int ConvertOnce(const std::string& root) {
    const std::string temporary = root + "/tmp-" + std::to_string(::getpid());
    const std::string card = root + "/card-" + std::to_string(::getpid());
    fs::create_directories(temporary);
    fs::create_directories(card);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    KD::InstallMessageTable();
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    int status = 1;
    if (controller.InitialiseCard(card) && controller.SelectPad(0)) {
        const double processor = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        const int result = KD::ConvertAllFromKd770Card(controller, root + "/kd770");
        PrintTimes(start, processor);
        status = result == KD::RESULT_DONE ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(card, ignored);
    fs::remove_all(temporary, ignored);
    return status;
}

// Writes the file's bytes to `to` and syncs it; the buffer is reused.
bool WriteSynced(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    const int in = ::open(from.c_str(), O_RDONLY);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) != 0;) {
        ok = n > 0;
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            ok = w > 0;
            done += ok ? w : 0;
        }
    }
    ::close(in);
    if (out < 0)
        return false;
    ok = ::fsync(out) == 0 && ok;
    return ::close(out) == 0 && ok;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The floor of one Convert All: each pad's decoded file (made untimed) run
// through the import's converter, then every converted file, the
// pad-information file and the patterns written once to a card folder,
// each synced. 0 on success.
int FloorOnce(const std::string& root) {
    const std::string work = root + "/floor-" + std::to_string(::getpid());
    const std::string decoded = work + "/decoded";
    const std::string converted = work + "/converted";
    const std::string card = work + "/card";
    for (const std::string& folder : {decoded, converted, card})
        fs::create_directories(folder);
    KD::InstallMessageTable();
    KD::CModel source(KD::kCardKd770);
    KD::CControllerKd330 controller(&source, nullptr, nullptr);
    int status = 1;
    std::vector<std::string> inputs;
    bool ok = controller.SelectDrive(root + "/kd770", 0, false);
    for (int bank = 0; ok && bank < source.descriptor.GetBankCount(); ++bank) {
        for (int pad = 0; ok && pad < source.descriptor.GetPadsPerBank(); ++pad) {
            const KD::CPadRecord& record = source.records.at(
                static_cast<std::size_t>(source.descriptor.GetPadIndex(bank, pad)));
            if (!source.descriptor.HasSample(record))
                continue;
            std::vector<std::string> files{source.GetSampleFilePath(bank, pad)};
            if (record.stereo)
                files.push_back(source.GetRightSampleFilePath(bank, pad));
            const bool lofi = record.lofi == 1;
            inputs.push_back(decoded + "/" + std::to_string(inputs.size()) + ".aif");
            ok = KD::DecodeCardFiles(nullptr, files, inputs.back(), SL::CWaveFileFormat::AIFF,
                                     record.endFrame * (lofi ? 2 : 1), lofi);
        }
    }
    if (ok) {
        const double processor = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        std::vector<std::string> outputs;
        for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
            outputs.push_back(converted + "/" + std::to_string(i) + ".aif");
            ok = KD::ConvertToCardWave(nullptr, outputs.back(), inputs[i],
                                       SL::CWaveFileFormat::AIFF);
        }
        outputs.push_back(source.GetInformationFilePath());
        for (const auto& pattern : KD::ListPatternFiles(source.volumeName))
            outputs.push_back(pattern.first);
        std::vector<char> buffer(1 << 20);
        for (std::size_t i = 0; ok && i < outputs.size(); ++i)
            ok = WriteSynced(outputs[i], card + "/" + std::to_string(i), buffer);
        ok = ok && SyncFolder(card);
        PrintTimes(start, processor);
        status = ok ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--child")
        return ConvertOnce(args[1]);
    if (args.size() == 2 && args[0] == "--floor")
        return FloorOnce(args[1]);
    int runs = 3;
    double seconds = 4;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, std::atoi(args[++i].c_str()));
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = std::max(0.1, std::atof(args[++i].c_str()));
        else
            folders.push_back(args[i]);
    }
    if (folders.empty())
        folders = {"/dev/shm", "/var/tmp"};
    std::printf("nproc %ld, %d runs per folder, medians\n", ::sysconf(_SC_NPROCESSORS_ONLN), runs);
    const std::string self = Self();
    int failures = 0;
    for (const std::string& folder : folders) {
        std::string why;
        const std::string root =
            kdtest::MakeUniqueFolder(folder, "kd-convertall-bench-", "a folder argument", &why);
        if (root.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            ++failures;
            continue;
        }
        double audio = 0;
        if (!MakeSourceCard(root + "/kd770", seconds, &audio)) {
            std::fprintf(stderr, "could not make the first-generation card in %s\n",
                         folder.c_str());
            ++failures;
            continue;
        }
        std::vector<double> times, processor, floorTimes, floorProcessor;
        long peak = 0;
        long floorPeak = 0;
        bool ok = true;
        const double loadBefore = LoadAverage();
        for (int r = 0; r < runs; ++r) {
            const Measure m = Spawn({self, "--child", root});
            times.push_back(m.seconds);
            processor.push_back(m.processor);
            peak = std::max(peak, m.peakKiB);
            const Measure f = Spawn({self, "--floor", root});
            floorTimes.push_back(f.seconds);
            floorProcessor.push_back(f.processor);
            floorPeak = std::max(floorPeak, f.peakKiB);
            ok = ok && m.ok && f.ok;
        }
        const double floor = Median(floorTimes);
        std::printf(
            "%-10s 96 pads, %.0f s of audio: Convert All %.3f s (processor %.3f s), peak memory "
            "%ld KiB; floor %.3f s (processor %.3f s), peak %ld KiB; "
            "Convert All / floor %.2f; medians, load %.2f -> %.2f%s\n",
            folder.c_str(), audio, Median(times), Median(processor), peak, floor,
            Median(floorProcessor), floorPeak, floor > 0 ? Median(times) / floor : 0.0, loadBefore,
            LoadAverage(), ok ? "" : " (FAILED)");
        failures += !ok;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return failures ? 1 : 0;
}
