#!/bin/sh
# Sets up a Debian or Ubuntu machine for one of the project's CMake workflows and runs
# it, from a fresh clone with nothing installed but git:
#
#   ./build.sh demo      builds the tool and converts the sample image, showing the
#                        transcript as a terminal shows it
#   ./build.sh test      builds the tool and its tests, runs every test and shows the
#                        summary, the failures with their output and the skipped tests
#                        with the reason each gave; the whole log stays in build/default
#                        (as root it also installs xfsprogs, for the tests on XFS)
#   ./build.sh package   builds the Debian package, has lintian check it and prints
#                        where it is
#
# The Debian packages that the workflow needs and that are not installed yet are
# installed first, through sudo unless this runs as root.
set -eu
cd "$(dirname "$0")"

case "${1:-}" in
demo) packages="g++ make cmake" ;;
# libcdio's cd-info and cd-read read the converted images back in one of the tests.
# mkfs.xfs (xfsprogs) makes the XFS file system that six tests mount through a loop
# device; only root may do that, so a user's run, which skips them anyway, goes without.
test)
    packages="g++ make cmake libgtest-dev libcdio-utils"
    [ "$(id -u)" -ne 0 ] || packages="$packages xfsprogs"
    ;;
# dpkg-shlibdeps (dpkg-dev) works out the package's dependencies and needs file for it;
# lintian checks the package as Debian would.
package) packages="g++ make cmake dpkg-dev file lintian" ;;
*)
    echo "usage: $0 demo|test|package" >&2
    exit 2
    ;;
esac

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
    echo "$0 installs with apt-get, which is not here. Install these (or your system's" >&2
    echo "names for them) and run 'cmake --workflow --preset $1': $packages" >&2
    exit 1
fi

missing=""
for package in $packages; do
    case "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)" in
    ii*) ;;
    *) missing="$missing $package" ;;
    esac
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "Installing$missing needs root: run $0 as root, or install sudo." >&2
        exit 1
    fi
    echo "Installing the missing Debian packages:$missing"
    $as_root apt-get update
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# The presets need CMake 3.25 (Debian 12, Ubuntu 24.04 and later have it).
major=$(cmake --version | sed -n '1s/^cmake version \([0-9]*\)\..*/\1/p')
minor=$(cmake --version | sed -n '1s/^cmake version [0-9]*\.\([0-9]*\).*/\1/p')
if [ "${major:-0}" -lt 3 ] || { [ "$major" -eq 3 ] && [ "${minor:-0}" -lt 25 ]; }; then
    echo "CMake 3.25 or later is needed; this one is $major.$minor." >&2
    exit 1
fi

case "$1" in
demo)
    cmake --workflow --preset demo
    # Run here rather than by ctest, which would put its own lines around the
    # transcript and "1: " in front of each of its lines.
    echo
    # The folder as README names it, from the top of the clone.
    exec sh tests/demo.sh build/demo/tests/make_sample build/demo/src/quillon build/demo/demo
    ;;
test)
    # The list of skipped tests comes from this run's log, never an earlier one's.
    rm -f build/default/Testing/Temporary/LastTest.log
    mkdir -p build/default
    log=build/default/build-test.log
    status_file=$(mktemp)
    # The whole output goes into the log; the terminal gets it with ctest's progress cut
    # to what needs reading: no line per passed or skipped test, each failure with its
    # output, the summary. The skipped ones follow with their reasons.
    {
        workflow=0
        cmake --workflow --preset test 2>&1 || workflow=$?
        echo "$workflow" >"$status_file"
    } | tee "$log" | awk '
function plain(line) {
    sub(/  # GetParam\(\) = [^ ]*/, "", line)
    gsub(/ \.\.\.+ */, "  ", line)
    return line
}
function show(line) { print line; fflush() }
/^ *Start +[0-9]+: / { next }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    within = ""
    if ($0 ~ / Passed +[0-9.]+ sec$/ || $0 ~ /\*\*\*Skipped/) next
    show(plain($0))
    next
}
/^The following tests did not run:$/ { within = "not run"; next }
/^The following tests FAILED:$/ { within = "failed"; show($0); next }
within == "not run" && /^\t/ { next }
within == "failed" && /^\t/ { show(plain($0)); next }
{ within = ""; show($0) }'
    status=$(cat "$status_file")
    rm -f "$status_file"
    sh tests/skipped.sh build/default
    echo
    echo "The whole log: $PWD/$log"
    # None when the build failed and no test ran.
    if [ -f build/default/Testing/Temporary/LastTest.log ]; then
        echo "Each test's own output: $PWD/build/default/Testing/Temporary/LastTest.log"
    fi
    exit "$status"
    ;;
package)
    # The package of an earlier version must not pass for this one.
    rm -f build/package/quillon_*.deb
    cmake --workflow --preset package
    set -- build/package/quillon_*.deb
    if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
        echo "cpack made no one package in build/package" >&2
        exit 1
    fi
    deb=$1
    # lintian would rather not run as root, and says so unless told.
    allow_root=""
    [ "$(id -u)" -ne 0 ] || allow_root="--allow-root"
    status=0
    # shellcheck disable=SC2086 # no word or one
    lintian $allow_root --fail-on error,warning "$deb" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "lintian finds nothing to warn about."
    else
        echo "lintian found the errors or warnings above." >&2
    fi
    echo
    echo "The package: $PWD/$deb"
    echo "Install it with: sudo apt-get install ./$deb"
    exit "$status"
    ;;
esac
