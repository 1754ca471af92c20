#!/usr/bin/env bash
# Rules the code keeps by what it leaves out, checked over the sources:
# - only the engine folder frees engine values, atoms and strings (everything else holds them in
#   the owning wrappers of src/runtime/engine);
# - standard output is named only where a run mode hands it to its one writer (and by the
#   separate tools, which print their results);
# - no source imports from plugins/node_modules by a path (packages are imported by name).
# Usage: invariants.sh SOURCE_DIR
set -uo pipefail
root="${1:?usage: invariants.sh SOURCE_DIR}"
cd "$root" || exit 2
failed=0

report() {
  echo "$1:" >&2
  echo "$2" >&2
  failed=1
}

frees=$(grep -rnE 'JS_Free(Value|Atom|CString)(RT)?\b' src --include='*.cpp' --include='*.hpp' | grep -v '^src/runtime/engine/')
[ -n "$frees" ] && report "engine values freed outside src/runtime/engine" "$frees"

stdout=$(grep -rnE 'STDOUT_FILENO|\bstdout\b|std::cout' src --include='*.cpp' --include='*.hpp' |
  grep -vE '^src/(cli/entry\.cpp|selftest/self_test\.cpp|typescript/ts_erase_main\.cpp|runtime/bytecode/js_bytecode_main\.cpp):')
[ -n "$stdout" ] && report "standard output named outside the run modes' writers" "$stdout"

node_paths=$(grep -rnE "from ['\"][./]*[^'\"]*node_modules/" src scripts --include='*.js' --include='*.mjs' --include='*.ts')
[ -n "$node_paths" ] && report "imports from plugins/node_modules by path" "$node_paths"

exit $failed
