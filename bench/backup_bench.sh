#!/usr/bin/env bash
# Compares a batch backup of a large tree (20,000 files, about 1 GB) to an
# optical volume with `cp -a` of the same tree to a folder, in one hyperfine
# run. The tree is generated into a temporary folder and deleted afterwards.
#
# Usage: bench/backup_bench.sh [BUILD_DIR] [FILES] [MEAN_FILE_BYTES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-20000}
mean=${3:-52000}
program="$build/qelvoran"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d /tmp/qelv-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

# 200 folders of 100 files in two levels; sizes spread from 0 to twice the
# mean, so the copy sees small and large files alike. Incompressible bytes.
python3 - "$tree" "$files" "$mean" <<'PY'
import os, random, sys
tree, files, mean = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
pool = os.urandom(4 * mean)
for i in range(files):
    folder = os.path.join(tree, f"d{i // 1000:02d}", f"s{(i // 100) % 10}")
    os.makedirs(folder, exist_ok=True)
    size = random.randint(0, 2 * mean)
    start = random.randint(0, len(pool) - size)
    with open(os.path.join(folder, f"f{i:05d}.dat"), "wb") as f:
        f.write(pool[start:start + size])
PY
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"

mkdir -p "$work/config/qelvoran" "$work/home"
cat > "$work/config/qelvoran/machine.conf" <<CONF
C: fixed   $tree
D: optical $work/backup.vol capacity=4G
CONF
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

hyperfine --warmup 1 --runs "${RUNS:-3}" \
    --prepare "rm -rf '$work/backup.vol' '$work/copy'; sync" \
    --export-markdown "$work/result.md" \
    -n "qelvoran backup to optical" "'$program' /BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET < /dev/null" \
    -n "cp -a to a folder" "cp -a '$tree' '$work/copy'"
cat "$work/result.md"
