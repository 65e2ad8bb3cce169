#pragma once

namespace larkspan {

// Lets the calling thread yield the processor to the program's other threads, the
// window's above all: for background work (decoding pictures) that must never make the
// window wait. Linux: a nice value of 10 for this thread alone; Windows: a thread
// priority below normal.
void LowerThisThreadPriority();

} // namespace larkspan
