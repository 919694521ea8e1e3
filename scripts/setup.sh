#!/usr/bin/env bash
# Installs the build dependencies from Debian and unpacks JUCE 8 (Debian's
# source package, with Debian's patches, then ours from scripts/patches) into
# third_party/JUCE.
# Safe to run again: each step is skipped when its result is already there. The
# unpacked framework is checked on every run: another version, or one without
# our patches, is unpacked again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juceVersion="8.0.6+ds-2"
juceDir="$root/third_party/JUCE"
aptDir="$root/third_party/.apt"
patchDir="$root/scripts/patches"

# libxsimd-dev brings the header-only vector library of the slice chain's kernels;
# libexpat1-dev the static expat that checks saved states inside the bundle.
# lame encodes the MP3 files that the tests generate; the window tests click through
# XTest (libxtst-dev); clang, its sanitizer and libFuzzer runtimes and llvm's
# symbolizer serve scripts/sanitize.sh and scripts/fuzz.sh. The last two lines are
# what the prebuilt validators of scripts/validate.sh load (ldd, and the X11
# libraries the framework opens at run time): the development packages bring
# most of them, named here so none is left to chance.
packages=(
    g++ cmake ninja-build ccache pkg-config dpkg-dev xz-utils
    libasound2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst-dev lame patch libxsimd-dev libexpat1-dev
    clang libclang-rt-14-dev llvm
    libasound2 libfreetype6 libfontconfig1 libpng16-16 libjpeg62-turbo libflac12 libvorbisenc2 libvorbisfile3
    libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxrender1 libxss1
)

asRoot()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get update -q
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jucePatches=("$patchDir"/juce-*.patch)

# A patch is in place when it reverses cleanly, and can go in when it applies cleanly.
patchState()
{
    if patch -d "$juceDir" -p1 --fuzz=0 --dry-run --silent --force --reverse < "$1" >/dev/null 2>&1; then
        echo applied
    elif patch -d "$juceDir" -p1 --fuzz=0 --dry-run --silent --force < "$1" >/dev/null 2>&1; then
        echo missing
    else
        echo damaged
    fi
}

applyPatch()
{
    echo "setup: patching JUCE with $(basename "$1")"
    patch -d "$juceDir" -p1 --fuzz=0 --silent --force < "$1"
}

if [ -f "$juceDir/.tavrolith-version" ] && [ "$(cat "$juceDir/.tavrolith-version")" = "$juceVersion" ]; then
    # A patch added since the last run goes in over the ones already there.
    missingPatches=()
    damaged=0
    for p in "${jucePatches[@]}"; do
        case "$(patchState "$p")" in
            missing) missingPatches+=("$p") ;;
            damaged) damaged=1 ;;
        esac
    done

    if [ "$damaged" -eq 0 ]; then
        for p in "${missingPatches[@]}"; do
            applyPatch "$p"
        done
        exit 0
    fi

    echo "setup: third_party/JUCE differs from Debian's $juceVersion with our patches; unpacking it again"
fi

# The archive address comes from this machine's own apt configuration.
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror="$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i !~ /security/) { print $i; exit } }' \
                  /etc/apt/sources.list.d/debian.sources)"
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror="$(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
                  /etc/apt/sources.list)"
fi
if [ -z "$mirror" ]; then
    echo "setup: no Debian archive address found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list" >&2
    exit 1
fi

# A private apt configuration, so the machine's own sources stay untouched.
rm -rf "$aptDir"
mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial" "$aptDir/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$aptDir/sources.list"
aptOptions=(
    -o "Dir::Etc::sourcelist=$aptDir/sources.list"
    -o "Dir::Etc::sourceparts=/dev/null"
    -o "Dir::State::Lists=$aptDir/lists"
    -o "Dir::Cache=$aptDir/cache"
    -o "APT::Sandbox::User=root"
)

echo "setup: fetching JUCE $juceVersion from Debian's archive"
apt-get -q "${aptOptions[@]}" update
(cd "$aptDir/src" && apt-get -q "${aptOptions[@]}" source "juce=$juceVersion")

unpacked="$(find "$aptDir/src" -mindepth 1 -maxdepth 1 -type d -name 'juce-*' | head -n 1)"
if [ -z "$unpacked" ] || [ ! -f "$unpacked/CMakeLists.txt" ]; then
    echo "setup: unpacking JUCE failed" >&2
    exit 1
fi

rm -rf "$juceDir"
mkdir -p "$(dirname "$juceDir")"
mv "$unpacked" "$juceDir"
rm -rf "$aptDir"

for p in "${jucePatches[@]}"; do
    if [ "$(patchState "$p")" != missing ]; then
        echo "setup: $(basename "$p") does not apply to Debian's JUCE $juceVersion" >&2
        exit 1
    fi
done
for p in "${jucePatches[@]}"; do
    applyPatch "$p"
done
echo "$juceVersion" > "$juceDir/.tavrolith-version"
echo "setup: JUCE ready in $juceDir"
