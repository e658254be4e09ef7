#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libprotobuf-dev protobuf-compiler
  zlib1g-dev libssl-dev libexpat1-dev libjsoncpp-dev uuid-dev libyaml-cpp-dev
  libsdl2-dev xvfb locales libepoxy-dev libgl-dev libegl-dev libjpeg-dev liblua5.4-dev
  nginx qt6-base-dev qt6-webengine-dev qt6-multimedia-dev qt6-tools-dev libsecret-1-dev xdotool
  # The window tests and the launcher demo: xvfb-run wants xauth, screenshots
  # come from xwd (x11-apps), the demo's test authority from openssl.
  xauth x11-apps openssl
  # The HTTP benchmark's yardstick.
  curl
  # The include check.
  python3
  # The sound engine's Vorbis decoder (vorbisfile) and its tests' encoder.
  libvorbis-dev libogg-dev
  # The game's XML savegames and their map images.
  libtinyxml-dev libpng-dev
  # The collision maps' polygon triangulation.
  libcgal-dev
  # The physics benchmarks' yardstick broad phases.
  libbullet-dev
  # The movie player's decoder of movie files.
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # The sea's FFT benchmark's yardstick.
  libfftw3-dev
  # The navigation benchmarks' yardsticks: Boost.Graph's searches, Recast's
  # navigation-mesh build.
  libboost-graph-dev librecast-dev
)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The number-formatting tests switch to a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
