#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", quick when nothing changed) and runs
# each for the given number of seconds on a copy of its seed corpus, so the
# repository is never modified. Exits non-zero on any finding; a finding's input
# is kept under build/fuzz/findings/<target>/.
#   scripts/fuzz.sh [seconds-per-target, default 60]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(fuzz_csv fuzz_gpx fuzz_track)

if [ ! -f build/fuzz/build.ninja ]; then
  cmake --preset fuzz >/dev/null || { echo "fuzz: configure failed"; echo "fuzz: 0 passed, ${#targets[@]} failed"; exit 1; }
fi
if ! cmake --build --preset fuzz; then
  echo "fuzz: build failed"
  echo "fuzz: 0 passed, ${#targets[@]} failed"
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/gts-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

passed=0
failed=0
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"
  artifacts="build/fuzz/findings/$t/"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$t"/* "$corpus"/
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  log="$work/$t.log"
  echo "fuzz: $t for ${seconds} s"
  build/fuzz/fuzz/"$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1
  rc=$?
  grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/  $t: /"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz: $t FAILED (exit $rc); input kept in $artifacts"
    grep -E 'ERROR|SUMMARY|invariant broken|runtime error|Test unit written' "$log" | head -20
    cp "$log" "$artifacts/last.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
