#!/usr/bin/env bash
# Set-up, build, and one run of vorna on the shipped example; writes
# examples/out/example.ps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vorna
mkdir -p examples/out
cd examples/out
rm -f example.ps
# A roadmap-less page: the icosahedral operators give the symmetry axes and
# the asymmetric-unit borders, with one text label.
../../build/app/vorna -O -m ../ico.def -s 2 -F 1 20 60 14 0 "vorna example" \
  example.ps || status=$?
# A complete run exits with status 1 (the program's long-standing contract).
if [ "${status:-0}" -ne 1 ]; then echo "vorna failed with status ${status:-0}"; exit 1; fi
echo "wrote examples/out/example.ps"
