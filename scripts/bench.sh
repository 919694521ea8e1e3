#!/usr/bin/env bash
# Sets up, builds the benchmarks in Release (optimised, as shipped) and runs them.
# Extra arguments go to the benchmark binary, e.g. --benchmark_filter=Rebuild.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/bench"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVROLITH_BUILD_BENCHMARKS=ON
cmake --build "$buildDir" --parallel "$jobs" --target tavrolith-benchmarks

# Five repetitions give a median that one busy moment of the machine cannot move.
"$buildDir/benchmarks/tavrolith-benchmarks" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
