// vardolin-bench: every benchmark of the project, each beside its reference in the same run.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
