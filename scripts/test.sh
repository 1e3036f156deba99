#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then builds and runs every test
# variant: asan (device library and API), tsan (threaded device-library tests),
# fuzz (bounded libFuzzer runs with a pinned seed) and plain (the rest). Benchmarks are
# left out: scripts/bench.sh builds and runs them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/deps.sh
source "$here/scripts/deps.sh"
vx_install_missing "${VX_TEST_PACKAGES[@]}"
vx_install_node_if_missing

jobs="${VX_JOBS:-$(nproc)}"
build_root="${VX_BUILD_ROOT:-$here/build}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if (($#)); then variants=("$@"); else variants=(asan tsan fuzz plain); fi

failed=()
for variant in "${variants[@]}"; do
  dir="$build_root/$variant"
  echo "=== $variant: configure and build"
  extra=()
  # The test run is bound by compiling: the plain tree the tests build compiles at -Og (the
  # Check build type) and without the benchmarks; scripts/run.sh builds the program optimised.
  if [[ "$variant" == plain ]]; then extra=(-DVX_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Check); fi
  vx_configure "$here" "$dir" "$variant" "${extra[@]}"
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant: test"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    failed+=("$variant")
  fi
done

if ((${#failed[@]})); then
  echo "Failed variants: ${failed[*]}"
  exit 1
fi
echo "All test variants passed: ${variants[*]}"
