// Stands in for the program at start-up: takes the single-instance guard and
// reports which instance it is.
//
//   instance_helper <name>                 prints "first", or "second <token>"
//   instance_helper <name> hold <token>    as above; the first instance then
//                                          publishes the token, prints
//                                          "published" and waits to be killed
//   instance_helper --selftest             starts itself twice and checks
//                                          first / second / first after SIGKILL
//   instance_helper --temporary-folder [hold]
//                                          prints the process's own working
//                                          folder and ends (with hold: waits to
//                                          be killed)
#include "instance_spawn.h"
#include "toolkit/InstanceGuard.h"
#include "toolkit/Path.h"
#include "toolkit/tests/support/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Readlink adds no terminating zero, so the string is built from the returned length. A failed
// call gives an empty string.
std::string SelfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The guard object lives until the try block is left, so the process counts as the running
// instance for as long as this call lasts. The exit code carries the outcome to the parent: 10
// first, 11 second, 12 guard error, 13 token not published.
int Guard(const std::string& name, bool hold, std::uint32_t token) {
    try {
        GT::CSingleInstance guard(name);
        if (!guard.IsFirstInstance()) {
            std::printf("second %u\n", static_cast<unsigned>(guard.GetPublishedToken()));
            std::fflush(stdout);
            return instance_spawn::kSecond;
        }
        // Publishing comes before any output, so a parent that has read "published" can start a
        // second instance and expect the token there. When publishing fails nothing is printed,
        // not even "first".
        if (hold && !guard.PublishMainWindow(token))
            return instance_spawn::kPublishFailed;
        // Standard output is a pipe under the self-test and therefore fully buffered. Without the
        // flush the parent would wait for lines still held in this process, since the loop below
        // never returns.
        std::printf(hold ? "first\npublished\n" : "first\n");
        std::fflush(stdout);
        if (hold)
            for (;;)
                pause();
        return instance_spawn::kFirst;
    } catch (const GT::CInstanceGuardError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return instance_spawn::kError;
    }
}

int Fail(const char* what) {
    std::fprintf(stderr, "selftest: %s\n", what);
    return 1;
}

// Runs three starts in turn: a holder that stays alive, a second start that must see token 4711,
// and a third after the holder was killed. Later steps are skipped once one has failed, so the
// first failure is the one reported.
int SelfTest() {
    std::string why;
    const std::string dir =
        kdtest::MakeUniqueFolder("/tmp", "kd-instance-selftest-", "the fixed base", &why);
    if (dir.empty())
        return Fail(why.c_str());
    // Set before any child starts, because the children inherit this environment through fork and
    // execv.
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    const std::string self = SelfPath();
    const std::string name = "SelfTest";
    int result = 0;

    instance_spawn::CChild holder = instance_spawn::Start(self, {name, "hold", "4711"});
    std::string line;
    // The two reads happen in this order, left to right. Waiting for "published" keeps the second
    // start from running before the token is written.
    if (instance_spawn::ReadLine(holder) != "first" ||
        instance_spawn::ReadLine(holder) != "published")
        result = Fail("the first start was not the first instance");
    else if (instance_spawn::Run(self, {name}, &line) != instance_spawn::kSecond ||
             line != "second 4711")
        result = Fail("the second start was not the second instance");
    // Kill stands left of the && so that it runs even after an earlier failure. Wait turns death
    // by a signal into its negative number, hence the comparison with -SIGKILL.
    if (instance_spawn::Kill(holder) != -SIGKILL && result == 0)
        result = Fail("the first instance did not die of SIGKILL");
    // SIGKILL gives the holder no chance to run its destructor, so this shows that a guard left
    // that way does not block the next start.
    if (result == 0 && instance_spawn::Run(self, {name}, &line) != instance_spawn::kFirst)
        result = Fail("a start after the first died was not first");

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}

int TemporaryFolder(bool hold) {
    std::printf("%s\n", GT::GetTemporaryDirectory().c_str());
    std::fflush(stdout);
    if (hold)
        for (;;)
            pause();
    return 0;
}

}  // namespace

// The option forms are tested before the plain name, otherwise "--selftest" would be taken as an
// instance name. The usage error returns 2, apart from the helper's codes 10 to 13.
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--selftest")
        return SelfTest();
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--temporary-folder")
        return TemporaryFolder(argc == 3 && std::string(argv[2]) == "hold");
    if (argc == 2)
        return Guard(argv[1], false, 0);
    if (argc == 4 && std::string(argv[2]) == "hold")
        return Guard(argv[1], true, static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    std::fprintf(stderr,
                 "usage: %s <name> [hold <token>] | --selftest | --temporary-folder [hold]\n",
                 argv[0]);
    return 2;
}
