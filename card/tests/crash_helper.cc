// Works a card the way a user does, for the crash and power-cut tests: imports
// into pads, deletes pads, runs Convert All and imports into a first-generation
// card, in a loop, through the controllers the program uses. Each operation is
// logged before it starts and when it returns, so that after the process (or
// the card, or the power) was cut off at a random moment a checker knows what
// each pad may hold: its old sample or its new one.
//
//   card_crash_helper prepare WORK     inputs, a first-generation source card and
//                                      the reference results (WORK/ref, WORK/ref.json)
//   card_crash_helper init CARD        empty cards: CARD/mx (KD-770MX), CARD/fg
//                                      (first generation)
//   card_crash_helper select CARD      selects both cards as the program does
//   card_crash_helper run WORK CARD SEED [--ops N] [--widen MS] [--seq FIRST] [--sync-log]
//                     [--log FILE]     operations until killed (or N of them),
//                                      appended to WORK/log or FILE (synced line
//                                      by line when asked); "ready" on standard
//                                      output once the cards are selected
//
// Log lines (one write each, so a kill never leaves half a line):
//   BEGIN <seq> import mx|fg <pad index> <input id>
//   BEGIN <seq> delete mx|fg <pad index> -
//   BEGIN <seq> convertall mx - ca
//   END <seq> <result> msgs=<ids> info=<crc32>:<size> files=<crc32>:<size>,...
// where the checksums and sizes are those of the card's pad-information file
// and of the pad's files as they read right after a successful operation.
//
// The local temporary folder is $TMPDIR's, as in the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "sound/model/Logger.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// -- small helpers -------------------------------------------------------------

using kdtest::ReadFile;
using kdtest::WriteFile;

// The CRC-32 of zlib (Python's zlib.crc32), so the checker can compare.
std::uint32_t Crc32(const std::string& bytes) {
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// "<crc32>:<size>" of a file as it reads now; "missing" when it cannot be read
// whole (also when the card was pulled just after the operation returned: the
// kernel may still answer stat from its cache while every read fails).
std::string CrcOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "missing";
    struct stat st {};
    std::string bytes;
    bool whole = ::fstat(fd, &st) == 0;
    char chunk[65536];
    for (ssize_t n; whole && (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            whole = errno == EINTR;
            continue;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!whole || bytes.size() != static_cast<std::size_t>(st.st_size))
        return "missing";
    char text[40];
    std::snprintf(text, sizeof text, "%08x:%zu", Crc32(bytes), bytes.size());
    return text;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "card_crash_helper: " << what << "\n";
    std::exit(2);
}

// -- messages ------------------------------------------------------------------

std::vector<int>& Shown() {
    static std::vector<int> ids;
    return ids;
}

class CMessageRecorder : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override {
        int id = -1;
        for (int i = 0; i < KD::MSG_COUNT && id < 0; ++i) {
            if (text == GT::GetMessageTable().GetMessageText(i) + "\n")
                id = i;
        }
        Shown().push_back(id);
    }
};

std::string TakeShown() {
    std::string text;
    for (int id : Shown())
        text += (text.empty() ? "" : ",") + std::to_string(id);
    Shown().clear();
    return text.empty() ? "-" : text;
}

// -- windows widened by pauses -------------------------------------------------

