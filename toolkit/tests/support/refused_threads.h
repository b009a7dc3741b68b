// System calls that refuse every new thread, as a system out of threads (or
// under a tight process limit) does. Header-only: every test program that
// uses it links the toolkit already.
//
//     kdtest::CRefusedThreads refuse;
//     GT::CScopedSystemCalls use(refuse);
#pragma once

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "toolkit/Seams.h"

namespace kdtest {

class CRefusedThreads : public GT::CPosixSystemCalls {
public:
    std::thread StartThread(std::function<void()>) override {
        refused.fetch_add(1);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }

    // A failure that comes at once waits for nothing: no sleep is asked for.
    void Sleep(int milliseconds) override {
        sleeps.fetch_add(1);
        GT::CPosixSystemCalls::Sleep(milliseconds);
    }

    std::atomic<int> refused{0};
    std::atomic<int> sleeps{0};
};

}  // namespace kdtest
