#!/usr/bin/env bash
# Recording figures with the test camera under a virtual display (see bench/record.cpp): a raw
# camera recorded with Motion JPEG, and a Motion JPEG camera recorded as it comes and re-encoded.
#   bench/record.sh [build folder, default build] [--motion-jpeg] [seconds ..., default 10 60]
set -euo pipefail
source "$(dirname "$0")/testcamera.sh"
shift || true
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench/bench_record" "$@"
