#!/usr/bin/env bash
# Rules the code keeps by what it leaves out, checked over the sources:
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

stdout=$(grep -rnE 'STDOUT_FILENO|\bstdout\b|std::cout' src --include='*.cpp' --include='*.hpp' |
  grep -vE '^src/(cli/entry\.cpp|selftest/self_test\.cpp|typescript/ts_erase_main\.cpp|runtime/bytecode/js_bytecode_main\.cpp):')
[ -n "$stdout" ] && report "standard output named outside the run modes' writers" "$stdout"

node_paths=$(grep -rnE "from ['\"][./]*[^'\"]*node_modules/" src scripts --include='*.js' --include='*.mjs' --include='*.ts')
[ -n "$node_paths" ] && report "imports from plugins/node_modules by path" "$node_paths"

exit $failed
