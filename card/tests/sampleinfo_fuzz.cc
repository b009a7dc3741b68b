// libFuzzer target for the pad-information readers of all three card types.
// Whatever the bytes, reading never crashes; a file that loads converts back
// into its format; what is written then reads back to the same bytes (the
// first write may normalise: odd offsets, tempos above 16 bits, flag bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "card/files/Model.h"
#include "card/files/SampleInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int type : {0, 1, 2}) {
        const auto dto = KD::CreateSampleInformationDto(type);
        std::istringstream in(bytes, std::ios::in | std::ios::binary);
        if (!dto->Read(in))
            continue;
        const auto model = KD::ToModel(*dto);
        if (!model)
            continue;
        const auto again = KD::ToSampleInformationDto(*model);
        if (!again)
            std::abort();
        std::ostringstream out(std::ios::out | std::ios::binary);
        if (!again->Write(out))
            std::abort();
        const auto reread = KD::CreateSampleInformationDto(type);
        std::istringstream back(out.str(), std::ios::in | std::ios::binary);
        if (!reread->Read(back))
            std::abort();
        const auto model2 = KD::ToModel(*reread);
        if (!model2)
            std::abort();
        const auto third = KD::ToSampleInformationDto(*model2);
        std::ostringstream out2(std::ios::out | std::ios::binary);
        if (!third || !third->Write(out2) || out2.str() != out.str())
            std::abort();
    }
    return 0;
}