// Pauses up to `ms` milliseconds before every rename, removal, folder change
// and sync, so that a kill lands between the steps of a commit more often than
// the steps' own short time would let it.
class CWideningCalls : public GT::CPosixSystemCalls {
public:
    CWideningCalls(int ms, unsigned seed) : m_ms(ms), m_random(seed) {}
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        Pause();
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Unlink(const std::string& path) override {
        Pause();
        return GT::CPosixSystemCalls::Unlink(path);
    }
    int Fsync(int fd) override {
        Pause();
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int MakeDirectory(const std::string& path, mode_t mode) override {
        Pause();
        return GT::CPosixSystemCalls::MakeDirectory(path, mode);
    }
    int RemoveDirectory(const std::string& path) override {
        Pause();
        return GT::CPosixSystemCalls::RemoveDirectory(path);
    }

private:
    void Pause() {
        if (m_ms <= 0)
            return;
        std::uniform_int_distribution<int> micro(0, m_ms * 1000);
        std::this_thread::sleep_for(std::chrono::microseconds(micro(m_random)));
    }
    int m_ms;
    std::mt19937 m_random;
};

// -- what the loop works with ----------------------------------------------------

struct CInput {
    const char* id;
    const char* type;  // sox file type
    int rate;
    int bits;
    int channels;
    int frames;
    int pitch;
};

// Imports into the KD-770MX card: both containers, both channel counts,
// resampled and re-quantised inputs.
const CInput kInputs[] = {
    {"in0", "wavpcm", 44100, 16, 1, 11025, 440}, {"in1", "wavpcm", 44100, 16, 2, 8820, 660},
    {"in2", "aiff", 48000, 16, 1, 14400, 550},   {"in3", "aiff", 44100, 24, 2, 6615, 330},
    {"in4", "wavpcm", 22050, 8, 1, 11025, 880},
};
// Imports into the first-generation card (16-bit 44 100 Hz only).
const CInput kFirstInputs[] = {
    {"fg0", "wavpcm", 44100, 16, 1, 8000, 300},
    {"fg1", "wavpcm", 44100, 16, 2, 6000, 500},
    {"fg2", "aiff", 44100, 16, 1, 9000, 700},
};
// Pads of the source card of Convert All (bank, pad): they land two banks higher.
const int kSourcePads[][2] = {{0, 0}, {0, 1}, {1, 4}};
// KD-770MX pads the loop changes: bank A and three that Convert All fills.
const int kCardPads[] = {0, 1, 2, 24, 25, 40};
// First-generation pads the loop changes.
const int kFirstPads[] = {0, 1, 2};

std::string InputPath(const std::string& work, const CInput& input) {
    return work + "/in/" + input.id + (std::string(input.type) == "aiff" ? ".aiff" : ".wav");
}

bool MakeInput(const std::string& path, const CInput& in) {
    const std::string r = std::to_string(in.rate);
    const std::string c = std::to_string(in.channels);
    // The right channel at another pitch, so that swapped channels show.
    std::vector<std::string> argv{"sox",
                                  "-V1",
                                  "-D",
                                  "-r",
                                  r,
                                  "-c",
                                  c,
                                  "-n",
                                  "-t",
                                  in.type,
                                  "-r",
                                  r,
                                  "-c",
                                  c,
                                  "-b",
                                  std::to_string(in.bits),
                                  path,
                                  "synth",
                                  std::to_string(in.frames) + "s",
                                  "sine",
                                  std::to_string(in.pitch)};
    if (in.channels == 2) {
        argv.push_back("sine");
        argv.push_back(std::to_string(in.pitch * 3 / 2));
    }
    argv.push_back("vol");
    argv.push_back("0.5");
    return kdtest::RunProgram(argv);
}

class CCards {
public:
    explicit CCards(const std::string& card)
        : m_mxRoot(card + "/mx"),
          m_fgRoot(card + "/fg"),
          m_mxController(&m_mx, nullptr, nullptr),
          m_fgController(&m_fg, nullptr, nullptr) {}

    bool Init() {
        fs::create_directories(m_mxRoot);
        fs::create_directories(m_fgRoot);
        return m_mxController.InitialiseCard(m_mxRoot) && m_fgController.InitialiseCard(m_fgRoot);
    }
    bool Select() {
        const bool mx = m_mxController.SelectDrive(m_mxRoot, 0, true);
        const bool fg = m_fgController.SelectDrive(m_fgRoot, 0, true);
        return mx && fg;
    }

