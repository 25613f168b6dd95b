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

# Within a folder the arrows run one way too: no file's includes of its own folder lead
# back to it. A header and the sources of its name (also those ending _posix or _win32)
# count as one file; tsort finds the loops.
loops=""
for folder in $(find src -mindepth 1 -type d | sort); do
    where=${folder#src/}
    arrows=$(for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        from=$(basename "$file")
        from=${from%.*}
        from=${from%_posix}
        from=${from%_win32}
        echo "$from $from"
        sed -nE "s|^#include \"$where/([A-Za-z0-9_]+)\.h\".*|\1|p" "$file" | while read -r to; do
            echo "$from $to"
        done
    done)
    if ! found=$(echo "$arrows" | tsort 2>&1 >/dev/null); then
        loops+="$folder:"$'\n'"$found"$'\n'
    fi
done
if [ -n "$loops" ]; then
    echo "Includes within a folder that lead back to where they start:"
    echo "$loops"
    exit 1
fi

# The folders of platform/ stand in layers of their own: no folder's includes of another
# lead back to it (the kernel copy under the file types, say, never the two ways).
arrows=$(for folder in src/platform/*/; do
    from=$(basename "$folder")
    echo "$from $from"
    grep -rhoE '^#include "platform/[a-z_]+/' "$folder" | sed -E 's|^#include "platform/([a-z_]+)/|\1|' |
        grep -vx "$from" | sort -u | while read -r to; do
        echo "$from $to"
    done
done)
if ! found=$(echo "$arrows" | tsort 2>&1 >/dev/null); then
    echo "Folders of platform/ whose includes lead back to where they start:"
    echo "$found"
    exit 1
fi
echo "Layers: every include points down, and within each folder and between the folders of platform/ one way"
