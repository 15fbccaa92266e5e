#!/usr/bin/env bash
# Builds the decoder's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR SECONDS
set -euo pipefail
src=$1
build=$2
seconds=${3:-60}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "FAIL: clang++ is missing, so the fuzz target cannot be built (scripts/install-deps installs clang)" >&2
    exit 1
fi
out=$build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/src" "$src/fuzz/krimp_decode_fuzz.cpp" \
    "$src/src/krimp/codec.cpp" "$src/src/krimp/compacted_file.cpp" \
    "$src/src/krimp/driver.cpp" "$src/src/krimp/memory_host.cpp" \
    -o "$out/krimp_decode_fuzz"
exec "$out/krimp_decode_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
