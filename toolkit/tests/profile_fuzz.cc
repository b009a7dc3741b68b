// libFuzzer target for the settings file reader and writer: any file content,
// then one entry written and read back.
#include "toolkit/Profile.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Syncing would make every run wait for the disk; the fuzzer checks text only.
struct CNoSync : GT::CPosixSystemCalls {
    int Fsync(int) override { return 0; }
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string g_folder;

void RemoveFolder() {
    ::unlink((g_folder + "/settings.ini").c_str());
    ::rmdir(g_folder.c_str());
}

const std::string& FilePath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kdprofile-fuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            std::abort();
        g_folder = pattern;
        std::atexit(RemoveFolder);
        return g_folder + "/settings.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CNoSync calls;
    static GT::CScopedSystemCalls use(calls);
    const std::string input(reinterpret_cast<const char*>(data), size);
    // content \0 section \0 entry \0 value
    std::string parts[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? input.find('\0', at) : std::string::npos;
        parts[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    const std::string& path = FilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << parts[0];
    }
    GT::GetIniString(path, parts[1], parts[2], "default");
    if (!GT::WriteIniString(path, parts[1], parts[2], parts[3]))
        return 0;
    if (GT::GetIniString(path, parts[1], parts[2], "\x01") != parts[3])
        std::abort();
    // Writing the same value again changes nothing.
    const std::string once = Slurp(path);
    if (!GT::WriteIniString(path, parts[1], parts[2], parts[3]) || Slurp(path) != once)
        std::abort();
    return 0;
}
