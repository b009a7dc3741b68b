// Shared helpers of the file sample buffer, probe and iterator tests:
// hand-built chunk layouts and samples drained as raw bytes. Folders, file
// bytes and commands come from the shared test support.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleIterator.h"
#include "toolkit/tests/support/test_support.h"

namespace filebuf_test {

using Bytes = kdtest::Bytes;
using kdtest::CTempDir;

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
