// The program speaks the locale's language: under a Japanese locale the
// menus and messages are the Japanese ones, drawn with glyphs of the CJK
// font; under any other, English. The form's own texts stay English.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRawFont>
#include <cstdlib>

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/interface/Messages.h"
#include "ui/core/Resources.h"

namespace {

struct CLanguageRow {
    const char* name;
    const char* lang;
    const char* file;
    const char* convertAll;
    const char* exit;
    const char* help;
    const char* manual;
    const char* about;
    const char* notForKd770mx;
};

const CLanguageRow kRows[] = {
    {"Japanese", "ja_JP.UTF-8", "ファイル(&F)", "KD-770 カードから全てをコンバート",
     "アプリケーションの終了(&X)", "ヘルプ(&H)", "KD-770MX Quorvix の使い方(&M)",
     "KD-770MX Quorvix のバージョン情報(&A)...",
     "KD-770MX メモリー・カード以外のドライブを選択しました。"},
    {"English", "en_US.UTF-8", "&File", "&Convert All from KD-770 Card", "E&xit", "&Help",
     "KD-770MX Quorvix &Manual", "&About KD-770MX Quorvix...",
     "The selected drive is not for the KD-770MX."},
    {"CLocale", "C", "&File", "&Convert All from KD-770 Card", "E&xit", "&Help",
     "KD-770MX Quorvix &Manual", "&About KD-770MX Quorvix...",
     "The selected drive is not for the KD-770MX."},
};

void PrintTo(const CLanguageRow& row, std::ostream* out) {
    *out << row.name;
}

class Language : public ::testing::TestWithParam<CLanguageRow> {};

TEST_P(Language, MenusAndMessagesFollowTheLocale) {
    const CLanguageRow& row = GetParam();
    apptest::CEnvironment env;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        unsetenv(name);
    setenv("LANG", row.lang, 1);
    const std::string empty = env.MakeFolder("empty");
    env.SetExtraDrives({empty});

    apptest::CBoxWatcher boxes;
    apptest::CRunningApplication app;
    ASSERT_TRUE(app.IsStarted());
    CMainFrame& frame = *app.Get().GetMainFrame();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("KD-770MX QUORVIX"));

    const QList<QAction*> popups = frame.menuBar()->actions();
    ASSERT_EQ(popups.size(), 2);
    EXPECT_EQ(popups[0]->text(), QString::fromUtf8(row.file));
    EXPECT_EQ(popups[1]->text(), QString::fromUtf8(row.help));
    EXPECT_EQ(frame.GetAction(UL::ID_FILE_CONVERT_ALL)->text(), QString::fromUtf8(row.convertAll));
    EXPECT_EQ(frame.GetAction(UL::ID_APP_EXIT)->text(), QString::fromUtf8(row.exit));
    EXPECT_EQ(frame.GetAction(UL::ID_HELP_MANUAL)->text(), QString::fromUtf8(row.manual));
    EXPECT_EQ(frame.GetAction(UL::ID_APP_ABOUT)->text(), QString::fromUtf8(row.about));
    // Each menu holds its own commands and nothing else.
    const auto items = [](QAction* popup) {
        QStringList texts;
        for (QAction* action : popup->menu()->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        return texts.join(" | ").toStdString();
    };
    EXPECT_EQ(items(popups[0]), std::string(row.convertAll) + " | " + row.exit);
    EXPECT_EQ(items(popups[1]), std::string(row.manual) + " | " + row.about);

    // Every character of the File menu's text has a glyph in the font the
    // menu is drawn with for Japanese text.
    QMenu* file = popups[0]->menu();
    const QRawFont raw = QRawFont::fromFont(file->font(), QFontDatabase::Japanese);
    ASSERT_TRUE(raw.isValid());
    for (const QChar c : popups[0]->text())
        EXPECT_TRUE(raw.supportsCharacter(c)) << "U+" << std::hex << c.unicode();

    // The form's texts are the template's, in English whatever the locale.
    bool found = false;
    for (QLabel* label : frame.GetView()->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("KD-770MX Card &Drive:");
    EXPECT_TRUE(found);

    // A message shown after start-up is in the same language.
    QComboBox* drives = frame.GetView()->GetDriveList();
    const int index = drives->findData(QString::fromStdString(empty));
    ASSERT_GE(index, 0);
    drives->setCurrentIndex(index);
    emit drives->activated(index);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(row.notForKd770mx));
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("KD-770MX Quorvix"));
}

INSTANTIATE_TEST_SUITE_P(Locales, Language, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CLanguageRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
