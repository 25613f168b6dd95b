#!/bin/sh
# How fast quillon converts a full-size two-session disc image, measured against cp of
# the same file on the same file system with the page cache warm.
#
#   bench/run.sh [RUNS]        (default 7 runs of each; at least 5 make a fair median)
#
# Needs cmake, a C++20 compiler, GNU time (/usr/bin/time) and cp. Builds the tool, the
# sample maker and the one-sector-at-a-time comparison program (bench/sector_copy.cpp,
# run unless NAIVE=0) under build/bench, makes a ~700 MB and a ~100 MB image in a
# temporary folder (TMPDIR, default /tmp; needs about 3 GB free) and removes it
# afterwards. QUILLON=path, MAKE_SAMPLE=path and BY_SECTOR=path use existing programs
# instead of building.
#
# The runs alternate, cp then quillon, each into a file that does not exist yet, so
# that both meet the same state of the machine; the medians and their ratio are printed
# with the peak resident memory of each program.
set -eu

RUNS=${1:-7}
NAIVE=${NAIVE:-1}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TIME=/usr/bin/time

[ -x "$TIME" ] || { echo "bench: needs GNU time at $TIME (Debian package 'time')" >&2; exit 1; }

if [ -z "${QUILLON:-}" ] || [ -z "${MAKE_SAMPLE:-}" ] || { [ "$NAIVE" != 0 ] && [ -z "${BY_SECTOR:-}" ]; }; then
    echo "Building in $ROOT/build/bench ..."
    cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_TESTS=OFF \
        -DQUILLON_BENCH=ON >/dev/null
    cmake --build "$ROOT/build/bench" -j "${JOBS:-4}" --target quillon make_sample quillon_by_sector >/dev/null
    QUILLON=${QUILLON:-$ROOT/build/bench/src/quillon}
    MAKE_SAMPLE=${MAKE_SAMPLE:-$ROOT/build/bench/tests/make_sample}
    BY_SECTOR=${BY_SECTOR:-$ROOT/build/bench/bench/quillon_by_sector}
fi
NAIVE_QUILLON=
if [ "$NAIVE" != 0 ]; then
    NAIVE_QUILLON=$BY_SECTOR
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillon-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK"  # the tool writes its staging files into the current folder

# Session 1: one audio track of 2352-byte sectors; session 2: one Mode2 track of
# 2336-byte sectors; pregaps of 150 sectors.
"$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 disc.cdi >/dev/null
"$MAKE_SAMPLE" --audio-sectors 28000 --data-sectors 14000 small.cdi >/dev/null
echo "Images: $(wc -c <disc.cdi) and $(wc -c <small.cdi) bytes in $WORK"

now() { date +%s%N; }

# run NAME COMMAND...: one timed run; appends "milliseconds peak-KiB" to NAME.runs.
run() {
    name=$1
    shift
    rm -f out.nrg copy.cdi
    start=$(now)
    "$TIME" -f %M -o rss.txt "$@" >/dev/null
    end=$(now)
    echo "$(((end - start) / 1000)) $(cat rss.txt)" >>"$name.runs"
}

median() {  # median of column $2 of file $1
    sort -n -k "$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() { sort -n -k 2 "$1" | tail -n 1 | awk '{ print $2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
runs() { awk '{ printf " %.0f", $1 / 1000 }' "$1"; }

cat disc.cdi >/dev/null  # page cache warm
run warmup cp disc.cdi copy.cdi
run warmup "$QUILLON" disc.cdi out.nrg
rm -f warmup.runs

i=0
while [ "$i" -lt "$RUNS" ]; do
    run cp cp disc.cdi copy.cdi
    run quillon "$QUILLON" disc.cdi out.nrg
    i=$((i + 1))
done
i=0
while [ "$i" -lt "$RUNS" ]; do
    run small "$QUILLON" small.cdi out.nrg
    run small-cp cp small.cdi copy.cdi
    i=$((i + 1))
done
# The comparison program last, held against the cp runs above, so that its slow runs stay
# out of the alternation that gives the main ratio (runs of cp right after them were
# seen to be slower, for reasons not pinned down).
i=0
while [ -n "$NAIVE_QUILLON" ] && [ "$i" -lt "$RUNS" ]; do
    run naive "$NAIVE_QUILLON" disc.cdi out.nrg
    i=$((i + 1))
done

echo
echo "~700 MB image, $RUNS alternating runs each (median):"
echo "  cp       $(ms "$(median cp.runs 1)")  peak RSS $(peak cp.runs) KiB"
echo "  quillon  $(ms "$(median quillon.runs 1)")  peak RSS $(peak quillon.runs) KiB"
echo "  ratio quillon / cp: $(ratio "$(median quillon.runs 1)" "$(median cp.runs 1)")"
echo "  runs in ms, cp:$(runs cp.runs); quillon:$(runs quillon.runs)"
if [ -n "$NAIVE_QUILLON" ]; then
    echo "  one sector at a time through stdio: $(ms "$(median naive.runs 1)"), ratio to cp" \
        "$(ratio "$(median naive.runs 1)" "$(median cp.runs 1)")  peak RSS $(peak naive.runs) KiB"
fi
echo "~100 MB image: quillon peak RSS $(peak small.runs) KiB (cp $(peak small-cp.runs) KiB)"
