/*
 * Gives the application tests a controlled environment, ready-made cards and wave files, a running
 * program and watchers for its windows. Cards are built with the real controllers on short-lived
 * models, so that what remains is what they wrote to the folder. Modal windows block the code that
 * opens them, so the watchers work from timers that fire inside the modal's own event loop and
 * must be set up before the call that opens it. They all need the one shared QApplication, which
 * is created on first use.
 */
#include "app_support.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>

#include "app/MainFrame.h"
#include "card/files/Model.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "sound/model/Logger.h"
#include "toolkit/Bitmap.h"
#include "toolkit/MessageTable.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/adapters/Image.h"
#include "ui/qt/ProgressBar.h"

// The leak checker of the address-sanitizer build: fontconfig keeps caches
// that it never frees, which is no leak of the program.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace apptest {
namespace fs = std::filesystem;

QApplication& App() {
    static QApplication* app = [] {
        // The platform is read when QApplication is constructed, so the default has to be set
        // before that; a value given from outside wins.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, which therefore must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "app_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string ProgramFolder() {
    return std::string(KD_BINARY_DIR) + "/bin";
}

std::string ProgramPath() {
    return ProgramFolder() + "/kd770mx";
}

CEnvironment::CEnvironment() {
    fs::create_directories(ConfigHome());
    fs::create_directories(TemporaryFolder());
    for (const char* name : {"XDG_CONFIG_HOME", "TMPDIR", "KD_EXTRA_DRIVES", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        // The text "\x01" marks a variable that was not set, so that the destructor can tell it
        // from one set to an empty string and unset it again.
        m_saved.emplace_back(name, value ? std::string(value) : std::string("\x01"));
    }
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    setenv("TMPDIR", TemporaryFolder().c_str(), 1);
    unsetenv("KD_EXTRA_DRIVES");
    unsetenv("XDG_RUNTIME_DIR");
}

CEnvironment::~CEnvironment() {
    for (const auto& saved : m_saved) {
        if (saved.second == "\x01")
            unsetenv(saved.first.c_str());
        else
            setenv(saved.first.c_str(), saved.second.c_str(), 1);
    }
}

std::string CEnvironment::MakeFolder(const std::string& name) const {
    const std::string folder = m_root + "/" + name;
    fs::create_directories(folder);
    return folder;
}

void CEnvironment::SetExtraDrives(const std::vector<std::string>& folders) const {
    std::string joined;
    // Folders "/a" and "/b" give "/a:/b"; an empty list sets the variable to an empty string.
    for (const std::string& folder : folders)
        joined += (joined.empty() ? "" : ":") + folder;
    setenv("KD_EXTRA_DRIVES", joined.c_str(), 1);
}

void CEnvironment::WriteIni(const std::string& text) const {
    fs::create_directories(fs::path(IniPath()).parent_path());
    kdtest::WriteFile(IniPath(), text);
}

void WriteWav(const std::string& path, int frames, int channels, int rate, int bits) {
    const int bytesPerSample = bits / 8;
    // One second of 16-bit mono at 44100 Hz is 44100 * 2 = 88200 bytes.
    const std::uint32_t dataBytes =
        static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(channels * bytesPerSample);
    std::ofstream out(path, std::ios::binary);
    // Writes the low bytes of the value, least significant first, as RIFF requires: 44100 (0xAC44)
    // in four bytes becomes 44 AC 00 00.
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, so 88200 data bytes give 88236.
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * channels * bytesPerSample), 4);
    put(static_cast<std::uint32_t>(channels * bytesPerSample), 2);
    put(static_cast<std::uint32_t>(bits), 2);
    out.write("data", 4);
    put(dataBytes, 4);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // No sample is zero, so a capture finds the tone unambiguously.
            const double value = 0.5 * std::sin(2 * M_PI * 441.0 * (c + 1) * i / rate);
            if (bits == 8) {
                // 8-bit samples are unsigned around 128. The values run from about 78 to 178, and
                // setting the lowest bit turns the silent 128 into 129.
                put(static_cast<std::uint32_t>(std::lround(128 + 100 * value)) | 1u, 1);
            } else {
                // Setting the lowest bit makes each sample odd: 0 becomes 1 and -15000 becomes
                // -14999. The channels carry 441 Hz, 882 Hz and so on, which tells them apart.
                const long sample = std::lround(value * 30000) | 1;
                put(static_cast<std::uint32_t>(sample), bytesPerSample);
            }
        }
    }
}

