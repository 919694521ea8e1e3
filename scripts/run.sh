#!/usr/bin/env bash
# Sets up, builds the instrument as a VST3 bundle, installs it in ~/.vst3 and
# renders a short demo through the installed bundle with the command-line host.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build/release"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVROLITH_INSTALL_USER_VST3=ON
cmake --build "$buildDir" --parallel "$jobs" --target Tavrolith_VST3 tavrolith-render

bundle="$HOME/.vst3/Tavrolith_v1.0.vst3"
out="$root/build/demo.wav"
echo "run: installed $bundle"

summary="$("$buildDir/tools/tavrolith-render" --plugin "$bundle" --rate 48000 --seconds 2 --note 60:100 --release-at 1.5 --out "$out")"
echo "$summary"
echo "run: demo render written to $out"
if grep -q silent <<< "$summary"; then
    echo "run: the render is silent: this build loads and runs in a host, but its sound engine does not play yet"
fi
