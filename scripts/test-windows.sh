#!/usr/bin/env bash
# Builds the Windows module, 64-bit and 32-bit, with mingw-w64 and runs its
# tests: the checks of the module's image on this machine, the test programs
# under Wine, the 64-bit ones under wine64 and the 32-bit ones under wine.
#   scripts/test-windows.sh [BUILD_DIR]    (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

bash scripts/install-deps.sh windows

# One Wine prefix for the whole run, its server started once: without it
# every test program would wait for a server of its own to start and stop.
mkdir -p "$build"
build=$(cd "$build" && pwd)
own_prefix=$build/wine
export WINEPREFIX=${WINEPREFIX:-$own_prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko set-up
wine=/usr/lib/wine
for loader in wine64 wine; do
    if [ ! -x "$wine/$loader" ]; then
        echo "test-windows.sh: no $wine/$loader: the Windows tests need wine64 and wine32" >&2
        exit 1
    fi
done

# Starts the prefix's server and its services, whose output goes nowhere:
# a service started by a test would hold that test's output open.
start_prefix() {
    mkdir -p "$WINEPREFIX"
    "$wine/wineserver" -p
    "$wine/wine64" cmd /c exit >/dev/null 2>&1
}
start_prefix
trap '"$wine/wineserver" -k || true' EXIT

# A prefix made while no 32-bit Wine was installed starts no 32-bit program
# (kernel32.dll is not found); the run's own prefix is made anew.
if ! "$wine/wine" cmd /c exit >/dev/null 2>&1; then
    if [ "$WINEPREFIX" != "$own_prefix" ]; then
        echo "test-windows.sh: the Wine prefix $WINEPREFIX starts no 32-bit program" >&2
        exit 1
    fi
    echo "-- The Wine prefix $WINEPREFIX starts no 32-bit program: making it anew" >&2
    "$wine/wineserver" -k || true
    "$wine/wineserver" -w
    rm -rf "$WINEPREFIX"
    start_prefix
    if ! "$wine/wine" cmd /c exit >/dev/null 2>&1; then
        echo "test-windows.sh: a new Wine prefix starts no 32-bit program either" >&2
        exit 1
    fi
fi

for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
    dir="$build/${triple%%-*}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRODEX_REQUIRE_WINE=ON \
        --toolchain "$PWD/cmake/toolchain-$triple.cmake"
    cmake --build "$dir" -j"$(nproc)"
    # The console's summary tells how each failed test ended.
    console="$dir/Testing/ctest-output.txt"
    mkdir -p "$dir/Testing"
    if ! ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" 2>&1 | tee "$console"; then
        # A test that Wine never started, or whose passing program Wine
        # then crashed in its own exit, runs once more; any other failure
        # fails the run.
        if ! again=$(python3 scripts/wine_launch_failures.py "$dir" "$console") ||
            [ -z "$again" ]; then
            exit 1
        fi
        echo "Wine failed these tests' processes, not the tests; running them again:" >&2
        printf '  %s\n' $again >&2
        ctest --test-dir "$dir" --output-on-failure --rerun-failed
    fi
done
