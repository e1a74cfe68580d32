#!/usr/bin/env bash
# Set-up, build, and one run of vorna on the example: a small synthetic
# icosahedral virus (X-PLOR map, PDB model and its 60 NCS operators) made by
# the project's own tool. Writes examples/out/example.ps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vorna make_example
mkdir -p examples/out
cd examples/out
rm -f ico.xplor ico.pdb ico.def example.ps
../../build/tools/make_example .
# NCS-averaged density between 80 and 100 A contoured over a roadmap coloured
# by radius, with residue labels, symmetry axes and asymmetric-unit borders.
status=0
../../build/app/vorna -A 1 -C 0.8 1.6 0.2 3 0 -Rbeg 80 -Rend 100 \
  -m ico.def -p ico.pdb -c 2 -l 0 16 -s 2 ico.xplor example.ps || status=$?
# A complete run exits with status 1 (the program's long-standing contract).
if [ "$status" -ne 1 ]; then echo "vorna failed with status $status"; exit 1; fi
echo "wrote examples/out/example.ps"