bool MakeCard(const std::string& folder) {
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    return controller.InitialiseCard(folder);
}

bool PutPad(const std::string& card, int bank, int pad) {
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    // The drive must be selected before the pad; if either fails, nothing has been written yet.
    if (!controller.SelectDrive(card, bank, false) || !controller.SelectPad(pad))
        return false;
    const std::string wave = card + "/.pad.wav";
    WriteWav(wave, 44100);
    const bool done = controller.Import(wave) == KD::RESULT_DONE;
    // The temporary wave goes whether or not the import succeeded, and a failed removal does not
    // change the result.
    std::error_code ignored;
    fs::remove(wave, ignored);
    return done;
}

bool MakeFirstGenerationCard(const std::string& folder, const std::vector<int>& pads, int frames) {
    KD::CModel model(KD::kCardKd770);
    KD::CControllerKd330 controller(&model, nullptr, nullptr);
    // The new card is selected straight away, with bank 0, because the imports below go to the
    // controller's current card.
    if (!controller.InitialiseCard(folder) || !controller.SelectDrive(folder, 0, false))
        return false;
    const std::string wave = folder + "/.pad.wav";
    WriteWav(wave, frames);
    bool done = true;
    for (int pad : pads) {
        // Bank and pad are selected anew for each import, so none depends on the selection the one
        // before it left.
        controller.SelectBank(0);
        controller.SelectPad(pad);
        // After the first failure the short circuit skips the remaining imports, and the function
        // returns false.
        done = done && controller.Import(wave) == KD::RESULT_DONE;
    }
    std::error_code ignored;
    fs::remove(wave, ignored);
    return done;
}

// Returns the entries in file order, duplicates included: "Filter=1" under "[Preference]" becomes
// {"Preference/Filter", "1"}. A file that cannot be opened gives an empty list.
std::vector<std::pair<std::string, std::string>> ReadIni(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them; a line
        // without one is skipped.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries.emplace_back(section + "/" + line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

// Also reports sections without entries and repeated headers, which ReadIni does not reveal.
std::vector<std::string> IniSections(const std::string& path) {
    std::vector<std::string> sections;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[' && line.back() == ']')
            sections.push_back(line.substr(1, line.size() - 2));
    }
    return sections;
}

namespace {

// Watches whose modal never came: each ends with the test that made it, so
// that none runs a later test's action on what it captured by reference.
std::vector<QPointer<QTimer>>& PendingWatches() {
    static std::vector<QPointer<QTimer>> watches;
    return watches;
}

class CEndWatchesWithTheirTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        // A watch that has fired deletes its own timer, which leaves a null QPointer here, and
        // deleting null does nothing.
        for (const QPointer<QTimer>& timer : PendingWatches())
            delete timer.data();
        PendingWatches().clear();
    }
};

}  // namespace

// Returns at once; the action runs later, from the event loop of the modal window, and only for
// the first one seen.
void WhenModalShown(std::function<void(QWidget*)> action) {
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new CEndWatchesWithTheirTest);
        return true;
    }();
    static_cast<void>(listening);
    auto* timer = new QTimer(&App());
    PendingWatches().emplace_back(timer);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before the action, which may run an event loop of its own and would
            // otherwise be entered again. The timer cannot be deleted directly, since this is its
            // own slot.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// Tests the condition before looking at the clock, so one that already holds succeeds even with a
