#pragma once

// The main() of a benchmark that needs widgets: an application on the offscreen
// platform (unless one is chosen), Google Benchmark's own arguments, and a line that
// says what is measured before the figures.

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdio>

inline int RunWidgetBenchmarks(int argc, char** argv, const QByteArray& title) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("%s\n", title.constData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
