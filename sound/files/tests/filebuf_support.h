// Shared helpers of the file sample buffer, probe and iterator tests: a
// private temporary folder, running the independent readers, file bytes and
// hand-built chunk layouts.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleIterator.h"

namespace filebuf_test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command (arguments written by the tests themselves) and gives
// its standard output; *status gets the exit status.
std::string Run(const std::string& command, int* status = nullptr);
// Single-quoted for the shell.
std::string Quote(const std::string& text);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// Little- and big-endian field builders.
void PutLe(Bytes& out, std::uint64_t value, int bytes);
void PutBe(Bytes& out, std::uint64_t value, int bytes);
void PutText(Bytes& out, const char* text);
// A chunk: code, size (declared, or the body's length when negative), body,
// pad byte after an odd body.
void PutChunk(Bytes& out, const char* code, const Bytes& body, bool littleEndian,
              std::int64_t declaredSize = -1, bool pad = true);
// The 80-bit extended big-endian form of a rate.
Bytes ExtendedRate(double rate);

// A "fmt " body: tag, channels, rate, bits, total length 16, 18 or 40.
Bytes FormatBody(int tag, int channels, std::uint32_t rate, int bits, int length);
// A COMM body.
Bytes CommonBody(int channels, std::uint32_t frames, int bits, double rate);

// Every sample of the iterator in host byte order, as raw element bytes
// (24-bit samples as their three low bytes), the way sox writes raw data
// with -L.
Bytes DrainAsRaw(SL::IInputSampleIterator& iterator);

}  // namespace filebuf_test
