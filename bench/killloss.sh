#!/usr/bin/env bash
# What a kill -9 costs a recording (see bench/killloss.cpp): picture and sound lost, and the
# sound's length against the picture's once the file is repaired.
#   bench/killloss.sh [build folder, default build] [runs, default 8]
set -euo pipefail
source "$(dirname "$0")/testcamera.sh"
shift || true
exec "$build/bench/bench_killloss" "$@"
