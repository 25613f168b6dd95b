#!/bin/sh
# How fast quillon converts a full-size two-session disc image and a full-size
# single-session one, measured against cp of the same file on the same file system with
# the page cache warm.
#
#   bench/run.sh [RUNS]        (default 7 runs of each; at least 5 make a fair median)
#
# Needs cmake, a C++20 compiler, GNU time (/usr/bin/time) and cp. Builds the tool, the
# sample maker and the one-sector-at-a-time comparison program (bench/sector_copy.cpp,
# run unless NAIVE=0) under build/bench, makes two ~700 MB images and a ~100 MB one in a
# temporary folder (TMPDIR, default /tmp; needs about 6 GB free) and removes it
# afterwards. QUILLON=path, MAKE_SAMPLE=path and BY_SECTOR=path use existing programs
# instead of building.
#
# The runs alternate, cp then quillon, each into a file that does not exist yet, so
# that both meet the same state of the machine; the medians and their ratio are printed
# with the peak resident memory of each program.
#
# Run as root where loop devices can be mounted and mkfs.xfs is installed (Debian
# package xfsprogs), it measures the two large images once more on a fresh XFS file
# system (reflink on, as mkfs.xfs makes it), where the output can share the source's
# blocks: quillon against cp (which shares them) and cp --reflink=never (which copies),
# with the new disk space each output took. XFS=0 leaves that part out.
set -eu

RUNS=${1:-7}
NAIVE=${NAIVE:-1}
XFS=${XFS:-1}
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
XFS_MOUNT=
cleanup() {
    cd /
    if [ -n "$XFS_MOUNT" ]; then
        umount "$XFS_MOUNT" || echo "bench: could not unmount $XFS_MOUNT" >&2
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
cd "$WORK"  # the tool writes its staging files into the current folder

# Session 1: one audio track of 2352-byte sectors; session 2: one Mode2 track of
# 2336-byte sectors; pregaps of 150 sectors.
"$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 disc.cdi >/dev/null
# One session with one audio track of 300,000 sectors, as on an audio CD.
"$MAKE_SAMPLE" --single-session --audio-sectors 300000 audio.cdi >/dev/null
"$MAKE_SAMPLE" --audio-sectors 28000 --data-sectors 14000 small.cdi >/dev/null
echo "Images: $(wc -c <disc.cdi), $(wc -c <audio.cdi) and $(wc -c <small.cdi) bytes in $WORK"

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
cat audio.cdi >/dev/null
i=0
while [ "$i" -lt "$RUNS" ]; do
    run audio-cp cp audio.cdi copy.cdi
    run audio "$QUILLON" audio.cdi out.nrg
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
echo "~700 MB single-session image, $RUNS alternating runs each (median):"
echo "  cp       $(ms "$(median audio-cp.runs 1)")"
echo "  quillon  $(ms "$(median audio.runs 1)")"
echo "  ratio quillon / cp: $(ratio "$(median audio.runs 1)" "$(median audio-cp.runs 1)")"
echo "  runs in ms, cp:$(runs audio-cp.runs); quillon:$(runs audio.runs)"
echo "~100 MB image: quillon peak RSS $(peak small.runs) KiB (cp $(peak small-cp.runs) KiB)"
rm -f audio.cdi

# ---------------------------------------------------------------------------- XFS
# The same two large images on a loop-mounted XFS file system of their own.

xfs_skip() {
    echo
    echo "XFS part skipped: $1"
}

# Free bytes of the current folder's file system once the disk has taken everything:
# blocks of a removed file are given back a little after the removal.
settled_free() {
    previous=
    while :; do
        sync
        free=$(df -B1 -P . | awk 'NR == 2 { print $4 }')
        [ "$free" = "$previous" ] && break
        previous=$free
        sleep 0.2
    done
    echo "$free"
}

# xfs_run NAME COMMAND...: one timed run into out.file (cp) or out.nrg (quillon);
# appends "microseconds new-KiB" to NAME.runs, the new space counted once the output is
# on disk.
xfs_run() {
    name=$1
    shift
    rm -f out.file out.nrg
    before=$(settled_free)
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    after=$(settled_free)
    echo "$(((end - start) / 1000)) $(((before - after) / 1024))" >>"$name.runs"
}

xfs_image() {  # xfs_image IMAGE LABEL
    image=$1
    cat "$image" >/dev/null
    xfs_run warmup "$QUILLON" "$image" out.nrg
    rm -f warmup.runs
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        xfs_run "$image-cp" cp "$image" out.file
        xfs_run "$image-full" cp --reflink=never "$image" out.file
        xfs_run "$image-quillon" "$QUILLON" "$image" out.nrg
        i=$((i + 1))
    done
    rm -f out.file out.nrg
    echo
    echo "XFS, $2, $RUNS alternating runs each (median time, median new space):"
    for what in cp full quillon; do
        case $what in
            cp) label="cp                   " ;;
            full) label="cp --reflink=never   " ;;
            quillon) label="quillon              " ;;
        esac
        echo "  $label$(ms "$(median "$image-$what.runs" 1)"), $(median "$image-$what.runs" 2) KiB new"
    done
    echo "  ratio quillon / cp --reflink=never: $(ratio "$(median "$image-quillon.runs" 1)" "$(median "$image-full.runs" 1)")," \
        "quillon / cp: $(ratio "$(median "$image-quillon.runs" 1)" "$(median "$image-cp.runs" 1)")"
    echo "  runs in ms, cp:$(runs "$image-cp.runs"); cp --reflink=never:$(runs "$image-full.runs");" \
        "quillon:$(runs "$image-quillon.runs")"
}

