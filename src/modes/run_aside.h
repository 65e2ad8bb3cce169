#pragma once

#include <functional>

namespace larkspan {

// Runs `work` on a thread of its own while the calling thread, the window's, waits for
// it in a local event loop: the window keeps repainting and its timers keep firing,
// while the user's input waits until the work is done, as during a request. Rethrows
// what `work` threw. Called on any other thread, or before the application object
// exists, it simply runs `work`.
void RunAside(const std::function<void()>& work);

} // namespace larkspan
