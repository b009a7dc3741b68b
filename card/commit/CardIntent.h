// What an operation records on a card before it stages its first file there:
// the operation and its pad, every name it stages and what that name will
// hold, the names the pad's files wait under, and the pad-information file
// the operation started from. Recovery after a cut (CardRecovery.h) acts only
// on what such a record proves this program left on this card; a staged name
// without one, or a record that no longer fits the card, is left alone.
//
// Every staged name a record holds was free when the record was written, so
// whatever is found under it afterwards is the operation's own, complete or
// cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "card/files/CardNames.h"

namespace KD {

// The record's name in its folder; when the name is taken, the first free
// one of "<name>.1", "<name>.2" ...
extern const char* const kIntentFileName;  // "___KD_OPERATION_INTENT___"
// The most bytes the record of a pad's change takes, for free-space checks.
constexpr unsigned kLargestPadIntent = 1024;
// The most bytes a record's name may hold for it to be read at all: a record
// is a few hundred bytes, and a larger file under its name is not one, whole
// or cut short.
constexpr std::size_t kLargestIntentText = 1u << 16;

// A file's size and the digest of its bytes (GT::CDigest), or no file.
struct CFileMark {
    bool present = false;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;

    static CFileMark Of(const std::string& bytes);
    // No file when the path holds no regular file that can be read.
    static CFileMark OfFile(const std::string& path);
    bool operator==(const CFileMark& other) const {
        return present == other.present &&
               (!present || (size == other.size && digest == other.digest));
    }
    bool operator!=(const CFileMark& other) const { return !(*this == other); }
};

struct CIntent {
    struct CCopy {
        std::string name;    // staged name in the sample folder
        std::string target;  // the pad file's name it takes
        CFileMark mark;      // what it holds when complete
    };
    struct CAside {
        std::string original;  // a file of the pad, as it was listed
        std::string aside;     // the name it waits under
        std::uint64_t size = 0;
    };

    std::string operation;  // "import", "delete", "initialise", "convert-all"
    int pad = -1;           // the pad's index; -1 for none
    int process = 0;        // files staged as "<name>.kd-save-<process>" are the operation's
    CFileMark base;         // the card's pad-information file when the operation began

    // A change in the sample folder: the new pad-information file under its
    // staged name, new files under theirs, the pad's files set aside.
    std::string prepared;
    CFileMark preparedMark;
    std::vector<CCopy> copies;
    std::vector<CAside> asides;

    // Convert All's folders beside the sample folder, and the pad-information
    // files the card's sample folder may hold while it runs.
    std::string stagedSamples;
    std::string stagedPatterns;
    std::string oldSamples;
    std::string oldPatterns;
    CFileMark converted;  // the converted card's
    CFileMark emptied;    // default records (a card too full to stage)

    bool IsConversion() const { return operation == "convert-all"; }

    // One line per field, in a fixed order; names hold no white space (Text
    // refuses them).
    [[nodiscard]] bool Text(std::string* text) const;
    // A whole record: the header, the lines Text writes in its order, the end.
    [[nodiscard]] static bool Parse(const std::string& text, CIntent* intent);
    // Whether the text is the start of a record whose writing was cut off, so
    // that nothing of its operation followed it: empty, or at most
    // kLargestIntentText bytes in which the header and every complete line
    // are ones the program writes on a card of the type (a kCard... number),
    // in its order, and no end line.
    static bool IsCutShort(const std::string& text, int cardType);
};

// Convert All's folders beside the card's sample and pattern folders.
extern const char* const kStagedSampleFolderName;   // "___KD_STAGED_SAMPLE_FOLDER___"
extern const char* const kStagedPatternFolderName;  // "___KD_STAGED_PATTERN_FOLDER___"
extern const char* const kOldSampleFolderName;      // "___KD_OLD_SAMPLE_FOLDER___"
extern const char* const kOldPatternFolderName;     // "___KD_OLD_PATTERN_FOLDER___"

// The name under which a pad's file waits while an operation replaces or
// removes it: the old-sample prefix, a '.', and the file's own name, so that
// the name tells which pad and which file it is (A0000001.WAV becomes
// ___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV).
std::string SetAsideName(const std::string& fileName);

// Whether a name is `base` or one of the free names FreeCardName gives it
// ("<base>.1", "<base>.2" ...), whatever the case (FAT and exFAT do not tell
// case apart).
bool IsFreeNameOf(const std::string& name, const std::string& base);

// Whether a name is a record's: the record's name or one of its free ones.
bool IsIntentName(const std::string& name);

// Whether a record is one this program writes on a card of the type (a
// kCard... number): its operation is one of the four, its pad is one of the
// card's (-1, none, for initialise and Convert All, which only the KD-770MX
// card has), and every name it holds is one that the program gives for that
// operation and pad: the staged names and their free ones, the staging name
// of the card's pad-information file for the record's process, the pad's own
// files, the names they are set aside under, Convert All's four folders.
// A record is a file on the card, and a card comes from anywhere: recovery
// acts on no other. When false, `why` (if given) says what does not fit.
bool IsOwnIntent(const CIntent& intent, int cardType, std::string* why = nullptr);

// Names taken in a card folder, compared as the card compares names (a hash
// of the folded name): a look-up costs the same however many names a folder
// holds.
class CTakenNames {
public:
    void Add(const std::string& name) { m_names.insert(name); }
    bool Contains(const std::string& name) const { return m_names.count(name) != 0; }
    std::size_t Size() const { return m_names.size(); }

private:
    std::unordered_set<std::string, CCardNameHash, CCardNameEqual> m_names;
};

// The names taken in a card folder for the names a new record picks: every
// entry listed (full paths: files, then folders) and every name that a record
// in the folder holds, so that a record left on the card (one that no longer
// fits it) never shares a name with a later operation's. Each record is read
// once, as recovery reads it (at most one byte more than kLargestIntentText),
// and its names are taken whether or not the whole of it parses.
CTakenNames TakenCardNames(const std::vector<std::string>& files,
                           const std::vector<std::string>& folders);

// The name itself when it is not taken (without regard to case), else the
// first free "<name>.<n>".
std::string FreeCardName(const CTakenNames& names, const std::string& name);

// Writes the record into the folder under a free name (taken ones in `names`,
// which gets the new name), synced with its folder. False, with nothing
// left, when it cannot be written.
[[nodiscard]] bool WriteIntent(const std::string& folder, const CIntent& intent, CTakenNames& names,
                               std::string* path);

}  // namespace KD
