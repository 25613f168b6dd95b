#!/usr/bin/env bash
# The layers point one way: nothing below the conversion pass includes it or the front
# end, the pass does not include the front end, and the failure type and the disc model
# include none of the reader, the writers and the copy; and the reader, the writers and
# the copy stand side by side, none including another.
set -u
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include "(convert|frontend)/' src/platform src/core src/disc src/cdi src/nrg src/transfer)
bad+=$(grep -rnE '#include "(cdi|nrg|transfer)/' src/platform src/core src/disc)
bad+=$(grep -rnE '#include "frontend/' src/convert)
bad+=$(grep -rnE '#include "(nrg|transfer)/' src/cdi)
bad+=$(grep -rnE '#include "(cdi|transfer)/' src/nrg)
bad+=$(grep -rnE '#include "(cdi|nrg)/' src/transfer)
if [ -n "$bad" ]; then
    echo "Includes that point up or sideways:"
    echo "$bad"
    exit 1
fi
echo "Layers: every include points down"
