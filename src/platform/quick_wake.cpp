#include "platform/quick_wake.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace larkspan {

#ifndef Q_OS_WIN
namespace {

// The kernel's struct sched_attr (linux/sched/types.h), first version.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

constexpr std::uint32_t kSchedOther = 0;

} // namespace
#endif

bool AskForQuickWakeUps() {
#ifdef Q_OS_WIN
    return false;
#else
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != kSchedOther)
        return false;
    // Everything else as it is: the same policy, nice value and reset on fork.
    constexpr std::uint64_t kResetOnFork = 0x01;
    attr.size = sizeof attr;
    attr.flags &= kResetOnFork;
    attr.runtime = kQuickWakeSliceNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#endif
}

} // namespace larkspan
