#!/usr/bin/env bash
# Measures the program against plain copies: backups, retrieves and mounts
# timed side by side with cp -a, rsync and the like in one hyperfine run
# each, bytes written, system calls and peak memory a file; then prints one
# summary of the ratios and slopes against their targets.
#
#   bench/run_all.sh [BUILD_DIR] [SECTION...]
#
# BUILD_DIR (default build) holds the build under test; the generators
# make_tree and make_disc are built in it (with -DQELV_BENCHMARKS=ON) when
# missing. Sections, all of them by default, in this order:
#   large        Backup ALL of ~20,000 files / 1 GB to an optical volume, then
#                sync, against cp -a then sync (and cp -a alone)
#   small        Backup ALL of 20,000 and of 80,000 small files against cp -a;
#                the cost per file of 80,000 against that of 20,000
#   big          Backup of one 4 GiB file, then sync, against cp -a then sync;
#                bytes written to storage (write_bytes of /proc/PID/io)
#   retrieve     Retrieve ALL of the large tree into an empty folder against
#                cp -a of the tree
#   export       qelv-disc export of the large tree's disc against xorriso
#                -as mkisofs -R -J of the tree retrieved (and with -md5 on);
#                the export's peak memory (needs xorriso)
#   incremental  an Incremental backup with nothing changed against
#                rsync -a --dry-run of the tree to an up-to-date copy
#   mount        qelv-disc list of discs of 100,000 and 1,000,000 versions
#   folder       qelv-disc mount: from the mount until ls answers on those
#                discs, beside Retrieve ALL of the smaller; find | wc -l of
#                the mounted 100,000; cp -a out of the mounted large tree's
#                disc against Retrieve ALL of it; cat of one 4 GiB version
#                against qelv-disc check of its disc; the mount's peak
#                memory a version (needs /dev/fuse and fusermount3)
#   memory       peak memory of Backup ALL of 20,000, 50,000 and 80,000
#                files (each tree with one file the codec compacts) and of an
#                Incremental after each: the slope per file from each size
#                to the next; of mounting the two discs: the slope per version
#   krimp        Backup ALL /FORM COMPRESS of text by the build under test
#                against a base build
#   strace       strace -c of Backup ALL of 5,000 files against cp -a
#
# Sizes and runs, from the environment (defaults in brackets):
#   RUNS [5] and WARMUP [1] for each hyperfine run, BIG_RUNS [3];
#   MEMORY_RUNS [3] (odd) runs of each peak measured, the median taken;
#   LARGE_FILES [20000] LARGE_BYTES [1G]; SMALL_FILES [20000]
#   MANY_FILES [80000] SMALL_MEAN [2048] (bytes a small file); MID_FILES
#   [halfway between] for the memory section;
#   BIG_BYTES [4G]; DISC_VERSIONS [100000] BIG_DISC_VERSIONS [1000000];
#   KRIMP_FILES [2000] KRIMP_BYTES [100M]; STRACE_FILES [5000];
#   BASE_BUILD (a build folder holding the base qelvoran) or BASE_REF (a
#   commit, built into the temporary folder) [ca80e6e, the program before
#   its write path, lookups and mount were reworked]; BENCH_TMP [$TMPDIR or /tmp] for trees, discs and
#   copies (on the disk to be measured; deleted at the end); RESULTS
#   [BUILD_DIR/bench-results/DATE] for the hyperfine exports, logs and
#   summary.md.
# A quick trial: RUNS=2 LARGE_BYTES=100M BIG_BYTES=256M BIG_DISC_VERSIONS=200000 bench/run_all.sh
#
# Needs hyperfine, rsync, strace, /usr/bin/time and python3
# (scripts/install-deps bench). Measure on a quiet machine: the summary
# records the load before and after each run.
set -euo pipefail
shopt -s inherit_errexit

