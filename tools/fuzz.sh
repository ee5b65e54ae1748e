#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a bounded time.
#
#   tools/fuzz.sh BUILD_DIR SECONDS_EACH
#
# BUILD_DIR is configured with CC=clang CXX=clang++ -DQELTCFG_FUZZ=ON; its fuzzers.txt lists
# "program corpus" per line. Each target starts from its committed corpus (read only: new
# inputs go to a temporary copy) and writes what it finds to BUILD_DIR/fuzz-artifacts/.
# Exits non-zero when any target crashes or fails a property, and prints how to reproduce it.
set -uo pipefail

if [[ $# -ne 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 BUILD_DIR SECONDS_EACH" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "fuzz.sh: no build directory $1" >&2; exit 2; }
seconds=$2
list="$build/fuzzers.txt"
if [[ ! -s "$list" ]]; then
  echo "fuzz.sh: $list lists no fuzzers; configure with CC=clang CXX=clang++ -DQELTCFG_FUZZ=ON" >&2
  exit 2
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/qeltcfg-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
passed_targets=0
failed_targets=0
while read -r program corpus; do
  [[ -z "${program:-}" ]] && continue
  name=$(basename "$program")
  if [[ ! -x "$program" ]]; then
    echo "fuzz.sh: $program is not built" >&2
    failed=1
    failed_targets=$((failed_targets + 1))
    continue
  fi
  mkdir -p "$work/$name"
  log="$artifacts/$name.log"
  echo "== $name: ${seconds}s from $corpus"
  # -timeout: an input that runs for seconds is a hang, reported like a crash.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work/$name" "$corpus" >"$log" 2>&1
  status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" | sed 's/^/   /'
  if [[ $status -eq 0 ]]; then
    passed_targets=$((passed_targets + 1))
  else
    failed=1
    failed_targets=$((failed_targets + 1))
    echo "!! $name failed (exit $status); the end of $log:" >&2
    grep -E 'property failed|ERROR:|SUMMARY:|^section ' "$log" | head -n 20 >&2
    tail -n 5 "$log" >&2
    for artifact in $(grep -oE "Test unit written to [^ ]+" "$log" | awk '{print $5}'); do
      echo "   reproduce:  $program $artifact" >&2
      echo "   keep it:    cp $artifact $corpus/<what-it-shows>  (replayed by ctest as $name.corpus)" >&2
    done
  fi
done <"$list"

echo "fuzz: $passed_targets passed, $failed_targets failed"
exit $failed
