#!/bin/sh
# Installs the Debian 12 packages needed to build, run and test the program.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  g++ cmake ninja-build pkg-config ccache python3 \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-charts-dev \
  qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev libqt6opengl6-dev \
  libmuparser-dev libquazip1-qt6-dev libsqlite3-dev libssl-dev openssl \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libmodbus-dev socat xvfb xauth fonts-dejavu-core ca-certificates openssl
