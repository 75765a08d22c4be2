#!/usr/bin/env bash
# In an existing build folder, moc does not run again for a header that a new
# configure added to a library (its timestamp predates the new file list). Drop
# the timestamp of every library whose file list is newer, so moc looks again.
set -euo pipefail
BUILD=${1:-build}
[ -d "$BUILD" ] || exit 0
find "$BUILD" -name AutogenInfo.json -path '*_autogen.dir/*' | while read -r info; do
  dir=$(dirname "$info")                 # .../CMakeFiles/NAME_autogen.dir
  name=$(basename "$dir" .dir)           # NAME_autogen
  stamp="$(dirname "$(dirname "$dir")")/$name/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then
    rm -f "$stamp"
  fi
done
