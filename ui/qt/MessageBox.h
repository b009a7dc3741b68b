// The message-box service: questions of the main view and the warnings of
// the message printer, as modal boxes captioned with the application name.
#pragma once

#include <string>

#include "ui/core/TextDialog.h"

namespace UL {

class CTextDialog : public ATextDialog, public ITextDialog {
public:
    // Buttons: 1 OK and Cancel, 2 Yes and No, 3 Yes, No and Cancel, any other
    // OK alone. Icon: 0 question, 2 error, any other warning. Answers OK 0,
    // Yes 2, No 3, Cancel or a box closed without a choice 1; an OK-only
    // box closed answers 0. The text is UTF-8. The box's parent is the
    // active window, if any.
    int Show(int buttons, int icon, const std::string& text) override;
};

}  // namespace UL
