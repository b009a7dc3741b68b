/*
 * Keeps message texts in one map per language and looks them up by id in the selected one. Both
 * setters drop unknown languages, which keeps every index into m_texts within its bounds.
 */
#include "toolkit/MessageTable.h"

namespace GT {

namespace {

bool IsLanguage(int language) {
    return language == CMessageTable::LANGUAGE_ENGLISH ||
           language == CMessageTable::LANGUAGE_JAPANESE;
}

const std::string& SharedEmptyText() {
    // Never destroyed, so references handed out stay valid during exit too.
    static const std::string* const empty = new std::string();
    return *empty;
}

}  // namespace

void CMessageTable::SetLanguage(int language) {
    if (IsLanguage(language))
        m_language = language;
}

void CMessageTable::SetMessageText(int language, int id, const std::string& text) {
    if (IsLanguage(language))
        m_texts[language][id] = text;
}

const std::string& CMessageTable::GetMessageText(int id) const {
    const auto& texts = m_texts[m_language];
    // Using find leaves the map unchanged when the id is unknown.
    const auto found = texts.find(id);
    return found == texts.end() ? SharedEmptyText() : found->second;
}

void CMessageTable::Clear() {
    for (auto& texts : m_texts)
        texts.clear();
}

CMessageTable& GetMessageTable() {
    // Construction on first use is thread-safe; later access to the table takes no lock.
    static CMessageTable table;
    return table;
}

}  // namespace GT
