// How recovery sees one card folder: listed once, each entry with its kind,
// size and identity (a link not followed), found by name as the card finds
// names, and kept current by recovery's own steps. Recovery's own; no other
// part of the program uses it.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/files/CardNames.h"
#include "toolkit/FolderEntries.h"

namespace KD {
namespace recovery {

// The last part of a path.
std::string NameOf(const std::string& path);

struct CEntry : GT::CFolderEntry {
    bool IsFile() const { return kind == FILE; }
    bool IsFolder() const { return kind == FOLDER; }
    bool IsLink() const { return kind == LINK; }
    mutable bool marked = false;
    mutable CFileMark mark;  // of a regular file, once read
};

using CNames = std::set<std::string, CSpellingLess>;  // a record's names, as it spells them

class CListing {
public:
    bool Read(const std::string& folder) {
        m_folder = folder;
        m_entries.clear();
        m_byName.clear();
        std::vector<GT::CFolderEntry> entries;
        if (!GT::ListFolderEntries(folder, &entries))
            return false;
        for (GT::CFolderEntry& entry : entries) {
            m_entries.emplace_back();
            static_cast<GT::CFolderEntry&>(m_entries.back()) = std::move(entry);
            Index(&m_entries.back());
        }
        return true;
    }
    bool Reread() { return Read(m_folder); }

    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // The entry a name stands for, found as the card finds names: the entry
    // of that very name, else the one entry whose name is the same without
    // regard to case and is none of the other names `held` (the names one
    // record holds, which a folder that tells case apart may hold side by
    // side). Null when there is none; `ambiguous` when there are several.
    const CEntry* Find(const std::string& name, const CNames* held = nullptr,
                       bool* ambiguous = nullptr) const {
        if (m_byName.count(name) == 0)
            return nullptr;
        const CEntry* other = nullptr;
        int others = 0;
        for (const CEntry* entry : m_byName.at(name)) {
            if (SameSpelling(entry->name, name))
                return entry;
            if (!held || held->count(entry->name) == 0) {
                other = entry;
                ++others;
            }
        }
        if (others > 1 && ambiguous)
            *ambiguous = true;
        return others == 1 ? other : nullptr;
    }
    // Whether a new entry of the name would meet an entry there: one of that
    // very name, or one of the same name without regard to case that is none
    // of the names `held` (a folder that tells case apart holds those side by
    // side).
    bool Taken(const std::string& name, const CNames* held = nullptr) const {
        if (m_byName.count(name) == 0)
            return false;
        for (const CEntry* entry : m_byName.at(name)) {
            if (SameSpelling(entry->name, name) || !held || held->count(entry->name) == 0)
                return true;
        }
        return false;
    }
    bool Empty() const { return m_byName.empty(); }

    // The regular files and links under a record's name, in name order.
    std::vector<const CEntry*> Records() const {
        std::vector<const CEntry*> records;
        for (const CEntry& entry : m_entries) {
            if (IsIntentName(entry.name))
                records.push_back(&entry);
        }
        return records;
    }

    CFileMark Mark(const CEntry* entry) const {
        if (!entry || !entry->IsFile())
            return CFileMark();
        if (!entry->marked) {
            entry->mark = CFileMark::OfFile(Path(entry->name));
            entry->marked = true;
        }
        return entry->mark;
    }

    void Renamed(const CEntry* entry, const std::string& to) {
        CEntry* changed = Unindex(entry);
        changed->name = to;
        Index(changed);
    }
    void Removed(const CEntry* entry) { static_cast<void>(Unindex(entry)); }

private:
    void Index(CEntry* entry) { m_byName[entry->name].push_back(entry); }
    CEntry* Unindex(const CEntry* listed) {
        std::vector<CEntry*>& same = m_byName[listed->name];
        CEntry* found = nullptr;
        for (std::size_t i = 0; i < same.size(); ++i) {
            if (same[i] == listed) {
                found = same[i];
                same.erase(same.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (same.empty())
            m_byName.erase(listed->name);
        return found;
    }

    std::string m_folder;
    std::deque<CEntry> m_entries;  // stable addresses; removed ones stay, unindexed
    // Entries by name, as the card compares names.
    std::unordered_map<std::string, std::vector<CEntry*>, CCardNameHash, CCardNameEqual> m_byName;
};

// Whether a folder below the card's folder as picked is reached without a
// symbolic link on the way: a link would lead outside the card.
bool InsideTheCard(const std::string& volumeName, const std::string& relative);

}  // namespace recovery
}  // namespace KD
