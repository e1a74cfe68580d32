#!/usr/bin/env bash
# Installs everything vorna needs to build, run and test on Debian.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  g++ cmake make libtiff-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev \
  ghostscript python3 python3-numpy python3-gemmi python3-mrcfile python3-tifffile \
  clang libclang-rt-dev libomp-dev
