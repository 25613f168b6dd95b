#!/usr/bin/env bash
# Fuzzes the whole conversion for about two minutes: the fuzz preset's libFuzzer target
# with the address and undefined-behaviour sanitizers, from a seed corpus that the
# project's own image builder writes. Any finding (crash, sanitizer report, broken
# invariant, hang, leak or memory blow-up) fails the script and is kept in
# build/fuzz/findings. Needs clang and libFuzzer (Debian: clang libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-120}"
workers="${FUZZ_WORKERS:-2}"

cmake --preset fuzz
cmake --build --preset fuzz

# Absolute paths: the target changes directory while it runs a conversion.
build="$PWD/build/fuzz"
rm -rf "$build/corpus" "$build/findings"
mkdir -p "$build/corpus/found" "$build/findings"
"$build/fuzz/make_fuzz_corpus" "$build/corpus/seeds"

# New inputs go to corpus/found; the seeds stay as written.
status=0
"$build/fuzz/convert_fuzz" -fork="$workers" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/corpus/found" "$build/corpus/seeds" || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$build/findings")" ]; then
    echo "fuzzing found a problem (exit status $status):" >&2
    ls -l "$build/findings" >&2
    exit 1
fi
echo "fuzzing: no findings in ${seconds}s"
