// The application: start-up in a fixed order (locale, single-instance guard,
// domain, pictures, main window), shut-down (the preferences), and the two
// commands of the Help menu, the About box and the manual.
#pragma once

#include <memory>
#include <string>

#include "card/domain/Domain.h"

namespace GT {
class CInstanceGuardError;
class CSingleInstance;
}  // namespace GT
namespace UL {
class CInstanceChannel;
class CQtServices;
class CQtTranslation;
}  // namespace UL
class CBackgroundAudio;
class CMainFrame;

class CApplication {
public:
    struct COptions {
        // Where Bitmap/ and Manual/ lie; empty: the program's own folder.
        std::string programFolder;
        // The audio output; empty: PortAudio.
        KD::CDomain::FFacadeMaker makeFacade;
    };

    CApplication();
    explicit CApplication(COptions options);
    ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The single-instance guard, first of all and before the window system
    // is opened. False ends the program with GetExitCode: 0 when another
    // instance runs (it has been asked to come to the front), 1 when the
    // lock cannot be set up (one line on the standard error stream says
    // why; InitInstance says it again in a box).
    bool OpenGuard();
    // Start-up, after the QApplication exists (the guard first, when
    // OpenGuard has not run). False ends the program before the event loop
    // with GetExitCode; when the lock could not be set up, after an error
    // box has said why, since a start from a desktop shows no standard
    // error stream.
    bool InitInstance();
    // Shut-down after the event loop (also after a start-up that failed):
    // the window goes, then the preferences are written when start-up had
    // succeeded, then everything of the window system is released.
    int ExitInstance();
    int GetExitCode() const { return m_exitCode; }

    // File > Exit: stops playback, then closes the main window like its
    // close box.
    void OnAppExit();
    // Help > About: the modal About box.
    void OnAppAbout();
    // Help > Manual: the PDF of the resource language, opened with xdg-open.
    // The path is made at the first call and kept for the process; nothing
    // is shown when the file is missing or cannot be opened.
    void OnHelpManual();

    KD::CDomain* GetDomain() const { return m_domain.get(); }
    CMainFrame* GetMainFrame() const { return m_frame.get(); }
    UL::CInstanceChannel* GetInstanceChannel() const { return m_channel.get(); }
    CBackgroundAudio* GetAudio() const { return m_audio.get(); }
    const std::string& GetProgramFolder() const { return m_programFolder; }

private:
    void OnCommand(int commandId);
    void ShowStartFailure() const;

    COptions m_options;
    std::string m_programFolder;
    std::unique_ptr<GT::CSingleInstance> m_guard;
    // Why the guard could not be set up, for InitInstance's box.
    std::unique_ptr<GT::CInstanceGuardError> m_guardError;
    std::unique_ptr<UL::CQtServices> m_services;
    std::unique_ptr<UL::CQtTranslation> m_qtTranslation;
    boost::shared_ptr<KD::CDomain> m_domain;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<UL::CInstanceChannel> m_channel;
    std::unique_ptr<CBackgroundAudio> m_audio;
    int m_exitCode = 0;
    bool m_started = false;
};
