#include "card/commit/CardCommit.h"

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardRecovery.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

namespace KD {

CCardCommit::CCardCommit(const CTargetDescriptor& descriptor, const std::string& volumeName)
    : m_descriptor(descriptor),
      m_volumeName(volumeName),
      m_folder(volumeName + descriptor.GetSampleFolder()) {}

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

CCardCommit::EOutcome CCardCommit::Run() {
    // Recovery finds the card in the state of the step that failed and rolls
    // it back: nothing that took effect is done twice, nothing is assumed.
    auto rollBack = [this]() {
        const CRecovery recovery = RecoverSampleFolder(m_descriptor, m_volumeName);
        return recovery.consistent && recovery.clean ? FAILED_OLD : FAILED_UNKNOWN;
    };
    std::vector<std::string> asides;
    for (const std::string& source : m_asideSources) {
        const std::string aside =
            m_folder + "/" + SetAsideName(GT::CPathParts(source, '/').GetFileName());
        if (GT::RenameFileTracked(source, aside) != GT::ERenamed::YES)
            return rollBack();
        asides.push_back(aside);
    }
    for (const CMove& move : m_renames) {
        if (GT::RenameFileTracked(move.from, move.to) != GT::ERenamed::YES)
            return rollBack();
    }
    const GT::ERenamed replaced = ReplaceWithRetry(m_preparedInformation, m_information);
    if (replaced == GT::ERenamed::NO)
        return rollBack();
    // The card shows its new state: what was set aside goes. A removal that
    // fails leaves a file that the next recovery removes.
    for (const std::string& aside : asides)
        static_cast<void>(GT::RemoveFile(aside));
    // The replace synced the new state; removals that are lost come back as
    // leftovers for recovery, so the result does not depend on this sync.
    static_cast<void>(GT::SyncDirectory(m_folder));
    return replaced == GT::ERenamed::YES ? DONE : FAILED_NEW;
}

}  // namespace KD
