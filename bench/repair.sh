#!/usr/bin/env bash
# `kelumo --repair` on recordings cut short by kill -9: wall time and peak memory for a small
# and a large file (default 0.25 and 4 GiB), so that memory can be seen not to follow the size.
# The recordings are raw black 4K frames with sound written by avimux (four RIFF parts for 4 GiB),
# on tmpfs when it has room, else in the temporary folder. Next to each repair: `cat` reading the
# whole file (what "reading it once" costs at most) and the repair run again on the finished file.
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
