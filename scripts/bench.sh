#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark program. Not part of the test run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/deps.sh"
vx_install_missing "${VX_TEST_PACKAGES[@]}"
dir="${VX_BUILD_ROOT:-$here/build}/release"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmora-ccache}"
cmake -S "$here" -B "$dir" -G Ninja -DVX_VARIANT=plain -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$dir" -j "$(nproc)"
for b in "$dir"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "=== $(basename "$b")"
  "$b" "$@"
done
