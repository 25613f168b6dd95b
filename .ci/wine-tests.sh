#!/usr/bin/env bash
# quillon.exe under Wine, checked against the Linux build: the same runs in two
# folders, one per build, must end with the same status, print the same transcript and
# message (line ends aside) and leave the same files, byte for byte.
#
# Wine runs without a display, so the file dialogs and the error box fail at once, as
# they would on a Windows machine without a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

# The Linux tool and the sample maker, without the test dependencies.
cmake --preset demo >/dev/null
cmake --build build/demo -j "$jobs" >/dev/null
cmake --preset mingw >/dev/null
cmake --build build/mingw -j "$jobs" >/dev/null

linux_tool=$root/build/demo/src/quillon
make_sample=$root/build/demo/tests/make_sample
windows_tool=$root/build/mingw/src/quillon.exe

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them would stall the start.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Wine's first start builds the prefix and says so on standard error; done here, its
# messages stay out of the runs that are compared.
started=$SECONDS
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
echo "Wine prefix ready in $((SECONDS - started)) s"

"$make_sample" "$work/sample.cdi" >/dev/null
"$make_sample" --audio-cd "$work/audio.cdi" >/dev/null
failures=0

# The zip that Windows users unpack: the program, their README and the licence, the two
# text files with CR LF line ends throughout.
(cd build/mingw && cpack -G ZIP >/dev/null)
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root"/build/mingw/quillon-*-win64.zip)
unpacked=$(echo "$work"/zip/quillon-*-win64)
for file in bin/quillon.exe README.txt LICENSE.txt; do
    [ -f "$unpacked/$file" ] || { echo "FAIL zip: no $file"; failures=$((failures + 1)); }
done
for file in README.txt LICENSE.txt; do
    if [ ! -s "$unpacked/$file" ] || [ -n "$(sed -n '/\r$/!p' "$unpacked/$file")" ]; then
        echo "FAIL zip: $file is empty or has lines without CR LF"
        failures=$((failures + 1))
    fi
done
grep -q "MIT License" "$unpacked/LICENSE.txt" || { echo "FAIL zip: LICENSE.txt"; failures=$((failures + 1)); }
grep -q "quillon.exe" "$unpacked/README.txt" || { echo "FAIL zip: README.txt"; failures=$((failures + 1)); }

# What a check puts in its folders besides; nothing but where a check says.
prepare() { :; }

# check NAME STATUS ARGUMENT...: runs both tools with the arguments in fresh folders
# that hold the sample (as sample.cdi and as copy.nrg), an empty folder "folder", a
# three-byte file "short.cdi" and what prepare makes there.
check() {
    local name=$1 expected=$2
    shift 2
    local side dir status
    for side in linux windows; do
        dir=$work/$side/$name
        mkdir -p "$dir/folder"
        cp "$work/sample.cdi" "$dir/sample.cdi"
        cp "$work/sample.cdi" "$dir/copy.nrg"
        printf 'CDI' >"$dir/short.cdi"
        (cd "$dir" && prepare)
        status=0
        if [ "$side" = linux ]; then
            (cd "$dir" && "$linux_tool" "$@" </dev/null >"$work/$side.out" 2>"$work/$side.err") || status=$?
        else
            (cd "$dir" && "$wine" "$windows_tool" "$@" </dev/null >"$work/$side.out" 2>"$work/$side.err") || status=$?
            # The Windows runtime ends console lines with CR LF.
            sed -i 's/\r$//' "$work/$side.out" "$work/$side.err"
        fi
        echo "$status" >"$work/$side.status"
    done
    local problem=""
    [ "$(cat "$work/windows.status")" = "$expected" ] || problem="exit status $(cat "$work/windows.status"), not $expected"
    [ "$(cat "$work/linux.status")" = "$expected" ] || problem="Linux exit status $(cat "$work/linux.status"), not $expected"
    cmp -s "$work/linux.out" "$work/windows.out" || problem="$problem; standard output differs"
    cmp -s "$work/linux.err" "$work/windows.err" || problem="$problem; standard error differs"
    diff -r "$work/linux/$name" "$work/windows/$name" >/dev/null || problem="$problem; files differ"
    if [ -n "$problem" ]; then
        echo "FAIL $name: ${problem#; }"
        diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") | head -20 || true
        diff "$work/linux.err" "$work/windows.err" || true
        diff -r "$work/linux/$name" "$work/windows/$name" || true
        failures=$((failures + 1))
    else
        echo "ok   $name (status $expected)"
    fi
}

