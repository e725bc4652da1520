#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test the program.
# With --list it only prints the package names, one a line (the install
# check compares them with what the configure step finds).
set -e
PACKAGES="
  g++ cmake ninja-build pkg-config ccache python3
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-charts-dev
  qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev libegl-dev libglu1-mesa-dev libqt6opengl6-dev
  libmuparser-dev libquazip1-qt6-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev socat xvfb xauth openbox x11-utils fonts-dejavu-core ca-certificates openssl sqlite3
"
if [ "$1" = "--list" ]; then
  for p in $PACKAGES; do echo "$p"; done
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086 # one word per package
$SUDO apt-get install -y --no-install-recommends $PACKAGES
