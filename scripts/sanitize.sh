#!/usr/bin/env bash
# Builds the tests with clang twice and runs them under the sanitizers:
#   build/asan: AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer,
#               every test, the host tests included (the command-line host and the
#               bundle it loads are instrumented alike);
#   build/tsan: ThreadSanitizer, the tests where one thread replaces samples or the
#               whole state while another runs the audio callback.
# Any sanitizer report fails the test that caused it, and so this script.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
sanitizers="$root/tests/sanitizers"

bash "$root/scripts/setup.sh"

build()
{
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVROLITH_BUILD_TESTS=ON \
        -DTAVROLITH_SANITIZER="$2" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    cmake --build "$1" --parallel "$jobs"
}

# The editor tests need a display; a virtual one serves when none is there.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

build "$root/build/asan" address
echo "sanitize: every test under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
# intercept_tls_get_addr=0: this clang's runtime misreads the C library's dynamic
# thread-local blocks of a loaded bundle, and LeakSanitizer then crashes at exit
# in the command-line host ("Tracer caught signal 11"). The blocks stay reachable
# through the C library's own tables, which the leak check still scans.
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:intercept_tls_get_addr=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "${runner[@]}" ctest --test-dir "$root/build/asan" --output-on-failure --parallel "$jobs" --timeout 600 --no-tests=error

build "$root/build/tsan" thread
echo "sanitize: the concurrency tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers/tsan.supp" \
    ctest --test-dir "$root/build/tsan" --output-on-failure --parallel "$jobs" --timeout 600 --no-tests=error \
    --tests-regex '^(Concurrency\.|SampleSlots\.ReadersNeverSeeATornSample)'
