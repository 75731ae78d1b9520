#!/usr/bin/env bash
# The desktop files validate, an install into a temporary prefix holds every file a desktop needs,
# and the .deb built by cpack holds the same files (and not the test camera) with its dependencies
# and passes lintian. An installed program keeps its settings in the user's config folder, a
# portable copy beside itself (asked of tests/tools/settingsplace, copied where the program lies).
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
  share/man/man1/kelumo.1.gz
  share/doc/kelumo/copyright
  share/doc/kelumo/changelog.gz
  share/kelumo/installed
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

# gzip -9n: no name, no time stamp, best compression (header 1f 8b 08 00, mtime 0, XFL 2).
for gz in share/man/man1/kelumo.1.gz share/doc/kelumo/changelog.gz; do
  check "$gz gzipped with -9n" test "$(od -An -tx1 -N9 "$work/prefix/$gz" | tr -d ' \n')" = 1f8b08000000000002
done

# Where a program keeps its settings: settingsrow <what> <program's folder> <file expected> <value
# expected> [value to write first]. Beside the program nothing may appear but that file.
place=$build/tests/settingsplace
export XDG_CONFIG_HOME=$work/config
beside() { (cd "$1" && ls -A | grep -vx settingsplace | sort || true); }
settingsrow() {
  local what=$1 dir=$2 want=$3 value=$4 write=${5:-}
  local expected got
  expected=$(beside "$dir")
  if [ "$(dirname "$want")" = "$dir" ]; then expected=$(printf '%s\n%s\n' "$expected" "$(basename "$want")" | grep . | sort -u); fi
  cp "$place" "$dir/settingsplace"
  got=$("$dir/settingsplace" $write 2>&1) || true
  rm "$dir/settingsplace"
  check "settings, $what: $got" test "$got" = "$want $value" -a "$(beside "$dir")" = "$expected"
  rm -rf "$XDG_CONFIG_HOME"
}
other_user_file() { # a settings file another user owns; false when this user cannot make one
  [ "$(id -u)" -eq 0 ] || return 1
  printf '[Options]\r\nzhengshu=9\r\n' >"$1" && chown 65534:65534 "$1"
}
bin=$work/prefix/bin
cfg=$XDG_CONFIG_HOME/kelumo/Zorvint.ini
settingsrow "installed prefix: the user's folder" "$bin" "$cfg" 15
settingsrow "installed prefix: a write goes to the user's folder, never beside the program" "$bin" "$cfg" 21 21
printf '[Options]\r\nzhengshu=7\r\n' >"$bin/zorvint.ini"
settingsrow "installed prefix with the user's own zorvint.ini: kept and written in place" \
  "$bin" "$bin/zorvint.ini" 22 22
rm "$bin/zorvint.ini"
if other_user_file "$bin/Zorvint.ini"; then
  settingsrow "installed prefix with another user's Zorvint.ini: not read, not written" "$bin" "$cfg" 23 23
  check "another user's settings file left as it was" grep -q zhengshu=9 "$bin/Zorvint.ini"
  rm "$bin/Zorvint.ini"
fi
portable=$work/portable
mkdir "$portable"
settingsrow "portable copy: creates Zorvint.ini beside itself" "$portable" "$portable/Zorvint.ini" 24 24
settingsrow "portable copy: reads it back" "$portable" "$portable/Zorvint.ini" 24
rm "$portable/Zorvint.ini"
printf '[Options]\r\nzhengshu=7\r\n' >"$portable/ZORVINT.INI"
settingsrow "portable copy with ZORVINT.INI: found and kept" "$portable" "$portable/ZORVINT.INI" 25 25
rm "$portable/ZORVINT.INI"
if other_user_file "$portable/Zorvint.ini"; then
  settingsrow "portable copy beside another user's Zorvint.ini: the user's folder" "$portable" "$cfg" 26 26
  rm "$portable/Zorvint.ini"
fi
unset XDG_CONFIG_HOME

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
for dep in libqt6widgets6 libgstreamer1.0-0 libjpeg62-turbo qt6-qpa-plugins gstreamer1.0-plugins-good; do
  check "depends on $dep" grep -q "$dep" <<<"$depends"
done
check "Recommends: translations, encoders, PipeWire" test "$(dpkg-deb -f "$deb" Recommends)" = \
  "qt6-translations-l10n, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-pipewire"
check "Suggests: libcamera" test "$(dpkg-deb -f "$deb" Suggests)" = "gstreamer1.0-libcamera"

# The program from the .deb keeps its settings in the user's folder too.
dpkg-deb -x "$deb" "$work/root"
export XDG_CONFIG_HOME=$work/config
settingsrow "the .deb's /usr/bin: the user's folder" "$work/root/usr/bin" "$cfg" 27 27
unset XDG_CONFIG_HOME

# No error and no warning from lintian (its notes are shown).
lintian_out=$(lintian --fail-on error,warning --allow-root "$deb" 2>&1) && lintian_rc=0 || lintian_rc=$?
[ -z "$lintian_out" ] || echo "$lintian_out"
check "lintian: no error, no warning" test "$lintian_rc" -eq 0
exit $fail
