#!/usr/bin/env bash
# Set-up, then every test twice: a normal build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of the
# threaded paths under ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORNA_SANITIZE=ON -DVORNA_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# A sanitizer's report ends a run with a status no run of vorna has (66),
# so that a test expecting a complete run (1) cannot pass over one; an
# allocation that fails is the program's to handle, as without them.
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:exitcode=66 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=66 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure
# ThreadSanitizer needs an instrumented OpenMP runtime: clang with LLVM's
# libomp, whose Archer tool reports OpenMP's own synchronisation to the
# sanitizer (races inside the uninstrumented runtime itself are not ours).
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNA_TSAN=ON -DVORNA_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
archer="$(dirname "$(readlink -f "$(command -v clang++)")")/../lib/libarcher.so"
threaded='RadialMap|IcosahedralRadius|Trilinear|Against|ThreadCounts|RadialWalks|Example|MapInput'
OMP_TOOL_LIBRARIES="$archer" \
  TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 exitcode=66" \
  GTEST_DEATH_TEST_STYLE=threadsafe \
  ctest --test-dir build-tsan -j"$jobs" -R "$threaded" --output-on-failure
# Each fuzz target for 20 s, side by side on the machine's cores.
bash scripts/fuzz.sh run 20