    KD::CModel m_mx{KD::kCardKd770mx};
    KD::CModel m_fg{KD::kCardKd770};
    std::string m_mxRoot;
    std::string m_fgRoot;
    KD::CControllerKd770mx m_mxController;
    KD::CControllerKd330 m_fgController;
};

// -- prepare -----------------------------------------------------------------------

// Everything the loop and the checker need that does not change: inputs, the
// source card of Convert All, and what each operation gives on a fresh card.
int Prepare(const std::string& work) {
    fs::create_directories(work + "/in");
    fs::create_directories(work + "/ref/mx");
    fs::create_directories(work + "/ref/fg");
    for (const CInput& in : kInputs) {
        if (!MakeInput(InputPath(work, in), in))
            Fail(std::string("sox could not make ") + in.id);
    }
    for (const CInput& in : kFirstInputs) {
        if (!MakeInput(InputPath(work, in), in))
            Fail(std::string("sox could not make ") + in.id);
    }
    std::ostringstream json;
    json << "{\n";

    // Each input imported into the first pad of a fresh card.
    const std::string scratch = work + "/scratch";
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    CCards cards(scratch);
    if (!cards.Init())
        Fail("cannot make the scratch cards");
    json << "\"mxDefault\": \"" << Hex(ReadFile(cards.m_mx.GetInformationFilePath()).substr(0, 32))
         << "\",\n";
    json << "\"fgDefault\": \"" << Hex(ReadFile(cards.m_fg.GetInformationFilePath()).substr(0, 23))
         << "\",\n";
    json << "\"mx\": {";
    bool firstEntry = true;
    for (const CInput& in : kInputs) {
        cards.m_mxController.SelectBank(0);
        cards.m_mxController.SelectPad(0);
        if (cards.m_mxController.Import(InputPath(work, in)) != KD::RESULT_DONE)
            Fail(std::string("the reference import of ") + in.id + " failed");
        const std::string pad = cards.m_mx.GetSampleFilePath(0, 0);
        const std::string ext = pad.substr(pad.size() - 4);
        const std::string ref = work + "/ref/mx/" + in.id + ext;
        fs::copy_file(pad, ref, fs::copy_options::overwrite_existing);
        json << (firstEntry ? "\n" : ",\n") << "  \"" << in.id << "\": {\"ext\": \"" << ext
             << "\", \"record\": \""
             << Hex(ReadFile(cards.m_mx.GetInformationFilePath()).substr(0, 32))
             << "\", \"file\": \"" << ref << "\"}";
        firstEntry = false;
    }
    json << "\n},\n\"fg\": {";
    firstEntry = true;
    for (const CInput& in : kFirstInputs) {
        cards.m_fgController.SelectBank(0);
        cards.m_fgController.SelectPad(0);
        if (cards.m_fgController.Import(InputPath(work, in)) != KD::RESULT_DONE)
            Fail(std::string("the reference first-generation import of ") + in.id + " failed");
        json << (firstEntry ? "\n" : ",\n") << "  \"" << in.id << "\": {\"record\": \""
             << Hex(ReadFile(cards.m_fg.GetInformationFilePath()).substr(0, 23))
             << "\", \"files\": [";
        const std::string left = cards.m_fg.GetSampleFilePath(0, 0);
        fs::copy_file(left, work + "/ref/fg/" + in.id + ".L", fs::copy_options::overwrite_existing);
        json << "\"" << work << "/ref/fg/" << in.id << ".L\"";
        if (in.channels == 2) {
            fs::copy_file(cards.m_fg.GetRightSampleFilePath(0, 0), work + "/ref/fg/" + in.id + ".R",
                          fs::copy_options::overwrite_existing);
            json << ", \"" << work << "/ref/fg/" << in.id << ".R\"";
        }
        json << "]}";
        firstEntry = false;
    }
    json << "\n},\n";

    // The source card of Convert All, and the card Convert All makes of it.
    const std::string source = work + "/source";
    fs::remove_all(source, ignored);
    fs::create_directories(source);
    KD::CModel sourceModel(KD::kCardKd770);
    KD::CControllerKd330 sourceController(&sourceModel, nullptr, nullptr);
    if (!sourceController.InitialiseCard(source))
        Fail("cannot make the source card");
    int k = 0;
    for (const auto& pad : kSourcePads) {
        sourceController.SelectBank(pad[0]);
        sourceController.SelectPad(pad[1]);
        if (sourceController.Import(InputPath(work, kFirstInputs[k++])) != KD::RESULT_DONE)
            Fail("cannot fill the source card");
    }
    WriteFile(source + "/TARVIK/HJOPTN000.BIN",
              std::string("\x01\x02\x00\x2F\x00\x10\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00", 16));
    WriteFile(source + "/TARVIK/HJOPTN003.BIN",
              std::string("\x05\x01\x01\x48\x00\x30\x00\x40\x00\x00\x00\x00\x00\x00\x00\x01", 16));
    cards.m_mxController.SelectBank(0);
    if (cards.m_mxController.ConvertAllFromKd770Card(source) != KD::RESULT_DONE)
        Fail("the reference Convert All failed");
    fs::remove_all(work + "/ref/ca", ignored);
    fs::copy(scratch + "/mx/TARVIK/KD-770MX", work + "/ref/ca", fs::copy_options::recursive);
    json << "\"source\": \"" << source << "\",\n";
    json << "\"ca\": \"" << work << "/ref/ca\"\n}\n";
    fs::remove_all(scratch, ignored);
    if (!WriteFile(work + "/ref.json", json.str()))
        Fail("cannot write ref.json");
    return 0;
}

// -- the loop ------------------------------------------------------------------------

class CLog {
public:
    CLog(const std::string& path, bool sync)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)),
          m_sync(sync) {
        if (m_fd < 0)
            Fail("cannot open " + path);
    }
    ~CLog() { ::close(m_fd); }
    void Line(const std::string& text) {
        const std::string line = text + "\n";
        if (::write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            Fail("cannot write the log");
        // The power-cut test reads the log after a reset of the machine.
        if (m_sync)
            ::fsync(m_fd);
    }

private:
    int m_fd;
    bool m_sync;
};

