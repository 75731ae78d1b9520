#!/usr/bin/env bash
# What a kill -9 costs a recording (see bench/killloss.cpp): picture and sound lost, and the
# sound's length against the picture's once the file is repaired.
#   bench/killloss.sh [build folder, default build] [runs, default 8]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
export GST_PLUGIN_PATH="$build/tests/testcam"
export GST_REGISTRY="$build/tests/gst-registry-bench.bin"
exec "$build/bench/bench_killloss" "$@"
