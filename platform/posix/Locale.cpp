/*
 * Gives number parsing and formatting the C locale without changing the locale of other threads.
 * Parsing passes the locale to strtod_l, while formatting switches the calling thread's locale for
 * one call.
 */
#include "platform/posix/Locale.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

locale_t CLocale() {
    // Created once on first use and never freed, since any thread may have it installed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Makes the C locale current for this thread while it lives.
class CCLocaleScope {
public:
    // Null here means that nothing was switched, and the destructor then restores nothing.
    CCLocaleScope() : m_previous(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;
    ~CCLocaleScope() {
        if (m_previous != nullptr)
            uselocale(m_previous);
    }

private:
    locale_t m_previous;
};

}  // namespace

double ParseDoubleInCLocale(const char* text, char** end) {
    const locale_t c = CLocale();
    return c != nullptr ? strtod_l(text, end, c) : std::strtod(text, end);
}

int FormatInCLocale(char* buffer, std::size_t size, const char* format, va_list arguments) {
    CCLocaleScope scope;
    return std::vsnprintf(buffer, size, format, arguments);
}

}  // namespace platform
