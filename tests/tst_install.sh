#!/usr/bin/env bash
# The desktop files validate, an install into a temporary prefix holds every file a desktop needs,
# and the .deb built by cpack holds the same files (and not the test camera) with its dependencies.
#   tst_install.sh <source-dir> <build-dir>
set -euo pipefail
src=$1
build=$2
id=io.github.kelumo.Kelumo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # check <what> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

check "desktop entry validates" desktop-file-validate "$src/data/$id.desktop"
check "metainfo validates" appstreamcli validate --no-net --pedantic "$src/data/$id.metainfo.xml"
check "man page renders without warnings" \
  bash -c "test -z \"\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l '$src/data/kelumo.1' 2>&1 >/dev/null)\""

files=(
  bin/kelumo
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/man/man1/kelumo.1
  share/icons/hicolor/scalable/apps/$id.svg
)
for size in 16 22 24 32 48 64 128 256; do
  files+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "${files[@]}"; do
  check "installed: $f" test -s "$work/prefix/$f"
done
check "installed PNG icons have their sizes" bash -c '
  for p in "$0"/share/icons/hicolor/*x*/apps/*.png; do
    size=${p%/apps/*}; size=${size##*/}
    file "$p" | grep -q "${size/x/ x } *," || { echo "$p: $(file -b "$p")"; exit 1; }
  done' "$work/prefix"
check "nothing but the listed files is installed" \
  test "$(cd "$work/prefix" && find . -type f | wc -l)" -eq "${#files[@]}"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAILED: cpack -G DEB"; exit 1; }
deb=$(ls "$work"/deb/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in "${files[@]}"; do
  check "in the .deb: /usr/$f" grep -q " \./usr/$f\$" <<<"$listing"
done
check "the .deb holds no test camera" bash -c '! grep -qi testcam <<<"$0"' "$listing"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libqt6widgets6 libgstreamer1.0-0 libjpeg62-turbo qt6-qpa-plugins gstreamer1.0-plugins-good \
  qt6-translations-l10n; do
  check "depends on $dep" grep -q "$dep" <<<"$depends"
done
exit $fail
