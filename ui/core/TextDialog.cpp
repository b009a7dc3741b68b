#include "ui/core/TextDialog.h"

#include <cstdarg>
#include <cstdio>

namespace UL {

int ITextDialog::ShowFormat(int buttons, int icon, const char* format, ...) {
    // Longer texts are cut at 509 characters, as every formatted text is.
    char text[510];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    return Show(buttons, icon, text);
}

}  // namespace UL
