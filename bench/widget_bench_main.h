#pragma once

// The main() of a benchmark that needs widgets: an application on the offscreen
// platform (unless one is chosen), Google Benchmark's own arguments, and a line that
// says what is measured before the figures. `beforeExit` runs while the application
// still exists (to let go of widgets the benchmarks kept).

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

inline int RunWidgetBenchmarks(int argc, char** argv, const QByteArray& title,
                               const std::function<void()>& beforeExit = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("%s\n", title.constData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}
