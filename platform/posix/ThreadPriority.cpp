#include "platform/posix/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace platform {

bool RaiseCurrentThreadToTimeCritical() {
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest < 0 || highest < lowest)
        return false;
    // A middle level: above ordinary real-time helpers, below the kernel's own.
    int wanted = lowest + (highest - lowest) / 2;
    sched_param param{};
    param.sched_priority = wanted;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return true;
    // An unprivileged user may be granted a lower real-time ceiling.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur >= static_cast<rlim_t>(lowest) && limit.rlim_cur > 0 &&
        static_cast<rlim_t>(wanted) > limit.rlim_cur) {
        param.sched_priority = static_cast<int>(limit.rlim_cur);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            return true;
    }
    return false;
}

}  // namespace platform
