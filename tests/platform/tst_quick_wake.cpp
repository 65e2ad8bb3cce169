// The window thread's request for short time slices: the thread that asks gets them and
// keeps its nice value, a thread it starts afterwards inherits them, and other threads
// of the program keep theirs.

#include "platform/quick_wake.h"

#include <QtTest>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

using namespace larkspan;

namespace {

struct Slice {
    std::uint64_t runtimeNs = 0;
    int nice = 0;
};

// The kernel's view of the calling thread.
Slice ThisThreadsSlice() {
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attr{};
    Slice slice;
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0) {
        slice.runtimeNs = attr.runtime;
        slice.nice = attr.nice;
    }
    return slice;
}

} // namespace

class QuickWakeTest : public QObject {
    Q_OBJECT

private slots:
    void askingThreadGetsShortSlicesAndKeepsItsNiceValue();
};

void QuickWakeTest::askingThreadGetsShortSlicesAndKeepsItsNiceValue() {
    const Slice mainBefore = ThisThreadsSlice();
    bool asked = false;
    Slice asker;
    Slice child;
    std::thread thread([&] {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 7);
        asked = AskForQuickWakeUps();
        asker = ThisThreadsSlice();
        std::thread([&] { child = ThisThreadsSlice(); }).join();
    });
    thread.join();
    QVERIFY(asked);
    if (asker.runtimeNs == 0)
        QSKIP("this kernel has no time slices of a thread's own (Linux 6.12 and later)");
    QCOMPARE(asker.runtimeNs, kQuickWakeSliceNs);
    QCOMPARE(asker.nice, 7);
    QCOMPARE(child.runtimeNs, kQuickWakeSliceNs);
    QCOMPARE(child.nice, 7);
    const Slice mainAfter = ThisThreadsSlice();
    QCOMPARE(mainAfter.runtimeNs, mainBefore.runtimeNs);
    QVERIFY(mainAfter.runtimeNs != kQuickWakeSliceNs);
}

QTEST_GUILESS_MAIN(QuickWakeTest)
#include "tst_quick_wake.moc"
