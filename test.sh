#!/usr/bin/env bash
# Installs what is missing, builds Kelumo and runs every test under a virtual display.
#   ./test.sh              the format check, the normal suite, then each fuzz target for a few
#                          seconds (build-fuzz/)
#   ./test.sh --sanitize   the same suite built with AddressSanitizer, LeakSanitizer and UBSan
#                          (build-asan/); any sanitizer report of any process fails the run
source "$(dirname "$0")/scripts/common.sh"

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

if [ "$sanitize" = 1 ]; then
  install_missing "${KELUMO_PACKAGES[@]}" "${KELUMO_TEST_PACKAGES[@]}"
  KELUMO_BUILD="$KELUMO_ROOT/build-asan"
  build_kelumo -DKELUMO_SANITIZE=ON
  # GLib's slice allocator would hide leaked GStreamer objects inside its own blocks: plain
  # malloc lets LeakSanitizer see every one.
  export G_SLICE=always-malloc G_DEBUG=gc-friendly
  # AddressSanitizer and LeakSanitizer reports go to files, so that a report from a child process
  # (the program started by a test) fails the run even where the test does not look at how the
  # child ended. UBSan writes to standard error whatever log_path says (GCC's combined runtime),
  # so the tests' output is searched for its reports as well. The full unwinder gives leak stacks
  # through GLib and Qt, which the suppressions need to match.
  sanlogs="$KELUMO_BUILD/sanitizer-logs"
  rm -rf "$sanlogs"
  mkdir -p "$sanlogs"
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:log_path=$sanlogs/asan:log_exe_name=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$KELUMO_ROOT/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$KELUMO_ROOT/tests/ubsan.supp"
else
  install_missing "${KELUMO_PACKAGES[@]}" "${KELUMO_TEST_PACKAGES[@]}" "${KELUMO_FUZZ_PACKAGES[@]}"
  build_kelumo
fi

status=0
if [ "$sanitize" = 0 ]; then
  # The sources as .clang-format says; each file that differs is named.
  "$KELUMO_ROOT/scripts/check-format.sh" || status=1
fi

cd "$KELUMO_BUILD"
# Tests share one machine with two cores: run two at a time. Without -noreset the X server
# resets whenever its last client leaves, closing any connection still in its handshake: a
# program a test starts right after a short-lived X client (xwininfo, xprop) then fails to open
# its display now and then.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j2 --timeout 300 || status=$?

if [ "$sanitize" = 1 ]; then
  if compgen -G "$sanlogs/*" >/dev/null; then
    echo "Sanitizer reports (file name: sanitizer.program.pid); direct leaks come first:"
    for f in "$sanlogs"/*; do
      echo "=== ${f##*/}"
      head -n 200 "$f"
      lines=$(wc -l <"$f")
      if [ "$lines" -gt 200 ]; then
        echo "... $lines lines in all: $f"
      fi
    done
    status=1
  fi
  if grep -E -n ': runtime error: |ERROR: (Address|Leak)Sanitizer|SUMMARY: UndefinedBehaviorSanitizer' \
      Testing/Temporary/LastTest.log; then
    echo "Sanitizer reports in the tests' output (above; the whole output: $KELUMO_BUILD/Testing/Temporary/LastTest.log)"
    status=1
  fi
else
  # The parsers under libFuzzer, a few seconds each from their seed corpora.
  build_fuzz
  ctest --test-dir "$KELUMO_FUZZ_BUILD" --output-on-failure -j2 || status=$?
fi
exit "$status"
