/*
 * Queues file moves and carries them out as one transaction with rollback. The registering calls
 * only record paths; Run does the disk work, logs each completed rename and walks that log
 * backwards on failure. The names in m_asideNames pass from Run to Finish, which deletes them, so
 * Finish may follow only a Run that returned true. The queues are not emptied, so an object serves
 * one Run.
 */
#include "card/CardCommit.h"

#include "card/Controller.h"
#include "toolkit/FileSystem.h"

namespace KD {

CCardCommit::CCardCommit(const std::string& sampleFolder) : m_folder(sampleFolder) {}

void CCardCommit::SetAside(const std::string& path) {
    m_asideSources.push_back(path);
}

void CCardCommit::Rename(const std::string& from, const std::string& to) {
    m_renames.push_back(CMove{from, to});
}

void CCardCommit::ReplaceInformationFile(const std::string& prepared, const std::string& target) {
    m_preparedInformation = prepared;
    m_information = target;
}

void CCardCommit::RemoveAfterwards(const std::string& path) {
    m_removeAfterwards.push_back(path);
}

std::string CCardCommit::FreeAsideName() const {
    // A file left under the usual name by an earlier failed undo still holds
    // a pad's only copy: take another name rather than replace it.
    const std::string base = m_folder + "/" + kTemporaryOldSampleFileName;
    // With the base name and ".1" taken, the result ends in ".2"; the last try is ".999", then an
    // empty string, which Run treats as failure.
    for (int n = 0; n < 1000; ++n) {
        std::string name = n == 0 ? base : base + "." + std::to_string(n);
        bool taken = GT::FileExists(name);
        for (const std::string& used : m_asideNames)
            taken = taken || used == name;
        if (!taken)
            return name;
    }
    return std::string();
}

bool CCardCommit::Run() {
    std::vector<CMove> done;
    bool ok = true;
    for (const std::string& source : m_asideSources) {
        const std::string aside = FreeAsideName();
        if (aside.empty() || !GT::RenameFile(source, aside)) {
            ok = false;
            break;
        }
        // Logged only after the rename succeeded, so the undo touches nothing that never moved.
        m_asideNames.push_back(aside);
        done.push_back(CMove{source, aside});
    }
    if (ok) {
        for (const CMove& move : m_renames) {
            if (!GT::RenameFile(move.from, move.to)) {
                ok = false;
                break;
            }
            done.push_back(move);
        }
    }
    // Last and not logged: no later step can fail and require its undo.
    if (ok && !m_information.empty())
        ok = ReplaceWithRetry(m_preparedInformation, m_information);
    if (ok)
        return true;

    // Newest first: a new file must leave a pad's name before the old one returns to it.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        // One failed undo does not stop the others.
        if (!GT::RenameFile(it->to, it->from))
            m_restored = false;
    }
    if (m_restored)
        m_asideNames.clear();
    return false;
}

void CCardCommit::Finish() {
    for (const std::string& aside : m_asideNames)
        GT::RemoveFile(aside);
    m_asideNames.clear();
    for (const std::string& path : m_removeAfterwards) {
        if (GT::FileExists(path))
            GT::RemoveFile(path);
    }
    GT::SyncDirectory(m_folder);
}

}  // namespace KD
