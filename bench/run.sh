#!/bin/sh
# How fast quillon converts a full-size two-session disc image, a full-size
# single-session one, a full-size audio CD with flags, codes and CD-Text and the small
# sample image, measured against cp of the same file on
# the same file system with the page cache warm.
#
#   bench/run.sh [RUNS]        (default 7 runs of each; at least 5 make a fair median)
#
# Needs cmake, a C++20 compiler, GNU time (/usr/bin/time) and cp. Builds the tool, the
# sample maker and the one-sector-at-a-time comparison program (bench/sector_copy.cpp,
# run unless NAIVE=0) under build/bench, makes two ~700 MB images, a ~100 MB one and the
# 3.9 MB sample in a temporary folder (TMPDIR, default /tmp; needs about 6 GB free) and
# removes it afterwards. QUILLON=path, MAKE_SAMPLE=path and BY_SECTOR=path use existing
# programs instead of building.
#
# The runs alternate, cp then quillon, each into a file that does not exist yet, so
# that both meet the same state of the machine; the medians and their ratio are printed
# with the peak resident memory of each program. The sample takes a few milliseconds, so
# each of its timed runs is a batch of conversions (and of copies) into fresh names, and
# the time of one is the batch's divided by their number.
#
# Run as root where loop devices can be mounted, it measures the two large images once
# more on a fresh XFS file system (mkfs.xfs, Debian package xfsprogs; reflink on, as
# mkfs.xfs makes it) and a fresh Btrfs one (mkfs.btrfs, package btrfs-progs) of their
# own, where the output can share the source's blocks: quillon against cp (which shares
# them) and cp --reflink=never (which copies), with the new disk space each output took
# once sync is done. XFS=0 or BTRFS=0 leaves that file system out; one that cannot be
# had is skipped with the reason.
set -eu

