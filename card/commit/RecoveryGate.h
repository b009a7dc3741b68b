// The gate of every removal and rename that recovery makes, and the files it
// keeps: those the card's pad-information file names when recovery starts.
// Recovery's own; no other part of the program uses it.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/commit/CardRecovery.h"
#include "card/commit/RecoveryListing.h"
#include "card/files/Model.h"
#include "card/files/TargetDescriptor.h"
#include "toolkit/Path.h"

namespace KD {
namespace recovery {

// The files that the card's pad-information file names when recovery starts;
// every pad's own files when it is missing, not a regular file or cannot be
// read, since what it names is then unknown. Fixed before any step, so that
// no record's step makes a file the card names unprotected for the next.
class CNamedFiles {
public:
    CNamedFiles() = default;
    CNamedFiles(const CTargetDescriptor& descriptor, const CListing& listing,
                const std::string& information) {
        const CEntry* found = listing.Find(information);
        const boost::shared_ptr<CModel> model =
            found && found->IsFile() ? LoadModelFile(descriptor, listing.Path(found->name))
                                     : boost::shared_ptr<CModel>();
        const int perBank = descriptor.GetPadsPerBank();
        for (int index = 0; index < descriptor.GetPadCount(); ++index) {
            if (!model) {
                for (const std::string& own : PadFileNames(descriptor, index))
                    Add(own);
                continue;
            }
            const CPadRecord& record = model->records.at(static_cast<std::size_t>(index));
            if (!descriptor.HasSample(record))
                continue;
            const bool stereoFiles = descriptor.GetType() != kCardKd770mx && record.stereo;
            for (int channel = 0; channel < (stereoFiles ? 2 : 1); ++channel) {
                Add(NameOf(descriptor.GetSampleFilePath(index / perBank, index % perBank, channel,
                                                        record)));
            }
        }
    }

    bool Names(const std::string& name) const { return m_names.count(name) != 0; }

    // Whether a file that the card names under the name (as it names it: a
    // folder that tells case apart may hold the name in another case beside
    // it) is missing from the folder.
    bool NamedIsMissing(const CListing& listing, const CNames& held,
                        const std::string& name) const {
        if (m_names.count(name) == 0)
            return false;
        for (const std::string& named : m_names.at(name)) {
            if (!listing.Taken(named, &held))
                return true;
        }
        return false;
    }

private:
    void Add(const std::string& name) { m_names[name].push_back(name); }

    // Each name as the card compares names, with the spellings it is named by.
    std::unordered_map<std::string, std::vector<std::string>, CCardNameHash, CCardNameEqual>
        m_names;
};

// The names of the original that a set-aside name may stand for (none when
// it is not one): the set-aside prefix, a '.', the name, perhaps a free-name
// suffix.
std::vector<std::string> SetAsideOriginals(const std::string& name);

bool IsPlainName(const std::string& name);

// Every name a record holds, and the folder's own names beside them: a
// folder that tells case apart may hold them side by side.
CNames HeldNames(const CIntent& x, std::initializer_list<std::string> own);

struct CStep {
    CRecoveryStep::EKind kind;
    const CEntry* entry;
    std::string to;  // a rename's new name
};

// Whatever the record says: a record is a file on the card, so outside input.
// The state tables decide which steps a record's state needs; this gate holds
// even when they are wrong. It refuses:
// - what is not there, an entry of another kind than the step's, a symbolic
//   link (only a pad's file that is one goes back from its set-aside name),
//   and a rename onto a name that is taken;
// - in the sample folder: the card's pad-information file, every file it
//   named when recovery started, a folder, and a set-aside file while its
//   original is missing and the card names it (its only copy, which may only
//   go back to its original's name);
// - beside SMPL and PTN: SMPL and PTN, every file but a record, every folder
//   but Convert All's four as the record names them, the old samples before
//   the converted ones stand in SMPL.
// Two steps of the program's own are let through, each proved by the names on
// the card: a rollback takes the record's copy off a pad's name while the
// prepared pad-information file stands and the pad's original waits under
// its set-aside name, and Convert All's finish moves PTN aside while the old
// sample folder still holds the pad-information file the conversion started
// from and SMPL the converted one.
class CGuard {
public:
    // A sample folder of the descriptor's type, with the files its
    // pad-information file named at the start.
    CGuard(const CTargetDescriptor& descriptor, const CNamedFiles& named, const CFileMark& found)
        : m_information(NameOf(descriptor.GetInformationFilePath())),
          m_named(named),
          m_found(found),
          m_cardFolder(false) {}
    // The KD-770MX card's folder that holds SMPL and PTN.
    CGuard()
        : m_information(NameOf(CTargetDescriptor(kCardKd770mx).GetInformationFilePath())),
          m_samples(NameOf(CTargetDescriptor(kCardKd770mx).GetSampleFolder())),
          m_patterns(
              NameOf(GT::ParentFolder(CTargetDescriptor(kCardKd770mx).GetPatternFileMask()))),
          m_cardFolder(true) {}