bench_dir=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true
sections=("$@")
((${#sections[@]})) || sections=(large small big retrieve export incremental mount folder memory krimp strace)

RUNS=${RUNS:-5} WARMUP=${WARMUP:-1} BIG_RUNS=${BIG_RUNS:-3} MEMORY_RUNS=${MEMORY_RUNS:-3}
LARGE_FILES=${LARGE_FILES:-20000} LARGE_BYTES=${LARGE_BYTES:-1G}
SMALL_FILES=${SMALL_FILES:-20000} MANY_FILES=${MANY_FILES:-80000} SMALL_MEAN=${SMALL_MEAN:-2048}
MID_FILES=${MID_FILES:-$(((SMALL_FILES + MANY_FILES) / 2))}
BIG_BYTES=${BIG_BYTES:-4G}
DISC_VERSIONS=${DISC_VERSIONS:-100000} BIG_DISC_VERSIONS=${BIG_DISC_VERSIONS:-1000000}
KRIMP_FILES=${KRIMP_FILES:-2000} KRIMP_BYTES=${KRIMP_BYTES:-100M}
STRACE_FILES=${STRACE_FILES:-5000}
BASE_REF=${BASE_REF:-ca80e6e}

for tool in hyperfine rsync strace /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "run_all: $tool is missing (scripts/install-deps bench)" >&2; exit 1; }
done
program="$build/qelvoran" disc_tool="$build/tools/qelv-disc"
make_tree="$build/bench/make_tree" make_disc="$build/bench/make_disc"
if [ ! -x "$make_tree" ] || [ ! -x "$make_disc" ] || [ ! -x "$program" ] || [ ! -x "$disc_tool" ]; then
    echo "run_all: building qelvoran, qelv-disc and the generators in $build" >&2
    cmake -DQELV_BENCHMARKS=ON "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target qelvoran qelv-disc make_tree make_disc >/dev/null
fi

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/qelv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
results=${RESULTS:-$build/bench-results/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$results" "$HOME"
exec > >(tee "$results/log.txt") 2>&1
rows="$results/rows.md"
: > "$rows"

# ---- helpers ---------------------------------------------------------------

load() { cut -d' ' -f1-3 /proc/loadavg; }
figures() { python3 "$bench_dir/figures.py" "$@"; }
bytes_of() { numfmt --from=iec "$1"; }
files_in() { find "$1" -type f | wc -l; }
# The versions an optical volume lists.
versions_on() { "$disc_tool" list "$1" | grep -c '^\\'; }

# A summary row: what, the figure, the target, and the verdict when the
# target is a bound ("<= 1.3" or "< 0.1").
row() {
    local what=$1 value=$2 target=${3:-} verdict=""
    if [[ $target =~ ^(\<=|\<)\ ([0-9.]+) ]]; then
        verdict=$(awk -v v="${value%% *}" -v op="${BASH_REMATCH[1]}" -v t="${BASH_REMATCH[2]}" \
            'BEGIN { ok = op == "<" ? v < t : v <= t; print ok ? "pass" : "FAIL" }')
    fi
    echo "| $what | $value | $target | $verdict |" | tee -a "$rows"
}

# A tree made once per run: tree_of NAME FILES BYTES [text]; prints its folder.
tree_of() {
    local folder="$work/trees/$1"
    if [ ! -d "$folder" ]; then
        mkdir -p "$work/trees"
        rm -rf "$folder.part"
        "$make_tree" "$folder.part" "$2" "$3" 1 ${4:+"$4"} >&2
        mv "$folder.part" "$folder"
        sync  # the generator's writes reach the disk before any run is timed
        echo "tree $1: $(files_in "$folder") files, $(du -sh "$folder" | cut -f1)" >&2
    fi
    echo "$folder"
}

# A disc made once per run: disc_of NAME VERSIONS; prints its image.
disc_of() {
    local image="$work/discs/$1.vol"
    if [ ! -f "$image" ]; then
        mkdir -p "$work/discs"
        rm -f "$image.part"
        "$make_disc" "$image.part" "$2" >&2
        mv "$image.part" "$image"
        sync
    fi
    echo "$image"
}

# A machine of its own for each program under test: machine NAME LINE...
# writes its machine.conf and prints the words that run the program on it
# (HOME and XDG folders of its own, so its archive stamps are its own).
machine() {
    local name=$1 folder="$work/machines/$1"
    shift
    mkdir -p "$folder/config/qelvoran" "$folder/home"
    printf '%s\n' "$@" > "$folder/config/qelvoran/machine.conf"
    echo "env HOME='$folder/home' XDG_CONFIG_HOME='$folder/config' XDG_DATA_HOME='$folder/data' '${PROGRAM:-$program}'"
}
# The archive stamps and other bookkeeping of a machine.
machine_data() { echo "$work/machines/$1/data"; }

# An optical volume's capacity in machine.conf for a tree of the bytes:
# twice the bytes and a gigabyte.
capacity_for() { echo "$(( $(bytes_of "$1") / 1048576 * 2 + 1024 ))M"; }

# One hyperfine run, side by side: timed NAME RUNS [hyperfine arguments];
# its exports go to the results, with the load before and after.
timed() {
    local name=$1 runs=$2
    shift 2
    local before
    before=$(load)
    hyperfine --warmup "$WARMUP" --runs "$runs" --export-json "$results/$name.json" \
        --export-markdown "$results/$name.md" "$@"
    printf '\nload (1, 5, 15 min): %s before, %s after\n' "$before" "$(load)" | tee -a "$results/$name.md"
    echo "| ($name: load $before before, $(load) after) | | | |" >> "$rows"
}

# ratio NAME I J: command I over command J of a timed run, "r ± e".
ratio() { figures ratio "$results/$1.json" "$2" "$3" | awk '{ printf "%.2f ± %.2f", $1, $2 }'; }

backup_all() { echo "$1 /BACKUP /TYPE ALL /SOURCE C: /DEST D: /QUIET < /dev/null"; }
backup_incremental() { echo "$1 /BACKUP /TYPE INCREMENTAL /SOURCE C: /DEST D: /QUIET < /dev/null"; }

# Checks that the last backup put every file of the tree on the volume, so
# that no figure comes from a run that copied less.
expect_versions() {
    local found
    found=$(versions_on "$1")
    [ "$found" -eq "$2" ] || { echo "run_all: $1 holds $found versions, not $2" >&2; return 1; }
}

# Checks that two folders hold the same files with the same bytes (folders
# without files are not backed up, so they are left out).
same_files() {
    local a b
    a=$(cd "$1" && find . -type f -print0 | sort -z | xargs -0r cksum)
    b=$(cd "$2" && find . -type f -print0 | sort -z | xargs -0r cksum)
    [ "$a" = "$b" ] || { echo "run_all: $2 does not hold the files of $1" >&2; return 1; }
}

# ---- sections --------------------------------------------------------------

# The backup ends with its own flush to stable storage; sync after both it
# and cp -a makes the two ends alike: everything written is on the disk.
section_large() {
    local source volume q
    source=$(tree_of large "$LARGE_FILES" "$LARGE_BYTES")
    volume="$work/large.vol"
    q=$(machine large "C: fixed $source" "D: optical $volume capacity=$(capacity_for "$LARGE_BYTES")")
    timed large "$RUNS" \
        --prepare "rm -rf '$volume' '$(machine_data large)'; sync" \
        --prepare "rm -rf '$work/copy'; sync" --prepare "rm -rf '$work/copy'; sync" \
        -n "qelvoran Backup ALL; sync" "$(backup_all "$q") && sync" \
        -n "cp -a; sync" "cp -a '$source' '$work/copy' && sync" \
        -n "cp -a" "cp -a '$source' '$work/copy'"
    expect_versions "$volume" "$(files_in "$source")"
    row "Backup ALL $LARGE_FILES files / $LARGE_BYTES, over cp -a; sync" "$(ratio large 0 1)" "<= 1.3"
    row "the same over cp -a alone" "$(ratio large 0 2)"
    rm -rf "$volume" "$work/copy"
}

section_small() {
    local few many qf qm
    few=$(tree_of small "$SMALL_FILES" $((SMALL_FILES * SMALL_MEAN)))
    many=$(tree_of many "$MANY_FILES" $((MANY_FILES * SMALL_MEAN)))
    qf=$(machine small "C: fixed $few" "D: optical $work/small.vol capacity=4G")
    qm=$(machine many "C: fixed $many" "D: optical $work/many.vol capacity=4G")
    timed small "$RUNS" \
        --prepare "rm -rf '$work/small.vol' '$(machine_data small)'; sync" --prepare "rm -rf '$work/copy'; sync" \
        --prepare "rm -rf '$work/many.vol' '$(machine_data many)'; sync" --prepare "rm -rf '$work/copy'; sync" \
        -n "qelvoran Backup ALL, $SMALL_FILES files" "$(backup_all "$qf")" \
        -n "cp -a, $SMALL_FILES files" "cp -a '$few' '$work/copy'" \
        -n "qelvoran Backup ALL, $MANY_FILES files" "$(backup_all "$qm")" \
        -n "cp -a, $MANY_FILES files" "cp -a '$many' '$work/copy'"
    expect_versions "$work/small.vol" "$SMALL_FILES"
    expect_versions "$work/many.vol" "$MANY_FILES"
    row "Backup ALL $SMALL_FILES small files, over cp -a" "$(ratio small 0 1)" "<= 1.5"
    row "Backup ALL $MANY_FILES small files, over cp -a" "$(ratio small 2 3)"
    row "cost a file: $MANY_FILES over $SMALL_FILES files (qelvoran)" \
        "$(figures perfile "$results/small.json" 2 "$MANY_FILES" 0 "$SMALL_FILES" | awk '{ printf "%.2f ± %.2f", $1, $2 }')" "<= 1.1"
    row "cost a file: $MANY_FILES over $SMALL_FILES files (cp -a)" \
        "$(figures perfile "$results/small.json" 3 "$MANY_FILES" 1 "$SMALL_FILES" | awk '{ printf "%.2f ± %.2f", $1, $2 }')"
    rm -rf "$work/small.vol" "$work/many.vol" "$work/copy"
}

# Bytes written count where the kernel counts them: a page dirtied by the
# process, once however often it is written again before it reaches the
# disk; data written twice through a scratch file counts twice.
section_big() {
    local source volume q size written
    source=$(tree_of big 1 "$BIG_BYTES")
    size=$(bytes_of "$BIG_BYTES")
    volume="$work/big.vol"
    q=$(machine big "C: fixed $source" "D: optical $volume capacity=$(capacity_for "$BIG_BYTES")")
    timed big "$BIG_RUNS" \
        --prepare "rm -rf '$volume' '$(machine_data big)'; sync" --prepare "rm -rf '$work/copy'; sync" \
        -n "qelvoran Backup ALL of one $BIG_BYTES file; sync" "$(backup_all "$q") && sync" \
        -n "cp -a; sync" "cp -a '$source' '$work/copy' && sync"
    expect_versions "$volume" 1
    row "Backup of one $BIG_BYTES file, over cp -a; sync" "$(ratio big 0 1)" "<= 1.3"
    for side in qelvoran cp; do
        rm -rf "$volume" "$work/copy" "$(machine_data big)"
        sync
        if [ $side = qelvoran ]; then
            written=$(figures io sh -c "$(backup_all "$q")")
        else
            written=$(figures io cp -a "$source" "$work/copy")
        fi
        echo "$side: write_bytes wchar $written" >> "$results/big-io.txt"
        row "bytes written over the file's size ($side): storage (write calls)" \
            "$(awk -v s="$size" -v w="$written" 'BEGIN { split(w, f, " "); printf "%.3f (%.3f)", f[1] / s, f[2] / s }')" \
            "$([ $side = qelvoran ] && echo "<= 1.05")"
    done
    rm -rf "$volume" "$work/copy" "$work/trees/big"
}

# The large tree backed up once on its machine, for retrieve and incremental.
large_machine() {
    local source=$1 volume="$work/backed-up.vol" q
    q=$(machine backed-up "C: fixed $source" "D: optical $volume capacity=$(capacity_for "$LARGE_BYTES")" \
        "E: fixed $work/restore")
    if [ ! -f "$volume" ]; then
        mkdir -p "$work/restore"
        sh -c "$(backup_all "$q")" >&2
        expect_versions "$volume" "$(files_in "$source")"
    fi
    echo "$q"
}

section_retrieve() {
    local source q
    source=$(tree_of large "$LARGE_FILES" "$LARGE_BYTES")
    q=$(large_machine "$source")
    timed retrieve "$RUNS" \
        --prepare "rm -rf '$work/restore'; mkdir '$work/restore'; sync" --prepare "rm -rf '$work/copy'; sync" \
        -n "qelvoran Retrieve ALL" "$q /RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET < /dev/null" \
        -n "cp -a" "cp -a '$source' '$work/copy'"
    same_files "$source" "$work/restore"
    row "Retrieve ALL of $LARGE_FILES files / $LARGE_BYTES, over cp -a" "$(ratio retrieve 0 1)" "<= 1.2"
    rm -rf "$work/restore" "$work/copy"
}

# qelv-disc export of the large tree's disc against xorriso making an image
# of the same tree retrieved to a folder (Rock Ridge and Joliet), and with
# the MD5s the export records; the export's peak memory.
section_export() {
    local source q image="$work/export.iso"
    source=$(tree_of large "$LARGE_FILES" "$LARGE_BYTES")
    q=$(large_machine "$source")
    rm -rf "$work/restore"
    mkdir "$work/restore"
    sh -c "$q /RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET < /dev/null" >&2
    timed export "$RUNS" --prepare "rm -f '$image'; sync" \
        -n "qelv-disc export" "'$disc_tool' export '$work/backed-up.vol' '$image'" \
        -n "xorriso -as mkisofs -R -J" "xorriso -as mkisofs -quiet -R -J -o '$image' '$work/restore'" \
        -n "xorriso -md5 on -as mkisofs -R -J" "xorriso -md5 on -as mkisofs -quiet -R -J -o '$image' '$work/restore'"
    row "qelv-disc export of $LARGE_FILES files / $LARGE_BYTES, over xorriso -R -J" "$(ratio export 0 1)" "<= 1.2"
    row "qelv-disc export, over xorriso -R -J with its MD5s" "$(ratio export 0 2)" ""
    rm -f "$image"
    row "qelv-disc export: peak memory (KB)" "$(peak_kb "'$disc_tool' export '$work/backed-up.vol' '$image'")" ""
    rm -rf "$work/restore" "$image"
}

section_incremental() {
    local source q
    source=$(tree_of large "$LARGE_FILES" "$LARGE_BYTES")
    q=$(large_machine "$source")
    [ -d "$work/mirror" ] || cp -a "$source" "$work/mirror"
    timed incremental "$RUNS" \
        -n "qelvoran Backup INCREMENTAL, nothing changed" \
        "$(backup_incremental "$q")" \
        -n "rsync -a --dry-run to an up-to-date copy" "rsync -a --dry-run '$source/' '$work/mirror/'"
    expect_versions "$work/backed-up.vol" "$(files_in "$source")"
    row "Incremental, nothing changed, over rsync -a --dry-run" "$(ratio incremental 0 1)" "<= 1.2"
}

section_mount() {
    local few many
    few=$(disc_of few "$DISC_VERSIONS")
    many=$(disc_of many "$BIG_DISC_VERSIONS")
    timed mount "$RUNS" \
        -n "qelv-disc list, $DISC_VERSIONS versions" "'$disc_tool' list '$few' > /dev/null" \
        -n "qelv-disc list, $BIG_DISC_VERSIONS versions" "'$disc_tool' list '$many' > /dev/null"
    row "mount: qelv-disc list of $DISC_VERSIONS versions (s)" \
        "$(figures mean "$results/mount.json" 0 | awk '{ printf "%.3f ± %.3f", $1, $2 }')" "< 0.1"
    row "mount: cost a version, $BIG_DISC_VERSIONS over $DISC_VERSIONS" \
        "$(figures perfile "$results/mount.json" 1 "$BIG_DISC_VERSIONS" 0 "$DISC_VERSIONS" | awk '{ printf "%.2f ± %.2f", $1, $2 }')"
}

# The mount's figures. Each timed mount starts unmounted (the unmount is
# each run's preparation), so that the index is built anew and the kernel
# keeps no page of the folder from the run before.
section_folder() {
    local few many mnt="$work/mnt" out="$work/restore" source q big bq unmount
    [ -e /dev/fuse ] && command -v fusermount3 >/dev/null || { echo "run_all: no /dev/fuse or fusermount3" >&2; return 1; }
    mkdir -p "$mnt"
    unmount="fusermount3 -u '$mnt' 2>/dev/null || true"
    trap "$unmount" EXIT
    few=$(disc_of few "$DISC_VERSIONS")
    many=$(disc_of many "$BIG_DISC_VERSIONS")
    q=$(machine folder-few "D: optical $few" "E: fixed $out")
    timed folder-ls "$RUNS" --prepare "$unmount; rm -rf '$out'; mkdir -p '$out'" --cleanup "$unmount" \
        -n "mount and ls, $DISC_VERSIONS versions" "'$disc_tool' mount '$few' '$mnt' && ls '$mnt' > /dev/null" \
        -n "mount and ls, $BIG_DISC_VERSIONS versions" "'$disc_tool' mount '$many' '$mnt' && ls '$mnt' > /dev/null" \
        -n "qelvoran Retrieve ALL, $DISC_VERSIONS versions" "$q /RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET < /dev/null"
    row "folder: mount until ls answers, $DISC_VERSIONS versions (s)" \
        "$(figures mean "$results/folder-ls.json" 0 | awk '{ printf "%.3f ± %.3f", $1, $2 }')"
    row "folder: mount until ls answers, $BIG_DISC_VERSIONS versions (s)" \
        "$(figures mean "$results/folder-ls.json" 1 | awk '{ printf "%.3f ± %.3f", $1, $2 }')" "< 1"
    row "folder: Retrieve ALL of $DISC_VERSIONS versions (s)" \
        "$(figures mean "$results/folder-ls.json" 2 | awk '{ printf "%.3f ± %.3f", $1, $2 }')"
    timed folder-find "$RUNS" --prepare "$unmount; '$disc_tool' mount '$few' '$mnt'" --cleanup "$unmount" \
        -n "find | wc -l, mounted $DISC_VERSIONS versions" "find '$mnt' | wc -l"
    row "folder: find | wc -l of $DISC_VERSIONS versions (s)" \
        "$(figures mean "$results/folder-find.json" 0 | awk '{ printf "%.3f ± %.3f", $1, $2 }')"

    # Peak memory of the mount process once find -ls has looked at every
    # version (each stat reads the version once and keeps what it found):
    # its slope a version between the two discs.
    local peaks=() disc
    for disc in "$few" "$many"; do
        "$disc_tool" mount "$disc" "$mnt"
        find "$mnt" -ls > /dev/null
        peaks+=("$(awk '/VmHWM/ { print $2 }' "/proc/$(pgrep -n -f "qelv-disc mount $disc")/status")")
        fusermount3 -u "$mnt"
    done
    slope "the mount after find -ls" "$DISC_VERSIONS" "${peaks[0]}" "$BIG_DISC_VERSIONS" "${peaks[1]}" version

    source=$(tree_of large "$LARGE_FILES" "$LARGE_BYTES")
    q=$(large_machine "$source")
    timed folder-copy "$RUNS" \
        --prepare "$unmount; rm -rf '$out'; mkdir '$out'; '$disc_tool' mount '$work/backed-up.vol' '$mnt'; sync" \
        --prepare "$unmount; rm -rf '$out'; mkdir '$out'; sync" --cleanup "$unmount" \
        -n "cp -a out of the mounted folder" "cp -a '$mnt'/* '$out'/" \
        -n "qelvoran Retrieve ALL" "$q /RETRIEVE /TYPE ALL /SOURCE D: /DEST E: /QUIET < /dev/null"
    row "folder: cp -a of $LARGE_FILES files / $LARGE_BYTES out of the mount, over Retrieve ALL" \
        "$(ratio folder-copy 0 1)" "<= 1.3"

    big=$(tree_of big 1 "$BIG_BYTES")
    bq=$(machine folder-big "C: fixed $big" "D: optical $work/big.vol capacity=$(capacity_for "$BIG_BYTES")")
    [ -f "$work/big.vol" ] || sh -c "$(backup_all "$bq")"
    timed folder-big "$BIG_RUNS" --prepare "$unmount; '$disc_tool' mount '$work/big.vol' '$mnt'" \
        --prepare "$unmount" --cleanup "$unmount" \
        -n "cat of one $BIG_BYTES version > /dev/null" "find '$mnt' -path '$mnt/.versions' -prune -o -type f -exec cat {} + > /dev/null" \
        -n "qelv-disc check of its disc" "'$disc_tool' check '$work/big.vol' > /dev/null"
    row "folder: cat of one $BIG_BYTES version, over qelv-disc check" "$(ratio folder-big 0 1)"
    rm -rf "$out" "$work/big.vol"
}

# peak_kb COMMAND: the maximum resident set of the command (a line of
# shell, which execs it), in KB. It runs with transparent huge pages off
# (PR_SET_THP_DISABLE, kept across exec): with them, the program's 2 MiB
# blocks are resident whole once touched, its memory grows in steps, and a
# slope between two sizes could fall between two steps and show no growth.
peak_kb() {
    local out="$work/peak"
    python3 -c '
import ctypes, os, sys
if ctypes.CDLL(None).prctl(41, 1, 0, 0, 0) != 0:
    sys.exit("cannot turn transparent huge pages off")
os.execvp(sys.argv[1], sys.argv[1:])' /usr/bin/time -f %M -o "$out" sh -c "exec $1" < /dev/null > /dev/null
    tail -n 1 "$out"
}

# The middle one of the figures given (an odd count of them).
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
# The median peak of MEMORY_RUNS runs of the command: a single run's peak
# scatters by a few hundred KB, which would move a slope by several bytes.
median_peak_kb() {
    local peaks=() run
    for ((run = 0; run < MEMORY_RUNS; run++)); do peaks+=("$(peak_kb "$1")"); done
    median "${peaks[@]}"
}

# slope WHAT N1 KB1 N2 KB2 UNIT: bytes an item beyond the fixed base.
slope() {
    local per
    per=$(awk -v n1="$2" -v k1="$3" -v n2="$4" -v k2="$5" 'BEGIN { printf "%.0f", (k2 - k1) * 1024 / (n2 - n1) }')
    echo "$1: $2 ${6}s $3 KB, $4 ${6}s $5 KB" >> "$results/memory.txt"
    row "peak memory a $6, $1 ($3 KB at $2, $5 KB at $4)" "$per bytes" "<= 100"
}

# Files that make each run reach its fixed costs whole, so that they fall
# into the base of every run and not into the slope between two: a file
# that starts with the compacted-file signature (06 FF) is compacted by every
# backup, and the codec's work area is then reserved once for the run; a
# version is held in one buffer of the drive up to 1 MiB before it goes to
# the volume, and that buffer is resident as far as the largest file of the
# tree reached (a generated tree's largest file differs from tree to tree).
signature_file=compacted-signature.dat
largest_file=largest-in-memory.dat
fixed_cost_files() { echo "$signature_file" "$largest_file"; }
add_fixed_cost_files() {
    { printf '\006\377'; head -c 2046 /dev/zero | tr '\0' k; } > "$1/$signature_file"
    head -c 1M /dev/zero | tr '\0' m > "$1/$largest_file"
}

# Peak memory of Backup ALL of three trees to fresh volumes (and no archive
# stamps), then of an Incremental with nothing changed on each, which loads
# the archive stamps the backup saved and mounts its volume; each the median
# of MEMORY_RUNS such pairs. The slope is taken from each
# size to the next: a fixed cost that only the smaller runs reach (a buffer
# larger than what a small tree needs) would hide growth in one slope over
# the whole range.
section_memory() {
    local names=(small mid many) files=("$SMALL_FILES" "$MID_FILES" "$MANY_FILES") trees=() backup=() incremental=()
    local i q few many
    for i in 0 1 2; do
        trees[i]=$(tree_of "${names[i]}" "${files[i]}" $((files[i] * SMALL_MEAN)))
    done
    # (each section runs in a subshell: this trap is its own)
    trap "for tree in ${trees[*]@Q}; do (cd \"\$tree\" && rm -f $(fixed_cost_files)); done" EXIT
    for i in 0 1 2; do
        add_fixed_cost_files "${trees[i]}"
        q=$(machine "memory-${names[i]}" "C: fixed ${trees[i]}" "D: optical $work/memory.vol capacity=4G")
        local b=() n=() run
        for ((run = 0; run < MEMORY_RUNS; run++)); do
            rm -rf "$work/memory.vol" "$(machine_data "memory-${names[i]}")"
            b+=("$(peak_kb "$(backup_all "$q")")")
            expect_versions "$work/memory.vol" $((files[i] + 2))
            n+=("$(peak_kb "$(backup_incremental "$q")")")
        done
        backup[i]=$(median "${b[@]}") incremental[i]=$(median "${n[@]}")
        echo "${names[i]}: Backup ALL ${b[*]} KB, Incremental ${n[*]} KB" >> "$results/memory.txt"
        rm -f "$work/memory.vol"
        (cd "${trees[i]}" && rm -f $(fixed_cost_files))
    done
    for i in 0 1; do
        slope "Backup ALL" "${files[i]}" "${backup[i]}" "${files[i + 1]}" "${backup[i + 1]}" file
    done
    for i in 0 1; do
        slope "Incremental with nothing changed (stamps and volume loaded)" \
            "${files[i]}" "${incremental[i]}" "${files[i + 1]}" "${incremental[i + 1]}" file
    done

    few=$(disc_of few "$DISC_VERSIONS")
    many=$(disc_of many "$BIG_DISC_VERSIONS")
    slope "mounting (qelv-disc list)" "$DISC_VERSIONS" "$(median_peak_kb "'$disc_tool' list '$few'")" \
        "$BIG_DISC_VERSIONS" "$(median_peak_kb "'$disc_tool' list '$many'")" version
}

# The base program: BASE_BUILD's, or BASE_REF built from this repository
# into the temporary folder, the way the build under test was configured.
base_program() {
    if [ -n "${BASE_BUILD:-}" ]; then
        echo "$(cd "$BASE_BUILD" && pwd)/qelvoran"
        return
    fi
    local repo type launcher=()
    repo=$(git -C "$bench_dir" rev-parse --show-toplevel)
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    echo "run_all: building $BASE_REF into $work/base (log in $results/base-build.log)" >&2
    mkdir -p "$work/base-source"
    git -C "$repo" archive "$BASE_REF" | tar -x -C "$work/base-source"
    {
        cmake -S "$work/base-source" -B "$work/base" -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" -DQELV_TESTS=OFF \
            "${launcher[@]}" &&
            cmake --build "$work/base" -j"$(nproc)" --target qelvoran
    } > "$results/base-build.log" 2>&1
    echo "$work/base/qelvoran"
}

section_krimp() {
    local source base qb qn size
    source=$(tree_of text "$KRIMP_FILES" "$KRIMP_BYTES" text)
    base=$(base_program)
    size=$(capacity_for "$KRIMP_BYTES")
    qb=$(PROGRAM=$base machine krimp-base "C: fixed $source" "D: optical $work/krimp-base.vol capacity=$size")
    qn=$(machine krimp-new "C: fixed $source" "D: optical $work/krimp-new.vol capacity=$size")
    timed krimp "$RUNS" \
        --prepare "rm -rf '$work/krimp-new.vol' '$(machine_data krimp-new)'; sync" \
        --prepare "rm -rf '$work/krimp-base.vol' '$(machine_data krimp-base)'; sync" \
        -n "qelvoran Backup ALL /FORM COMPRESS (this build)" "$qn /BACKUP /TYPE ALL /FORM COMPRESS /SOURCE C: /DEST D: /QUIET < /dev/null" \
        -n "qelvoran Backup ALL /FORM COMPRESS (base ${BASE_BUILD:-$BASE_REF})" "$qb /BACKUP /TYPE ALL /FORM COMPRESS /SOURCE C: /DEST D: /QUIET < /dev/null"
    expect_versions "$work/krimp-new.vol" "$KRIMP_FILES"
    row "Backup ALL /FORM COMPRESS of $KRIMP_BYTES text, this build over the base" "$(ratio krimp 0 1)" "<= 1.0"
    row "its volume over the base's (bytes)" \
        "$(awk -v a="$(stat -c %s "$work/krimp-new.vol")" -v b="$(stat -c %s "$work/krimp-base.vol")" 'BEGIN { printf "%.4f (%d / %d)", a / b, a, b }')"
    rm -rf "$work/krimp-base.vol" "$work/krimp-new.vol" "$work/base" "$work/base-source"
}

section_strace() {
    local source q
    source=$(tree_of strace "$STRACE_FILES" $((STRACE_FILES * SMALL_MEAN)))
    q=$(machine strace "C: fixed $source" "D: optical $work/strace.vol capacity=4G")
    strace -c -f -o "$results/strace-qelvoran.txt" sh -c "exec $(backup_all "$q")"
    strace -c -f -o "$results/strace-cp.txt" cp -a "$source" "$work/copy"
    expect_versions "$work/strace.vol" "$STRACE_FILES"
    figures strace "$results/strace-qelvoran.txt" "$results/strace-cp.txt" "$STRACE_FILES" "$STRACE_FILES" \
        > "$results/strace.md"
    local qelvoran_calls cp_calls
    qelvoran_calls=$(sed -n 's/^| total | \([0-9.]*\) | \([0-9.]*\) |$/\1/p' "$results/strace.md")
    cp_calls=$(sed -n 's/^| total | \([0-9.]*\) | \([0-9.]*\) |$/\2/p' "$results/strace.md")
    row "system calls a file, Backup ALL of $STRACE_FILES files (cp -a: $cp_calls)" "$qelvoran_calls"
    rm -rf "$work/strace.vol" "$work/copy"
}

# ---- the run ---------------------------------------------------------------

source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
{
    echo "# Benchmarks, $(date '+%Y-%m-%d %H:%M')"
    echo
    echo "- build: $build ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")), source" \
        "$(git -C "$source_dir" describe --always --dirty 2>/dev/null || echo unknown)"
    echo "- machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
        "$(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) memory, kernel $(uname -r)"
    echo "- file system of the trees and copies: $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }') ($work)"
    echo "- load (1, 5, 15 min) at the start: $(load)"
    echo "- runs: $RUNS ($BIG_RUNS for the big file), warmup $WARMUP"
} > "$results/machine.md"
cat "$results/machine.md"

echo "| measurement | figure | target | verdict |" > "$results/table-head.md"
echo "|---|---|---|---|" >> "$results/table-head.md"
failed=()
for section in "${sections[@]}"; do
    declare -F "section_$section" >/dev/null || { echo "run_all: no section $section" >&2; exit 2; }
    echo
    echo "== $section ($(date +%H:%M:%S), load $(load))"
    set +e
    (set -e; "section_$section")
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        failed+=("$section")
        echo "| $section: did not finish (exit $status), see the output above | | | FAIL |" >> "$rows"
    fi
done

{
    cat "$results/machine.md"
    echo "- load at the end: $(load)"
    echo
    cat "$results/table-head.md" "$rows"
    echo
    echo "Ratios are means over means, ± their uncertainty; every exported run is in $results."
} > "$results/summary.md"
rm -f "$results/table-head.md" "$rows"
echo
cat "$results/summary.md"
((${#failed[@]} == 0)) || { echo "run_all: sections that did not finish: ${failed[*]}" >&2; exit 1; }
