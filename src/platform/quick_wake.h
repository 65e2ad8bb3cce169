#pragma once

namespace larkspan {

// Asks the system to give the calling thread a core soon after it wakes, for the
// window's thread: on a busy machine a thread that has been woken (by a timer, a
// repaint, a worker's answer) otherwise waits its turn behind the other programs'
// threads, tens of milliseconds, while the window stands still.
//
// Linux: the thread asks for short time slices (sched_setattr's runtime, heeded for
// ordinary threads since Linux 6.12); the scheduler then lets it run ahead of a thread
// with longer slices when it wakes, while its share of the processor stays what its
// nice value gives it. Its nice value is kept. Threads it starts from then on inherit
// the slice. Older kernels ignore the request. Windows: nothing (the system already
// favours the window's thread). True when the system took the request.
bool AskForQuickWakeUps();

// The time slice asked for, in nanoseconds.
inline constexpr unsigned long long kQuickWakeSliceNs = 500'000;

} // namespace larkspan
