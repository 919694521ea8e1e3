#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# coverage) in build/fuzz and runs them side by side:
#   fuzz-state:  random bytes as a saved state;
#   fuzz-sample: random bytes as a sample file (.wav, .aiff, .flac or .mp3);
#   fuzz-host:   the built bundle as a host sees it: random bytes as its component
#                state (the framework's trailer included), then a note under random
#                parameter changes, NaN and infinities among them, and the texts of
#                such values asked for and read back.
#
#   scripts/fuzz.sh [SECONDS]   explore: a random seed for SECONDS each (default 60);
#                               what a run adds to build/fuzz/corpus is kept for the next.
#   scripts/fuzz.sh --fixed     what CI runs: a fixed seed and a fixed number of inputs
#                               from the seeds alone, so a result repeats in every checkout
#                               (the fuzzers run in build/fuzz/seeds, and the seeds name
#                               their sounds relative to it).
#
# Seeds are written afresh by the fuzzers themselves. A crash, sanitizer report,
# timeout or out-of-memory fails the script and leaves the input in build/fuzz/findings/.
# Reproduce one from build/fuzz/seeds: ../tests/fuzz/fuzz-NAME ../findings/FILE
set -euo pipefail

mode=explore
seconds=60
if [ "${1:-}" = "--fixed" ]; then
    mode=fixed
elif [ -n "${1:-}" ]; then
    seconds="$1"
fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || [ "$#" -gt 1 ]; then
    echo "usage: scripts/fuzz.sh [seconds per fuzzer | --fixed]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/fuzz"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

# Optimised: a minute of fuzzing is worth more inputs; assertions are still logged.
cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLITH_BUILD_FUZZERS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$buildDir" --parallel "$jobs" --target fuzz-state fuzz-sample fuzz-host

fuzzers="$buildDir/tests/fuzz"
seeds="$buildDir/seeds"
corpus="$buildDir/corpus"
findings="$buildDir/findings"
logs="$buildDir/logs"

rm -rf "$seeds" "$logs"
mkdir -p "$seeds" "$corpus/state" "$corpus/sample" "$corpus/host" "$findings" "$logs"
"$fuzzers/fuzz-state" --write-seeds "$seeds/state" "$seeds/state-sounds"
"$fuzzers/fuzz-sample" --write-seeds "$seeds/sample"
"$fuzzers/fuzz-host" --write-seeds "$seeds/host" "$seeds/host-sounds"

# A compressed file may rightly claim up to the 2 GiB of decoded audio a slot
# accepts; the memory limit leaves room for that plus the sanitizer's own.
limits=(-max_len=65536 -rss_limit_mb=3584 -malloc_limit_mb=2300 -timeout=30 -print_final_stats=1)

# Inputs per fuzzer in fixed mode: about a minute each on this project's CI machine
# (each host input starts a whole instance of the bundle).
declare -A fixedRuns=([state]=6000 [sample]=3000 [host]=800)

run()
{
    if [ "$mode" = fixed ]; then
        local scratch="$buildDir/fixed-corpus/$1"
        rm -rf "$scratch"
        mkdir -p "$scratch"
        (cd "$seeds" && "$fuzzers/fuzz-$1" "${limits[@]}" -seed=1 -runs="${fixedRuns[$1]}" -max_total_time=600 \
            -artifact_prefix="$findings/$1-" "$scratch" "$seeds/$1") > "$logs/$1.log" 2>&1
    else
        (cd "$seeds" && "$fuzzers/fuzz-$1" "${limits[@]}" -max_total_time="$seconds" \
            -artifact_prefix="$findings/$1-" "$corpus/$1" "$seeds/$1") > "$logs/$1.log" 2>&1
    fi
}

# The sanitizer's report starts with the faulting frames; the log's end has the
# input that caused it.
report()
{
    local log="$1"
    local first
    first="$(grep -n -m1 -E "^==[0-9]+==ERROR|runtime error:|^fuzz: .*(failed|FAILED)|ERROR: libFuzzer" "$log" | cut -d: -f1 || true)"
    if [ -n "$first" ]; then
        sed -n "${first},$((first + 40))p" "$log"
        echo "..."
    fi
    tail -n 12 "$log"
}

if [ "$mode" = fixed ]; then
    echo "fuzz: running fuzz-state, fuzz-sample and fuzz-host on seed 1 for ${fixedRuns[state]}, ${fixedRuns[sample]} and ${fixedRuns[host]} inputs"
else
    echo "fuzz: running fuzz-state, fuzz-sample and fuzz-host for ${seconds} s each"
fi
declare -A pids
for name in state sample host; do
    run "$name" &
    pids[$name]=$!
done

passed=0
failed=0
for name in state sample host; do
    if wait "${pids[$name]}"; then
        passed=$((passed + 1))
        echo "fuzz: fuzz-$name found nothing"
        grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^fuzz: " "$logs/$name.log" || true
    else
        failed=$((failed + 1))
        echo "fuzz: fuzz-$name FAILED; from its log ($logs/$name.log):" >&2
        report "$logs/$name.log" >&2
    fi
done

echo "fuzz: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
