#!/usr/bin/env bash
# `kelumo --repair` on recordings cut short by kill -9: wall time and peak memory for a small
# and a large file (default 0.25 and 4 GiB), so that memory can be seen not to follow the size.
# The recordings are raw black 4K frames with sound written by avimux (four RIFF parts for 4 GiB),
# on tmpfs when it has room, else in the temporary folder. Next to each repair: `cat` reading the
# whole file (what "reading it once" costs at most) and the repair run again on the finished file.
# Then two hostile files of 64 MiB: an unfinished AVI header followed by 8-byte chunks (refused:
# more chunks than a recording holds), and by 64-byte chunks (repaired, its index streamed).
#   bench/repair.sh [build folder, default build] [GiB ..., default 0.25 4]
source "$(dirname "$0")/../scripts/common.sh"
install_missing "${KELUMO_BENCH_PACKAGES[@]}"
build=$(cd "${1:-$KELUMO_BUILD}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(0.25 4)

base=${TMPDIR:-/tmp}
if [ "$(df --output=avail -B1G /dev/shm 2>/dev/null | tail -1)" -gt 10 ] 2>/dev/null; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/kelumo-bench-repair.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Wall seconds and peak resident MB of a command, from GNU time.
measure() {
  /usr/bin/time -v "$@" >"$work/out" 2>"$work/time" || { cat "$work/out" "$work/time" >&2; return 1; }
  figures
}
# The same for a command that may fail (its figures all the same).
measure_any() {
  /usr/bin/time -v "$@" >"$work/out" 2>"$work/time" || true
  figures
}
figures() {
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  awk -v w="$wall" -v r="$rss" 'BEGIN { printf "%8.2f %8.1f", w, r / 1024 }'
}

printf '%-8s %-6s %-44s %8s %8s\n' GiB parts what "wall s" "peak MB"
for gib in "${sizes[@]}"; do
  file="$work/cut.avi"
  bytes=$(awk -v g="$gib" 'BEGIN { printf "%.0f", g * 1073741824 }')
  gst-launch-1.0 -q videotestsrc pattern=black is-live=false \
      ! video/x-raw,format=BGR,width=3840,height=2160,framerate=15/1 ! avimux name=mux \
      ! filesink location="$file" \
    audiotestsrc wave=silence ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux. &
  writer=$!
  while [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -lt "$bytes" ]; do sleep 0.05; done
  kill -9 "$writer"
  wait "$writer" 2>/dev/null || true
  size=$(stat -c %s "$file")
  read_line=$(measure cat "$file")
  repair_line=$(measure "$build/kelumo" --repair "$file")
  parts=$(sed -n 's/.*, \([0-9]*\) RIFF part.*/\1/p' "$work/out")
  again_line=$(measure "$build/kelumo" --repair "$file")
  label=$(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1073741824 }')
  printf '%-8s %-6s %-44s %s\n' "$label" "$parts" "cat (the whole file read once)" "$read_line"
  printf '%-8s %-6s %-44s %s\n' "$label" "$parts" "kelumo --repair (killed recording)" "$repair_line"
  printf '%-8s %-6s %-44s %s\n' "$label" "$parts" "kelumo --repair again (complete: unchanged)" "$again_line"
  rm -f "$file"
done

# An AVI header as the muxer leaves it before its first chunk (RIFF and movi sizes covering the
# header alone), then 64 MiB of chunks of one size: the memory a repair takes must not follow them.
gst-launch-1.0 -q videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! jpegenc ! mux. \
  audiotestsrc num-buffers=1 ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux. \
  avimux name=mux ! filesink location="$work/one.avi"
movi=$(grep -obUa 'movi' "$work/one.avi" | head -1 | cut -d: -f1)
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
for chunk in 8 64; do
  file="$work/hostile.avi"
  head -c $((movi + 4)) "$work/one.avi" >"$file"
  le32 $((movi + 4 - 8)) | dd of="$file" bs=1 seek=4 conv=notrunc status=none
  le32 4 | dd of="$file" bs=1 seek=$((movi - 4)) conv=notrunc status=none
  { printf '01wb'; le32 $((chunk - 8)); head -c $((chunk - 8)) /dev/zero; } >"$work/chunk"
  for _ in $(seq 23); do cat "$work/chunk" "$work/chunk" >"$work/chunk2"; mv "$work/chunk2" "$work/chunk"; done
  head -c $((64 * 1048576 / chunk * chunk)) "$work/chunk" >>"$file"
  rm -f "$work/chunk"
  label=$(awk -v s="$(stat -c %s "$file")" 'BEGIN { printf "%.2f", s / 1073741824 }')
  line=$(measure_any "$build/kelumo" --repair "$file")
  what="kelumo --repair ($chunk-byte chunks: $(grep -q 'more than a recording' "$work/time" "$work/out" && echo refused || echo repaired))"
  printf '%-8s %-6s %-44s %s\n' "$label" 1 "$what" "$line"
  rm -f "$file"
done
