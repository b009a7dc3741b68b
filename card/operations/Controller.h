// The card controller: the one object through which the window changes a
// card. It recognises the card at a drive, keeps the bank and pad selection,
// initialises an empty card and deletes pads; its concrete classes import
// into and export from a pad. Every failure is reported by the controller
// itself as a catalogue message; the window is refreshed through KD::IView.
//
// A card is never left half-written: files are prepared under temporary
// names on the card, synced, and then put in place by renames that a failure
// undoes. The controller's model changes only by a swap of a complete new
// model after the card has changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/files/Model.h"
#include "card/interface/View.h"
#include "sound/model/Enumerations.h"
#include "sound/model/Wave.h"
#include "toolkit/CardLock.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Progress.h"

namespace KD {

class CDomain;
class CPadChange;
class CPlayer;
class CSampleFolderCleanup;

// Operation results of import, export and Convert All.
enum : int { RESULT_FAILED = 0, RESULT_DONE = 1, RESULT_CANCELLED = 2 };

class AController;

// The temporary files of one operation: when the scope ends, by any path,
// every listed file that still exists is removed.
class CTemporaryFileScope {
public:
    CTemporaryFileScope() = default;
    ~CTemporaryFileScope();
    CTemporaryFileScope(const CTemporaryFileScope&) = delete;
    CTemporaryFileScope& operator=(const CTemporaryFileScope&) = delete;

    void Add(const std::string& path) { m_paths.push_back(path); }
    const std::vector<std::string>& GetPaths() const { return m_paths; }

private:
    std::vector<std::string> m_paths;
};

// Never deleted through this class: controllers are owned by shared pointers
// made with their concrete class.
class AController {
public:
    // The model is not owned and must outlive the controller; player and
    // domain may be null (a controller without a player stops no playback).
    AController(CModel* model, CPlayer* player, CDomain* domain);
    AController(const AController&) = delete;
    AController& operator=(const AController&) = delete;

    virtual bool IsImportable(const SL::IWave& wave) = 0;
    // Bytes the imported pad will take on the card.
    virtual std::uint64_t EstimateImportSize(const SL::IWave& wave,
                                             const SL::CWaveFileFormat& format) = 0;
    virtual std::uint64_t EstimateExportSize(int bank, int pad,
                                             const SL::CWaveFileFormat& format) = 0;
    // 1 done, 0 failed (message shown), 2 cancelled by the user.
    [[nodiscard]] virtual int Import(const std::string& path) = 0;
    [[nodiscard]] virtual int Export(const std::string& path,
                                     const SL::CWaveFileFormat& format) = 0;

    // Reads the card of the controller's type at the path and selects the
    // bank (one outside the card's banks becomes 0) with no pad. When there
    // is no such card the model becomes an empty one, and with report on the
    // card type's "not for" message is shown. Refreshes banks, pads and buttons.
    [[nodiscard]] bool SelectDrive(const std::string& path, int bank, bool report);
    // Sets the bank while a card is selected and the bank is one of the
    // card's; the pad position stays. Refreshes banks, pads and buttons.
    bool SelectBank(int bank);
    // Sets the pad while a card is selected and the pad is one of a bank's.
    // Refreshes pads and buttons. Does not stop playback.
    bool SelectPad(int pad);
    // Makes an empty card of the controller's type at the path (both folders
    // and a pad-information file of default records) and selects it, bank 0.
    // False, without a message and with the model unchanged, on failure.
    // Existing sample and pattern files are left alone.
    [[nodiscard]] bool InitialiseCard(const std::string& path);
    // Deletes the sample of a pad of the selected bank and writes its default
    // record. False with message 16 when the card could not be changed; false
    // with that message as well when no bank or no such pad is selected. On a
    // card without room for the prepared pad-information file the pad's files
    // are removed first, then the record committed; a pad whose file is
    // missing already has its record reset.
    [[nodiscard]] bool DeletePad(int pad);
    // Card selection and every card operation first recover the card from an
    // operation that was cut short (CardRecovery.h), holding the card's lock.

    // Starts an operation that writes the model's card: takes the card's lock
    // (kept by `lock` until it is released or goes), recovers the card, and
    // reads its pad-information file again. False, with nothing written by
    // the operation, when another writer holds the lock (tried once, never
    // waited for), recovery could not settle the card, or the card's
    // pad-information file is not byte for byte what the model was read from
    // (another program wrote the card, another card is at its path, or its
    // folder has gone): then the model and the window show the card as it is
    // now (none when it cannot be read) and the lock is released. The
    // operation shows its own message (ShowCardFailure).
    [[nodiscard]] bool BeginCardWrite(GT::CFolderLock& lock);
    // Shows an operation's failure message, with one more line naming a cause
    // the user can act on when there is one: another program holds the card,
    // the card went or its change could not be confirmed while it was
    // written, the card or its folder (named) is read-only, a record of an
    // interrupted operation cannot be settled, or an entry that is no file
    // stands under a pad's file name. The cause is the last card write's, and
    // is shown once. A card that has gone is shown as none.
    void ShowCardFailure(int message);
    // Reads the model's card again, keeping the bank and pad selection; the
    // model stays as it is when the card cannot be read.
    void ReloadModel();
    // Reads the model's card again, keeping the selection, and refreshes the
    // window; a card that cannot be read leaves no card selected.
    void ShowCardAsItIs();

    // A progress display from the installed interface factory when the
    // controller has a domain; a progress that does nothing otherwise.
    boost::shared_ptr<GT::IProgress> CreateProgress();

