/*
 * Keeps the bilingual string table and the menu as static data and finds entries by id. The
 * language comes from the environment and serves as the index into each pair of texts. The short
 * form of LoadResourceString combines both steps, while the longer one takes the language from its
 * caller and reports a missing string. Menus are returned with both languages, leaving the choice
 * of text to the caller.
 */
#include "ui/core/Resources.h"

#include <cstdlib>
#include <cstring>

namespace UL {
namespace {

struct CStringEntry {
    int id;
    // Indexed by RESOURCE_ENGLISH (0) and RESOURCE_JAPANESE (1), so the English text must come
    // first.
    const char* text[2];
};

// The table and the menu are kept with their ids in this one unit and built
// on first use.
const std::vector<CStringEntry>& Strings() {
    static const std::vector<CStringEntry> strings = {
        {IDS_OLE_INIT_FAILED,
         {"OLE initialization failed.  Make sure that the OLE libraries are the correct version.",
          "OLE の初期化に失敗しました。OLE "
          "ライブラリのバージョンが正しいことを確認してください。"}},
        {IDR_MAINFRAME, {"KD-770MX QUORVIX", "KD-770MX QUORVIX"}},
        {IDS_LANGUAGE, {"English", "Japanese"}},
        {IDS_MANUAL_PATH,
         {"Manual/KD-770MXQuorvixManualE.pdf", "Manual/KD-770MXQuorvixManualJ.pdf"}},
        {IDS_TEMPORARY_FOLDER_UNUSABLE,
         {"KD-770MX Quorvix cannot start: its temporary folder cannot be used.",
          "KD-770MX Quorvix を起動できません。一時フォルダーを使用できません。"}},
        {IDS_PATH_OF_OTHER_USER, {"It belongs to another user.", "別のユーザーのものです。"}},
        {IDS_PATH_IS_LINK, {"It is a symbolic link.", "シンボリック・リンクです。"}},
        {IDS_PATH_NOT_FOLDER, {"It is not a folder.", "フォルダーではありません。"}},
        {IDS_PATH_NOT_PLAIN_FILE, {"It is not a plain file.", "通常のファイルではありません。"}},
        {ID_HELP_MANUAL,
         {"KD-770MX Quorvix manual\nKD-770MX Quorvix Manual",
          "KD-770MX Quorvix の使いかた\nKD-770MX Quorvix の使いかた"}},
        {IDS_APPLICATION_NAME, {"KD-770MX Quorvix", "KD-770MX Quorvix"}},
        {ID_APP_ABOUT,
         {"Display program information, version number and copyright\nAbout",
          "プログラム情報、バージョン、著作権を表示します。\nバージョン情報"}},
        // Prompt and short text are separated by a line feed in both languages.
        {ID_APP_EXIT, {"Quit the application\nExit", "アプリケーションを終了\n終了"}},
    };
    return strings;
}

const std::vector<CMenuData>& Menus() {
    // Strings and menus are searched separately, so IDR_MAINFRAME can name both the title and this
    // menu, and a command id can also have a prompt string.
    static const std::vector<CMenuData> menus = {
        {IDR_MAINFRAME,
         {
             {{"&File", "ファイル(&F)"},
              {
                  {ID_FILE_CONVERT_ALL,
                   {"&Convert All from KD-770 Card", "KD-770 カードから全てをコンバート"}},
                  {ID_APP_EXIT, {"E&xit", "アプリケーションの終了(&X)"}},
              }},
             {{"&Help", "ヘルプ(&H)"},
              {
                  {ID_HELP_MANUAL, {"KD-770MX Quorvix &Manual", "KD-770MX Quorvix の使い方(&M)"}},
                  {ID_APP_ABOUT,
                   {"&About KD-770MX Quorvix...", "KD-770MX Quorvix のバージョン情報(&A)..."}},
              }},
         }},
    };
    return menus;
}

}  // namespace

int GetResourceLanguage() {
    // The order in which the C library looks for the message language; an
    // empty variable counts as unset.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        // The first non-empty variable decides alone. With LC_ALL set to "C" and LANG to
        // "ja_JP.UTF-8" the answer is English, and so it is for a LANGUAGE of "en:ja", as only the
        // first two characters count. Nothing is cached, so each call reads the environment again.
        return std::strncmp(value, "ja", 2) == 0 ? RESOURCE_JAPANESE : RESOURCE_ENGLISH;
    }
    return RESOURCE_ENGLISH;
}

bool LoadResourceString(int id, int language, std::string& text) {
    text.clear();
    // The language indexes a two-element array below, so other values must be turned away first.
    if (language != RESOURCE_ENGLISH && language != RESOURCE_JAPANESE)
        return false;
    for (const CStringEntry& entry : Strings()) {
        if (entry.id == id) {
            text = entry.text[language];
            return true;
        }
    }
    return false;
}

std::string LoadResourceString(int id) {
    std::string text;
    // The result can be ignored because the text is already emptied when the id is not found.
    LoadResourceString(id, GetResourceLanguage(), text);
    return text;
}

const CMenuData* FindMenu(int id) {
    // The reference matters here too: the returned pointer must lead into the static table, not to
    // a copy.
    for (const CMenuData& menu : Menus())
        if (menu.id == id)
            return &menu;
    return nullptr;
}

}  // namespace UL