    // Why recovery may not make the step in the listed folder for the
    // record; "" when it may.
    std::string Refusal(const CListing& listing, const CIntent& x, const CStep& step) const {
        const CEntry* e = step.entry;
        const bool rename = step.kind == CRecoveryStep::RENAME;
        if (!e)
            return "it is not there";
        const CNames held = HeldNames(x, {m_information, m_samples, m_patterns});
        if (rename && (!IsPlainName(step.to) || listing.Taken(step.to, &held)))
            return "its new name is taken";
        if (e->IsLink()) {
            if (m_cardFolder || step.kind == CRecoveryStep::DELETE_FOLDER ||
                !IsSetAsideLink(listing, x, e) || (rename && !IsOriginalOf(listing, x, e, step.to)))
                return "it is a symbolic link, which recovery neither follows nor removes";
        } else if (step.kind == CRecoveryStep::DELETE_FOLDER && !e->IsFolder()) {
            return "it is not a folder";
        } else if (step.kind == CRecoveryStep::REMOVE ? !e->IsFile()
                                                      : !e->IsFile() && !e->IsFolder()) {
            return "it is not a regular file";
        }
        if (m_cardFolder)
            return CardFolderRefusal(listing, x, step);
        if (e->IsFolder())
            return "recovery changes no folder here";
        if (SameCardName(e->name, m_information))
            return "it is the card's pad-information file";
        if (m_named.Names(e->name)) {
            return m_found == x.base && CopyGoesBack(listing, x, step)
                       ? std::string()
                       : "the card's pad-information file names it";
        }
        for (const std::string& original : SetAsideOriginals(e->name)) {
            if (m_named.NamedIsMissing(listing, held, original) &&
                !(rename && SameCardName(step.to, original)))
                return "it is the only copy of " + original + ", which the card names";
        }
        return std::string();
    }

private:
    // A pad's file that is a link, set aside by the record's operation: it
    // goes back to its own name, or goes as the operation's set-aside files
    // go (the link itself, never what it leads to).
    static bool IsSetAsideLink(const CListing& listing, const CIntent& x, const CEntry* e) {
        for (const CIntent::CAside& aside : x.asides) {
            if (listing.Find(aside.aside) == e)
                return true;
        }
        return false;
    }
    static bool IsOriginalOf(const CListing& listing, const CIntent& x, const CEntry* e,
                             const std::string& to) {
        for (const CIntent::CAside& aside : x.asides) {
            if (listing.Find(aside.aside) == e && SameSpelling(to, aside.original))
                return true;
        }
        return false;
    }

