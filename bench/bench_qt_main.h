// main() of a benchmark program that needs a QApplication (windows, the interface
// thread's dispatcher): the "offscreen" platform unless QT_QPA_PLATFORM names another.
#pragma once
#include <benchmark/benchmark.h>

#include <QApplication>

#define DRAVION_BENCHMARK_QT_MAIN()                                                            \
  int main(int argc, char** argv) {                                                            \
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");        \
    QApplication app(argc, argv);                                                              \
    benchmark::Initialize(&argc, argv);                                                        \
    benchmark::RunSpecifiedBenchmarks();                                                       \
    benchmark::Shutdown();                                                                     \
    return 0;                                                                                  \
  }
