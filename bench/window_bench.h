#pragma once

// What the benchmarks that drive the real main window share: a token store that holds
// nothing, messages printed instead of shown, a window on a data folder of its own, and
// the measure of how long the window's thread goes without running its events.

#include "app/main_window.h"
#include "app/token_store.h"
#include "pages/api_settings_panel.h"
#include "platform/desktop.h"
#include "platform/message_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

// The token the benchmarks type into the settings panel; the servers they start on
// loopback take any.
inline constexpr char kBenchToken[] = "r8_bench_token";

class NoTokenStore : public larkspan::TokenStore {
public:
    Result Read(QString&, QString&) override { return Result::NotFound; }
    Result Write(const QString&, QString&) override { return Result::Ok; }
    Result Remove(QString&) override { return Result::Ok; }
};

// Messages are printed instead of shown: nobody is there to dismiss a box.
class PrintedMessages : public larkspan::MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon) override {
        const QString shown = shownChars < 0 ? text : text.left(shownChars);
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(shown));
        ++count;
    }
    int count = 0;
    // How much of a message's text is printed; all of it when negative.
    qsizetype shownChars = -1;
};

// The main window on a data folder of its own (LARKSPAN_DATA_DIR), messages printed, the
// bench's token typed into the settings panel.
class BenchWindow {
    // First made, last gone: the window uses both while it lives.
    QTemporaryDir dataDir_;
    NoTokenStore store_;

public:
    explicit BenchWindow(qsizetype shownChars = -1) {
        qputenv("LARKSPAN_DATA_DIR", dataDir_.path().toUtf8());
        messages.shownChars = shownChars;
        larkspan::Desktop().messages = &messages;
        form = std::make_unique<larkspan::TAppForm>(store_);
        form->resize(1000, 700);
        form->show();
        form->apiPanel->tokenField->setText(QString::fromLatin1(kBenchToken));
        QCoreApplication::processEvents();
    }
    ~BenchWindow() { StopPrinting(); }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    // Messages are no longer printed from here on (the window goes before the printer).
    void StopPrinting() { larkspan::Desktop().messages = nullptr; }

    PrintedMessages messages;
    std::unique_ptr<larkspan::TAppForm> form;
};

// Marks every turn of the event loop of the thread it lives on, by a zero-interval
// timer, and keeps the longest gap between two marks. With an interval of a few
// milliseconds instead, the thread sleeps when it has nothing to do, as the window's
// thread does (a thread that spins loses the processor to every other one on a busy
// machine, and the probe would measure that); the interval is not counted in a gap.
class StallProbe {
public:
    explicit StallProbe(int intervalMs = 0) : intervalNs_(qint64(intervalMs) * 1000000) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed() - intervalNs_);
            clock_.restart();
        });
        clock_.start();
        timer_.start();
    }
    // The longest gap between two marks so far.
    double LongestMs() const { return double(longest_) / 1e6; }
    // The same, counting the gap since the last mark as one.
    double LongestUntilNowMs() const {
        return double(std::max(longest_, clock_.nsecsElapsed() - intervalNs_)) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 intervalNs_;
    qint64 longest_ = 0;
};

// The longest stretch in which the thread ran none of its events while `work` ran.
inline double LongestStallMs(const std::function<void()>& work) {
    StallProbe probe;
    work();
    return probe.LongestUntilNowMs();
}

} // namespace bench