    std::string CardFolderRefusal(const CListing& listing, const CIntent& x,
                                  const CStep& step) const {
        const CEntry* e = step.entry;
        if (e->IsFile()) {
            return step.kind == CRecoveryStep::REMOVE && IsIntentName(e->name)
                       ? std::string()
                       : "recovery changes no other file here";
        }
        if (SameCardName(e->name, m_patterns) && step.kind == CRecoveryStep::RENAME &&
            PatternsGoAside(listing, x, step.to))
            return std::string();
        if (SameCardName(e->name, m_samples) || SameCardName(e->name, m_patterns))
            return "it is the card's own folder";
        // The record's folder of the entry's kind, and that entry itself.
        const auto is = [&](const std::string& recorded) {
            return listing.Find(recorded) == e;
        };
        const bool oldSamples = is(x.oldSamples);
        const bool own = IsFreeNameOf(e->name, kStagedSampleFolderName)    ? is(x.stagedSamples)
                         : IsFreeNameOf(e->name, kStagedPatternFolderName) ? is(x.stagedPatterns)
                         : IsFreeNameOf(e->name, kOldSampleFolderName)     ? oldSamples
                         : IsFreeNameOf(e->name, kOldPatternFolderName)    ? is(x.oldPatterns)
                                                                           : false;
        if (!own)
            return "it is not one of Convert All's folders";
        if (step.kind == CRecoveryStep::RENAME) {
            // The old samples go back to SMPL, the staged or old patterns to PTN.
            const bool back = oldSamples            ? SameCardName(step.to, m_samples)
                              : is(x.stagedSamples) ? false
                                                    : SameCardName(step.to, m_patterns);
            return back ? std::string() : "it goes back to the card's folder only";
        }
        if (oldSamples &&
            (!x.converted.present || InformationIn(listing, m_samples) != x.converted))
            return "the converted samples are not in place";
        return std::string();
    }

    // The rollback's first step (the card's pad-information file was, when
    // recovery began, the one the operation started from): the pad's name
    // holds the record's copy, the prepared pad-information file stands
    // whole, and the pad's original waits under its set-aside name. The copy
    // goes back to its staged name, or, when it stands there too (a rename
    // cut short on FAT), goes.
    static bool CopyGoesBack(const CListing& listing, const CIntent& x, const CStep& step) {
        const CEntry* e = step.entry;
        if (!e->IsFile() || x.prepared.empty() ||
            listing.Mark(listing.Find(x.prepared)) != x.preparedMark)
            return false;
        for (const CIntent::CCopy& copy : x.copies) {
            if (!SameCardName(copy.target, e->name) || listing.Mark(e) != copy.mark)
                continue;
            const bool back = step.kind == CRecoveryStep::RENAME
                                  ? SameCardName(step.to, copy.name)
                                  : listing.Mark(listing.Find(copy.name)) == copy.mark;
            if (!back)
                continue;
            for (const CIntent::CAside& aside : x.asides) {
                if (SameCardName(aside.original, e->name) && listing.Find(aside.aside))
                    return true;
            }
        }
        return false;
    }

    // Convert All's finish: PTN goes aside under the record's old-pattern
    // name while the old samples stand beside the converted ones.
    bool PatternsGoAside(const CListing& listing, const CIntent& x, const std::string& to) const {
        return x.IsConversion() && x.base.present && x.converted.present && to == x.oldPatterns &&
               IsFreeNameOf(to, kOldPatternFolderName) && listing.Find(x.stagedPatterns) &&
               listing.Find(x.stagedPatterns)->IsFolder() &&
               InformationIn(listing, x.oldSamples) == x.base &&
               InformationIn(listing, m_samples) == x.converted;
    }

    // The mark of the pad-information file in a folder beside SMPL.
    CFileMark InformationIn(const CListing& listing, const std::string& folder) const {
        const CEntry* found = listing.Find(folder);
        if (!found || !found->IsFolder())
            return CFileMark();
        const std::string path = listing.Path(found->name) + "/" + m_information;
        GT::CFolderEntry file;
        return GT::ExamineEntry(path, &file) && file.kind == GT::CFolderEntry::FILE
                   ? CFileMark::OfFile(path)
                   : CFileMark();
    }

    std::string m_information;
    std::string m_samples;
    std::string m_patterns;
    CNamedFiles m_named;
    CFileMark m_found;  // the card's pad-information file when recovery began
    bool m_cardFolder;
};

}  // namespace recovery
}  // namespace KD
