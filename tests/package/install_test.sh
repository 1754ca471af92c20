#!/usr/bin/env bash
# Makes the Debian package of this build, unpacks it into a scratch root (nothing on the system
# changes) and runs what it installed: the host's Hello, ts-erase, the types and the docs.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  exit 1
}
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "cpack made no single .deb"; ls -R "$scratch/out"; exit 1; }
[[ $(dpkg-deb --field "${debs[0]}" Package) == quorvalent-plugin-host ]] || { echo "the package has another name"; exit 1; }
dpkg -x "${debs[0]}" "$scratch/root"
root=$scratch/root

fail() { echo "FAIL: $*"; exit 1; }
for path in usr/bin/quorvalent-plugin-host usr/bin/ts-erase; do
  [[ -x $root/$path ]] || fail "$path is not installed"
done
for path in usr/share/quorvalent-plugin-host/types/quorvalent/index.d.ts usr/share/quorvalent-plugin-host/types/package.json \
  usr/share/doc/quorvalent-plugin-host/guide.md usr/share/doc/quorvalent-plugin-host/reference.md \
  usr/share/doc/quorvalent-plugin-host/README.md usr/share/quorvalent-plugin-host/examples/hello/main.ts; do
  [[ -f $root/$path ]] || fail "$path is not installed"
done

# The installed host's first frame: a 32-bit little-endian length, then the Hello.
"$root/usr/bin/quorvalent-plugin-host" --group official </dev/null >"$scratch/frames" 2>"$scratch/errors" || true
length=$(od -An -tu4 -N4 "$scratch/frames" | tr -d ' ')
hello=$(tail -c +5 "$scratch/frames" | head -c "$length")
[[ $hello == '{"hello":{"sandboxed":'*',"platform":"linux","version":"'*'"}}' ]] || fail "no Hello, got: $hello $(cat "$scratch/errors")"

printf 'const n: number = 1;\nexport { n };\n' >"$scratch/a.ts"
erased=$("$root/usr/bin/ts-erase" "$scratch/a.ts")
[[ $erased == *"const n         = 1;"* ]] || fail "ts-erase gave: $erased"
echo "installed package ok: $hello"