RUNS=${1:-7}
NAIVE=${NAIVE:-1}
XFS=${XFS:-1}
BTRFS=${BTRFS:-1}
BATCH=${BATCH:-20}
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
MOUNTED=
cleanup() {
    cd /
    if [ -n "$MOUNTED" ]; then
        umount "$MOUNTED" || echo "bench: could not unmount $MOUNTED" >&2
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
# The sample image as the sample maker makes it by default.
"$MAKE_SAMPLE" sample.cdi >/dev/null
echo "Images: $(wc -c <disc.cdi), $(wc -c <audio.cdi), $(wc -c <small.cdi) and $(wc -c <sample.cdi) bytes in $WORK"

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

# paired NAME IMAGE: RUNS runs each of cp and the tool over IMAGE, one after the other,
# as NAME-cp and NAME.
paired() {
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        run "$1-cp" cp "$2" copy.cdi
        run "$1" "$QUILLON" "$2" out.nrg
        i=$((i + 1))
    done
}

median() {  # median of column $2 of file $1
    sort -n -k "$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() { sort -n -k 2 "$1" | tail -n 1 | awk '{ print $2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
runs() { awk '{ printf " %.0f", $1 / 1000 }' "$1"; }
runs1() { awk '{ printf " %.1f", $1 / 1000 }' "$1"; }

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
paired audio audio.cdi
i=0
while [ "$i" -lt "$RUNS" ]; do
    run small "$QUILLON" small.cdi out.nrg
    run small-cp cp small.cdi copy.cdi
    i=$((i + 1))
done
# The sample: a batch of BATCH conversions, then a batch of as many copies, each into a
# new name; the outputs are removed and the disk given them outside the timed part.
batch() {  # batch NAME quillon|cp: appends the microseconds of one to NAME.runs
    name=$1
    j=0
    start=$(now)
    while [ "$j" -lt "$BATCH" ]; do
        if [ "$2" = cp ]; then cp sample.cdi "copy$j.cdi"; else "$QUILLON" sample.cdi "out$j.nrg" >/dev/null; fi
        j=$((j + 1))
    done
    end=$(now)
    echo "$(((end - start) / 1000 / BATCH))" >>"$name.runs"
    rm -f copy*.cdi out*.nrg
    sync
}
cat sample.cdi >/dev/null
batch warmup quillon
batch warmup cp
rm -f warmup.runs
i=0
while [ "$i" -lt "$RUNS" ]; do
    batch sample-cp cp
    batch sample quillon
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
echo "3.9 MB sample, $RUNS alternating batches of $BATCH each (median time of one):"
echo "  cp       $(ms "$(median sample-cp.runs 1)")"
echo "  quillon  $(ms "$(median sample.runs 1)")"
echo "  ratio quillon / cp: $(ratio "$(median sample.runs 1)" "$(median sample-cp.runs 1)")"
echo "  batches in ms for one, cp:$(runs1 sample-cp.runs); quillon:$(runs1 sample.runs)"
rm -f audio.cdi

# ---------------------------------------------------------------------- an audio CD
# The audio CD that make_sample --audio-cd writes, grown to ~700 MB: a v3.5 image of
# three audio tracks of 100,000 sectors with their flags and ISRCs, the disc's
# catalogue number and CD-Text, all of which the header carries; against cp of the same
# image. AUDIO_CD=0 leaves this part out.
if [ "${AUDIO_CD:-1}" != 0 ]; then
    "$MAKE_SAMPLE" --audio-cd --audio-sectors 100000 audiocd.cdi >/dev/null
    cat audiocd.cdi >/dev/null
    run warmup "$QUILLON" audiocd.cdi out.nrg
    rm -f warmup.runs
    paired audiocd audiocd.cdi
    echo "~700 MB audio CD with flags, ISRCs, MCN and CD-Text, $(wc -c <audiocd.cdi) bytes, $RUNS alternating runs each (median):"
    echo "  cp       $(ms "$(median audiocd-cp.runs 1)")"
    echo "  quillon  $(ms "$(median audiocd.runs 1)")  peak RSS $(peak audiocd.runs) KiB"
    echo "  ratio quillon / cp: $(ratio "$(median audiocd.runs 1)" "$(median audiocd-cp.runs 1)")"
    echo "  runs in ms, cp:$(runs audiocd-cp.runs); quillon:$(runs audiocd.runs)"
    rm -f audiocd.cdi
fi

# -------------------------------------------------------------- read modes 3 and 4
# Two-session images like disc.cdi, with both tracks stored as DiscJuggler stores a disc
# copied with its subchannel: read mode 4 (2448-byte sectors, ~735 MB), copied as they
# are, in the kernel like any other, and read mode 3 (2368-byte sectors with Q alone,
# ~711 MB), which go through a buffer to be written with all 96 bytes of subchannel, so
# the output is 2448 bytes a sector either way. Each against cp of the same image.
# SUBCHANNEL=0 leaves this part out.

subchannel_image() {  # subchannel_image READ-MODE
    image=mode$1.cdi
    "$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 --read-mode "$1" "$image" >/dev/null
    cat "$image" >/dev/null
    run warmup "$QUILLON" "$image" out.nrg
    rm -f warmup.runs
    paired "mode$1" "$image"
    echo "~700 MB two-session image of read mode $1, $(wc -c <"$image") bytes, $RUNS alternating runs each (median):"
    echo "  cp       $(ms "$(median "mode$1-cp.runs" 1)")  peak RSS $(peak "mode$1-cp.runs") KiB"
    echo "  quillon  $(ms "$(median "mode$1.runs" 1)")  peak RSS $(peak "mode$1.runs") KiB"
    echo "  ratio quillon / cp: $(ratio "$(median "mode$1.runs" 1)" "$(median "mode$1-cp.runs" 1)")"
    echo "  runs in ms, cp:$(runs "mode$1-cp.runs"); quillon:$(runs "mode$1.runs")"
    rm -f "$image" out.nrg copy.cdi
}

if [ "${SUBCHANNEL:-1}" != 0 ]; then
    echo
    subchannel_image 4
    subchannel_image 3
fi

# -------------------------------------------------------------- XFS and Btrfs
# The same two large images on a loop-mounted file system of their own that can share
# blocks between files: XFS and Btrfs.

cow_skip() {  # cow_skip LABEL REASON
    echo
    echo "$1 part skipped: $2"
}

# Free bytes of the current folder's file system once the disk has taken everything:
# blocks of a removed file are given back a little after the removal (on Btrfs, when
# the transaction that removed it is committed).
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

# cow_run NAME COMMAND...: one timed run into out.file (cp) or out.nrg (quillon);
# appends "microseconds new-KiB" to NAME.runs, the new space counted once the output is
# on disk.
cow_run() {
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

cow_image() {  # cow_image IMAGE LABEL
    image=$1
    cat "$image" >/dev/null
    cow_run warmup "$QUILLON" "$image" out.nrg
    rm -f warmup.runs
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        cow_run "$image-cp" cp "$image" out.file
        cow_run "$image-full" cp --reflink=never "$image" out.file
        cow_run "$image-quillon" "$QUILLON" "$image" out.nrg
        i=$((i + 1))
    done
    rm -f out.file out.nrg
    echo
    echo "$2, $RUNS alternating runs each (median time, median new space):"
    for what in cp full quillon; do
        case $what in
            cp) program="cp                   " ;;
            full) program="cp --reflink=never   " ;;
            quillon) program="quillon              " ;;
        esac
        echo "  $program$(ms "$(median "$image-$what.runs" 1)"), $(median "$image-$what.runs" 2) KiB new"
    done
    echo "  ratio quillon / cp --reflink=never: $(ratio "$(median "$image-quillon.runs" 1)" "$(median "$image-full.runs" 1)")," \
        "quillon / cp: $(ratio "$(median "$image-quillon.runs" 1)" "$(median "$image-cp.runs" 1)")"
    echo "  runs in ms, cp:$(runs "$image-cp.runs"); cp --reflink=never:$(runs "$image-full.runs");" \
        "quillon:$(runs "$image-quillon.runs")"
    rm -f "$image-cp.runs" "$image-full.runs" "$image-quillon.runs"
}

