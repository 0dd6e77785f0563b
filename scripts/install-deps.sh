#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only
# when something is missing, and the packages named as arguments as well.
# Runs as root (or through sudo when available).
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libcli11-dev libreadline-dev python3 tmux clang-format "$@")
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
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
