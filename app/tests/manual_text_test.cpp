// The manual says what the window shows. Each name the manual quotes from a
// window (a button, label, menu item, caption or message) is marked in its
// HTML with that window's class, and must be among the texts the window
// shows in the manual's language. The windows are the program's own, driven
// as a user drives them: the main window and its menus, the question boxes,
// the Import file dialog with its panel, the progress windows of an import
// and of Convert All, Convert All's folder dialog, and the boxes of messages.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <boost/make_shared.hpp>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/BackgroundAudio.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/interface/Messages.h"
#include "card/tests/ui_fakes.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/core/Resources.h"
#include "ui/qt/PadMatrixWidget.h"
#include "ui/qt/ProgressBar.h"

namespace {

// The window classes the manual's marks name.
using CShown = std::map<std::string, std::set<QString>>;

QString OneLine(const QString& text) {
    return text.simplified();
}

// What a user reads on a control: without the access key's '&' (or a
// Japanese "(&X)"), a label's closing ':' and a menu item's "...".
QString Readable(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QLatin1Char('&'));
    text = OneLine(text);
    for (const QString& tail : {QStringLiteral(":"), QStringLiteral("...")}) {
        if (text.endsWith(tail))
            text.chop(tail.size());
    }
    return text.trimmed();
}

void Add(CShown& shown, const std::string& window, const QString& text) {
    if (text.trimmed().isEmpty())
        return;
    shown[window].insert(OneLine(text));
    shown[window].insert(Readable(text));
}

// Every label and button of the widget and its children.
void AddControls(CShown& shown, const std::string& window, const QWidget* root) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        Add(shown, window, label->text());
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
        Add(shown, window, button->text());
}

// Accepts the dialog as its Open or Choose button does, once the script
// that calls it has returned.
void Accept(QFileDialog* dialog) {
    dialog->setProperty("kdAccepted", true);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

// Runs the script once a file or folder dialog is the modal window (boxes
// before it are left to the box watcher). A script that did not accept the
// dialog (a step of it failed) leaves it to be cancelled.
void WhenFileDialogShown(std::function<void(QFileDialog*)> script) {
    auto* timer = new QTimer(&apptest::App());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog && modal)
            dialog = modal->findChild<QFileDialog*>();
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        script(dialog);
        if (!dialog->property("kdAccepted").toBool())
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    timer->start();
}

// Clicks the file in the dialog's list once it is listed, as a user does;
// false when it never is.
bool ClickFile(QFileDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!list)
        return false;
    QModelIndex item;
    const bool listed = apptest::WaitFor([&] {
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            item = model->index(row, 0, list->rootIndex());
            if (item.data().toString() == name)
                return true;
        }
        return false;
    });
    if (!listed)
        return false;
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    return true;
}

// A name the manual quotes, and the window whose class marks it.
struct CMark {
    std::string window;
    QString text;
};

QString DecodedText(QString html) {
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return OneLine(html);
}

