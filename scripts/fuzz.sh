#!/usr/bin/env bash
# Fuzz targets of the program and its libraries (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang into
# build-fuzz/).
#
#   scripts/fuzz.sh build                    configure and build the targets
#   scripts/fuzz.sh run [SECONDS] [TARGET..] fuzz each target SECONDS (20)
#   scripts/fuzz.sh repro TARGET FILE        run the target on one input
#   scripts/fuzz.sh list                     the target names
#
# run first replays every saved input of fuzz/regress/TARGET/, then fuzzes
# the targets side by side (FUZZ_JOBS at a time, default: the number of
# cores) from the seed corpora the build writes and the corpus kept in
# build-fuzz/corpus/. A finding (sanitizer report, signal, more than 5 s
# for one input, more than 2 GB, or a check of the harness) is saved in
# build-fuzz/findings/TARGET/ and fails the run, unless fuzz/known-open.txt
# lists it as a reported fault that is not fixed yet.
set -euo pipefail
CALLER_DIR="$PWD"
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TARGETS=(map_X map_M map_R map_C map_T map_P map_D pif pdb matrix options)

export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The targets run side by side, one core each: OMP_NUM_THREADS=1 is set on
# each target's command line alone, since nproc itself honours it.
# The libraries keep some allocations for the life of the process, so leaks
# are not reported (that would also run every input twice).
LIMITS=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536 -detect_leaks=0)

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

build() {
  CC=clang CXX=clang++ cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j"${FUZZ_JOBS:-$(nproc)}"
}

known_target() {
  local t
  for t in "${TARGETS[@]}"; do [ "$t" = "$1" ] && return 0; done
  echo "fuzz.sh: no target $1 (scripts/fuzz.sh list)" >&2
  exit 2
}

# The options that run one target, with its dictionary when it has one.
target_flags() {
  local t=$1
  printf '%s\n' "${LIMITS[@]}"
  if [ -f "fuzz/$t.dict" ]; then echo "-dict=$ROOT/fuzz/$t.dict"; fi
}

# The line of a log that names its finding.
finding_line() {
  grep -m1 -E '==vorna-fuzz== FINDING: |^SUMMARY: |ERROR: libFuzzer: ' "$1" || echo "(no finding line)"
}

# 0 when fuzz/known-open.txt lists the finding of target $1 named by $2.
is_known() {
  local t=$1 line=$2 kt re
  while IFS=$'\t' read -r kt re; do
    case "$kt" in '' | '#'*) continue ;; esac
    if [ "$kt" = "$t" ] && printf '%s\n' "$line" | grep -qE -- "$re"; then return 0; fi
  done <fuzz/known-open.txt
  return 1
}

# Runs target $1 on the single input $2, its log in $3; 0 when it passes.
replay() {
  local t=$1 input=$2 log=$3
  mapfile -t flags < <(target_flags "$t")
  OMP_NUM_THREADS=1 TMPDIR="$BUILD/tmp" "$BUILD/fuzz_$t" "${flags[@]}" "$input" >"$log" 2>&1
}

# Judges the input $2 of target $1 that failed; prints its verdict and
# returns 1 for a new finding.
judge() {
  local t=$1 input=$2 log=$3 line
  line=$(finding_line "$log")
  if is_known "$t" "$line"; then
    echo "  known open fault ($t): $line"
    echo "    input: $input"
    return 0
  fi
  echo "  FINDING ($t): $line"
  echo "    input: $input   log: $log"
  echo "    reproduce: scripts/fuzz.sh repro $t $input"
  return 1
}

