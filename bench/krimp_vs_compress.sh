#!/usr/bin/env bash
# Compares the `krimp` command with Debian's `compress -b12` and `-b16` on the
# same 50 MB of this machine's files, file to file, in one hyperfine run per
# direction, then prints the sizes side by side.
#   bench/krimp_vs_compress.sh [BUILD_DIR]   (a Release build with -DQELV_BENCHMARKS=ON)
set -euo pipefail
build=${1:-build-release}
krimp=$(realpath "$build/tools/krimp")
bench=$(realpath "$build/bench/bench_krimp")
corpus=${KRIMP_BENCH_CORPUS:-/tmp/krimp-bench-corpus}
export KRIMP_BENCH_CORPUS=$corpus
for tool in hyperfine compress "$krimp" "$bench"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Google Benchmark run gathers the corpus (and reuses it later).
"$bench"

cd "$work"
cp "$corpus" plain
compress -b12 -c < plain > plain.b12.Z
compress -b16 -c < plain > plain.b16.Z
"$krimp" /c /e plain plain.k

hyperfine --warmup 1 --runs 5 \
    -n "krimp encode" "$krimp /c /r /e plain out.k" \
    -n "compress -b12" "compress -b12 -c < plain > out.Z" \
    -n "compress -b16" "compress -b16 -c < plain > out.Z"
hyperfine --warmup 1 --runs 5 \
    -n "krimp decode" "$krimp /c /r /d plain.k out" \
    -n "compress -d (b12)" "compress -d -c < plain.b12.Z > out" \
    -n "compress -d (b16)" "compress -d -c < plain.b16.Z > out"

whole=$(stat -c %s plain)
for f in plain plain.k plain.b12.Z plain.b16.Z; do
    stat -c '%n %s' "$f"
done | awk -v whole="$whole" '{ printf "%-14s %12d %6.1f%%\n", $1, $2, 100 * $2 / whole }'

