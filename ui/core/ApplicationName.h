// The application name: the caption of every message box and the default
// title of the progress dialog.
#pragma once

namespace UL {

inline constexpr const char* kApplicationName = "KD-770MX Quorvix";

}  // namespace UL
