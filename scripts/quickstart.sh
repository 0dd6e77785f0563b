#!/usr/bin/env bash
# Builds the Xtra and the ferrodex command, then runs the quickstart script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target ferrodex Ferrodex
./build/runner/ferrodex examples/quickstart.lingo
