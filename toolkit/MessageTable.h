#pragma once

#include <map>
#include <string>

namespace GT {

// The program's user messages by id, one text per language (0 English,
// 1 Japanese). A lookup answers in the selected language only.
class CMessageTable {
public:
    enum { LANGUAGE_ENGLISH = 0, LANGUAGE_JAPANESE = 1, LANGUAGE_COUNT = 2 };

    CMessageTable() = default;

    // Selects the language of later lookups; values other than 0 and 1 are
    // ignored, so the selection always names one of the two maps.
    void SetLanguage(int language);
    int GetLanguage() const { return m_language; }

    // Stores or replaces the text of the id in that language; a language other
    // than 0 and 1 stores nothing.
    void SetMessageText(int language, int id, const std::string& text);

    // The text of the id in the selected language, or a reference to one
    // shared empty text when that language has none (no other language is
    // consulted). The reference lasts until the entry is replaced or cleared.
    const std::string& GetMessageText(int id) const;

    // Empties both languages; the selection stays.
    void Clear();

private:
    int m_language = LANGUAGE_ENGLISH;
    std::map<int, std::string> m_texts[LANGUAGE_COUNT];
};

// The program-wide table, built on first use and kept until the process ends.
CMessageTable& GetMessageTable();

}  // namespace GT
