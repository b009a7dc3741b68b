// Real-time priority for the calling thread.
#pragma once

namespace platform {

// Puts the calling thread under SCHED_FIFO at a middle level, or at the
// ceiling the user is granted (RLIMIT_RTPRIO) when that is lower. False
// when the system refuses both; the thread then keeps its priority.
bool RaiseCurrentThreadToTimeCritical();

}  // namespace platform
