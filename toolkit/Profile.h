// The settings profile: an INI file of the user's own,
// $XDG_CONFIG_HOME/Tarvik/KD-770MX Quorvix.ini (XDG_CONFIG_HOME defaults to
// ~/.config).
//
// Layout, kept exactly so that values read back as they were written:
//   [Section]
//   entry=value
// UTF-8, LF line ends, no spaces around '='; a value is everything after the
// first '=' of its line. Sections and entries stay in the order in which they
// were first written; lines the program does not know are kept as they are,
// and so is a byte-order mark at the start of the file.
// Every write replaces the file whole: it is written to a temporary name in
// the same folder, synced and renamed over the old file; a new file gets mode
// 0600. So a write goes ahead only when the file is missing or was just read
// whole; a file that cannot be read (a read error, no permission, not a
// regular file) or is read-only (its owner lacks write permission) is left as
// it is: reads give what could be read, writes fail, and a line on standard
// error says why, once until the file's state changes (GT::ReportDiagnostic; a
// read-only file only when a write is refused).
//
// A settings file that is a symbolic link (a folder of dotfiles) is written
// where its links lead, whether or not a file is there yet, and the links
// stay. The folder a link leads into is not made: a write into a missing one
// fails, and a line on standard error says so once.
//
// A key names a section and an entry joined by '/' ("Preference/BankId");
// integers are stored as decimal text.
#pragma once

#include <string>

namespace GT {

class IProfile {
public:
    virtual ~IProfile() = default;
    // The stored text parsed as an integer (decimal, "0x" hexadecimal, leading-0
    // octal); the default when nothing is stored; 0 when the text does not parse.
    virtual int GetInt(const std::string& key, int defaultValue) = 0;
    // The stored text, or the default when nothing is stored.
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
    // Stores the value as decimal text. Writes report nothing.
    virtual void WriteInt(const std::string& key, int value) = 0;
    virtual void WriteString(const std::string& key, const std::string& value) = 0;
};

// The application's profile file, or any other file of the same layout.
class CIniProfile : public IProfile {
public:
    // The application's profile (GetProfileFilePath, looked up on every call).
    CIniProfile();
    // A profile kept in the given file.
    explicit CIniProfile(const std::string& filePath);

    int GetInt(const std::string& key, int defaultValue) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    void WriteInt(const std::string& key, int value) override;
    void WriteString(const std::string& key, const std::string& value) override;

    // Splits at the first separator; a key without one names both the section
    // and the entry ("Window" -> "Window", "Window"; "A/B/C" -> "A", "B/C").
    void SplitKey(const std::string& key, std::string& section, std::string& entry) const;

private:
    std::string FilePath() const;

    char m_separator;
    std::string m_filePath;  // empty: the application's profile
};

// $XDG_CONFIG_HOME (an absolute path; otherwise $HOME/.config) +
// "/Tarvik/KD-770MX Quorvix.ini".
std::string GetProfileFilePath();

// The application's profile by section and entry.
std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue);
int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
// False when the file could not be written (or may not be: see above), or
// when the text cannot be kept in the layout (a line break anywhere, an entry
// holding '=' or starting with '['); the file is then left as it was.
[[nodiscard]] bool WriteProfileString(const std::string& section, const std::string& entry,
                                      const std::string& value);
[[nodiscard]] bool WriteProfileInt(const std::string& section, const std::string& entry, int value);

// The same over any profile file.
std::string GetIniString(const std::string& filePath, const std::string& section,
                         const std::string& entry, const std::string& defaultValue);
[[nodiscard]] bool WriteIniString(const std::string& filePath, const std::string& section,
                                  const std::string& entry, const std::string& value);

}  // namespace GT