xfs_part() {
    [ "$(id -u)" = 0 ] || { xfs_skip "not run as root (loop mounts need it)"; return; }
    command -v mkfs.xfs >/dev/null || { xfs_skip "no mkfs.xfs (Debian package xfsprogs)"; return; }
    truncate -s 4G "$WORK/xfs.img"
    mkfs.xfs -q "$WORK/xfs.img" || { xfs_skip "mkfs.xfs failed"; return; }
    mkdir "$WORK/xfs"
    mount -o loop "$WORK/xfs.img" "$WORK/xfs" 2>/dev/null || { xfs_skip "the loop mount was refused"; return; }
    XFS_MOUNT=$WORK/xfs
    cd "$XFS_MOUNT"
    "$MAKE_SAMPLE" --single-session --audio-sectors 300000 audio.cdi >/dev/null
    xfs_image audio.cdi "~700 MB single-session image"
    rm -f audio.cdi
    "$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 disc.cdi >/dev/null
    xfs_image disc.cdi "~700 MB two-session image"
    cd "$WORK"
}

if [ "$XFS" != 0 ]; then
    xfs_part
fi

# --------------------------------------------------------- over an existing image
# What replacing an image costs: the new image is forced to the disk before it takes the
# old one's place (and its folder after), which a conversion into a new file, like cp,
# does not do. Measured with the two-session image on the temporary folder's own file
# system and, as root where XFS can be mounted, on a fresh XFS of its own: quillon into
# a new file, quillon over the image the run before made, and cp over an existing copy
# (which ext4, but not XFS, pushes to the disk when it is closed), in turn.
# REPLACE=0 leaves this part out.

replace_now() { date +%s%N; }
replace_median() {  # replace_median FILE: the median of its numbers
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
replace_ms() { awk -v us="$1" 'BEGIN { printf "%.0f ms", us / 1000 }'; }

# replace_time NAME COMMAND...: appends the microseconds COMMAND took to NAME.replace.
replace_time() {
    name=$1
    shift
    start=$(replace_now)
    "$@" >/dev/null
    end=$(replace_now)
    echo "$(((end - start) / 1000))" >>"$name.replace"
}

# replace_measure LABEL: the three runs RUNS times in the current folder, which holds
# replace.cdi, and their medians.
replace_measure() {
    cat replace.cdi >/dev/null
    "$QUILLON" replace.cdi over.nrg >/dev/null
    cp replace.cdi over.file
    sync
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        rm -f new.nrg
        sync
        replace_time new "$QUILLON" replace.cdi new.nrg
        sync
        replace_time over "$QUILLON" replace.cdi over.nrg
        sync
        replace_time cp cp replace.cdi over.file
        i=$((i + 1))
    done
    echo
    echo "$1, ~700 MB two-session image, $RUNS runs each (median):"
    echo "  quillon into a new file        $(replace_ms "$(replace_median new.replace)")"
    echo "  quillon over an existing image $(replace_ms "$(replace_median over.replace)")"
    echo "  cp over an existing file       $(replace_ms "$(replace_median cp.replace)")"
    rm -f new.nrg over.nrg over.file ./*.replace
}

REPLACE_MOUNT=
replace_part() {
    mkdir "$WORK/replace"
    cd "$WORK/replace"
    "$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 replace.cdi >/dev/null
    replace_measure "$(df -T . | awk 'NR == 2 { print $2 }')"
    rm -f replace.cdi
    cd "$WORK"
    if [ "$(id -u)" != 0 ] || ! command -v mkfs.xfs >/dev/null; then
        echo "  (XFS left out: it needs root and mkfs.xfs)"
        return
    fi
    truncate -s 4G "$WORK/replace-xfs.img"
    mkfs.xfs -q "$WORK/replace-xfs.img" || return
    mkdir "$WORK/replace-xfs"
    mount -o loop "$WORK/replace-xfs.img" "$WORK/replace-xfs" 2>/dev/null || return
    REPLACE_MOUNT=$WORK/replace-xfs
    cd "$REPLACE_MOUNT"
    "$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 replace.cdi >/dev/null
    replace_measure "XFS"
    cd "$WORK"
    umount "$REPLACE_MOUNT" && REPLACE_MOUNT=
}

if [ "${REPLACE:-1}" != 0 ]; then
    trap 'cd /; [ -z "$REPLACE_MOUNT" ] || umount "$REPLACE_MOUNT"; cleanup' EXIT
    replace_part
fi
