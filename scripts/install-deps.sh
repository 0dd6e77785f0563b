#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only
# when something is missing. Runs as root (or through sudo when available).
#   scripts/install-deps.sh [bench] [fuzz] [windows] [package]   also what
#       the benchmarks, the fuzz targets, the Windows build and its tests or
#       the packages and their tests need
set -euo pipefail

packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev libcli11-dev libreadline-dev python3 python3-pil tzdata tmux clang-format-14
    strace gdb scdoc groff-base man-db git)
for group in "$@"; do
    case "$group" in
        bench) packages+=(libbenchmark-dev hyperfine lua5.4) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        # The 32-bit Wine runs the i686 build's tests.
        windows) packages+=(mingw-w64 wine64 wine32:i386 python3-pefile tzdata) ;;
        package) packages+=(dpkg-dev file lintian) ;;
        *) echo "install-deps.sh: unknown group: $group" >&2; exit 64 ;;
    esac
done
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
run=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root to install: ${missing[*]}" >&2; exit 1; }
    run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A package of a foreign architecture needs the architecture added before
# the package lists are fetched.
for package in "${missing[@]}"; do
    arch=${package#*:}
    if [ "$arch" != "$package" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${run[@]}" dpkg --add-architecture "$arch"
    fi
done
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
