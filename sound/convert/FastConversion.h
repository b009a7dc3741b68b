// The converter's block loop computed fast: the blocks of a conversion, and
// the channels of each block, on all cores, with the output of the plain loop
// (CSampleFileConverter with the reference computation) to the last bit.
//
// The caller's thread reads the source block by block, runs the position
// arithmetic of the resampler alone (a cheap serial pass that yields each
// block's exact starting cursor), hands every channel of the block to the
// worker threads, converts queued channels itself while it waits, and writes
// the finished blocks in order. At most a few blocks
// are in flight, so memory stays flat with the file's length. Progress and
// cancellation stay on the caller's thread, one IsCancelled and one Step per
// block as in the plain loop; on a cancellation the blocks in flight are
// dropped.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "sound/convert/ConvertKernels.h"
#include "sound/model/Enumerations.h"

namespace GT {
class IProgress;
}

namespace SL {

struct CFastBlocksSetup {
    std::istream* in = nullptr;
    std::int64_t dataStart = 0;
    BitDepthCode sourceFormat = 0;
    int sourceByteOrder = 1;
    int channels = 0;
    std::int64_t frames = 0;
    double sourceRate = 0.0;

    std::ostream* out = nullptr;
    BitDepthCode targetFormat = 0;
    int targetByteOrder = 1;
    double targetRate = 0.0;

    int filterMode = 0;
    std::int64_t blockFrames = 0;
    std::int64_t overlapFrames = 0;

    GT::IProgress* progress = nullptr;
    // Worker threads; 1 runs everything on the caller's thread, 0 lets the
    // loop choose (up to one per core, fewer for short sources and in a
    // process that has not converted as much yet).
    int threads = 1;
    kernels::CSimd simd = kernels::CSimd::SCALAR;
};

// The loop between the progress's Begin and End: per block IsCancelled, the
// block, Step. 0 when every block is written, 2 when cancelled, 3 on a read,
// write or allocation failure.
int RunFastBlocks(const CFastBlocksSetup& setup);

// One per core.
int DefaultThreadCount();

// Threads for a conversion of `jobs` block channels when `requested` were
// asked for (0: the loop's choice, up to one per core), when the working
// buffers of `mapped` threads are kept from earlier conversions.
int ChooseThreadCount(int requested, std::int64_t jobs, int mapped = 0);

}  // namespace SL
