#!/bin/sh
# The demo: makes the two-session sample image in a folder of its own, converts it and
# shows the whole transcript. It fails when the conversion fails, when its transcript
# does not end as a completed run ends, or when sample.nrg is missing or has no Nero
# footer afterwards.
#
#   demo.sh MAKE_SAMPLE QUILLON FOLDER
set -u
make_sample=$1 quillon=$2 folder=$3
# The two programs are started from within FOLDER.
case $make_sample in /*) ;; *) make_sample=$PWD/$make_sample ;; esac
case $quillon in /*) ;; *) quillon=$PWD/$quillon ;; esac

fail() {
    echo "demo failed: $*" >&2
    exit 1
}

# The transcript as a terminal shows it at the end: the progress display is redrawn in
# place with backspaces and blanked out when a track is done, which a log would
# otherwise show as every drawing side by side.
screen() {
    awk '{
        line = ""; column = 0
        for (i = 1; i <= length($0); i++) {
            c = substr($0, i, 1)
            if (c == "\b") {
                if (column > 0) column--
                continue
            }
            line = substr(line, 1, column) c substr(line, column + 2)
            column++
        }
        sub(/ +$/, "", line)
        print line
    }' "$1"
}

mkdir -p "$folder" || fail "cannot make $folder"
cd "$folder" || fail "cannot enter $folder"
# A file left by an earlier run must not pass for this run's output.
rm -f sample.cdi sample.nrg nerohdr1.tmp nerohdr2.tmp transcript.txt

echo "\$ make_sample sample.cdi"
"$make_sample" sample.cdi || fail "make_sample ended with status $?"
echo "\$ quillon sample.cdi"
"$quillon" sample.cdi >transcript.txt
status=$?
screen transcript.txt
[ "$status" -eq 0 ] || fail "quillon ended with status $status"
grep -q "^All done!$" transcript.txt || fail "the transcript does not say \"All done!\""
[ -f sample.nrg ] || fail "no sample.nrg in $folder"
[ "$(tail -c 8 sample.nrg | head -c 4)" = NERO ] || fail "sample.nrg does not end with a Nero footer"

echo
echo "The demo converted $folder/sample.cdi into $folder/sample.nrg"
echo "($(wc -c <sample.nrg | tr -d ' ') bytes); the transcript as written, backspaces and all, is in"
echo "$folder/transcript.txt."