# cow_part LABEL MKFS: both large images on a fresh file system that MKFS makes in a
# 4 GiB file, loop-mounted.
cow_part() {
    label=$1
    mkfs=$2
    [ "$(id -u)" = 0 ] || { cow_skip "$label" "not run as root (loop mounts need it)"; return; }
    command -v "$mkfs" >/dev/null || { cow_skip "$label" "no $mkfs (Debian package $3)"; return; }
    disk=$WORK/$mkfs.img
    truncate -s 4G "$disk"
    "$mkfs" -q "$disk" >/dev/null 2>&1 || { cow_skip "$label" "$mkfs failed"; rm -f "$disk"; return; }
    mkdir "$WORK/$mkfs"
    mount -o loop "$disk" "$WORK/$mkfs" 2>/dev/null || { cow_skip "$label" "the loop mount was refused"; rm -f "$disk"; return; }
    MOUNTED=$WORK/$mkfs
    cd "$MOUNTED"
    "$MAKE_SAMPLE" --single-session --audio-sectors 300000 audio.cdi >/dev/null
    cow_image audio.cdi "$label, ~700 MB single-session image"
    rm -f audio.cdi
    "$MAKE_SAMPLE" --audio-sectors 200000 --data-sectors 100000 disc.cdi >/dev/null
    cow_image disc.cdi "$label, ~700 MB two-session image"
    cd "$WORK"
    umount "$MOUNTED" || echo "bench: could not unmount $MOUNTED" >&2
    MOUNTED=
    rm -f "$disk"
}

if [ "$XFS" != 0 ]; then
    cow_part XFS mkfs.xfs xfsprogs
fi
if [ "$BTRFS" != 0 ]; then
    cow_part Btrfs mkfs.btrfs btrfs-progs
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
