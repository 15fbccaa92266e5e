#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR SECONDS [TARGET]
# TARGET is krimp_decode (the default), translate or colours.
set -euo pipefail
src=$1
build=$2
seconds=${3:-60}
target=${4:-krimp_decode}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "FAIL: clang++ is missing, so the fuzz target cannot be built (scripts/install-deps installs clang)" >&2
    exit 1
fi
case $target in
krimp_decode)
    sources=("$src/src/krimp/codec.cpp" "$src/src/krimp/compacted_file.cpp"
             "$src/src/krimp/driver.cpp" "$src/src/krimp/memory_host.cpp")
    max_len=4096
    flags=()
    seeds=() ;;
translate | colours)
    sources=("$src"/src/patch/*.cpp "$src/src/ui/message_table.cpp" "$src/src/ui/color_table.cpp"
             "$src/src/state/settings.cpp" "$src/src/platform/console.cpp"
             "$src/src/platform/cp437.cpp" "$src/src/platform/utf8.cpp")
    max_len=20000
    # The text tables are built at compile time, beyond clang's default budget.
    flags=(-fconstexpr-steps=100000000)
    if [ "$target" = translate ]; then seeds=("$src"/examples/*.nls); else seeds=("$src"/examples/*.colors); fi ;;
*)
    echo "unknown fuzz target $target" >&2
    exit 2 ;;
esac
out=$build/fuzz
corpus=$out/corpus-$target
mkdir -p "$corpus"
[ ${#seeds[@]} -eq 0 ] || cp "${seeds[@]}" "$corpus/"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "${flags[@]}" \
    -I"$src/src" "$src/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$out/${target}_fuzz"
# The patch targets write and flush a program file each run: in memory when
# the machine has a memory file system, so that the runs are not disk-bound.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
exec "$out/${target}_fuzz" -max_total_time="$seconds" -max_len=$max_len -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$target-" "$corpus"
