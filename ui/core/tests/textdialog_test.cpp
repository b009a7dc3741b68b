// The formatted form of the text dialog.
#include <gtest/gtest.h>

#include <string>

#include "ui/core/TextDialog.h"

namespace {

// Keeps what Show received. The start values of -1 differ from every button and icon value used
// below, so a Show that was never called would be noticed.
class CRecordingDialog : public UL::ITextDialog {
public:
    int Show(int buttons, int icon, const std::string& text) override {
        lastButtons = buttons;
        lastIcon = icon;
        lastText = text;
        return RESULT_YES;
    }
    int lastButtons = -1, lastIcon = -1;
    std::string lastText;
};

TEST(TextDialog, ShowFormatFormatsThenShows) {
    CRecordingDialog dialog;
    EXPECT_EQ(dialog.ShowFormat(2, 0, "%s %d/%d", "pad", 3, 12), UL::ITextDialog::RESULT_YES);
    EXPECT_EQ(dialog.lastButtons, 2);
    EXPECT_EQ(dialog.lastIcon, 0);
    EXPECT_EQ(dialog.lastText, "pad 3/12");

    const std::string longText(600, 'x');
    // The formatted text has a length limit: of 600 characters the first 509 arrive, and the rest
    // is cut without an error.
    dialog.ShowFormat(0, 1, "%s", longText.c_str());
    EXPECT_EQ(dialog.lastText, std::string(509, 'x'));
}

}  // namespace
