#!/usr/bin/env bash
# Sets up, builds the instrument as a VST3 bundle, installs it in ~/.vst3,
# plays a short demo through the installed bundle with the command-line host
# and paints the instrument's window with the demo loaded into build/window.png.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/release"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVROLITH_INSTALL_USER_VST3=ON
cmake --build "$buildDir" --parallel "$jobs" --target Tavrolith_VST3 tavrolith-render tavrolith-demo-sounds \
    tavrolith-window-shot

bundle="$HOME/.vst3/Tavrolith_v1.0.vst3"
render="$buildDir/tools/tavrolith-render_artefacts/Release/tavrolith-render"
sounds="$root/build/demo-sounds"
out="$root/build/demo.wav"
echo "run: installed $bundle"

"$buildDir/tools/tavrolith-demo-sounds_artefacts/Release/tavrolith-demo-sounds" "$sounds"

# Four slots, a 12-step pattern with reversed steps and rests, a little of every colour.
summary="$("$render" --plugin "$bundle" --rate 48000 --seconds 4 --release-at 3.2 --note 60:110 \
    --sample "1=$sounds/pluck.wav" --sample "2=$sounds/bell.wav" \
    --sample "3=$sounds/noise.wav" --sample "4=$sounds/buzz.wav" \
    --param ampAttack=0.01 --param ampRelease=0.6 --param globalOverlap=-0.2 \
    --param playMatrixLength=12 --param playMatrixStep3=6 --param playMatrixStep6=0 --param playMatrixStep10=4 \
    --param slot1Length=0.045 --param slot2Length=0.03 --param slot3Length=0.012 --param slot4Length=0.06 \
    --param slot2Pan=-0.6 --param slot4Pan=0.5 --param slot3Filter=0.4 --param slot4Bitcrusher=0.3 \
    --param pitchEnvAmount=-7 --param fmMergeAmount=0.3 --param filterCutoff=-0.25 --param filterResonance=0.5 \
    --out "$out")"
echo "$summary"

if grep -q silent <<< "$summary"; then
    echo "run: the demo render is silent: the instrument did not play" >&2
    exit 1
fi

echo "run: the instrument played; listen to $out"

# Fonts and painting need no display, but the window is built as a host would
# build it; a virtual display serves when none is there.
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    runner=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
"${runner[@]}" "$buildDir/tools/tavrolith-window-shot" "$sounds" "$root/build/window.png"
