#include "app/Application.h"

#include <sys/stat.h>
#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <boost/make_shared.hpp>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/BackgroundAudio.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "toolkit/InstanceGuard.h"
#include "toolkit/Path.h"
#include "toolkit/ProcessFolder.h"
#include "ui/core/DialogTemplates.h"
#include "ui/core/Resources.h"
#include "ui/core/StateBitmap.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/Icons.h"
#include "ui/qt/InstanceChannel.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/ProgressBar.h"
#include "ui/qt/QtServices.h"
#include "ui/qt/QtTranslation.h"

namespace {

// The application's name, which also names the single-instance lock.
std::string ApplicationName() {
    return UL::LoadResourceString(UL::IDS_APPLICATION_NAME);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The box's text: what cannot be used, a blank line, the path, then what is wrong with it
// in the resource language (the system's own words for a failed call).
std::string StartFailureText(const GT::CInstanceGuardError& error) {
    std::string reason;
    switch (error.GetReason()) {
        case GT::CInstanceGuardError::REASON_OTHER_USER:
            reason = UL::LoadResourceString(UL::IDS_PATH_OF_OTHER_USER);
            break;
        case GT::CInstanceGuardError::REASON_LINK:
            reason = UL::LoadResourceString(UL::IDS_PATH_IS_LINK);
            break;
        case GT::CInstanceGuardError::REASON_NOT_FOLDER:
            reason = UL::LoadResourceString(UL::IDS_PATH_NOT_FOLDER);
            break;
        case GT::CInstanceGuardError::REASON_NOT_PLAIN_FILE:
            reason = UL::LoadResourceString(UL::IDS_PATH_NOT_PLAIN_FILE);
            break;
        case GT::CInstanceGuardError::REASON_SYSTEM:
            reason = std::strerror(error.GetSystemError());
            break;
    }
    return UL::LoadResourceString(UL::IDS_TEMPORARY_FOLDER_UNUSABLE) + "\n\n" + error.GetPath() +
           "\n" + reason;
}

}  // namespace

CApplication::CApplication() : CApplication(COptions()) {}

CApplication::CApplication(COptions options) : m_options(std::move(options)) {
    m_programFolder =
        m_options.programFolder.empty() ? GT::GetApplicationDirectory() : m_options.programFolder;
}

CApplication::~CApplication() {
    m_audio.reset();
    m_channel.reset();
    m_frame.reset();
    m_domain.reset();
    m_services.reset();
    m_qtTranslation.reset();
}

bool CApplication::OpenGuard() {
    if (m_guard)
        return m_guard->IsFirstInstance();
    // A start that failed has said why already.
    if (m_exitCode != 0)
        return false;
    // Character classes from the environment.
    std::setlocale(LC_CTYPE, "");

    // A second start asks the running one to come forward and ends before
    // the audio output starts or a card is read.
    UL::CLocalSocketActivator activator;
    try {
        m_guard = std::make_unique<GT::CSingleInstance>(ApplicationName(), &activator);
    } catch (const GT::CInstanceGuardError& error) {
        std::fprintf(stderr, "kd770mx: cannot start: %s\n", error.what());
        m_guardError = std::make_unique<GT::CInstanceGuardError>(error);
        m_exitCode = 1;
        return false;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kd770mx: cannot start: %s\n", error.what());
        m_exitCode = 1;
        return false;
    }
    if (!m_guard->IsFirstInstance()) {
        m_exitCode = 0;
        return false;
    }
    return true;
}

bool CApplication::InitInstance() {
    if (!OpenGuard()) {
        if (m_guardError)
            ShowStartFailure();
        return false;
    }
    // The guard has its lock until the process ends; only its paths and its
    // folder are needed.
    const std::unique_ptr<GT::CSingleInstance> guard = std::move(m_guard);

    // The working folders of runs that were killed, with what they staged.
    GT::RemoveEndedProcessFolders();

    // The windowed services before anything can ask for a box.
    m_services = std::make_unique<UL::CQtServices>();
    m_qtTranslation = std::make_unique<UL::CQtTranslation>(UL::GetResourceLanguage());
    QApplication::setWindowIcon(UL::LoadIcon(UL::IDR_MAINFRAME));

    m_domain =
        boost::make_shared<KD::CDomain>([] { return boost::shared_ptr<SL::IAudioDeviceFacade>(); });
    UL::CStateBitmapFactory pictures(m_programFolder + "/Bitmap/");
    KD::AssembleDomain(pictures, *m_domain);

    m_frame = std::make_unique<CMainFrame>(m_domain.get(),
                                           [this](int commandId) { OnCommand(commandId); });
    UL::SetApplicationMainWindow(m_frame.get());
    m_frame->InitialUpdate();
    m_frame->show();
    // The audio output opens while the window paints; the player gets it
    // once it is ready.
    m_audio = std::make_unique<CBackgroundAudio>(
        m_options.makeFacade ? m_options.makeFacade
                             : KD::CDomain::FFacadeMaker(&KD::CreateAudioFacade));
    m_audio->AttachWhenReady(m_domain.get());

    // Listen first, then publish: a later start that reads the token finds
    // someone to talk to.
    const std::uint32_t token = UL::WindowToken(m_frame->winId());
    m_channel = std::make_unique<UL::CInstanceChannel>([this] {
        if (m_frame)
            m_frame->Activate();
    });
    if (!m_channel->Listen(guard->GetFolder(), guard->GetChannelName(), token)) {
        std::fprintf(stderr, "kd770mx: a second start cannot bring this window forward: %s\n",
                     guard->GetChannelPath().c_str());
    }
    if (!guard->PublishMainWindow(token)) {
        std::fprintf(stderr,
                     "kd770mx: cannot start: the single-instance lock %s cannot be written\n",
                     guard->GetLockPath().c_str());
        m_exitCode = 1;
        return false;
    }
    m_started = true;
    return true;
}

void CApplication::ShowStartFailure() const {
    const UL::CQtTranslation qtTranslation(UL::GetResourceLanguage());
    QApplication::setWindowIcon(UL::LoadIcon(UL::IDR_MAINFRAME));
    UL::CTextDialog().Show(UL::ITextDialog::BUTTONS_OK, UL::ITextDialog::ICON_ERROR,
                           StartFailureText(*m_guardError));
}

int CApplication::ExitInstance() {
    // The window is gone before the preferences are written, as it stores
    // its own position when it is destroyed.
    m_channel.reset();
    m_frame.reset();
    UL::SetApplicationMainWindow(nullptr);
    if (m_audio)
        m_audio->Finish();
    if (m_domain && m_started)
        KD::SavePreferences(*m_domain);
    m_started = false;
    // Nothing of the window system outlives the QApplication.
    m_audio.reset();
    m_services.reset();
    m_qtTranslation.reset();
    return 0;
}

void CApplication::OnCommand(int commandId) {
    switch (commandId) {
        case UL::ID_APP_EXIT:
            OnAppExit();
            break;
        case UL::ID_APP_ABOUT:
            OnAppAbout();
            break;
        case UL::ID_HELP_MANUAL:
            OnHelpManual();
            break;
        default:
            break;
    }
}

void CApplication::OnAppExit() {
    if (!m_frame)
        return;
    m_frame->GetView()->StopPlayback();
    m_frame->close();
}

void CApplication::OnAppAbout() {
    UL::CAboutDialogA about(UL::ICON_APPLICATION, UL::DIALOG_ABOUT, UL::ID_ABOUT_ICON,
                            UL::ID_ABOUT_DESCRIPTION, UL::ID_ABOUT_VERSION, UL::ID_ABOUT_LEGAL,
                            m_frame.get());
    about.exec();
}

void CApplication::OnHelpManual() {
    // Made once, in the resource language of the first call.
    static const std::string path = [this] {
        std::string name;
        UL::LoadResourceString(UL::IDS_MANUAL_PATH, UL::GetResourceLanguage(), name);
        return m_programFolder + "/" + name;
    }();
    if (!IsRegularFile(path))
        return;
    // An argument vector, never a shell: the path is passed as it is.
    QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(path)});
}
