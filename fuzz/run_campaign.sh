#!/usr/bin/env bash
# Runs every fuzz target (or those named) for a while and prints what it did.
#   fuzz/run_campaign.sh [SECONDS_PER_TARGET] [TARGETS_AT_ONCE] [TARGET...]
# Builds the `fuzz` preset (clang, libFuzzer, ASan, UBSan) first. Each target
# starts from its seed corpus and a working corpus kept in build/fuzz-corpus
# (grown across campaigns); a crash is written to build/fuzz-findings and
# the script exits 1. CI runs it with a minute per target; before a release,
# run it with 1800 or more.
set -euo pipefail
seconds=${1:-60}
parallel=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

mkdir -p build/fuzz-findings
run_one() {
  local target=$1 corpus=build/fuzz-corpus/$1 log=build/fuzz-findings/$1.log
  # A target reading another format has a dictionary of its own tokens.
  local dict=fuzz/lexitab.dict
  [ -e "fuzz/$target.dict" ] && dict=fuzz/$target.dict
  mkdir -p "$corpus"
  local status=0
  # A target the preset does not build fails here, by name, not in silence.
  if [ ! -x "build/fuzz/bin/fuzz_$target" ]; then
    echo "$target: build/fuzz/bin/fuzz_$target was not built (is it in the fuzz build preset's targets?)"
    return 1
  fi
  build/fuzz/bin/fuzz_"$target" "$corpus" "fuzz/corpus/$target" \
    -dict="$dict" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 \
    -artifact_prefix="build/fuzz-findings/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  local done_line execs rate cov
  done_line=$(grep -a -E '#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  execs=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  rate=$(grep -a 'stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)
  cov=$(sed -E -n 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/p' <<<"$done_line")
  if [ "$status" -eq 0 ]; then
    printf '%-10s %ss: %s executions, %s per second, coverage %s, corpus %s files, no findings\n' \
      "$target" "$seconds" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$(ls "$corpus" | wc -l)"
  else
    printf '%-10s FINDING (status %s): see %s and build/fuzz-findings/%s-*\n' "$target" "$status" "$log" "$target"
    return 1
  fi
}

# Targets run from a pool of PARALLEL slots: a slot takes the next target as
# soon as its last one ends.
failed=0
targets=(find_child lookup check dump library session mdict dsl key_list)
[ $# -gt 2 ] && targets=("${@:3}")
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