int RunLoop(const std::string& work, const std::string& card, unsigned seed, long ops, int widen,
            long long firstSeq, bool syncLog, const std::string& logPath) {
    CWideningCalls widening(widen, seed ^ 0x5bd1e995u);
    GT::CScopedSystemCalls use(widening);
    CCards cards(card);
    if (!cards.Select())
        Fail("the cards at " + card + " cannot be selected (messages " + TakeShown() + ")");
    TakeShown();
    CLog log(logPath.empty() ? work + "/log" : logPath, syncLog);
    std::cout << "ready" << std::endl;

    std::mt19937 random(seed);
    const std::string source = work + "/source";
    long long seq = firstSeq;
    for (long done = 0; ops < 0 || done < ops; ++done, ++seq) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        std::ostringstream begin;
        begin << "BEGIN " << seq << " ";
        int result = -1;
        std::vector<std::string> files;
        std::string info;
        if (roll < 40) {
            const CInput& in = kInputs[std::uniform_int_distribution<int>(0, 4)(random)];
            const int index = kCardPads[std::uniform_int_distribution<int>(0, 5)(random)];
            const int bank = index / 12, pad = index % 12;
            log.Line(begin.str() + "import mx " + std::to_string(index) + " " + in.id);
            cards.m_mxController.SelectBank(bank);
            cards.m_mxController.SelectPad(pad);
            result = cards.m_mxController.Import(InputPath(work, in));
            files.push_back(cards.m_mx.GetSampleFilePath(bank, pad));
            info = cards.m_mx.GetInformationFilePath();
        } else if (roll < 55) {
            const int index = kCardPads[std::uniform_int_distribution<int>(0, 5)(random)];
            log.Line(begin.str() + "delete mx " + std::to_string(index) + " -");
            cards.m_mxController.SelectBank(index / 12);
            result =
                cards.m_mxController.DeletePad(index % 12) ? KD::RESULT_DONE : KD::RESULT_FAILED;
            info = cards.m_mx.GetInformationFilePath();
        } else if (roll < 65) {
            log.Line(begin.str() + "convertall mx - ca");
            cards.m_mxController.SelectBank(0);
            result = cards.m_mxController.ConvertAllFromKd770Card(source);
            info = cards.m_mx.GetInformationFilePath();
        } else if (roll < 90) {
            const CInput& in = kFirstInputs[std::uniform_int_distribution<int>(0, 2)(random)];
            const int index = kFirstPads[std::uniform_int_distribution<int>(0, 2)(random)];
            log.Line(begin.str() + "import fg " + std::to_string(index) + " " + in.id);
            cards.m_fgController.SelectBank(index / 12);
            cards.m_fgController.SelectPad(index % 12);
            result = cards.m_fgController.Import(InputPath(work, in));
            files.push_back(cards.m_fg.GetSampleFilePath(index / 12, index % 12));
            if (in.channels == 2)
                files.push_back(cards.m_fg.GetRightSampleFilePath(index / 12, index % 12));
            info = cards.m_fg.GetInformationFilePath();
        } else {
            const int index = kFirstPads[std::uniform_int_distribution<int>(0, 2)(random)];
            log.Line(begin.str() + "delete fg " + std::to_string(index) + " -");
            cards.m_fgController.SelectBank(index / 12);
            result =
                cards.m_fgController.DeletePad(index % 12) ? KD::RESULT_DONE : KD::RESULT_FAILED;
            info = cards.m_fg.GetInformationFilePath();
        }
        std::ostringstream end;
        end << "END " << seq << " " << result << " msgs=" << TakeShown();
        if (result == KD::RESULT_DONE) {
            end << " info=" << CrcOf(info) << " files=";
            for (std::size_t i = 0; i < files.size(); ++i)
                end << (i ? "," : "") << CrcOf(files[i]);
            if (files.empty())
                end << "-";
        }
        log.Line(end.str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    KD::InstallMessageTable();
    GT::GetMessageTable().SetLanguage(0);
    SL::PushLogger(boost::make_shared<CMessageRecorder>());
    if (args.size() == 2 && args[0] == "prepare")
        return Prepare(args[1]);
    if (args.size() == 2 && args[0] == "init") {
        CCards cards(args[1]);
        return cards.Init() ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "select") {
        CCards cards(args[1]);
        const bool selected = cards.Select();
        std::cout << "selected " << (selected ? "both cards" : "not both cards") << ", messages "
                  << TakeShown() << std::endl;
        return selected ? 0 : 1;
    }
    if (args.size() >= 4 && args[0] == "run") {
        long ops = -1;
        int widen = 0;
        long long firstSeq = 1;
        bool syncLog = false;
        std::string logPath;
        for (std::size_t i = 4; i < args.size(); ++i) {
            if (args[i] == "--sync-log") {
                syncLog = true;
                continue;
            }
            if (i + 1 >= args.size())
                Fail("option " + args[i] + " needs a value");
            if (args[i] == "--ops")
                ops = std::stol(args[i + 1]);
            else if (args[i] == "--widen")
                widen = std::stoi(args[i + 1]);
            else if (args[i] == "--seq")
                firstSeq = std::stoll(args[i + 1]);
            else if (args[i] == "--log")
                logPath = args[i + 1];
            else
                Fail("unknown option " + args[i]);
            ++i;
        }
        return RunLoop(args[1], args[2], static_cast<unsigned>(std::stoul(args[3])), ops, widen,
                       firstSeq, syncLog, logPath);
    }
    std::cerr
        << "usage: card_crash_helper prepare WORK | init CARD | select CARD |"
           " run WORK CARD SEED [--ops N] [--widen MS] [--seq FIRST] [--sync-log] [--log FILE]\n";
    return 2;
}
