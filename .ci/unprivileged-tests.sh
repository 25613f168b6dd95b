#!/usr/bin/env bash
# The test suite as an unprivileged user, who cannot read a file that its permissions
# keep from them (root can, so those tests are skipped there). The user builds and
# tests a copy of the tracked sources in a folder of its own, as the clone's folder
# may be out of its reach, with the ci preset: warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

user=quillon-ci
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$user:" "$work"
chmod 700 "$work"
runuser -u "$user" -- mkdir "$work/src" "$work/tmp"
git ls-files -z | tar --null -T - -cf - | runuser -u "$user" -- tar -xf - -C "$work/src"

cd "$work/src"
runuser -u "$user" -- env HOME="$work" TMPDIR="$work/tmp" cmake --workflow --preset ci
