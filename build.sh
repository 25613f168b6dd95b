#!/bin/sh
# Sets up a Debian or Ubuntu machine for one of the project's CMake workflows and runs
# it, from a fresh clone with nothing installed but git:
#
#   ./build.sh demo   builds the tool and converts the sample image, with the transcript
#   ./build.sh test   builds the tool and its tests and runs every test
#
# The Debian packages that the workflow needs and that are not installed yet are
# installed first, through sudo unless this runs as root.
set -eu
cd "$(dirname "$0")"

case "${1:-}" in
demo) packages="g++ make cmake" ;;
# libcdio's cd-info and cd-read read the converted images back in one of the tests.
test) packages="g++ make cmake libgtest-dev libcdio-utils" ;;
*)
    echo "usage: $0 demo|test" >&2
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

exec cmake --workflow --preset "$1"
