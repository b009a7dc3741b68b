// Shared pieces of the program's tests: a private environment (settings,
// temporary folder, card folders through KD_EXTRA_DRIVES), cards made with
// the program's own controllers, WAV files, the settings file read back, the
// application on the offscreen platform and answers to its modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "toolkit/tests/support/test_support.h"

class QWidget;

namespace apptest {

// The QApplication of the test program, made once (offscreen unless the
// environment names a platform).
QApplication& App();

// The folder of the built program: Bitmap/ and Manual/ lie there.
std::string ProgramFolder();
// The built program itself.
std::string ProgramPath();

// A folder of its own below $TMPDIR (or /tmp), removed with the object. XDG_CONFIG_HOME, TMPDIR and KD_EXTRA_DRIVES point into it while it
// lives, so the single-instance lock lies in the private temporary folder
// inside it too; XDG_RUNTIME_DIR is unset.
class CEnvironment {
public:
    CEnvironment();
    ~CEnvironment();
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

    const std::string& Root() const { return m_root; }
    std::string ConfigHome() const { return m_root + "/config"; }
    std::string TemporaryFolder() const { return m_root + "/tmp"; }
    std::string IniPath() const { return ConfigHome() + "/Tarvik/KD-770MX Quorvix.ini"; }
    // A new folder below the root.
    std::string MakeFolder(const std::string& name) const;
    // The folders the drive list offers besides the mounted volumes.
    void SetExtraDrives(const std::vector<std::string>& folders) const;
    // Writes the settings file before the program starts.
    void WriteIni(const std::string& text) const;

private:
    kdtest::CTempDir m_folder{"kd-app-test-"};
    std::string m_root = m_folder.Path();
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// A PCM WAV file of a tone: frames per channel at the rate and bits per sample.
void WriteWav(const std::string& path, int frames, int channels = 1, int rate = 44100,
              int bits = 16);

// An empty KD-770MX card (its folders and a pad-information file of default
// records) at the folder.
bool MakeCard(const std::string& folder);
// Imports a one-second mono tone into the pad of the card with the program's
// own controller.
bool PutPad(const std::string& card, int bank, int pad);
// A first-generation KD-770 card at the folder with a mono pad of that many
// frames in each of the given pads of bank A.
bool MakeFirstGenerationCard(const std::string& folder, const std::vector<int>& pads,
                             int frames = 8820);

// The settings file's lines as (section/entry, value), in file order.
std::vector<std::pair<std::string, std::string>> ReadIni(const std::string& path);
// The sections in file order.
std::vector<std::string> IniSections(const std::string& path);

// Runs the action on the first visible modal widget (polled from the event
// loop every 5 ms), at most once.
void WhenModalShown(std::function<void(QWidget*)> action);
// Processes events until the condition holds or the time runs out. The time
// only ends a wait for what never comes: a busy machine may take long.
bool WaitFor(const std::function<bool()>& condition,
             int milliseconds = kdtest::kHangGuardMilliseconds);

// The application started in this process with the program's pictures and
// a silent audio output (no facade) unless another one is given.
class CRunningApplication {
public:
    explicit CRunningApplication(CApplication::COptions options = CApplication::COptions());
    ~CRunningApplication();

    CApplication& Get() { return *m_application; }
    bool IsStarted() const { return m_started; }
    // Closes the main window as its close box does, then shuts down; false
    // when the window refused to close.
    bool Close();

private:
    std::unique_ptr<CApplication> m_application;
    bool m_started = false;
    bool m_closed = false;
};

// Frame n of the program's Pads64 picture as the loader reads it.
QImage PadFrame(int frame);

// Every message box the program shows while the watcher lives: recorded,
// then answered with the next queued button (OK, or Cancel where the box
// has one, when none is queued). onBox runs first, with the box shown.
class CBoxWatcher {
public:
    struct CBox {
        QString title;
        QString text;  // without the line end the message printer adds
        QMessageBox::Icon icon;
    };

    CBoxWatcher();
    ~CBoxWatcher();
    CBoxWatcher(const CBoxWatcher&) = delete;
    CBoxWatcher& operator=(const CBoxWatcher&) = delete;

    void Answer(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    std::vector<CBox> boxes;
    std::function<void(QMessageBox*)> onBox;

private:
    QTimer m_timer;
    std::vector<QMessageBox::StandardButton> m_answers;
};

// What the progress dialog showed while the watcher lived: its caption and
// message at every repaint, and whether the wait cursor was up then.
class CProgressWatcher : public QObject {
public:
    CProgressWatcher();
    ~CProgressWatcher() override;
    struct CSeen {
        QString title;
        QString message;
        bool waitCursor;
    };
    std::vector<CSeen> seen;
    // Runs at every repaint of the progress dialog (for example to try
    // closing the main window meanwhile).
    std::function<void()> onProgress;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The text of a catalogue message in the current language.
QString MessageText(int id);

}  // namespace apptest
