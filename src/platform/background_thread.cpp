#include "platform/background_thread.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QtGlobal>

namespace larkspan {

void LowerThisThreadPriority() {
#ifdef Q_OS_WIN
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // On Linux a nice value set for a thread id holds for that thread only.
    const auto thread = id_t(syscall(SYS_gettid));
    if (getpriority(PRIO_PROCESS, thread) < 10)
        setpriority(PRIO_PROCESS, thread, 10);
#endif
}

} // namespace larkspan
