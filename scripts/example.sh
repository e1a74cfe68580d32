#!/usr/bin/env bash
# Set-up, build, and one run of vorna on the example: a small synthetic
# icosahedral virus (X-PLOR map, PDB model of one asymmetric unit and the
# 60 NCS operators) made by the project's own tool. Writes
# examples/out/example.ps and, when Ghostscript is there, example.png beside
# it (the picture of docs/example.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vorna make_example
mkdir -p examples/out
cd examples/out
rm -f ico.xplor ico.pdb ico.def example.ps example.png
../../build/tools/make_example .
# One face of the capsid (theta 25 to 100, phi 45 to 135 degrees): the
# roadmap of the outermost residues coloured by radius (blue low, red high,
# 90 to 99 A) with residue labels, the NCS-averaged density between 80 and
# 100 A contoured in black, symmetry axes and asymmetric-unit borders.
status=0
../../build/app/vorna -v 0 -Tbeg 25 -Tend 100 -Pbeg 45 -Pend 135 \
  -m ico.def -A 1 -Rbeg 80 -Rend 100 -C 0.6 1.4 0.2 5 16 \
  -p ico.pdb -c 3 -dmin 90 -dmax 99 -l 0 16 -s 2 \
  ico.xplor example.ps >vorna.log || status=$?
# A complete run exits with status 1 (the program's long-standing contract).
if [ "$status" -ne 1 ]; then
  cat vorna.log
  echo "vorna failed with status $status"
  exit 1
fi
echo "wrote examples/out/example.ps"
if command -v gs >/dev/null; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 \
    -sOutputFile=example.png example.ps
  echo "wrote examples/out/example.png"
fi
