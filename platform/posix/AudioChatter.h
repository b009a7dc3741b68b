// The audio libraries below PortAudio print diagnostics to stderr while they
// probe for devices (dozens of ALSA lines, and "jack server is not running"
// where PortAudio was built with JACK). None of it is for the user.
#pragma once

namespace platform {

// Routes the ALSA and JACK diagnostics of this process to nowhere. Looks the
// libraries' hooks up at run time, so it needs neither library's headers and
// does nothing where a library is not loaded. Safe to call more than once.
void SilenceAudioLibraryChatter();

}  // namespace platform
