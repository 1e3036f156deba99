# Package lists and an installer that only touches apt when something is missing.

VX_TEST_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libasio-dev libsqlitecpp-dev libsqlite3-dev
  juce-modules-source libasound2-dev libcurl4-openssl-dev
  libwebkit2gtk-4.1-dev libx11-dev bubblewrap xdg-dbus-proxy xvfb xauth
)

vx_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
