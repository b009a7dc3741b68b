#include "card/commit/CardCommit.h"

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardRecovery.h"
#include "toolkit/FileSystem.h"
#include "toolkit/FolderEntries.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

namespace KD {

CPadChange::CPadChange(const CModel& model, int bank, int pad, const std::string& operation)
    : m_model(model),
      m_bank(bank),
      m_pad(pad),
      m_folder(model.volumeName + model.descriptor.GetSampleFolder()),
      m_information(GT::CPathParts(model.GetInformationFilePath(), '/').GetFileName()) {
    m_intent.operation = operation;
    m_intent.pad = model.descriptor.GetPadIndex(bank, pad);
}

bool CPadChange::Record(const CModel& changed, const std::vector<std::string>& localCopies) {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // A card put at the card's path since it was read gets nothing.
    if (!CardStillInPlace(m_folder) || !GT::ListDirectory(m_folder, &folders, &files))
        return false;
    // Every name taken in the folder, and each one this change picks.
    CTakenNames names = TakenCardNames(files, folders);
    const auto pick = [&names](const std::string& name) {
        const std::string free = FreeCardName(names, name);
        names.Add(free);
        return free;
    };

    CIntent& intent = m_intent;
    intent.process = GT::SystemCalls().GetProcessId();
    intent.base = CFileMark::Of(m_model.informationBytes);
    std::string bytes;
    if (!InformationFileBytes(changed, bytes))
        return false;
    intent.prepared = pick(kTemporaryInformationFileName);
    intent.preparedMark = CFileMark::Of(bytes);
    const std::string targets[2] = {changed.GetSampleFilePath(m_bank, m_pad),
                                    changed.GetRightSampleFilePath(m_bank, m_pad)};
    const std::string copyBase = kTemporarySampleFileName;
    for (std::size_t i = 0; i < localCopies.size() && i < 2; ++i) {
        CIntent::CCopy copy;
        copy.name = pick(localCopies.size() == 1 ? copyBase : copyBase + std::to_string(i));
        copy.target = GT::CPathParts(targets[i], '/').GetFileName();
        copy.mark = CFileMark::OfFile(localCopies[i]);
        if (!copy.mark.present)
            return false;
        intent.copies.push_back(copy);
        m_copyPaths.push_back(m_folder + "/" + copy.name);
    }
    // Every file of the pad goes aside, whatever its case and container, so
    // that what the new record no longer names goes once it is in place.
    const std::vector<std::string> padNames = PadFileNames(m_model, m_bank, m_pad);
    for (const std::string& path : files) {
        const std::string name = GT::CPathParts(path, '/').GetFileName();
        if (!IsAmongCardNames(name, padNames))
            continue;
        // The entry's own size, as recovery finds it: a link is not followed.
        GT::CFolderEntry entry;
        if (!GT::ExamineEntry(path, &entry) ||
            (entry.kind != GT::CFolderEntry::FILE && entry.kind != GT::CFolderEntry::LINK))
            return false;
        CIntent::CAside aside;
        aside.original = name;
        aside.aside = pick(SetAsideName(name));
        aside.size = entry.size;
        intent.asides.push_back(aside);
    }
    // A folder under a name a copy takes would stop the copy there, a state
    // no step of the change leaves: the change is not begun.
    for (const std::string& path : folders) {
        const std::string name = GT::CPathParts(path, '/').GetFileName();
        for (const CIntent::CCopy& copy : intent.copies) {
            if (SameCardName(name, copy.target))
                return false;
        }
    }
    m_preparedPath = m_folder + "/" + intent.prepared;
    return WriteIntent(m_folder, intent, names, &m_intentPath);
}

CPadChange::EOutcome CPadChange::RollBack() {
    // Recovery finds the card in the state of the step that failed and rolls
    // it back: nothing that took effect is done twice, nothing is assumed.
    const CRecovery recovery = RecoverSampleFolder(m_model.descriptor, m_model.volumeName);
    m_unsettled = recovery.unsettled;
    if (!recovery.consistent || !recovery.clean)
        return FAILED_UNKNOWN;
    // Recovery finishes the change instead when the card's pad-information
    // file had gone and the prepared one was whole: the file on the card tells.
    const CFileMark now = CFileMark::OfFile(m_folder + "/" + m_information);
    if (now == m_intent.base)
        return FAILED_OLD;
    return now == m_intent.preparedMark ? FAILED_NEW : FAILED_UNKNOWN;
}

CPadChange::EOutcome CPadChange::Run() {
    // Each step first makes sure that the path still reaches the card that
    // was locked and read: a card put at its path meanwhile gets nothing.
    const auto step = [this](const std::string& from, const std::string& to) {
        return CardStillInPlace(m_folder) && GT::RenameFileTracked(from, to) == GT::ERenamed::YES;
    };
    for (const CIntent::CAside& aside : m_intent.asides) {
        if (!step(m_folder + "/" + aside.original, m_folder + "/" + aside.aside))
            return RollBack();
    }
    for (const CIntent::CCopy& copy : m_intent.copies) {
        if (!step(m_folder + "/" + copy.name, m_folder + "/" + copy.target))
            return RollBack();
    }
    if (!CardStillInPlace(m_folder))
        return RollBack();
    const GT::ERenamed replaced = ReplaceWithRetry(m_preparedPath, m_folder + "/" + m_information);
    if (replaced == GT::ERenamed::NO)
        return RollBack();
    // The card shows its new state: what was set aside goes, and then the
    // record. A removal that fails keeps the record, so that the next
    // recovery removes what stays.
    bool removed = true;
    for (const CIntent::CAside& aside : m_intent.asides)
        removed = GT::RemoveFile(m_folder + "/" + aside.aside) && removed;
    if (removed)
        static_cast<void>(GT::RemoveFile(m_intentPath));
    // The replace synced the new state; removals that are lost come back as
    // leftovers for recovery, so the result does not depend on this sync.
    static_cast<void>(GT::SyncDirectory(m_folder));
    return replaced == GT::ERenamed::YES ? DONE : FAILED_NEW;
}

}  // namespace KD
