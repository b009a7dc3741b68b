// libFuzzer target for the dialog-template reader: any bytes, either
// encoding, must be read or refused without reading past the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/core/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so that any read past it is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    UL::CDialogTemplate dialog;
    if (dialog.Parse(bytes.data(), bytes.size())) {
        for (const auto& item : dialog.GetItems())
            (void)(item.second->GetId() + item.second->GetX() + item.second->GetHeight());
        (void)(dialog.GetStyle() + dialog.GetWidth());
    }
    return 0;
}
