// The message-box service as the card logic sees it. The application installs
// the windowed implementation; tests install fakes.
#pragma once

#include <string>

namespace UL {

class ITextDialog {
public:
    // Button sets.
    enum { BUTTONS_OK = 0, BUTTONS_OK_CANCEL = 1, BUTTONS_YES_NO = 2, BUTTONS_YES_NO_CANCEL = 3 };
    // Icons; any value other than these shows the warning sign.
    enum { ICON_QUESTION = 0, ICON_WARNING = 1, ICON_ERROR = 2 };
    // Answers; RESULT_CANCEL also stands for a box closed without a choice.
    enum { RESULT_OK = 0, RESULT_CANCEL = 1, RESULT_YES = 2, RESULT_NO = 3 };

    virtual ~ITextDialog() = default;

    // Shows the text and waits for the answer. Unknown button sets give OK only.
    virtual int Show(int buttons, int icon, const std::string& text) = 0;

    // printf-style text of at most 509 characters, then Show.
    virtual int ShowFormat(int buttons, int icon, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
};

// Base of the concrete text dialogs; it adds nothing of its own.
class ATextDialog {
public:
    virtual ~ATextDialog() = default;
};

}  // namespace UL
