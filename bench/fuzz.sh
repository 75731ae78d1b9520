#!/usr/bin/env bash
# Runs every fuzz target longer than ./test.sh does, one after the other, and prints libFuzzer's
# figures for each: executions, executions per second, coverage at the end (cov: edges reached,
# ft: features), inputs the run added to its working corpus, peak memory.
# A crash, hang, leak or sanitizer report stops the run with the target's report; the input is
# kept in build-fuzz/artifacts/<target>/ (add it to tests/fuzz/corpus/<target>/ once fixed).
#   bench/fuzz.sh [seconds per target (60)] [target ...]      targets: inifile strtoint cropsize ...
source "$(dirname "$0")/../scripts/common.sh"

seconds=${1:-60}
shift || true
install_missing "${KELUMO_PACKAGES[@]}" "${KELUMO_FUZZ_PACKAGES[@]}"
build_fuzz

fuzzdir="$KELUMO_ROOT/tests/fuzz"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$fuzzdir"/fuzz_*.cpp; do
    name=${src##*/fuzz_}
    targets+=("${name%.cpp}")
  done
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
printf '%-12s %8s %12s %10s %6s %7s %7s %8s\n' target seconds executions exec/s cov ft "new" "rss MB"
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  if ! "$fuzzdir/run.sh" "$KELUMO_FUZZ_BUILD/fuzz_$t" "$fuzzdir/corpus/$t" "$seconds" \
      "$KELUMO_FUZZ_BUILD/artifacts/$t" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz_$t FAILED" >&2
    exit 1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  stat() { sed -n "s/^stat::$1:[[:space:]]*//p" "$log" | tail -1; }
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  printf '%-12s %8s %12s %10s %6s %7s %7s %8s\n' "$t" "$seconds" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "$cov" "$ft" "$(stat new_units_added)" "$(stat peak_rss_mb)"
done
