// Time and peak memory of the import conversion (any WAV or AIFF file to
// 16-bit 44.1 kHz WAV, FFT low-pass, 57344-frame blocks, 4096 frames of
// context) beside sox doing the same conversion, on the same files.
//
//   convert_bench [--dir D] [--runs N] [--threads T] [--long] [--reference]
//       makes the standard set of sources with sox in D (default /dev/shm),
//       converts each N times (default 5) with T threads (default: as the
//       import does, up to one per core and fewer for short sources) and with
//       one thread, and as many times with
//       `sox in.wav -b 16 -r 44100 out.wav`, interleaved; prints the median
//       wall and processor times, their ratios, the peak resident memory
//       and the minor page faults of each, and for 60 s at 48 kHz the cancellation latency and a first
//       conversion in a fresh process against a later one. --long adds 10
//       minutes of 48 kHz 24-bit stereo; --reference adds the plain one-thread
//       computation.
//   convert_bench <source> <target> [threads] [repetitions]
//       converts one file (repeatedly, in this process) and prints each wall
//       and processor time and the peak memory.
//
// Every conversion runs in a child process of its own, so that each peak
// memory figure is that conversion's alone.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sound/convert/FastConversion.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"
#include "toolkit/Progress.h"
#include "toolkit/tests/support/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 0;
    // Processor time, user and system, of the process and all its threads.
    double cpuSeconds = 0;
    long peakKiB = 0;
    // Pages first touched: each costs a fault, and on some systems a slow one.
    long minorFaults = 0;
    bool ok = false;
};

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double SelfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

long SelfMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs a program and gives its wall time, processor time and peak resident
// memory.
Measure Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Measure m;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return m;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpuSeconds = CpuSeconds(usage);
    m.peakKiB = usage.ru_maxrss;
    m.minorFaults = usage.ru_minflt;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Runs a program and gives what it prints (empty when it fails).
std::string SpawnOutput(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string();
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
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::string();
    return out.empty() ? std::string(" ") : out;
}

// Runs a program and gives the number it prints (1e9 when it fails).
double SpawnValue(const std::vector<std::string>& argv) {
    const std::string out = SpawnOutput(argv);
    return out.empty() ? 1e9 : std::atof(out.c_str());
}

std::string Self() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : "convert_bench";
}

// The conversion alone, in this process: 0 on success.
// seconds, when given, receives the wall and the processor time and the
// minor page faults.
int ConvertOne(const std::string& source, const std::string& target, int threads, bool reference,
               bool quiet, double* seconds = nullptr) {
    const boost::shared_ptr<SL::CFileSampleBufferFactory> factory =
        boost::make_shared<SL::CFileSampleBufferFactory>();
    SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                       44100.0, 0, 57344, 4096, nullptr);
    converter.SetThreadCount(threads);
    if (reference)
        converter.SetComputation(SL::CSampleFileConverter::REFERENCE);
    const long faultsStart = SelfMinorFaults();
    const Clock::time_point start = Clock::now();
    const double cpuStart = SelfCpuSeconds();
    const int result = converter.Convert(source, target, factory, false);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = SelfCpuSeconds() - cpuStart;
    const long faults = SelfMinorFaults() - faultsStart;
    if (seconds != nullptr) {
        seconds[0] = elapsed;
        seconds[1] = cpu;
        seconds[2] = static_cast<double>(faults);
    }
    if (!quiet) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("result %d, %.3f s, processor %.3f s, %ld page faults, peak memory %ld KiB\n",
                    result, elapsed, cpu, faults, usage.ru_maxrss);
    }
    return result;
}

// A progress whose cancellation another thread requests.
class CTimedCancel : public GT::IProgress {
public:
    bool IsCancelled() override { return requested.load(); }
    std::atomic<bool> requested{false};
};

// Requests a cancellation `after` seconds into a conversion and gives the
// time from the request to the converter's return; 0 when the conversion
// ended before the request, negative when it ended otherwise than with 2.
double CancelLatency(const std::string& source, const std::string& target, int threads,
                     double after) {
    CTimedCancel progress;
    SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                       44100.0, 0, 57344, 4096, &progress);
    converter.SetThreadCount(threads);
    Clock::time_point requestedAt;
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        requestedAt = Clock::now();
        progress.requested = true;
    });
    const int result = converter.Convert(source, target,
                                         boost::make_shared<SL::CFileSampleBufferFactory>(), false);
    const Clock::time_point returned = Clock::now();
    timer.join();
    if (result == 0)
        return 0.0;  // finished before the request: nothing to answer
    return result == 2 ? std::chrono::duration<double>(returned - requestedAt).count() : -1.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

