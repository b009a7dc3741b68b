// Every window the program lays out from a template shows each label's text
// whole: the import panel, the progress dialog with the
// messages it shows and the About box with the version block's texts, with
// the message table in each language.
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "card/interface/Messages.h"
#include "qt_support.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Text.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/DialogTemplates.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/Icons.h"
#include "ui/qt/ProgressBar.h"
#include "ui/qt/tests/label_fit.h"

namespace {

using qttest::CutLabels;
using qttest::Joined;

class TemplateTextFit : public qttest::CQtTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        qttest::CQtTest::SetUp();
        KD::InstallMessageTable();
        GT::GetMessageTable().SetLanguage(GetParam());
    }
    void TearDown() override { KD::InstallMessageTable(); }
};

// The main form is checked with the main window itself, which names the
// lists its labels stand for.
TEST_P(TemplateTextFit, TheImportPanel) {
    QWidget panel;
    platform::LayOutDialog(*UL::FindDialogTemplate(UL::DIALOG_WAVE_PANEL), &panel);
    EXPECT_TRUE(CutLabels(panel).empty()) << Joined(CutLabels(panel));
}

TEST_P(TemplateTextFit, TheProgressDialogWithEachMessageItShows) {
    const std::string copying = KD::CatalogueText(KD::MSG_COPYING);
    for (const std::string& message :
         {std::string("Bank J / Pad 12"), GT::FormatString("%s %d/%d", copying.c_str(), 12, 12),
          KD::CatalogueText(KD::MSG_FINALIZING)}) {
        UL::CProgressBar progress(UL::DIALOG_PROGRESS, UL::ID_PROGRESS_TEXT, UL::ID_PROGRESS_BAR);
        progress.SetTitle(KD::CatalogueText(KD::MSG_CONVERTING));
        progress.SetMessage(message);
        ASSERT_TRUE(progress.HasWindow());
        EXPECT_TRUE(CutLabels(progress).empty()) << message << Joined(CutLabels(progress));
        progress.End();
    }
}

TEST_P(TemplateTextFit, TheAboutBoxWithTheVersionBlocksTexts) {
    UL::CAboutDialogA about(UL::ICON_APPLICATION, UL::DIALOG_ABOUT, UL::ID_ABOUT_ICON,
                            UL::ID_ABOUT_DESCRIPTION, UL::ID_ABOUT_VERSION, UL::ID_ABOUT_LEGAL);
    about.show();
    QApplication::processEvents();
    const auto* legal = about.findChild<QLabel*>(QStringLiteral("item%1").arg(UL::ID_ABOUT_LEGAL));
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->text().startsWith(QStringLiteral("Copyright")))
        << legal->text().toStdString();
    EXPECT_TRUE(CutLabels(about).empty()) << Joined(CutLabels(about));
}

INSTANTIATE_TEST_SUITE_P(Languages, TemplateTextFit, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "English" : "Japanese");
                         });

}  // namespace
