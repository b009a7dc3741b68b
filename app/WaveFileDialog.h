// The program's file dialogs for wave files.
//
// CWaveFileDialog is an open dialog whose filters are the wave-file formats
// of the program-wide format table, then "All Files".
//
// CWaveFileOpenDialog is the dialog Import opens: below the dialog's own
// controls, the panel of template 105 shows the selected file's format, bits
// per sample, sampling frequency, channel count and the size it will take on
// the card, the card's free space, and a Play/Stop button that previews the
// file through the player. It remembers its folder, file and filter under
// "Preference/Directory", "Preference/File" and "Preference/Filter".
#pragma once

#include <QTimer>
#include <string>

#include <boost/shared_ptr.hpp>

#include "sound/model/Enumerations.h"
#include "sound/model/Wave.h"
#include "toolkit/Enumeration.h"
#include "ui/qt/FileDialog.h"

class QWidget;

namespace KD {
class AController;
class CPlayer;
}  // namespace KD

struct CFormatDescription {
    std::string description;
    std::string extension;
};

using CWaveFileFormatTable = GT::CPairTable<SL::CWaveFileFormat, CFormatDescription>;

// The program-wide table: only its default row (INVALID, "", "") until the
// first CWaveFileDialog assigns WINWAVE ("Windows RIFF Wave", ".wav") and
// AIFF ("Apple AIFF Wave", ".aif") before it.
CWaveFileFormatTable& GetWaveFileFormatTable();

class CWaveFileDialog : public UL::CFileDialogA {
public:
    explicit CWaveFileDialog(QWidget* parent = nullptr);
};

class CWaveFileOpenDialog : public CWaveFileDialog {
public:
    // Neither is owned; both must outlive the dialog. The player may be null
    // (nothing can be previewed then).
    CWaveFileOpenDialog(KD::AController* controller, KD::CPlayer* player,
                        QWidget* parent = nullptr);
    // Stops the player's output device (message 13 when that fails), then
    // releases the previewed wave.
    ~CWaveFileOpenDialog() override;

    // The wave of the selected file when the card accepts it, else empty.
    const boost::shared_ptr<SL::IWave>& GetPreviewedWave() const { return m_previewedWave; }

    // The timer that watches a preview for its end runs while one plays.
    bool IsPolling() const { return m_timer.isActive(); }
    // Its period in milliseconds.
    int GetPollPeriod() const { return m_timer.interval(); }
    // For tests that give the timer's ticks themselves: after DrivePollTicks
    // the timer still starts and stops as in use, but its own ticks no longer
    // reach the dialog; each TickPoll is one tick.
    void DrivePollTicks();
    void TickPoll();

protected:
    void OnInitDialog() override;
    void OnFileNameChange() override;
    void OnPanelResize() override;

private:
    bool IsPlaying() const;
    void OnPlay();
    void OnTimer();
    void StopPreview();
    void UpdatePlayButton();
    void ClearFields();
    void SetField(int id, const std::string& text);

    KD::AController* m_controller;
    KD::CPlayer* m_player;
    boost::shared_ptr<SL::IWave> m_previewedWave;
    QTimer m_timer;
    bool m_playConnected = false;  // the panel, and so the button, is made once
};