// limit of zero. Events keep being handled while it waits, and a slow handler can make the wait
// exceed the limit.
bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

CRunningApplication::CRunningApplication(CApplication::COptions options) {
    App();
    if (options.programFolder.empty())
        options.programFolder = ProgramFolder();
    // Unless the test supplies its own factory, the program gets a null audio facade.
    if (!options.makeFacade)
        options.makeFacade = [] {
            return boost::shared_ptr<SL::IAudioDeviceFacade>();
        };
    // The program installs its message printer once start-up is done, and
    // nothing removes it; a printer left by an earlier application of this
    // process would show start-up messages that a program of its own drops.
    SL::PushLogger(boost::make_shared<SL::CLogger::CNullPrinter>());
    m_application = std::make_unique<CApplication>(std::move(options));
    m_started = m_application->InitInstance();
    QCoreApplication::processEvents();
}

CRunningApplication::~CRunningApplication() {
    if (m_started && !m_closed)
        Close();
}

// May be called repeatedly: once closed, it returns true without running the shut-down again. The
// frame can refuse, as it does while a command runs; then ExitInstance is not called and a later
// call may try again.
bool CRunningApplication::Close() {
    if (!m_started || m_closed)
        return m_closed;
    CMainFrame* frame = m_application->GetMainFrame();
    if (frame && !frame->close())
        return false;
    m_closed = true;
    m_application->ExitInstance();
    return true;
}

QImage PadFrame(int frame) {
    GT::CBitmap bitmap;
    GT::CPalette palette;
    GT::CBitmapLoader loader;
    if (!loader.Load(ProgramFolder() + "/Bitmap/Pads64.bmp", bitmap, palette))
        return QImage();
    const QImage strip = platform::ToImage(bitmap);
    // The bitmap holds 64 frames stacked vertically, so the frame must be 0 to 63. In a strip 6400
    // high each is 100 high, and frame 3 starts at row 300.
    const int height = strip.height() / 64;
    return strip.copy(0, frame * height, strip.width(), height);
}

CBoxWatcher::CBoxWatcher() {
    App();
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("kdSeen").toBool())
            return;
        // The mark keeps later ticks from recording or answering the same box again, for instance
        // while the hook below runs events.
        box->setProperty("kdSeen", true);
        boxes.push_back({box->windowTitle(), box->text().trimmed(), box->icon()});
        if (onBox)
            onBox(box);
        // Without a queued answer the box is cancelled if it can be, else confirmed. Queued
        // answers are used up in order, one per box.
        QMessageBox::StandardButton answer =
            box->button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.erase(m_answers.begin());
        }
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->reject();
    });
    m_timer.start();
}

CBoxWatcher::~CBoxWatcher() = default;

CProgressWatcher::CProgressWatcher() {
    // A filter on the application sees the events of every widget, so the progress window need not
    // exist yet.
    App().installEventFilter(this);
}

CProgressWatcher::~CProgressWatcher() {
    App().removeEventFilter(this);
}

bool CProgressWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Painting a child, such as the message label, counts as painting its window.
        auto* progress = widget ? dynamic_cast<UL::CProgressBar*>(widget->window()) : nullptr;
        if (progress && progress->HasWindow()) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            const QString message =
                progress->GetTextControl() ? progress->GetTextControl()->text() : QString();
            // Repaints with the same title and message add nothing, but a message that returns
            // after another is recorded again. The cursor is the one at the first paint of that
            // entry.
            if (seen.empty() || seen.back().title != progress->windowTitle() ||
                seen.back().message != message) {
                seen.push_back({progress->windowTitle(), message,
                                cursor && cursor->shape() == Qt::WaitCursor});
            }
            // Runs at each paint of the progress window, not just when an entry was added.
            if (onProgress)
                onProgress();
        }
    }
    return QObject::eventFilter(watched, event);
}

QString MessageText(int id) {
    return QString::fromStdString(GT::GetMessageTable().GetMessageText(id));
}

}  // namespace apptest
