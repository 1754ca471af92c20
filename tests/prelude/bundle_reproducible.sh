#!/usr/bin/env bash
# The prelude's bundle, its private modules and their bytecode come out byte for byte the same
# whatever the working folder and the output folder: only the sources, the locked packages, the
# script and the engine decide them.
set -euo pipefail
node=$1
source_dir=$2
compiler=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
script="$source_dir/scripts/prelude/bundle.mjs"
(cd "$source_dir" && "$node" "$script" "$scratch/a" "$compiler")
(cd "$scratch" && "$node" "$script" b "$compiler")
# The bytecode list and the tables differ only in where they find the files.
for file in bytecode_modules.txt prelude_module_sources.cpp prelude_module_bytecode.cpp; do
  sed -i "s|$scratch/[ab]|OUT|g" "$scratch/a/$file" "$scratch/b/$file"
done
diff -r "$scratch/a" "$scratch/b"
echo "the prelude bundle is reproducible"
