#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Idempotent: only missing packages are installed. Run as root (or with sudo available).
set -euo pipefail

packages=(
  # toolchain and test tools
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev
  libsodium-dev libzip-dev libicu-dev libpcre2-dev libpsl-dev
  # the CA bundle the fetch bridge's built-in TLS roots are taken from at build time
  ca-certificates
  # runtime helpers: the web-content sandbox, a display for GUI tests, X property checks,
  # resizing and closing windows from end-to-end tests
  bubblewrap xdg-dbus-proxy xvfb xauth x11-utils python3 python3-xlib imagemagick xdotool
  # a window manager for the end-to-end tests of maximising, minimising and moving the window
  openbox
  # the reference signer for update tests
  minisign
  # certificates and TLS peers (HTTP/1.1 and HTTP/2) for the HTTP engine's tests
  openssl nghttp2-server
  # the TypeScript compiler, to check the page API declarations
  node-typescript
)
if [[ "${VELLICO_WITH_WINDOWS:-0}" == 1 ]]; then
  # the Windows cross build (preset `windows`) and wine to run its tests
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi
if [[ "${VELLICO_WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) != 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
