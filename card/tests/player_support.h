// Test inputs for the player: WAV and AIFF files written by Python's own
// modules, first-generation pad files, and a printer that counts messages.
#pragma once

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card/files/CardSampleFiles.h"
#include "card/interface/Messages.h"
#include "fs_folders.h"
#include "sound/model/Logger.h"
#include "toolkit/tests/support/test_support.h"

namespace playertest {

class CRecordingPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override { lines.push_back(text); }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

// Installed once per process, above every other logger.
inline CRecordingPrinter& Messages() {
    static boost::shared_ptr<CRecordingPrinter> printer = [] {
        KD::InstallMessageTable();
        auto p = boost::make_shared<CRecordingPrinter>();
        SL::PushLogger(p);
        return p;
    }();
    return *printer;
}

inline int PlaybackFailures() {
    return Messages().Count("Playback failed.\n");
}

// Local files only: the player reads them, never a card.
using kdtest::CTempDir;

// Writes the interleaved bytes as a WAV (little-endian bytes) or AIFF
// (big-endian bytes) file through Python's wave or aifc module. An AIFF
// path must end in ".aiff": for any other name aifc writes AIFF-C.
inline bool WriteAudioFile(const std::string& path, bool aiff, int channels, int width, int rate,
                           const std::vector<unsigned char>& bytes) {
    const std::string raw = path + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    const std::string module = aiff ? "aifc" : "wave";
    const std::string script = "import " + module +
                               " as m,sys; w=m.open(sys.argv[1],'wb'); w.setnchannels(" +
                               std::to_string(channels) + "); w.setsampwidth(" +
                               std::to_string(width) + "); w.setframerate(" + std::to_string(rate) +
                               "); w.writeframes(open(sys.argv[2],'rb').read()); w.close()";
    const std::string command =
        "python3 -W ignore -c \"" + script + "\" '" + path + "' '" + raw + "'";
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(raw.c_str());
    return ok;
}

// A mono unsigned 8-bit WAV whose samples avoid the zero code 128.
inline std::vector<unsigned char> Mono8BitSamples(int frames) {
    std::vector<unsigned char> s;
    for (int i = 0; i < frames; ++i) {
        int v = 1 + (i * 37) % 254;
        if (v >= 128)
            ++v;
        s.push_back(static_cast<unsigned char>(v));
    }
    return s;
}

// Unsigned 8-bit to 16-bit: (v - 128) / 127 of full scale, rounded half away
// from zero, saturated at -32767.
inline short Expected16From8(unsigned char v) {
    const double x = std::round((v - 128.0) / 127.0 * 32767.0);
    return static_cast<short>(std::max(-32767.0, std::min(32767.0, x)));
}

inline short Expected16From24(std::int32_t v) {
    return static_cast<short>(std::round(v / 8388607.0 * 32767.0));
}

// Stereo 24-bit values without a zero after conversion to 16 bits.
inline std::vector<std::int32_t> Stereo24BitSamples(int frames) {
    std::vector<std::int32_t> s;
    for (int i = 0; i < 2 * frames; ++i) {
        const std::int32_t magnitude = 300 + (i * 104729) % 8388000;
        s.push_back(i % 3 == 0 ? -magnitude : magnitude);
    }
    return s;
}

inline std::vector<unsigned char> BigEndian24(const std::vector<std::int32_t>& samples) {
    std::vector<unsigned char> bytes;
    for (std::int32_t v : samples) {
        const auto u = static_cast<std::uint32_t>(v);
        bytes.push_back(static_cast<unsigned char>(u >> 16));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
        bytes.push_back(static_cast<unsigned char>(u));
    }
    return bytes;
}

// A mono first-generation pad of the samples; the decoded samples (what
// playback must deliver) are read back through the card's own reader.
inline bool WritePad(const std::string& path, const std::vector<short>& samples,
                     std::vector<short>* decoded) {
    {
        auto writer = KD::OpenCardOutputFiles({path});
        if (!writer)
            return false;
        for (short v : samples) {
            if (!writer->IsValid())
                return false;
            writer->Set(v);
            writer->Next();
        }
        if (!writer->Finish())
            return false;
    }
    auto reader = KD::OpenCardSampleFiles({path}, false, static_cast<int>(samples.size()));
    if (!reader)
        return false;
    decoded->clear();
    while (reader->IsValid()) {
        decoded->push_back(reader->Get());
        reader->Next();
    }
    return decoded->size() == samples.size();
}

}  // namespace playertest
