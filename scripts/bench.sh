#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and prints one table: the
# call paths (host path, the module's Call, raw system calls) in one process,
# then the script-level loops as ferrodex, Python and C processes.
#   scripts/bench.sh [--runs N] [--scale F]   (passed to bench/compare.py)
# Extra flags for call_paths_bench go in BENCH_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
# The table alone goes to standard output.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFERRODEX_BENCH=ON -DFERRODEX_TESTS=OFF >&2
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
python3 bench/compare.py --ferrodex build-bench/runner/ferrodex \
    --bare build-bench/bench/bare_loops --calls "$work/calls.json" "$@"
