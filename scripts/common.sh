# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

KELUMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KELUMO_BUILD=${KELUMO_BUILD:-$KELUMO_ROOT/build}

# Debian 12 packages needed to build, run and test Kelumo.
KELUMO_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-tools
  libjpeg62-turbo-dev libjpeg-turbo-progs libyuv-dev
  fonts-wqy-microhei
  qt6-l10n-tools qt6-translations-l10n
)
# desktop-file-utils and appstream check the desktop entry and metainfo; dpkg-dev (dpkg-shlibdeps)
# lets cpack work out the .deb's library dependencies; file and man-db check the icons and the manual page;
# lintian checks the .deb as Debian would.
# clang-format checks that the sources follow .clang-format. dbus-daemon, at-spi2-core and
# libglib2.0-bin (gdbus) give the accessibility test its own AT-SPI bus and registry.
KELUMO_TEST_PACKAGES=(xvfb xauth ffmpeg xclip x11-utils desktop-file-utils appstream dpkg-dev file man-db lintian clang-format
  dbus-daemon at-spi2-core libglib2.0-bin)
# Benchmarks that measure peak memory with GNU time.
KELUMO_BENCH_PACKAGES=(time)
# The fuzz targets: clang with libFuzzer and its sanitizer runtimes.
KELUMO_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
KELUMO_FUZZ_BUILD=${KELUMO_FUZZ_BUILD:-$KELUMO_ROOT/build-fuzz}

install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build_kelumo() {
  local extra=("$@")
  cmake -S "$KELUMO_ROOT" -B "$KELUMO_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
  cmake --build "$KELUMO_BUILD" -j"$(nproc)"
}

# The fuzz targets: a configuration of their own (tests/fuzz), built with clang.
build_fuzz() {
  local extra=("$@")
  cmake -S "$KELUMO_ROOT/tests/fuzz" -B "$KELUMO_FUZZ_BUILD" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
  cmake --build "$KELUMO_FUZZ_BUILD" -j"$(nproc)"
}
