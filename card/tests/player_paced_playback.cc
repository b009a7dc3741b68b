// The player in real time: a private JACK server with the dummy backend paces
// the ALSA capture device, so the ring filler has to keep up with the clock
// as it would on a sound card. A 10 s file must take about 10 s and reach the
// capture file whole, without a lost or repeated frame.
//
// CTest sets ALSA_CONFIG_PATH, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER (a
// server name of this test alone); the test starts that server itself and
// stops it by its process id. Without jackd, or outside ctest, it skips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/Player.h"
#include "card/tests/player_support.h"
#include "sound/streams/AudioDeviceFacade.h"

namespace {

using Clock = std::chrono::steady_clock;
using playertest::PlaybackFailures;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Full path of an executable found on PATH; empty when there is none.
std::string FindProgram(const std::string& name) {
  std::istringstream path(Env("PATH"));
  std::string dir;
  while (std::getline(path, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A jackd of our own, stopped by its process id when the guard goes away,
// whatever the test did. The child also dies with this process, so a crash
// of the test leaves no server behind.
class CJackServer {
 public:
  CJackServer(const std::string& jackd, const std::string& name, const std::string& log) : m_name(name) {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::vector<std::string> args = {jackd, "--no-realtime", "-n", name, "-d", "dummy", "-r", "44100",
                                           "-p", "256", "-C", "0", "-P", "2"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    m_pid = pid > 0 ? pid : -1;
  }

  ~CJackServer() { Stop(); }
  CJackServer(const CJackServer&) = delete;
  CJackServer& operator=(const CJackServer&) = delete;

  // Polls until the server lists the playback ports the capture device
  // connects to; false when it exited or did not come up within the time.
  bool WaitUntilRunning(std::chrono::seconds limit) {
    const std::string check = "jack_lsp -s '" + m_name + "' 2>/dev/null | grep -qx system:playback_2";
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!IsAlive()) return false;
      if (std::system(check.c_str()) == 0) return IsAlive();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Asks the server to quit (it then removes its own files), and kills it
  // when it does not within a few seconds.
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
  }

 private:
  bool IsAlive() {
    if (m_pid <= 0) return false;
    if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
  }

  std::string m_name;
  pid_t m_pid = -1;
};

std::vector<short> ReadCapture() {
  std::ifstream in(Env("ALSA_CAPTURE_FILE"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<short> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class PlayerPaced : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("KD_AUDIO_MODE") != "paced" || Env("JACK_DEFAULT_SERVER").empty())
      GTEST_SKIP() << "no paced audio test configuration (run through ctest)";
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty()) GTEST_SKIP() << "jackd is not installed";
    if (FindProgram("jack_lsp").empty()) GTEST_SKIP() << "jack_lsp is not installed";
    playertest::Messages();
    const std::string log = Env("ALSA_CAPTURE_FILE") + ".jackd.log";
    server = std::make_unique<CJackServer>(jackd, Env("JACK_DEFAULT_SERVER"), log);
    ASSERT_TRUE(server->WaitUntilRunning(std::chrono::seconds(15)))
        << "the JACK server \"" << Env("JACK_DEFAULT_SERVER") << "\" did not start; see " << log;
    // The audio library looks for the server once, when it initialises.
    player = std::make_unique<KD::CPlayer>(SL::CreatePaAudioDeviceFacade());
    player->SetRingBufferTime(0.18);
  }

  void TearDown() override {
    // The stream and the library's client go before the server does.
    player.reset();
    server.reset();
  }

  playertest::CTempDir dir;
  std::unique_ptr<CJackServer> server;
  std::unique_ptr<KD::CPlayer> player;
};

TEST_F(PlayerPaced, TenSecondsPlayWholeInRealTime) {
  const int frames = 44100 * 10;
  // Mono 16-bit without a zero sample and without a short period, so a
  // dropped, repeated or silent block cannot line up with the expectation.
  std::vector<short> samples;
  for (long i = 0; i < frames; ++i) samples.push_back(static_cast<short>(1 + (i * 7919L) % 30011));
  std::vector<unsigned char> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  const std::string path = dir.File("ten.wav");
  ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 2, 44100, bytes));

  const int failures = PlaybackFailures();
  const Clock::time_point start = Clock::now();
  player->PlayFile(path);
  ASSERT_EQ(PlaybackFailures(), failures) << "playback did not start";
  const auto deadline = start + std::chrono::seconds(40);
  while (player->GetDevice()->IsPlaying()) {
    ASSERT_LT(Clock::now(), deadline) << "playback never ended by itself";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  player->Stop();
  EXPECT_EQ(PlaybackFailures(), failures);
  RecordProperty("played_seconds", std::to_string(seconds));
  EXPECT_GE(seconds, 9.0) << "not paced in real time";
  EXPECT_LE(seconds, 15.0);

  // Every frame exactly once and in order. The samples hold no zero, so
  // silence inside the sound can only be blocks the audio library inserted
  // when its device ran late (a heavily loaded machine starves the
  // non-realtime server); they delay frames, and are counted, not failed.
  const std::vector<short> capture = ReadCapture();
  ASSERT_EQ(capture.size() % 2, 0u);
  long next = 0, gaps = 0, silent = 0;
  bool inSound = false, inGap = false;
  for (std::size_t k = 0; k < capture.size(); k += 2) {
    const short left = capture[k], right = capture[k + 1];
    if (left == 0 && right == 0) {
      if (inSound && next < frames && !inGap) ++gaps;
      if (inSound && next < frames) ++silent;
      inGap = true;
      continue;
    }
    inGap = false;
    inSound = true;
    ASSERT_LT(next, frames) << "more frames than the file holds, at capture frame " << k / 2;
    const short want = samples[static_cast<std::size_t>(next)];
    ASSERT_TRUE(left == want && right == want)
        << "frame " << next << " is (" << left << ", " << right << "), not " << want << " (frames lost or repeated)";
    ++next;
  }
  EXPECT_EQ(next, frames) << "frames lost at the end";
  RecordProperty("silence_gaps", std::to_string(gaps));
  if (gaps > 0) std::printf("note: %ld gap(s) of inserted silence, %ld frames in all\n", gaps, silent);
}

}  // namespace
