#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints the tables: the
# call paths (host path, the module's Call, raw system calls) in one process,
# the file loops as ferrodex, Python and C processes, then the language loops
# as ferrodex, python3 and Lua 5.4 processes.
#   scripts/bench.sh [--quick] [--runs N] [--scale F] [--language]
#     --quick      the loops at a tenth of their counts (--scale 0.1)
#     --runs N     whole-process runs per loop (default 3)
#     --scale F    the loops' counts times F
#     --language   the language loops only
# Extra flags for call_paths_bench go in BENCH_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
scale=1
language_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) scale=0.1 ;;
        --runs) runs=${2:?--runs needs a number}; shift ;;
        --scale) scale=${2:?--scale needs a factor}; shift ;;
        --language) language_only=1 ;;
        *) echo "usage: scripts/bench.sh [--quick] [--runs N] [--scale F] [--language]" >&2; exit 64 ;;
    esac
    shift
done
bash scripts/install-deps.sh bench
# Debian's python3, the one install-deps.sh installs for, both for CMake and
# as the Python the loops are compared with.
python=/usr/bin/python3
# The tables alone go to standard output.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFERRODEX_BENCH=ON -DFERRODEX_TESTS=OFF \
    -DPython3_EXECUTABLE="$python" >&2
if [ "$language_only" -eq 1 ]; then
    cmake --build build-bench -j"$(nproc)" --target ferrodex Ferrodex >&2
else
    cmake --build build-bench -j"$(nproc)" --target call_paths_bench bare_loops ferrodex Ferrodex >&2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # Repetitions interleaved at random, so that the three paths share the
    # machine's drift; the table takes each one's median.
    # shellcheck disable=SC2086
    build-bench/bench/call_paths_bench --benchmark_repetitions=5 \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.2 --benchmark_out="$work/calls.json" --benchmark_out_format=json \
        ${BENCH_FLAGS:-} >&2
    "$python" bench/compare.py --ferrodex build-bench/runner/ferrodex \
        --bare build-bench/bench/bare_loops --calls "$work/calls.json" --runs "$runs" --scale "$scale"
    echo
fi
"$python" bench/language.py --ferrodex build-bench/runner/ferrodex --python "$python" \
    --lua lua5.4 --runs "$runs" --scale "$scale"
