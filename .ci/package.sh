#!/usr/bin/env bash
# The Debian package as a user gets it: build it and have lintian find nothing to warn
# about (both as ./build.sh package does it), unpack it into a scratch root, convert the
# sample image with the unpacked binary, and render the unpacked manual page without a
# single warning.
set -euo pipefail
cd "$(dirname "$0")/.."

# Built and checked by lintian, neither errors nor warnings; the command installs what
# it needs itself.
./build.sh package
build=build/package
deb=$(echo "$build"/quillon_*.deb)

version=$(sed -n 's/^project(quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
test "$(dpkg-deb -f "$deb" Package)" = quillon
test "$(dpkg-deb -f "$deb" Version)" = "$version"
test "$(dpkg-deb -f "$deb" Section)" = utils
dpkg-deb -f "$deb" Depends | grep -q libc6
dpkg-deb -f "$deb" Description | grep -q "versions 2, 3 and"
# The changelog's latest entry is this version.
test "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
page="$scratch/root/usr/share/man/man1/quillon.1.gz"
docs="$scratch/root/usr/share/doc/quillon"

# The licence is the copyright file, with the copyright line of LICENSE.
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$docs/copyright"
grep -q "^License: Expat$" "$docs/copyright"
zcat "$docs/changelog.gz" | cmp -s - packaging/changelog

# The unpacked binary converts the sample: exit status 0 and a Nero footer.
"$build/tests/make_sample" "$scratch/sample.cdi"
(cd "$scratch" && "$scratch/root/usr/bin/quillon" sample.cdi >/dev/null)
test "$(tail -c 8 "$scratch/sample.nrg" | head -c 4)" = NERO

# The manual page: man renders it, and neither groff nor mandoc has a word to say.
test -z "$(LC_ALL=C.UTF-8 MANROFFOPT=-ww man -l "$page" 2>&1 >/dev/null)"
test -z "$(zcat "$page" | groff -ww -man -z 2>&1)"
mandoc -T lint "$page"

echo "Package checked: $deb"
