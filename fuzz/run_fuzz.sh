#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build folder of their own, or runs one of
# them for a bounded time.
#   run_fuzz.sh build SOURCE_DIR OUT_DIR
#   run_fuzz.sh run SOURCE_DIR OUT_DIR TARGET SECONDS MAX_LEN
# The build uses CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one a
# core.
set -euo pipefail
mode=$1
src=$2
out=$3
case $mode in
build)
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "FAIL: clang++ is missing, so the fuzz targets cannot be built (scripts/install-deps installs clang)" >&2
        exit 1
    fi
    CXX=clang++ cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=Debug -DQELV_FUZZ=ON -DQELV_TESTS=OFF >/dev/null
    cmake --build "$out/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzz_targets
    rm -rf "$out/seeds"
    "$out/build/fuzz/make_seeds" "$out/seeds"
    exit 0 ;;
run) ;;
*)
    echo "unknown mode $mode" >&2
    exit 2 ;;
esac
target=$4
seconds=$5
max_len=$6
# The corpus grows from run to run; the seeds and the examples are put back
# each time.
corpus=$out/corpus-$target
mkdir -p "$corpus"
if [ -d "$out/seeds/$target" ]; then cp "$out/seeds/$target"/* "$corpus/"; fi
case $target in
translate) cp "$src"/examples/*.nls "$corpus/" ;;
colours) cp "$src"/examples/*.colors "$corpus/" ;;
esac
# Most targets write each input as a file: in memory when the machine has a
# memory file system, so that the runs are not disk-bound.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
exec "$out/build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$target-" "$corpus"
