// The program's dialog templates as data: each dialog's style, size, font and
// caption, and its controls with their ids, window classes, texts, styles,
// positions and sizes in dialog units. The user interface lays them out by
// converting dialog units with the dialog font's base units; the same data
// can be written in the binary template encodings.
//
// Coordinates are dialog units: x and widths in quarters of the base width,
// y and heights in eighths of the base height. Styles keep the values of
// the template encodings, so that a serialised template reads the same.
#pragma once

#include <cstdint>
#include <vector>

namespace UL {

// Predefined window classes by ordinal; CLASS_NAMED uses the class name.
enum : std::uint16_t {
    CLASS_NAMED = 0,
    CLASS_BUTTON = 0x0080,
    CLASS_EDIT = 0x0081,
    CLASS_STATIC = 0x0082,
    CLASS_LISTBOX = 0x0083,
    CLASS_SCROLLBAR = 0x0084,
    CLASS_COMBOBOX = 0x0085,
};

// Window and control styles the layout looks at.
enum : std::uint32_t {
    STYLE_POPUP = 0x80000000u,
    STYLE_CHILD = 0x40000000u,
    STYLE_VISIBLE = 0x10000000u,
    STYLE_DISABLED = 0x08000000u,
    STYLE_CAPTION = 0x00C00000u,
    STYLE_BORDER = 0x00800000u,
    STYLE_SYSMENU = 0x00080000u,
    STYLE_GROUP = 0x00020000u,
    STYLE_TABSTOP = 0x00010000u,
    DIALOG_SETFONT = 0x00000040u,  // the template names its font
    DIALOG_MODALFRAME = 0x00000080u,
    // Button kinds (low four bits).
    BUTTON_PUSH = 0x0u,
    BUTTON_DEFAULT_PUSH = 0x1u,
    BUTTON_KIND_MASK = 0xFu,
    // Static kinds (low five bits) and flags.
    STATIC_LEFT = 0x0u,
    STATIC_CENTER = 0x1u,
    STATIC_RIGHT = 0x2u,
    STATIC_ICON = 0x3u,
    STATIC_KIND_MASK = 0x1Fu,
    STATIC_NOPREFIX = 0x80u,  // '&' is shown, not a mnemonic
    // Combo box kinds (low two bits).
    COMBO_DROPDOWN_LIST = 0x3u,
    COMBO_KIND_MASK = 0x3u,
    // Progress bar.
    PROGRESS_SMOOTH = 0x1u,
};

struct CDialogItemData {
    std::int32_t id;             // -1 for controls nothing addresses
    std::uint16_t classOrdinal;  // CLASS_* ; CLASS_NAMED for className
    const char* className;       // e.g. "msctls_progress32"; null with an ordinal class
    const char* text;            // UTF-8, '&' marks a mnemonic; null for none
    std::uint16_t titleOrdinal;  // a resource named as the title (an icon id), 0 for none
    std::uint32_t style;
    std::uint32_t extendedStyle;
    std::int16_t x, y, cx, cy;
};

struct CDialogTemplateData {
    int id;
    std::uint32_t style;
    std::uint32_t extendedStyle;
    std::int16_t x, y, cx, cy;
    const char* caption;  // UTF-8
    std::uint16_t pointSize;
    const char* faceName;
    std::vector<CDialogItemData> items;  // in tab order, as the template holds them
};

// Template ids.
enum : int {
    DIALOG_PROGRESS = 26624,
    DIALOG_ABOUT = 32867,
};

// Control ids of the progress dialog and the About box.
enum : int {
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_PROGRESS_TEXT = 55340,
    ID_PROGRESS_BAR = 55339,
    ID_ABOUT_ICON = -1,
    ID_ABOUT_DESCRIPTION = 32825,
    ID_ABOUT_VERSION = 32826,
    ID_ABOUT_LEGAL = 32866,
};

// The program's template of that id, null when it has none. The data lives
// as long as the process.
const CDialogTemplateData* FindDialogTemplate(int id);

// The first control of that id in the template, null when there is none.
const CDialogItemData* FindDialogItem(const CDialogTemplateData& dialog, int id);

}  // namespace UL
