// The program's string table and menu as data, in English and Japanese, and
// the choice of the resource language by the locale. All texts are UTF-8;
// in menu texts '&' marks the mnemonic.
//
// Dialog templates (ui/core/DialogTemplates.h) exist in English only and
// stay English under the Japanese resources.
#pragma once

#include <string>
#include <vector>

namespace UL {

enum : int { RESOURCE_ENGLISH = 0, RESOURCE_JAPANESE = 1 };

// String, menu and command ids.
enum : int {
    IDS_OLE_INIT_FAILED = 100,
    IDR_MAINFRAME = 128,  // the main window's title, menu and icon
    IDS_LANGUAGE = 129,   // "English" or "Japanese"
    IDS_MANUAL_PATH = 132,
    // A start that cannot use its private temporary folder: the first line,
    // then what is wrong with the path it names.
    IDS_TEMPORARY_FOLDER_UNUSABLE = 200,
    IDS_PATH_OF_OTHER_USER = 201,
    IDS_PATH_IS_LINK = 202,
    IDS_PATH_NOT_FOLDER = 203,
    IDS_PATH_NOT_PLAIN_FILE = 204,
    ID_HELP_MANUAL = 32776,
    ID_FILE_CONVERT_ALL = 32782,
    IDS_APPLICATION_NAME = 57344,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

// Japanese when the first set (non-empty) of LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG starts with "ja"; English otherwise.
int GetResourceLanguage();

// The string of that id in the language; false (text emptied) when the table
// has no such string.
bool LoadResourceString(int id, int language, std::string& text);
// The same in GetResourceLanguage(); empty when missing.
std::string LoadResourceString(int id);

struct CMenuItemData {
    int commandId;
    const char* text[2];  // by resource language
};

struct CMenuPopupData {
    const char* text[2];
    std::vector<CMenuItemData> items;
};

struct CMenuData {
    int id;
    std::vector<CMenuPopupData> popups;
};

// The menu of that id, null when there is none. Lives as long as the process.
const CMenuData* FindMenu(int id);

}  // namespace UL
