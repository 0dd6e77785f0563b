#!/usr/bin/env bash
# Builds the Xtra and the ferrodex command, then runs the quickstart script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target ferrodex Ferrodex
./build/runner/ferrodex examples/quickstart.lingo
cat <<'END'

Built build/runner/ferrodex (the command) and build/src/xtra/Ferrodex.x16 (the module).
The last answer above, "Error: file not found", is the quickstart deleting its file a second time.
Next: build/runner/ferrodex opens the message window (try: put 1 + 2); the scripts in examples/
write WAV, AIFF and BMP files; docs/reference.md lists every method and answer.
END