# check_text NAME FILE TEXT: the Windows run's output holds TEXT.
check_text() {
    if ! grep -qF -- "$3" "$work/windows.$2"; then
        echo "FAIL $1: standard $2 lacks '$3'"
        failures=$((failures + 1))
    fi
}

# A conversion that first retries with ".cdi", and one with both names.
check convert-retry 0 sample
check_text convert-retry out "Good burnin'..."
check convert-named 0 sample.cdi out
[ -s "$work/windows/convert-named/out.nrg" ] || { echo "FAIL convert-named: no out.nrg"; failures=$((failures + 1)); }

# An existing image replaced, and an audio CD's flags, ISRCs, catalogue number and
# CD-Text carried alike.
prepare() { printf 'old' >out.nrg; }
check replace 0 sample.cdi out.nrg
prepare() { cp "$work/audio.cdi" .; }
check audio-cd 0 audio.cdi

# Staging files that are not kept: the run goes on and says why, and they stay as
# they were.
prepare() { printf 'not ours' >nerohdr1.tmp; mkdir nerohdr2.tmp; }
check staging-not-kept 0 sample.cdi
check_text staging-not-kept err "Warning: staging file not kept: nerohdr1.tmp: Not a staging file of this tool"
prepare() { :; }

# A device is written to as it is, without ".nrg": NUL, as /dev/null on Linux.
mkdir "$work/device"
cp "$work/sample.cdi" "$work/device/sample.cdi"
status=0
(cd "$work/device" && "$wine" "$windows_tool" sample.cdi NUL </dev/null >"$work/device.out" 2>&1) || status=$?
made=$(cd "$work/device" && find . -iname 'nul*' -o -name '.quillon-*')
if [ "$status" != 0 ] || ! grep -q "Good burnin'" "$work/device.out" || [ -n "$made" ]; then
    echo "FAIL device: status $status${made:+, made $made}"
    failures=$((failures + 1))
else
    echo "ok   device (status 0)"
fi

# Fatal errors: status 1, the console line and the message.
check missing-source 1 missing.cdi
check_text missing-source out "missing.cdi: No such file or directory"
check_text missing-source err "You may have typed a wrong name or path to source CDI image"
check folder-source 1 folder
check_text folder-source out "folder: Is a directory"
check_text folder-source err "Could not open image file"
check short-image 1 short.cdi
check_text short-image err "Image file is too short"
check no-destination-folder 1 sample.cdi nowhere/out.nrg
check_text no-destination-folder err "Could not save destination image"
check source-as-destination 1 copy.nrg copy.nrg
check_text source-as-destination out "Would write over the source image"

# The two options, and a file that only looks like one.
check version 0 --version
check_text version out "quillon "
check help-with-destination 1 --help out
check_text help-with-destination out "Searching file: '--help'"
status=0
(cd "$work" && "$wine" "$windows_tool" --help </dev/null >"$work/help.out" 2>&1) || status=$?
if [ "$status" != 0 ] || ! grep -q "^Usage: quillon \[SOURCE \[DESTINATION\]\]" "$work/help.out"; then
    echo "FAIL help: status $status"
    failures=$((failures + 1))
else
    echo "ok   help (status 0)"
fi

# No arguments and no desktop: the dialog fails, which is a cancel, and no file is made.
check no-arguments 0
check_text no-arguments out "Exit requested by user"
made=$(cd "$work/windows/no-arguments" && find . -name '*.nrg' ! -name copy.nrg -o -name '*.tmp')
[ -z "$made" ] || { echo "FAIL no-arguments: made $made"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "Wine tests: $failures failed"
    exit 1
fi
echo "Wine tests passed"
