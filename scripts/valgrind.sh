#!/usr/bin/env bash
# Runs the GoogleTest programs of a build under valgrind's memcheck, several
# at a time; any error memcheck finds (a read of unset bytes, a bad free, a
# leak of a lost block) fails the run and its report is printed.
#   scripts/valgrind.sh [BUILD_DIR] [JOBS]   (default build, 4)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
jobs=${2:-4}
command -v valgrind >/dev/null || { echo "valgrind: not installed (apt-get install valgrind)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=$(find "$build/tests" -type f -perm -u+x -name '*_tests' ! -path '*/CMakeFiles/*' | sort)
[ -n "$programs" ] || { echo "valgrind: no test programs in $build" >&2; exit 1; }

run_one() {
    local program=$1 work=$2 name options=()
    name=$(basename "$program")
    case "$name" in
        # They replace the global operator new and delete to count; valgrind
        # pairs its own with them and would call every delete mismatched.
        host_cost_tests | runner_call_tests) options+=(--show-mismatched-frees=no) ;;
    esac
    # Valgrind keeps descriptors of its own above the limit, which the tests
    # of exhausted descriptors lower.
    local filter=--gtest_filter=-*DescriptorsExhausted*
    if (cd "$(dirname "$program")" &&
        valgrind --tool=memcheck --error-exitcode=99 --errors-for-leak-kinds=definite \
            --leak-check=full --child-silent-after-fork=yes --track-origins=yes \
            "${options[@]}" --log-file="$work/$name.valgrind" "./$name" "$filter" \
            >"$work/$name.out" 2>&1); then
        echo "valgrind: $name clean" >&2
    else
        echo "valgrind: $name failed; memcheck's report, then the program's end:" >&2
        cat "$work/$name.valgrind" >&2
        tail -n 30 "$work/$name.out" >&2
        return 1
    fi
}
export -f run_one
echo "$programs" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$work"
