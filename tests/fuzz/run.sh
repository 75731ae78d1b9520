#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from a copy of its seed corpus (the seeds in
# the tree never grow). Any crash, hang (an input taking over 10 s), leak, memory blow-up or
# sanitizer report ends the run with a non-zero status; the input that caused it is kept in the
# artifact folder, to be added to the seed corpus once fixed. libFuzzer's final figures follow.
#   run.sh <fuzz target> <seed corpus folder> <seconds> [<artifact folder>]
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <fuzz target> <seed corpus folder> <seconds> [<artifact folder>]" >&2
  exit 2
fi
target=$1 seeds=$2 seconds=$3 artifacts=${4:-$PWD/fuzz-artifacts}

work=$(mktemp -d "${TMPDIR:-/tmp}/kelumo-corpus.XXXXXX")
# The target's own scratch files (the INI target writes one per run): on tmpfs when there is one,
# and gone after the run even when the target stopped on a finding.
scratch=$(mktemp -d /dev/shm/kelumo-fuzz.XXXXXX 2>/dev/null || mktemp -d "${TMPDIR:-/tmp}/kelumo-fuzz.XXXXXX")
trap 'rm -rf "$work" "$scratch"' EXIT
if [ -d "$seeds" ]; then
  cp -r "$seeds"/. "$work"/
fi
mkdir -p "$artifacts"
# A dictionary of the format's tokens, when the target has one (dict/<corpus name>.dict).
options=()
dict="$(dirname "$seeds")/../dict/$(basename "$seeds").dict"
if [ -f "$dict" ]; then
  options+=(-dict="$dict")
fi

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
status=0
TMPDIR="$scratch" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${options[@]}" "$work" || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAILED: $(basename "$target") exited with $status; the input is in $artifacts/" >&2
  ls -l "$artifacts" >&2 || true
fi
exit "$status"
