# Sourced by the bench scripts that run the test camera: $build is the build folder (the script's
# first argument, default build) and the test camera's plugin and its own registry are set.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export GST_PLUGIN_PATH="$build/tests/testcam"
export GST_REGISTRY="$build/tests/gst-registry-bench.bin"
