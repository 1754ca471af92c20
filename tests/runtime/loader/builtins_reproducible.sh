#!/usr/bin/env bash
# The built-in modules and their bytecode come out byte for byte the same whatever the working
# folder and the output folder: only the locked packages, the script and the engine decide them.
set -euo pipefail
node=$1
source_dir=$2
compiler=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
script="$source_dir/scripts/plugin-builtins/build"
(cd "$source_dir" && "$node" "$script" plugins src/runtime/builtins "$scratch/a/out" "$scratch/a/table.cpp" "$compiler")
(cd "$scratch" && "$node" "$script" "$source_dir/plugins" "$source_dir/src/runtime/builtins" b/out b/table.cpp "$compiler")
diff -r "$scratch/a/out" "$scratch/b/out"
# The tables differ only in where they find the files.
diff <(sed "s|$scratch/a/out|OUT|" "$scratch/a/table.cpp") <(sed "s|$scratch/b/out|OUT|" "$scratch/b/table.cpp")
echo "the built-in modules are reproducible"
