#!/usr/bin/env bash
# Sets up, builds the plug-in, the command-line host and the tests, and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/test"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVROLITH_BUILD_TESTS=ON
cmake --build "$buildDir" --parallel "$jobs"

# The editor tests need a display; a virtual one serves when none is there.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

"${runner[@]}" ctest --test-dir "$buildDir" --output-on-failure --parallel "$jobs" --timeout 300
