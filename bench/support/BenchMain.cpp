#include <benchmark/benchmark.h>

// The one entry point of the bench program: every file of bench/ only registers benchmarks.
BENCHMARK_MAIN();
