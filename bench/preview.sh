#!/usr/bin/env bash
# Preview figures with the test camera under a virtual display (see bench/preview.cpp).
#   bench/preview.sh [build folder, default build] [seconds per measurement, default 10] [format filter]
set -euo pipefail
source "$(dirname "$0")/testcamera.sh"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench/bench_preview" "${2:-5}" ${3:+"$3"}
