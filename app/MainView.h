// The main window's form: the card drive list, the bank list, the twelve
// pads of the selected bank and the buttons Import, Delete and Exit, laid
// out from form 130. It turns every user request into one controller call,
// is the view the controller refreshes, and blinks the pad that plays.
// User-interface thread only.
#pragma once

#include <QTimer>
#include <boost/shared_ptr.hpp>
#include <string>

#include "card/files/TargetDescriptor.h"
#include "card/interface/View.h"
#include "toolkit/Observer.h"
#include "ui/qt/FrameWindow.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace KD {
class AController;
class CDomain;
class CModel;
class CPlayer;
}  // namespace KD

namespace UL {
class CPadMatrixWidget;
}

class CMainView : public UL::CFormViewEx, public KD::IView {
public:
    // Tells the blink timer that a pad was asked to play.
    class CPadPlayObserver : public GT::IMvcObserver {
    public:
        explicit CPadPlayObserver(CMainView* view) : m_view(view) {}
        void Update(const boost::any& source, const boost::any& a, const boost::any& b) override;

    private:
        CMainView* m_view;
    };

    // The domain must be assembled and outlive the view.
    explicit CMainView(KD::CDomain* domain, QWidget* parent = nullptr);
    ~CMainView() override;

    // Once, after the window exists: fits the frame to the form, wires the
    // view to the controller and the player, builds the pads, fills the
    // drive list, selects the stored drive and bank (a failure then is not
    // shown), and only then installs the printer that shows every later
    // message in a box.
    void OnInitialUpdate() override;
    // The frame takes the form's size at every start.
    bool IsFitOnFirstRun() override { return true; }

    // KD::IView
    void RefreshDrives() override;
    void RefreshBanks() override;
    void RefreshPads() override;
    void RefreshImportButton() override;
    void RefreshReserved() override {}
    void RefreshDeleteButton() override;

    // Commands.
    void OnConvertAll();
    // Convert All needs a selected card.
    bool IsConvertAllEnabled() const;
    void OnImport();
    void OnDelete();
    // Stops playback, then closes the main window like its close box.
    void OnExit();
    void OnDropDownDrive();
    void OnSelEndOkDrive();
    void OnSelEndOkBank();

    // Stops the output device; message 13 when it fails.
    void StopPlayback();

    // A command is running (its questions, dialogs and the controller call):
    // the main window then refuses to close.
    bool IsOperationRunning() const { return m_operations > 0; }

    QComboBox* GetDriveList() const { return m_driveList; }
    QComboBox* GetBankList() const { return m_bankList; }
    QPushButton* GetImportButton() const { return m_importButton; }
    QPushButton* GetDeleteButton() const { return m_deleteButton; }
    QPushButton* GetExitButton() const { return m_exitButton; }
    UL::CPadMatrixWidget* GetPadMatrix() const { return m_pads; }
    bool IsBlinking() const { return m_blinkTimer.isActive(); }
    // For tests that give the blink timer's ticks themselves: after
    // DriveBlinkTicks the timer still starts and stops as in use, but its own
    // ticks no longer reach the view; each TickBlink is one tick.
    void DriveBlinkTicks();
    void TickBlink();
    // The blink timer's period in milliseconds.
    int GetBlinkTickPeriod() const { return m_blinkTimer.interval(); }
    // The device of a finished playback is still to be stopped.
    bool IsStopPending() const { return m_stopTimer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class COperation;

    KD::CModel* Model() const;
    KD::AController* Controller() const;
    KD::CPlayer* Player() const;
    // Whether the selected bank's pad holds a sample.
    bool PadHasSample(int pad) const;
    // Fills the drive list; the selection is left to the caller.
    void FillDrives();
    // The pad at the model's selected index: lit toggled, or set back to
    // whether it holds a sample; then redrawn.
    void ToggleSelectedPad(bool restore);
    void OnPlayRequested();
    void OnTimer();
    // The end of a playback, 100 ms after its pad was restored: stops the
    // device unless a new playback runs.
    void OnStopDelayElapsed();
    // Moves the focus to the drive list before the widget is disabled.
    void DisableKeepingFocus(QWidget* widget);

    KD::CTargetDescriptor m_descriptor;
    KD::CDomain* m_domain;
    QComboBox* m_driveList = nullptr;
    QComboBox* m_bankList = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_exitButton = nullptr;
    UL::CPadMatrixWidget* m_pads = nullptr;
    boost::shared_ptr<CPadPlayObserver> m_playObserver;
    QTimer m_blinkTimer;
    QTimer m_stopTimer;
    int m_operations = 0;
    bool m_initialised = false;
};
