#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzzers/) and runs each one
# for a bounded time from its corpus in fuzz/corpus/<target>/. A crash, a
# hang, a leak or a failed check fails the run, and the input is printed so
# that it can go into the corpus with its fix.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(call_sequence stamp_text script)

# Inputs that still crash code owned elsewhere: kept in the corpus as
# crash-*, left out of the runs until the fix lands (then removed from here).
# One line each, with the fault it shows.
known_open=(
)

bash scripts/install-deps.sh fuzz
# Every library is instrumented; the sanitizer runtime is a shared library so
# that the Xtra module, which must link with no undefined symbol, links too.
runtime_dir=$(dirname "$(clang -print-file-name=libclang_rt.asan-x86_64.so)")
link_flags="-shared-libsan -Wl,-rpath,$runtime_dir"
# The g++ builds hold the warnings gate; clang warns of other things, which
# must not stop the fuzzing (the fuzz targets themselves keep -Werror).
CC=clang CXX=clang++ cmake -S . -B build-fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFERRODEX_TESTS=OFF -DFERRODEX_FUZZ=ON -DFERRODEX_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DCMAKE_EXE_LINKER_FLAGS="$link_flags" -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link_flags"
cmake --build build-fuzzers -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

# The runtime is linked as a library rather than first in line; it still
# intercepts everything, since no library before it defines what it replaces.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "${targets[@]}"; do
    seeds="$work/$target/seeds"
    mkdir -p "$seeds" "$work/$target/found"
    for input in "fuzz/corpus/$target"/*; do
        [[ " ${known_open[*]} " == *" $target/$(basename "$input") "* ]] || cp "$input" "$seeds/"
    done
    dict=()
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    echo "fuzz: $target for ${seconds}s" >&2
    if ! "build-fuzzers/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target/" "${dict[@]}" \
        "$work/$target/found" "$seeds"; then
        status=1
        for artifact in "$work/$target"/crash-* "$work/$target"/timeout-* "$work/$target"/leak-* \
            "$work/$target"/oom-*; do
            [ -f "$artifact" ] || continue
            echo "fuzz: $target failed on $(basename "$artifact") (base64):" >&2
            base64 "$artifact" >&2
        done
    fi
done
[ "$status" -eq 0 ] && echo "fuzz: no crash" >&2
exit "$status"
