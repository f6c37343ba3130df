#include "BenchKit.h"
#include <benchmark/benchmark.h>

// The one entry point of the bench program: every file of bench/ only registers benchmarks.
// "--plain-window=N" runs the program as the plain JUCE window that the stand-alone idle
// benchmark measures beside the stand-alone program.
int main (int argc, char** argv)
{
    if (argc == 2 && juce::String (argv[1]).startsWith ("--plain-window="))
        return bench::runPlainWindowProgram (juce::String (argv[1]).fromFirstOccurrenceOf ("=", false, false).getIntValue());

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    bench::ensureEnvironment(); // before any benchmark, whatever the filter lets run first
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
