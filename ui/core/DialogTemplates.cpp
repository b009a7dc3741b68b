/*
 * Holds the progress and About dialogs as a constant table and looks up templates and controls by
 * linear search. FindDialogTemplate tries this table first and passes an id it lacks to
 * FindMainDialogTemplate, so an id known to both resolves here. FindDialogItem then searches the
 * controls of one template.
 */
#include "ui/core/DialogTemplates.h"

#include "ui/core/DialogTemplatesMain.h"

namespace UL {
namespace {

// Part of the style of every control in this table; LayOutDialog would hide a control that lacked
// the visible style.
constexpr std::uint32_t kChild = STYLE_CHILD | STYLE_VISIBLE;

// Every template, kept with its constants in this one unit and built on
// first use. Later dialogs add their entry here.
const std::vector<CDialogTemplateData>& Templates() {
    // Built once and constant afterwards, so the pointers FindDialogTemplate returns into it stay
    // valid until the program's static objects are destroyed.
    static const std::vector<CDialogTemplateData> templates = {
        {DIALOG_PROGRESS,
         0x80C000C8u,
         0,
         0,
         0,
         167,
         54,
         "Progress",
         9,
         "MS Shell Dlg",
         {
             {ID_PROGRESS_TEXT, CLASS_STATIC, nullptr, "Text", 0, kChild | STATIC_NOPREFIX, 0, 10,
              8, 146, 8},
             {ID_PROGRESS_BAR, CLASS_NAMED, "msctls_progress32", nullptr, 0,
              kChild | PROGRESS_SMOOTH, 0, 10, 20, 146, 10},
             {ID_CANCEL, CLASS_BUTTON, nullptr, "Cancel", 0, kChild | STYLE_TABSTOP | BUTTON_PUSH,
              0, 61, 34, 45, 15},
         }},
        {DIALOG_ABOUT,
         0x80C800C8u,
         0,
         0,
         0,
         194,
         49,
         "About",
         9,
         "MS Shell Dlg",
         {
             {ID_ABOUT_ICON, CLASS_STATIC, nullptr, nullptr, 128, kChild | STATIC_ICON, 0, 10, 15,
              20, 20},
             {ID_ABOUT_DESCRIPTION, CLASS_STATIC, nullptr, "FileDescription", 0,
              kChild | STYLE_GROUP | STATIC_NOPREFIX, 0, 40, 9, 98, 8},
             {ID_ABOUT_VERSION, CLASS_STATIC, nullptr, "FileVersion", 0,
              kChild | STYLE_GROUP | STATIC_NOPREFIX, 0, 40, 20, 98, 8},
             {ID_ABOUT_LEGAL, CLASS_STATIC, nullptr, "LegalCopyright", 0,
              kChild | STYLE_GROUP | STATIC_NOPREFIX, 0, 40, 31, 145, 8},
             {ID_OK, CLASS_BUTTON, nullptr, "OK", 0,
              kChild | STYLE_TABSTOP | STYLE_GROUP | BUTTON_DEFAULT_PUSH, 0, 140, 9, 45, 15},
         }},
    };
    return templates;
}

}  // namespace

const CDialogTemplateData* FindDialogTemplate(int id) {
    for (const CDialogTemplateData& dialog : Templates())
        if (dialog.id == id)
            return &dialog;
    return FindMainDialogTemplate(id);
}

const CDialogItemData* FindDialogItem(const CDialogTemplateData& dialog, int id) {
    // The first match wins, the same choice CDialogTemplate::Parse makes for repeated ids.
    for (const CDialogItemData& item : dialog.items)
        if (item.id == id)
            return &item;
    return nullptr;
}

}  // namespace UL
