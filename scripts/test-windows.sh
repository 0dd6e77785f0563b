#!/usr/bin/env bash
# Builds the Windows module, 64-bit and 32-bit, with mingw-w64 and runs its
# tests: the checks of the module's image on this machine, the test programs
# under Wine (the 32-bit ones only where a 32-bit Wine is installed).
#   scripts/test-windows.sh [BUILD_DIR]    (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

bash scripts/install-deps.sh windows

# One Wine prefix for the whole run, its server started once: without it
# every test program would wait for a server of its own to start and stop.
mkdir -p "$build"
build=$(cd "$build" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko set-up
wineserver=/usr/lib/wine/wineserver
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1

for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
    dir="$build/${triple%%-*}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        --toolchain "$PWD/cmake/toolchain-$triple.cmake"
    cmake --build "$dir" -j"$(nproc)"
    if ! ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"; then
        # A Wine process that ended before the program printed anything is
        # a launch that failed, not a test: those alone run once more.
        if ! silent=$(python3 scripts/wine_launch_failures.py "$dir") || [ -z "$silent" ]; then
            exit 1
        fi
        echo "Wine did not start these tests; running them again:" >&2
        printf '  %s\n' $silent >&2
        ctest --test-dir "$dir" --output-on-failure --rerun-failed
    fi
done
