#!/usr/bin/env bash
# Preview figures with the test camera under a virtual display (see bench/preview.cpp).
#   bench/preview.sh [build folder, default build] [seconds per measurement, default 10] [format filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export GST_PLUGIN_PATH="$build/tests/testcam"
export GST_REGISTRY="$build/tests/gst-registry-bench.bin"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_preview" "${2:-5}" ${3:+"$3"}