// The marks of the manual: <b class="...">, <span class="..."> and
// <td class="...">; a menu path "File > Item" is a mark per menu item.
std::vector<CMark> Marks(const std::string& path) {
    const QString html = QString::fromStdString(kdtest::ReadFile(path));
    const QRegularExpression mark(QStringLiteral("<(b|span|td) class=\"([a-z]+)\">(.*?)</\\1>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    std::vector<CMark> marks;
    for (auto it = mark.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        const std::string window = found.captured(2).toStdString();
        const QString text = DecodedText(found.captured(3));
        const QStringList parts =
            window == "menu" ? text.split(QStringLiteral(" > ")) : QStringList{text};
        for (const QString& part : parts)
            marks.push_back({window, part.trimmed()});
    }
    return marks;
}

// A quoted text that ends in an ellipsis stands for the start of what the
// window shows.
bool IsShown(const std::set<QString>& texts, QString quoted) {
    bool start = false;
    for (const QString& tail : {QStringLiteral("..."), QStringLiteral("\u2026")}) {
        if (quoted.endsWith(tail)) {
            quoted.chop(tail.size());
            quoted = quoted.trimmed();
            start = true;
        }
    }
    for (const QString& text : texts) {
        if (text == quoted || (start && !quoted.isEmpty() && text.startsWith(quoted)))
            return true;
    }
    return false;
}

std::string Joined(const std::set<QString>& texts) {
    std::string joined;
    for (const QString& text : texts)
        joined += "\n  \"" + text.toStdString() + "\"";
    return joined;
}

struct CLanguage {
    const char* name;
    const char* lang;
    const char* manual;
};

const CLanguage kLanguages[] = {
    {"English", "en_US.UTF-8", "manual-en.html"},
    {"Japanese", "ja_JP.UTF-8", "manual-ja.html"},
};

void PrintTo(const CLanguage& language, std::ostream* out) {
    *out << language.name;
}

class ManualText : public ::testing::TestWithParam<CLanguage> {
protected:
    void SetUp() override {
        card = env.MakeFolder("card");
        source = env.MakeFolder("kd770");
        wave = env.MakeFolder("music") + "/long.wav";
        ASSERT_TRUE(apptest::MakeCard(card));
        ASSERT_TRUE(apptest::PutPad(card, 0, 0));
        ASSERT_TRUE(apptest::MakeFirstGenerationCard(source, {0}));
        // Long enough that the import's progress window comes up.
        apptest::WriteWav(wave, 44100 * 20, 2, 48000);
        env.SetExtraDrives({card});
    }

    // A start whose sound system cannot be opened shows its warning box. The
    // first start of a process keeps its single-instance lock until the
    // process ends: this one runs with a temporary folder of its own.
    void CollectTheAudioWarning() {
        const apptest::CEnvironment own;
        apptest::CBoxWatcher boxes;
        boxes.onBox = [this](QMessageBox* box) {
            Add(shown, "message", box->text());
        };
        CApplication::COptions options;
        options.makeFacade = []() -> boost::shared_ptr<SL::IAudioDeviceFacade> {
            throw std::runtime_error("Device unavailable");
        };
        apptest::CRunningApplication app(options);
        ASSERT_TRUE(app.IsStarted());
        ASSERT_TRUE(apptest::WaitFor([&] { return app.Get().GetAudio()->IsAttached(); }));
        ASSERT_TRUE(apptest::WaitFor([&] { return !boxes.boxes.empty(); }));
        ASSERT_TRUE(app.Close());
    }

    // The main window, a delete that is cancelled, an import with its
    // preview, and a Convert All, each window's texts recorded as it shows.
    void CollectTheWindows() {
        env.WriteIni("[Preference]\nVolumeName=" + card + "\nBankId=0\n");
        uifakes::CLog log;
        CApplication::COptions options;
        // An output that plays until it is stopped, so the preview's button turns.
        options.makeFacade = [&log] {
            return boost::shared_ptr<SL::IAudioDeviceFacade>(new uifakes::CFakeFacade(&log));
        };
        apptest::CBoxWatcher boxes;
        boxes.onBox = [this](QMessageBox* box) {
            Add(shown, "message", box->text());
            for (const QAbstractButton* button : box->buttons())
                Add(shown, "box", button->text());
        };
        apptest::CProgressWatcher progress;
        progress.onProgress = [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* bar = dynamic_cast<UL::CProgressBar*>(window);
                if (bar && bar->HasWindow() && bar->isVisible()) {
                    Add(shown, "progress", bar->windowTitle());
                    AddControls(shown, "progress", bar);
                }
            }
        };
        apptest::CRunningApplication app(options);
        ASSERT_TRUE(app.IsStarted());
        ASSERT_TRUE(apptest::WaitFor([&] { return app.Get().GetAudio()->IsAttached(); }));
        CMainFrame& frame = *app.Get().GetMainFrame();
        CMainView& view = *frame.GetView();
        AddControls(shown, "form", &view);
        for (const QAction* menu : frame.menuBar()->actions()) {
            Add(shown, "menu", menu->text());
            if (menu->menu()) {
                for (const QAction* item : menu->menu()->actions())
                    Add(shown, "menu", item->text());
            }
        }

        // Pad 1 holds a sample: Delete asks, and is cancelled.
        const KD::APad* pad = view.GetPadMatrix()->GetMatrix().GetPad(0);
        QTest::mouseClick(view.GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(pad->GetX() + 3, pad->GetY() + 3));
        boxes.Answer(QMessageBox::Cancel);
        QTest::mouseClick(view.GetDeleteButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 1u);

        // Import asks to overwrite, then the file dialog previews the file and imports it.
        QString duringPreview;
        WhenFileDialogShown([&](QFileDialog* dialog) {
            AddControls(shown, "open", dialog);
            auto* play =
                dialog->findChild<QPushButton*>(QStringLiteral("item%1").arg(UL::ID_WAVE_PLAY));
            ASSERT_NE(play, nullptr);
            const QFileInfo file(QString::fromStdString(wave));
            dialog->setDirectory(file.absolutePath());
            ASSERT_TRUE(ClickFile(dialog, file.fileName()));
            ASSERT_TRUE(apptest::WaitFor([&] { return play->isEnabled(); }));
            play->click();
            duringPreview = play->text();
            Add(shown, "open", duringPreview);
            play->click();
            Accept(dialog);
        });
        boxes.Answer(QMessageBox::Ok);
        QTest::mouseClick(view.GetImportButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_NE(duringPreview, QStringLiteral("Play")) << "the preview did not start";
        EXPECT_FALSE(progress.seen.empty()) << "the import showed no progress";

        // Convert All asks, then its folder dialog takes the first-generation card.
        WhenFileDialogShown([&](QFileDialog* dialog) {
            Add(shown, "folder", dialog->windowTitle());
            AddControls(shown, "folder", dialog);
            dialog->selectFile(QString::fromStdString(source));
            Accept(dialog);
        });
        boxes.Answer(QMessageBox::Ok);
        frame.GetAction(UL::ID_FILE_CONVERT_ALL)->trigger();
        ASSERT_EQ(boxes.boxes.size(), 3u) << boxes.boxes.back().text.toStdString();
        EXPECT_EQ(app.Get().GetDomain()->GetModel()->bankId, 2) << "Convert All did not finish";

        // The messages no step of this run meets are shown by failures, in
        // boxes of the same language.
        for (int id = 0; id < KD::MSG_COUNT; ++id)
            Add(shown, "message", apptest::MessageText(id));
        ASSERT_TRUE(app.Close());
    }

    apptest::CEnvironment env;
    std::string card, source, wave;
    CShown shown;
};

TEST_P(ManualText, EveryNameTheManualQuotesIsWhatItsWindowShows) {
    const CLanguage& language = GetParam();
    const kdtest::CScopedEnv lang("LANG", language.lang);
    const kdtest::CScopedEnv languages("LANGUAGE", nullptr);
    const kdtest::CScopedEnv all("LC_ALL", nullptr);
    const kdtest::CScopedEnv messages("LC_MESSAGES", nullptr);
    ASSERT_NO_FATAL_FAILURE(CollectTheAudioWarning());
    ASSERT_NO_FATAL_FAILURE(CollectTheWindows());

    const std::string manual = std::string(KD_SOURCE_DIR) + "/resources/manual/" + language.manual;
    const std::vector<CMark> marks = Marks(manual);
    std::set<std::string> marked;
    for (const CMark& mark : marks) {
        marked.insert(mark.window);
        const auto window = shown.find(mark.window);
        if (window == shown.end()) {
            ADD_FAILURE() << language.manual << " marks \"" << mark.text.toStdString()
                          << "\" with the class \"" << mark.window << "\", which is no window";
            continue;
        }
        EXPECT_TRUE(IsShown(window->second, mark.text))
            << language.manual << ": \"" << mark.text.toStdString() << "\" is not shown in the "
            << mark.window << " window, which shows:" << Joined(window->second);
    }
    // Every window the test drives is quoted: a manual whose marks were lost
    // would check nothing.
    for (const auto& window : shown)
        EXPECT_TRUE(marked.count(window.first))
            << language.manual << " quotes nothing of the " << window.first << " window";
}

INSTANTIATE_TEST_SUITE_P(Languages, ManualText, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<CLanguage>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
