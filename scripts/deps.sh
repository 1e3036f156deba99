# Package lists and an installer that only touches apt when something is missing.

VX_TEST_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libasio-dev libsqlitecpp-dev libsqlite3-dev
  juce-modules-source libasound2-dev libcurl4-openssl-dev
  libwebkit2gtk-4.1-dev libx11-dev bubblewrap xdg-dbus-proxy xvfb xauth
  # the local web server of the download tests: asio's TLS layer and a self-signed certificate
  libssl-dev openssl
  # the program's firmware downloads: libcurl verifies servers against the system's CA store
  ca-certificates
  # the file manager reveal test: a private session bus
  dbus-daemon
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

# vx_configure <source> <build dir> <variant> [extra cmake arguments...]
# One configure for every script: compilers per variant, ccache with a cache outside the
# checkout and paths relative to it, so every clone shares one cache.
vx_configure() {
  local source="$1" dir="$2" variant="$3"
  shift 3
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmora-ccache}"
  export CCACHE_BASEDIR="$source" CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  local cc=gcc cxx=g++
  if [[ "$variant" == fuzz ]]; then cc=clang cxx=clang++; fi
  cmake -S "$source" -B "$dir" -G Ninja -DVX_VARIANT="$variant" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}

# The page's tools (resources/page) need Node.js 18 or later with npm. Debian's `nodejs npm` are
# installed only when a command is missing: machines that carry Node.js from another package
# source have a `nodejs` that conflicts with Debian's `npm`.
vx_install_node_if_missing() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    vx_install_missing nodejs npm
  fi
}
