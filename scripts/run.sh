#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds the program (plain variant) and starts
# it. Without a display it runs on a virtual one (xvfb-run). Arguments go to the program.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/deps.sh
source "$here/scripts/deps.sh"
vx_install_missing "${VX_TEST_PACKAGES[@]}"
vx_install_node_if_missing

jobs="${VX_JOBS:-$(nproc)}"
# A tree of its own: the test command's plain tree is built for the tests (Check), and sharing
# one tree would rebuild everything each time the other command runs.
dir="${VX_BUILD_ROOT:-$here/build}/program"
vx_configure "$here" "$dir" plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$jobs" --target velmora-x vx_web_extension

program="$dir/bin/velmora-x"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi
echo "No display: running on a virtual one (xvfb-run)."
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"
export NO_AT_BRIDGE=1
# Room for the window's default 1400 by 900.
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$@"
