// Sound files for the wave-file dialog tests, written byte by byte: PCM WAV
// files of any channel count, width and rate (a rate of 0 included), and a
// 16-bit AIFF file at 44 100 Hz.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wavetest {

inline void Put16(std::ofstream& out, unsigned v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>((v >> 8) & 0xFF));
}

inline void Put32(std::ofstream& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline void Put16BE(std::ofstream& out, unsigned v) {
    out.put(static_cast<char>((v >> 8) & 0xFF));
    out.put(static_cast<char>(v & 0xFF));
}

inline void Put32BE(std::ofstream& out, std::uint32_t v) {
    Put16BE(out, v >> 16);
    Put16BE(out, v & 0xFFFF);
}

// A PCM WAV of the given layout; the sample bytes never hold zero (unsigned
// 8-bit samples at 0x90, 16-bit ones following a ramp without 0).
inline void WriteWav(const std::string& path, int channels, int bits, std::uint32_t rate,
                     std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
    const std::uint32_t bytes = frames * blockAlign;
    out.write("RIFF", 4);
    Put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(channels));
    Put32(out, rate);
    Put32(out, rate * blockAlign);
    Put16(out, blockAlign);
    Put16(out, static_cast<unsigned>(bits));
    out.write("data", 4);
    Put32(out, bytes);
    for (std::uint32_t i = 0; i < frames * static_cast<std::uint32_t>(channels); ++i) {
        if (bits == 8)
            out.put(static_cast<char>(0x90));
        else
            Put16(out, 1 + (i * 7919u) % 30011u);
    }
}

// A mono 16-bit AIFF at 44 100 Hz.
inline void WriteAiff(const std::string& path, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t bytes = frames * 2;
    out.write("FORM", 4);
    Put32BE(out, 4 + 26 + 16 + bytes);
    out.write("AIFFCOMM", 8);
    Put32BE(out, 18);
    Put16BE(out, 1);
    Put32BE(out, frames);
    Put16BE(out, 16);
    // 44100 as an 80-bit extended number.
    const unsigned char rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(rate), 10);
    out.write("SSND", 4);
    Put32BE(out, 8 + bytes);
    Put32BE(out, 0);
    Put32BE(out, 0);
    for (std::uint32_t i = 0; i < frames; ++i)
        Put16BE(out, 1 + (i * 7919u) % 30011u);
}

}  // namespace wavetest
