// Numbers as text in the "C" locale, whatever locale the process has (Qt sets
// it from the environment), so that settings and files never take the user's
// decimal separator.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace platform {

// strtod(3) in the "C" locale.
double ParseDoubleInCLocale(const char* text, char** end);

// vsnprintf(3) in the "C" locale.
int FormatInCLocale(char* buffer, std::size_t size, const char* format, va_list arguments);

}  // namespace platform
