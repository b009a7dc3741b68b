/*
 * Looks up the message hooks of ALSA and JACK by name among the libraries loaded in the process
 * and points each one found at a handler with an empty body.
 */
#include "platform/posix/AudioChatter.h"

#include <dlfcn.h>

namespace platform {

namespace {

extern "C" {
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err,
                                 const char* fmt, ...);
typedef int (*AlsaSetHandler)(AlsaErrorHandler handler);
typedef void (*JackPrinter)(const char* text);
typedef void (*JackSetPrinter)(JackPrinter printer);

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}
}

template <class F>
F Lookup(const char* name) {
    // dlsym gives null for a name that no loaded library exports, which is why each caller tests
    // the result before calling it.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void SilenceAudioLibraryChatter() {
    if (AlsaSetHandler set = Lookup<AlsaSetHandler>("snd_lib_error_set_handler"))
        set(&QuietAlsa);
    if (JackSetPrinter set = Lookup<JackSetPrinter>("jack_set_error_function"))
        set(&QuietJack);
    if (JackSetPrinter set = Lookup<JackSetPrinter>("jack_set_info_function"))
        set(&QuietJack);
}

}  // namespace platform