# Fuzzes one target for $2 seconds; writes its verdict to build-fuzz/logs.
fuzz_one() {
  local t=$1 seconds=$2
  local corpus="$BUILD/corpus/$t" found="$BUILD/findings/$t" log="$BUILD/logs/$t.log"
  rm -rf "$found"
  mkdir -p "$corpus" "$found" "$BUILD/logs" "$BUILD/tmp"
  local dirs=("$corpus" "$BUILD/seeds/$t")
  mapfile -t flags < <(target_flags "$t")
  # Fork mode goes on after a finding, so that one known fault does not end
  # the target's time; every finding is judged afterwards.
  OMP_NUM_THREADS=1 TMPDIR="$BUILD/tmp" "$BUILD/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$seconds" -artifact_prefix="$found/" \
    "${flags[@]}" "${dirs[@]}" >"$log" 2>&1 || true
  local status=0 input runs
  runs=$(grep -oE 'exec/s:? [0-9]+' "$log" | tail -1 | tr -d ':' || true)
  for input in "$found"/*; do
    [ -e "$input" ] || continue
    if replay "$t" "$input" "$input.log"; then
      # A slow input may run in time alone on a quieter machine; a crash
      # that does not come back alone still counts.
      case "$(basename "$input")" in
        crash-*)
          echo "  FINDING ($t): a crash that does not reproduce alone: $input"
          status=1
          ;;
        *) echo "  not reproduced alone ($t): $input" ;;
      esac
      continue
    fi
    judge "$t" "$input" "$input.log" || status=1
  done
  if [ "$status" -eq 0 ]; then
    echo "fuzz $t: ok (${seconds}s, ${runs:-no rate})"
    echo passed >"$BUILD/logs/$t.verdict"
  else
    echo "fuzz $t: FAILED"
    echo failed >"$BUILD/logs/$t.verdict"
  fi
  return "$status"
}

run() {
  local seconds=20
  if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
  fi
  local list=("$@")
  [ ${#list[@]} -gt 0 ] || list=("${TARGETS[@]}")
  local t
  for t in "${list[@]}"; do known_target "$t"; done
  build >/dev/null

  local status=0 input log
  # Scratch directories that inputs which crashed could not remove.
  rm -rf "$BUILD"/tmp/vorna-fuzz-*
  mkdir -p "$BUILD/logs/regress" "$BUILD/tmp"
  for t in "${list[@]}"; do
    for input in fuzz/regress/"$t"/*; do
      [ -f "$input" ] || continue
      log="$BUILD/logs/regress/$t-$(basename "$input").log"
      replay "$t" "$input" "$log" || judge "$t" "$input" "$log" || status=1
    done
  done

  export -f fuzz_one replay judge finding_line is_known target_flags
  export BUILD ROOT
  export LIMITS_TEXT="${LIMITS[*]}"
  local jobs="${FUZZ_JOBS:-$(nproc)}"
  for t in "${list[@]}"; do rm -f "$BUILD/logs/$t.verdict"; done
  # shellcheck disable=SC2016 # the inner shell expands them
  printf '%s\n' "${list[@]}" |
    xargs -P "$jobs" -I{} bash -c 'LIMITS=($LIMITS_TEXT); fuzz_one "$1" "$2"' _ {} "$seconds" ||
    status=1
  # One closing line: targets whose run ended clean, and the others.
  local passed=0 failed=0
  for t in "${list[@]}"; do
    if [ "$(cat "$BUILD/logs/$t.verdict" 2>/dev/null)" = passed ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  return "$status"
}

repro() {
  [ $# -eq 2 ] || usage
  known_target "$1"
  local input=$2
  case "$input" in /*) ;; *) input="$CALLER_DIR/$input" ;; esac
  [ -f "$input" ] || { echo "fuzz.sh: no input file $2" >&2; exit 2; }
  build >/dev/null
  mapfile -t flags < <(target_flags "$1")
  mkdir -p "$BUILD/tmp"
  VORNA_FUZZ_SHOW=1 OMP_NUM_THREADS=1 TMPDIR="$BUILD/tmp" "$BUILD/fuzz_$1" "${flags[@]}" "$input"
}

case "${1:-}" in
  build) build ;;
  run) shift; run "$@" ;;
  repro) shift; repro "$@" ;;
  list) printf '%s\n' "${TARGETS[@]}" ;;
  *) usage ;;
esac
