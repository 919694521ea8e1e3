#!/usr/bin/env bash
# Runs the two third-party plug-in validators on the built bundle:
#   vst3-validator -e: the VST 3 format's own validator, extended suite;
#   pluginval:         strictness level 10, its editor tests in a real window
#                      (under a virtual display when there is none).
# Either one failing, or a framework assertion in the plug-in while they run,
# fails the script.
#
#   scripts/validate.sh [BUNDLE]   default: the Debug bundle of build/test, built here
#                                  if missing (scripts/test.sh builds it too)
#
# The validators are prebuilt binaries kept outside the repository, in
# ../shared/validators beside the checkout, or wherever TAVROLITH_VALIDATORS
# points. Without them the script says so and skips: it fails only on a finding.
# TAVROLITH_PLUGINVAL_SEED picks pluginval's random seed (default fixed, so a
# finding repeats in every checkout).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/test"
logs="$root/build/validate"
validators="${TAVROLITH_VALIDATORS:-$root/../shared/validators}"
seed="${TAVROLITH_PLUGINVAL_SEED:-0x7a6c1}"

if [ "$#" -gt 1 ]; then
    echo "usage: scripts/validate.sh [path/to/Tavrolith_v1.0.vst3]" >&2
    exit 2
fi

if [ ! -x "$validators/vst3-validator" ] || [ ! -x "$validators/pluginval" ]; then
    echo "validate: ##################################################################" >&2
    echo "validate: SKIPPED: no plug-in validators in $validators" >&2
    echo "validate: (set TAVROLITH_VALIDATORS to the folder holding vst3-validator and pluginval)" >&2
    echo "validate: ##################################################################" >&2
    exit 0
fi
validators="$(cd "$validators" && pwd)"

# A validator that cannot start is a broken setup, not a skipped check.
for tool in vst3-validator pluginval; do
    if unresolved="$(ldd "$validators/$tool" | grep "not found")"; then
        echo "validate: $tool lacks shared libraries (scripts/setup.sh installs them):" >&2
        echo "$unresolved" >&2
        exit 1
    fi
done

if [ "$#" -eq 1 ]; then
    bundle="$1"
else
    bash "$root/scripts/setup.sh"
    cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVROLITH_BUILD_TESTS=ON > /dev/null
    cmake --build "$buildDir" --parallel "$(nproc)" --target Tavrolith_VST3
    bundle="$buildDir/source/Tavrolith_artefacts/Debug/VST3/Tavrolith_v1.0.vst3"
fi

if [ ! -d "$bundle" ]; then
    echo "validate: no bundle at $bundle" >&2
    exit 1
fi
bundle="$(cd "$bundle" && pwd)"

runner=()
if [ -z "${DISPLAY:-}" ]; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

rm -rf "$logs"
mkdir -p "$logs"
failed=0

# A Debug bundle logs framework assertions instead of stopping; the validators
# pass over them, so the log is searched for them.
check()
{
    local name="$1" status="$2" log="$3" seconds="$4"

    if [ "$status" -ne 0 ]; then
        echo "validate: $name FAILED (exit $status, ${seconds} s); from its log ($log):" >&2
        grep -n -E "ERROR|Failed|FAILED|!!!|JUCE Assertion" "$log" | head -n 40 >&2 || true
        tail -n 5 "$log" >&2
        failed=1
    elif grep -q "JUCE Assertion failure" "$log"; then
        echo "validate: $name passed but the plug-in hit framework assertions ($log):" >&2
        grep -n -A2 "JUCE Assertion failure" "$log" | head -n 40 >&2
        failed=1
    else
        echo "validate: $name passed in ${seconds} s"
    fi
}

echo "validate: $bundle"

start=$SECONDS
status=0
"$validators/vst3-validator" -e "$bundle" > "$logs/vst3-validator.log" 2>&1 || status=$?
check "vst3-validator -e" "$status" "$logs/vst3-validator.log" $((SECONDS - start))
grep -E "^Result: " "$logs/vst3-validator.log" || true

# pluginval also reads its options from environment variables (SKIP_GUI_TESTS=1
# and so on); none may leak in from the caller and quietly drop a test.
start=$SECONDS
status=0
env -u SKIP_GUI_TESTS -u DISABLED_TESTS -u REPEAT -u RANDOMISE -u SAMPLE_RATES -u BLOCK_SIZES -u DATA_FILE \
    "${runner[@]}" "$validators/pluginval" --strictness-level 10 --random-seed "$seed" --validate-in-process \
    --timeout-ms 300000 --vst3validator "$validators/vst3-validator-bundle" --validate "$bundle" \
    > "$logs/pluginval.log" 2>&1 || status=$?
# The editor tests are the reason for the display: make sure they ran.
if [ "$status" -eq 0 ] && ! grep -q "Starting tests in: pluginval / Open editor whilst processing" "$logs/pluginval.log"; then
    echo "validate: pluginval left out its editor tests" >&2
    status=1
fi
check "pluginval (strictness 10, seed $seed)" "$status" "$logs/pluginval.log" $((SECONDS - start))

[ "$failed" -eq 0 ]
