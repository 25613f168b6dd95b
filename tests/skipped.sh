#!/bin/sh
# Lists the tests that ctest's last run in BUILD_DIR skipped, each with the reason its
# GTEST_SKIP gave: ctest's own summary names them "Skipped" and no more. The reasons
# are in the run's log, in each test's output between "FILE:LINE: Skipped" and the
# "[  SKIPPED ]" line that ends the test.
#
#   skipped.sh BUILD_DIR
set -u
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0

awk '
/^\[ RUN      \] / { name = $4; reason = ""; within = 0; next }
/:[0-9]+: Skipped$/ { within = 1; next }
# A SCOPED_TRACE adds the places it was set after the reason.
within && /^Google Test trace:$/ { within = 2; next }
/^\[  SKIPPED \] / {
    if (within) {
        sub(/^ +/, "", reason)
        sub(/ +$/, "", reason)
        # The name and, below it, the reason: both may be long.
        found = found "  " name "\n      " (reason == "" ? "(no reason given)" : reason) "\n"
    }
    within = 0
    next
}
within == 1 && NF > 0 { reason = reason " " $0 }
END {
    if (found != "") {
        printf "\nSkipped, and why:\n%s", found
    }
}' "$log"
