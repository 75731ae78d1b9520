#!/usr/bin/env bash
# Installs what is missing, builds Kelumo and starts it.
#   ./run.sh                 use the first real camera
#   ./run.sh --test-camera   use the built-in test camera (for machines without a webcam)
source "$(dirname "$0")/scripts/common.sh"

use_testcam=0
for arg in "$@"; do
  case "$arg" in
    --test-camera) use_testcam=1 ;;
    *) echo "usage: $0 [--test-camera]" >&2; exit 2 ;;
  esac
done

install_missing "${KELUMO_PACKAGES[@]}"
build_kelumo

if [ "$use_testcam" = 1 ]; then
  export GST_PLUGIN_PATH="$KELUMO_BUILD/tests/testcam${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
  export GST_REGISTRY="$KELUMO_BUILD/tests/gst-registry-run.bin"
fi
exec "$KELUMO_BUILD/kelumo"
