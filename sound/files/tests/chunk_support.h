// Byte builders for chunk tests: files are assembled from framed chunks so
// that each case shows exactly the bytes it is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "toolkit/tests/support/test_support.h"

namespace chunktest {

inline std::string Le16(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string Le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}
inline std::string Be16(std::uint32_t v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string Be32(std::uint32_t v) {
    return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Code, size as declared (the body's length unless given), body, pad byte after odd bodies.
inline std::string LeChunk(const std::string& code, const std::string& body,
                           std::int64_t declared = -1, char pad = '\0') {
    std::string s =
        code + Le32(static_cast<std::uint32_t>(declared < 0 ? body.size() : declared)) + body;
    if (body.size() % 2)
        s.push_back(pad);
    return s;
}
inline std::string BeChunk(const std::string& code, const std::string& body,
                           std::int64_t declared = -1, char pad = '\0') {
    std::string s =
        code + Be32(static_cast<std::uint32_t>(declared < 0 ? body.size() : declared)) + body;
    if (body.size() % 2)
        s.push_back(pad);
    return s;
}

inline std::string Riff(const std::string& children, std::int64_t declared = -1) {
    return "RIFF" +
           Le32(static_cast<std::uint32_t>(declared < 0 ? children.size() + 4 : declared)) +
           "WAVE" + children;
}
inline std::string Form(const std::string& children, std::int64_t declared = -1,
                        const std::string& type = "AIFF") {
    return "FORM" +
           Be32(static_cast<std::uint32_t>(declared < 0 ? children.size() + 4 : declared)) + type +
           children;
}

// A PCM "fmt " body of 16 bytes.
inline std::string Fmt16(int channels, std::uint32_t rate, int bits, int tag = 1) {
    const int align = channels * ((bits + 7) / 8);
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

// A "COMM" body; rate given as its ten extended bytes.
inline std::string Comm(int channels, std::uint32_t frames, int bits, const std::string& rate10) {
    return Be16(channels) + Be32(frames) + Be16(bits) + rate10;
}
inline std::string Rate44100() {
    return Bytes({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
}

// Folders and whole files from the shared test support.
using kdtest::CTempDir;
using kdtest::ReadFile;
using kdtest::WriteFile;

}  // namespace chunktest