struct Series {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<double> faults;
    long peakKiB = 0;
    bool ok = true;
    void Add(const Measure& m) {
        times.push_back(m.seconds);
        cpuTimes.push_back(m.cpuSeconds);
        faults.push_back(static_cast<double>(m.minorFaults));
        peakKiB = std::max(peakKiB, m.peakKiB);
        ok = ok && m.ok;
    }
};

double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "--cancel-child") {
        // --cancel-child source target threads after: prints the latency in ms
        const double latency =
            CancelLatency(args[1], args[2], std::atoi(args[3].c_str()), std::atof(args[4].c_str()));
        std::printf("%.3f\n", latency * 1e3);
        return latency >= 0 ? 0 : 1;
    }
    if (args.size() == 4 && args[0] == "--twice-child") {
        // --twice-child source target threads: converts twice in this process
        // and prints the wall and processor times and the page faults of the
        // first and the second
        double first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
        const int threads = std::atoi(args[3].c_str());
        if (ConvertOne(args[1], args[2], threads, false, true, first) != 0 ||
            ConvertOne(args[1], args[2], threads, false, true, second) != 0)
            return 1;
        std::printf("%.6f %.6f %.6f %.6f %.0f %.0f\n", first[0], first[1], second[0], second[1],
                    first[2], second[2]);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--child") {
        // --child source target threads reference
        return ConvertOne(args[1], args[2], std::atoi(args[3].c_str()), args[4] == "1", true) == 0
                   ? 0
                   : 1;
    }
    if (!args.empty() && args[0].rfind("--", 0) != 0) {
        if (args.size() < 2) {
            std::fprintf(stderr, "usage: %s <source> <target> [threads]\n", argv[0]);
            return 2;
        }
        const int threads = args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
        const int repetitions = args.size() > 3 ? std::max(1, std::atoi(args[3].c_str())) : 1;
        int result = 0;
        for (int r = 0; r < repetitions && result == 0; ++r)
            result = ConvertOne(args[0], args[1], threads, false, false);
        return result == 0 ? 0 : 1;
    }
    std::string dir = "/dev/shm";
    int runs = 5;
    int threads = 0;
    bool withLong = false;
    bool withReference = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, std::atoi(args[++i].c_str()));
        else if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max(1, std::atoi(args[++i].c_str()));
        else if (args[i] == "--long")
            withLong = true;
        else if (args[i] == "--reference")
            withReference = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    std::string why;
    const std::string root = kdtest::MakeUniqueFolder(dir, "kd-convert-bench-", "--dir", &why);
    if (root.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }

    struct Source {
        const char* name;
        const char* rate;
        const char* bits;
        const char* channels;
        const char* seconds;
    };
    std::vector<Source> sources = {{"48 kHz 24-bit stereo 60 s", "48000", "24", "2", "60"},
                                   {"48 kHz 24-bit stereo 10 s", "48000", "24", "2", "10"},
                                   {"96 kHz 24-bit stereo 60 s", "96000", "24", "2", "60"},
                                   {"32 kHz 16-bit stereo 60 s", "32000", "16", "2", "60"},
                                   {"22050 Hz 16-bit mono 60 s", "22050", "16", "1", "60"},
                                   {"44100 Hz 16-bit stereo 60 s", "44100", "16", "2", "60"}};
    if (withLong)
        sources.insert(sources.begin() + 1,
                       Source{"48 kHz 24-bit stereo 10 min", "48000", "24", "2", "600"});

    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("nproc %ld, converter threads %s (and 1), %d runs each, medians; files on %s\n",
                cores,
                threads > 0 ? std::to_string(threads).c_str()
                            : ("up to " + std::to_string(SL::DefaultThreadCount())).c_str(),
                runs, dir.c_str());
    std::printf("load average before: %.2f\n", LoadAverage());
    std::printf("wall and processor (user + system) times; ratios to sox's\n");
    std::printf("%-29s %3s %8s %8s %8s %8s %8s %8s %6s %6s %6s %6s %8s %8s %6s %6s\n", "source",
                "thr", "conv", "cpu", "conv 1t", "cpu", "sox", "cpu", "wall", "cpu", "1t", "1t cpu",
                "peak KiB", "1t KiB", "faults", "1t");
    const std::string self = Self();
    int failures = 0;
    for (const Source& s : sources) {
        const std::string in = root + "/in.wav";
        const std::string out = root + "/out.wav";
        // Band-limited noise keeps the filter and the resampler honest.
        if (!Spawn({"sox", "-V1", "-D", "-r", s.rate, "-c", s.channels, "-n", "-t", "wavpcm", "-b",
                    s.bits, in, "synth", s.seconds, "pinknoise", "vol", "0.5"})
                 .ok) {
            std::fprintf(stderr, "sox could not make %s\n", s.name);
            return 1;
        }
        Series fast, single, sox, reference;
        for (int r = 0; r < runs; ++r) {
            fast.Add(Spawn({self, "--child", in, out, std::to_string(threads), "0"}));
            single.Add(Spawn({self, "--child", in, out, "1", "0"}));
            sox.Add(Spawn({"sox", "-V1", in, "-b", "16", "-r", "44100", out}));
            if (withReference)
                reference.Add(Spawn({self, "--child", in, out, "1", "1"}));
        }
        const double f = Median(fast.times), o = Median(single.times), x = Median(sox.times);
        const double fc = Median(fast.cpuTimes), oc = Median(single.cpuTimes),
                     xc = Median(sox.cpuTimes);
        // The threads the conversion took: one per 57344-frame block and channel
        // is a job; equal rates copy on the caller's thread.
        const long long frames = std::atoll(s.rate) * std::atoll(s.seconds);
        const long long jobs = (frames + 57343) / 57344 * std::atoll(s.channels);
        const int used = std::string(s.rate) == "44100" ? 1 : SL::ChooseThreadCount(threads, jobs);
        std::printf(
            "%-29s %3d %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs %6.2f %6.2f %6.2f %6.2f "
            "%8ld %8ld %6.0f %6.0f\n",
            s.name, used, f, fc, o, oc, x, xc, f / x, fc / xc, o / x, oc / xc, fast.peakKiB,
            single.peakKiB, Median(fast.faults), Median(single.faults));
        if (withReference)
            std::printf("%-29s %3s %7.3fs %7.3fs (reference computation, one thread)\n", "", "",
                        Median(reference.times), Median(reference.cpuTimes));
        failures += !(fast.ok && single.ok && sox.ok && reference.ok);
        if (std::string(s.rate) == "48000" && std::string(s.seconds) == "60") {
            // Cancellations a tenth, three tenths and half of the way through (a
            // fixed delay would land after the end of a fast conversion); the
            // worst answer of the runs.
            double worst = 0, worstSingle = 0;
            for (int r = 0; r < runs; ++r) {
                for (const double share : {0.1, 0.3, 0.5}) {
                    worst = std::max(
                        worst, SpawnValue({self, "--cancel-child", in, out, std::to_string(threads),
                                           std::to_string(share * f)}));
                    worstSingle =
                        std::max(worstSingle, SpawnValue({self, "--cancel-child", in, out, "1",
                                                          std::to_string(share * o)}));
                }
            }
            std::printf("%-29s %3s cancel answered within %.1f ms (as above), %.1f ms (1 thread)\n",
                        "", "", worst, worstSingle);
            // A first conversion in a fresh process against a second one in the
            // same process, as above and on one thread.
            for (const int t : {threads, 1}) {
                std::vector<double> firstWall, firstCpu, laterWall, laterCpu, firstFaults,
                    laterFaults;
                for (int r = 0; r < runs; ++r) {
                    const std::string line =
                        SpawnOutput({self, "--twice-child", in, out, std::to_string(t)});
                    double v[6] = {0, 0, 0, 0, 0, 0};
                    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2],
                                    &v[3], &v[4], &v[5]) != 6) {
                        ++failures;
                        break;
                    }
                    firstWall.push_back(v[0]);
                    firstCpu.push_back(v[1]);
                    laterWall.push_back(v[2]);
                    laterCpu.push_back(v[3]);
                    firstFaults.push_back(v[4]);
                    laterFaults.push_back(v[5]);
                }
                const double fw = Median(firstWall), fcpu = Median(firstCpu),
                             lw = Median(laterWall), lcpu = Median(laterCpu);
                std::printf(
                    "%-29s %3s %s: first in a fresh process %.3fs (cpu %.3fs, %.0f faults), a "
                    "later one %.3fs (cpu %.3fs, %.0f faults): %.2f (cpu %.2f)\n",
                    "", "", t == 1 ? "1 thread" : "as above", fw, fcpu, Median(firstFaults), lw,
                    lcpu, Median(laterFaults), lw > 0 ? fw / lw : 0.0,
                    lcpu > 0 ? fcpu / lcpu : 0.0);
            }
        }
    }
    std::printf("load average after: %.2f\n", LoadAverage());
    std::remove((root + "/in.wav").c_str());
    std::remove((root + "/out.wav").c_str());
    ::rmdir(root.c_str());
    if (failures)
        std::fprintf(stderr, "%d source(s) failed to convert\n", failures);
    return failures ? 1 : 0;
}
