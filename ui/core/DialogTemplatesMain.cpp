/*
 * Holds two dialog templates, the main form and the wave-file panel, as one static table, and
 * answers lookups by template id. Each dialog lists its controls in tab order, with the shared
 * style constants giving labels, values and buttons a common look. A lookup walks the table and
 * hands out a pointer into it, so callers share the same data and must not free it. A separate
 * test by id tells which binary encoding a template uses.
 */
#include "ui/core/DialogTemplatesMain.h"

#include <vector>

namespace UL {
namespace {

constexpr std::uint32_t kChild = STYLE_CHILD | STYLE_VISIBLE;
// STATIC_LEFT and BUTTON_PUSH are zero, so they add no bits and only state the kind: kLabel is
// 0x50020000, kButton 0x50010000.
constexpr std::uint32_t kLabel = kChild | STYLE_GROUP | STATIC_LEFT;
constexpr std::uint32_t kValue = kChild | STATIC_RIGHT;
constexpr std::uint32_t kButton = kChild | STYLE_TABSTOP | BUTTON_PUSH;
constexpr std::uint32_t kVerticalScroll = 0x00200000u;

// Both templates, kept with their constants in this one unit and built on
// first use.
const std::vector<CDialogTemplateData>& Templates() {
    // The rows are filled by position, so their values must follow the field order of
    // CDialogTemplateData and CDialogItemData. A class name is given only with CLASS_NAMED. In the
    // wave panel a label spans x 4 to 98 and its value x 100 to 220, with rows 12 units apart.
    static const std::vector<CDialogTemplateData> templates = {
        {DIALOG_MAIN_FORM,
         0x40000048u,
         0,
         0,
         0,
         193,
         179,
         nullptr,
         8,
         "MS Shell Dlg",
         {
             {-1, CLASS_STATIC, nullptr, "KD-770MX Card &Drive:", 0, kLabel, 0, 7, 7, 73, 8},
             {ID_DRIVE_LIST, CLASS_NAMED, "ComboBoxEx32", nullptr, 0,
              kChild | STYLE_TABSTOP | kVerticalScroll | 0x103u, 0, 7, 16, 60, 83},
             {-1, CLASS_STATIC, nullptr, "KD-770MX &Bank Select:", 0, kLabel, 0, 115, 7, 75, 8},
             {ID_BANK_LIST, CLASS_COMBOBOX, nullptr, nullptr, 0,
              kChild | STYLE_TABSTOP | kVerticalScroll | COMBO_DROPDOWN_LIST, 0, 125, 16, 60, 108},
             {ID_IMPORT, CLASS_BUTTON, nullptr, "&Import", 0, kButton, 0, 7, 140, 50, 14},
             {ID_DELETE, CLASS_BUTTON, nullptr, "De&lete", 0, kButton, 0, 135, 140, 50, 14},
             {ID_EXIT, CLASS_BUTTON, nullptr, "E&xit", 0, kButton, 0, 135, 158, 50, 14},
         }},
        {DIALOG_WAVE_PANEL,
         0x4400044Cu,
         0,
         0,
         0,
         226,
         97,
         nullptr,
         9,
         "MS Shell Dlg",
         {
             {ID_WAVE_FORMAT_LABEL, CLASS_STATIC, nullptr, "Format:", 0, kLabel, 0, 4, 4, 94, 10},
             {ID_WAVE_FORMAT, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 4, 120, 10},
             {ID_WAVE_BITS_LABEL, CLASS_STATIC, nullptr, "Bits Per Sample:", 0, kLabel, 0, 4, 16,
              94, 10},
             {ID_WAVE_BITS, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 16, 120, 10},
             {ID_WAVE_RATE_LABEL, CLASS_STATIC, nullptr, "Sampling Frequency (Hz):", 0, kLabel, 0,
              4, 28, 94, 10},
             {ID_WAVE_RATE, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 28, 120, 10},
             {ID_WAVE_CHANNELS_LABEL, CLASS_STATIC, nullptr, "Channel Count:", 0, kLabel, 0, 4, 40,
              94, 10},
             {ID_WAVE_CHANNELS, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 40, 120, 10},
             {ID_WAVE_CONVERT_SIZE_LABEL, CLASS_STATIC, nullptr, "Convert Size (Bytes):", 0, kLabel,
              0, 4, 52, 94, 10},
             {ID_WAVE_CONVERT_SIZE, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 52, 120, 10},
             {ID_WAVE_FREE_SPACE_LABEL, CLASS_STATIC, nullptr, "Drive Free Space (Bytes):", 0,
              kLabel, 0, 4, 64, 94, 10},
             {ID_WAVE_FREE_SPACE, CLASS_STATIC, nullptr, "", 0, kValue, 0, 100, 64, 120, 10},
             {ID_WAVE_PLAY, CLASS_BUTTON, nullptr, "Play", 0, kButton, 0, 169, 79, 50, 14},
         }},
    };
    return templates;
}

}  // namespace

const CDialogTemplateData* FindMainDialogTemplate(int id) {
    // The loop variable has to stay a reference, since the address of a copy would dangle once the
    // function returns.
    for (const CDialogTemplateData& dialog : Templates())
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}

// An id that is not in the table also gives false.
bool IsExtendedDialogTemplate(int id) {
    return id == DIALOG_MAIN_FORM;
}

}  // namespace UL
