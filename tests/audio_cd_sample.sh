#!/bin/sh
# The audio CD that make_sample --audio-cd writes for the README: converted, it keeps
# all four items without a warning, the catalogue number, the three ISRCs and the
# CD-Text chunk among them.
#
#   audio_cd_sample.sh MAKE_SAMPLE QUILLON FOLDER
set -u
make_sample=$1 quillon=$2 folder=$3

fail() {
    echo "audio CD sample failed: $*" >&2
    exit 1
}

mkdir -p "$folder" && cd "$folder" || fail "cannot enter $folder"
rm -f audio.cdi audio.nrg errors.txt refused.cdi
"$make_sample" --audio-cd audio.cdi >/dev/null || fail "make_sample ended with status $?"
"$quillon" audio.cdi >/dev/null 2>errors.txt || fail "quillon ended with status $?"
[ ! -s errors.txt ] || fail "standard error: $(cat errors.txt)"
for text in CDTX 0123456789012 QZXY02700001 QZXY02700002 QZXY02700003; do
    LC_ALL=C grep -aq "$text" audio.nrg || fail "audio.nrg holds no $text"
done
# Its layout is its own: an option of the default sample is refused, not ignored.
"$make_sample" --audio-cd --read-mode 3 refused.cdi >/dev/null 2>&1
[ $? -eq 2 ] && [ ! -e refused.cdi ] || fail "make_sample took --read-mode with --audio-cd"
echo "make_sample --audio-cd converted with every item kept"