    CModel* GetModel() const { return m_model; }
    IView* GetView() const { return m_view; }
    // The main window attaches itself here; null detaches it.
    void SetView(IView* view) { m_view = view; }
    CPlayer* GetPlayer() const { return m_player; }
    CDomain* GetDomain() const { return m_domain; }

    // Refresh calls in the order the window expects them.
    void RefreshAfterCardChange();  // banks, pads, buttons
    void RefreshAfterPadChange();   // pads, buttons

    // Refreshes the controller's view when the operation that holds it ends,
    // by any path (the pads and buttons, with the banks too when asked).
    // Declared after the operation's CTemporaryFileScope, so that the view is
    // refreshed before the temporary files go.
    class CRefreshOnReturn {
    public:
        CRefreshOnReturn(AController& controller, bool refreshBanks)
            : m_controller(controller), m_refreshBanks(refreshBanks) {}
        ~CRefreshOnReturn();
        CRefreshOnReturn(const CRefreshOnReturn&) = delete;
        CRefreshOnReturn& operator=(const CRefreshOnReturn&) = delete;

    private:
        AController& m_controller;
        bool m_refreshBanks;
    };

protected:
    ~AController() = default;

    // Stops playback when there is a player; the player reports a failure
    // itself (message 13) and the operation goes on.
    void StopPlayback();
    // True when the model has a card, a bank of the card and a pad of a bank.
    bool HasValidSelection() const;
    // The start of an import or export: playback stops, and a pad of a bank
    // of the card must be selected; when none is, the message is shown and
    // the result is false.
    [[nodiscard]] bool StartPadOperation(int failureMessage);

    // -- The steps an import shares on every card ----------------------------

    // Whether the card has room for new files of these sizes, the prepared
    // pad-information file and the operation's record, each taking whole
    // allocation units. A card that reports less free room gets message 17
    // and false; one that cannot tell is given the benefit of the doubt.
    [[nodiscard]] bool CheckCardRoom(const std::vector<std::uint64_t>& fileBytes);
    // Whether the card has room for a prepared pad-information file and the
    // operation's record (a card that cannot tell is given the benefit of the
    // doubt).
    bool HasRoomForInformationFile() const;
    // Removes every file of a pad of the selected card and syncs the folder.
    [[nodiscard]] bool RemovePadFiles(int bank, int pad);
    // Clears the pad's record in the card's pad-information file where it
    // lies, for a card too full to stage anything, before the pad's files
    // go; the model follows the card. False, with message 16 shown, when it
    // is not known to be on the card.
    [[nodiscard]] bool ClearRecordInPlace(int bank, int pad);
    // Makes the model the one whose pad-information file was written to the
    // card, its bytes those the file now holds.
    void TakeWrittenModel(CModel& written);
    // The model with one pad's record replaced.
    CModel WithRecord(int bank, int pad, const CPadRecord& record) const;
    // Imports the prepared local files into a pad of the selected card with
    // the new record: the change is recorded on the card, the files copied
    // under staged names ("Copying i/n") and committed, the pad-information
    // file last; on every way out the card is left as recovery leaves it.
    // RESULT_DONE, RESULT_CANCELLED (no message) or RESULT_FAILED (message
    // 14 shown).
    [[nodiscard]] int ImportOntoCard(int bank, int pad, const CPadRecord& record,
                                     const std::vector<std::string>& localFiles,
                                     GT::IProgress& progress, CTemporaryFileScope& scope);
    // Copies the prepared local files to the card under the staged names the
    // change picked, showing "Copying i/n". RESULT_DONE, RESULT_CANCELLED or
    // RESULT_FAILED (no message; also when the card's path no longer reaches
    // the locked card). What was copied is left to the caller's sample-folder
    // cleanup.
    [[nodiscard]] int CopyToCard(const std::vector<std::string>& files, const CPadChange& change,
                                 GT::IProgress& progress);
    // Gives a pad of the selected card the changed model's record and the
    // copied files in one commit: the changed model's pad-information file is
    // prepared (listed in the scope) and the change run. The model follows
    // the card: it becomes the changed one when that took effect and is read
    // again when the outcome is unknown. The cleanup is dismissed once the
    // commit has run. True when everything took effect; false (no message)
    // otherwise.
    [[nodiscard]] bool CommitPad(CPadChange& change, CModel& changed, CTemporaryFileScope& scope,
                                 CSampleFolderCleanup& cleanup);

private:
    // Whether the model's card has gone from its path: its folder, or the
    // card's own folders on it, are not there or answer as a file system
    // whose device went away.
    bool CardWasRemoved() const;
    // Makes the cause of the failure being reported an entry under one of
    // the pad's file names that is no regular file, when there is one and no
    // other cause is known.
    void NotePadEntryInTheWay(int bank, int pad);

    CModel* m_model;
    IView* m_view = nullptr;
    CPlayer* m_player;
    CDomain* m_domain;
    // What the last card write met that its failure message does not say
    // (an ECause), and the cause's detail.
    int m_cause = 0;
    std::string m_causeDetail;
};

// -- Shared by the operations that change a card -----------------------------

// Writes the changed model as a pad-information file in the local temporary
// folder (listed in the scope), then copies it (with retries) to the card
// under the prepared name, ready for the commit; the card's copy is left to
// card recovery. False on failure.
[[nodiscard]] bool PrepareInformationFile(const CModel& changed, const std::string& prepared,
                                          CTemporaryFileScope& scope);

}  // namespace KD
