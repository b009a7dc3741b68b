// The user-message catalogue and the one way a message reaches the user: a
// line written to the logger, which the installed printer shows.
#pragma once

#include <string>

namespace KD {

class CDomain;

// Catalogue ids.
enum EMessage : int {
    MSG_OVERWRITE_PAD = 0,   // question before importing into an occupied pad
    MSG_DELETE_PAD = 1,      // question before deleting a pad
    MSG_OVERWRITE_CARD = 2,  // question before Convert All
    MSG_IMPORTING = 3,
    MSG_EXPORTING = 4,
    MSG_CONVERTING = 5,
    MSG_COPYING = 6,
    MSG_FINALIZING = 7,
    MSG_NOT_KD770 = 8,
    MSG_NOT_KD330 = 9,
    MSG_NOT_KD770MX = 10,
    MSG_LOAD_FAILED_FIRST_GENERATION = 11,
    MSG_LOAD_FAILED = 12,
    MSG_PLAYBACK_FAILED = 13,
    MSG_IMPORT_FAILED = 14,
    MSG_EXPORT_FAILED = 15,
    MSG_DELETE_FAILED = 16,
    MSG_CARD_FULL = 17,
    MSG_DISK_FULL = 18,
    MSG_CONVERT_ALL_FAILED = 19,
    MSG_COUNT = 20
};

// What a card operation's failure message does not name but the user can act
// on: shown as one more line below the catalogue's text.
enum ECause : int {
    CAUSE_NONE = 0,
    CAUSE_CARD_BUSY = 1,  // another program is writing the card
    // the card or its folder is read-only: the folder is the detail
    CAUSE_CARD_READ_ONLY = 2,
    // Convert All's first-generation card lies in a folder it would replace
    CAUSE_SOURCE_INSIDE_CARD = 3,
    // Convert All converted the card but could not remove an old folder yet
    CAUSE_OLD_FOLDER_LEFT = 4,
    // A record of an interrupted operation that recovery could not settle:
    // its path is the detail, and the user may remove it or restore the card.
    CAUSE_RECORD_UNSETTLED = 5,
    CAUSE_CARD_REMOVED = 6,        // the card went while it was written
    CAUSE_CHANGE_UNCONFIRMED = 7,  // the change is on the card, not known to be on its disk
    // A card that cannot be selected because of its pad-information file,
    // whose path is the detail: not a file that can be read, too short for
    // the card's records, far too long, or holding a damaged record.
    CAUSE_INFORMATION_UNREADABLE = 8,
    CAUSE_INFORMATION_SHORT = 9,
    CAUSE_INFORMATION_TOO_LONG = 10,
    CAUSE_INFORMATION_DAMAGED = 11,
    // An entry under a pad's file name that is no regular file (a folder, a
    // pipe): its path is the detail.
    CAUSE_PAD_ENTRY_IN_THE_WAY = 12,
};

// Writes the message's text in the current language, then one line feed, to
// the current logger and flushes it. Before a printer is installed the text is
// discarded; an id without text gives the line feed alone.
void ShowMessage(int id);
// The same with the cause's line (and its line feed) after the text, in one
// message; CAUSE_NONE adds nothing. The detail goes into the line of a cause
// that names something (the path of a record, a folder or a file).
void ShowMessage(int id, int cause, const std::string& detail = std::string());

// The cause's line alone (and its line feed) as one message: for what the
// user should know of an operation that succeeded.
void ShowCause(int cause);

// The cause's line in the current language, with its detail; "" for
// CAUSE_NONE.
std::string CauseText(int cause, const std::string& detail = std::string());

// The message's text in the current language (no line feed); "" for an id
// without text.
std::string CatalogueText(int id);

// Fills the program-wide message table with both languages (UTF-8) and
// selects the language of GetMessageLanguage.
void InstallMessageTable();

// 1 (Japanese) when the first set of LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// starts with "ja", else 0 (English).
int GetMessageLanguage();

// Makes the printer that shows every logged line in a warning box (through
// CreateTextDialog) the current one. It stays until the process ends. The
// domain is not needed by the printer and may be null.
void InstallMessagePrinter(CDomain* domain = nullptr);

}  // namespace KD
