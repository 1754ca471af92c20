#!/bin/sh
# Engine values, atoms and C strings are released only by their owners in runtime/engine (Value
# and its helpers). Lists each place under the given source folder that releases one itself, and
# fails when there is any.
set -eu
source_dir="${1:?usage: engine_ownership_check.sh SOURCE_DIR}"
cd "$source_dir"
found=$(grep -rnE 'JS_Free(Value|ValueRT|Atom|AtomRT|CString)[[:space:]]*\(' . \
  --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp' |
  grep -v '^\./runtime/engine/' || true)
if [ -n "$found" ]; then
  echo "engine handles released outside runtime/engine; give them an owner (engine::Value) instead:"
  echo "$found"
  exit 1
fi
