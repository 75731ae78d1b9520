#!/usr/bin/env bash
# Start-up figures for Kelumo next to two floors, under a virtual display: a bare Qt window, and one
# that draws the main window's texts and pictures in the same font without any of Kelumo's logic.
#   bench/startup.sh [BUILD_DIR] [-- bench_startup options, e.g. --runs 25 --verbose]
# BUILD_DIR defaults to $KELUMO_BUILD or build/ beside this folder; the bench is built there
# first when it is missing or out of date.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KELUMO_BUILD:-$root/build}
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build=$1
  shift
fi
[ "${1:-}" = "--" ] && shift

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build "$build" -j2 --target bench_startup >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

cd "$build/bench"
# xvfb-run's default screen is 8 bits deep; a 24-bit one is what a desktop gives.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./bench_startup "$@"
