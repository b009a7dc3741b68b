// The templates of the main window's form and of the wave-file dialog's
// information panel, kept beside the other dialog templates and found
// through the same lookup (FindDialogTemplate).
#pragma once

#include "ui/core/DialogTemplates.h"

namespace UL {

// Template ids.
enum : int {
    DIALOG_WAVE_PANEL = 105,
    DIALOG_MAIN_FORM = 130,
};

// Control ids of the main form.
enum : int {
    ID_DRIVE_LIST = 1016,
    ID_BANK_LIST = 1017,
    ID_IMPORT = 1018,
    ID_DELETE = 1027,
    ID_EXIT = ID_CANCEL,
};

// Control ids of the wave-file panel: the labels and the values they name.
enum : int {
    ID_WAVE_CHANNELS = 4200,
    ID_WAVE_CONVERT_SIZE = 4201,
    ID_WAVE_FREE_SPACE = 4203,
    ID_WAVE_RATE = 4204,
    ID_WAVE_FORMAT = 4205,
    ID_WAVE_BITS = 4206,
    ID_WAVE_FORMAT_LABEL = 4302,
    ID_WAVE_RATE_LABEL = 4303,
    ID_WAVE_BITS_LABEL = 4304,
    ID_WAVE_CHANNELS_LABEL = 4305,
    ID_WAVE_CONVERT_SIZE_LABEL = 4306,
    ID_WAVE_FREE_SPACE_LABEL = 4307,
    ID_WAVE_PLAY = 1026,
};

// The template of that id among these two, null for any other id.
const CDialogTemplateData* FindMainDialogTemplate(int id);

// Whether the program keeps the template of that id in the extended binary
// encoding (the main form) rather than the classic one (every other).
bool IsExtendedDialogTemplate(int id);

}  // namespace UL
