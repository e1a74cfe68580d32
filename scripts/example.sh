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
../../build/app/vorna -O example.ps || status=$?
# A complete run exits with status 1 (the program's long-standing contract).
if [ "${status:-0}" -ne 1 ]; then echo "vorna failed with status ${status:-0}"; exit 1; fi
echo "wrote examples/out/example.ps"
