#!/usr/bin/env bash
# The UI thread's longest stall while a recording cut off by a full disk is finished (see
# bench/finishstall.cpp). Needs root (it mounts a tmpfs of that size) and that much free memory.
#   bench/finishstall.sh [build folder, default build] [GiB, default 4]
set -euo pipefail
source "$(dirname "$0")/testcamera.sh"
exec "$build/bench/bench_finishstall" "${2:-4}"
