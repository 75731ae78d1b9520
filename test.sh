#!/usr/bin/env bash
# Installs what is missing, builds Kelumo and runs every test under a virtual display.
#   ./test.sh              the normal suite
#   ./test.sh --sanitize   the same suite built with AddressSanitizer and UBSan (build-asan/)
source "$(dirname "$0")/scripts/common.sh"

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

install_missing "${KELUMO_PACKAGES[@]}" "${KELUMO_TEST_PACKAGES[@]}"
if [ "$sanitize" = 1 ]; then
  KELUMO_BUILD="$KELUMO_ROOT/build-asan"
  build_kelumo -DKELUMO_SANITIZE=ON
  export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$KELUMO_ROOT/tests/ubsan.supp"
else
  build_kelumo
fi

cd "$KELUMO_BUILD"
# Tests share one machine with two cores: run two at a time.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 --timeout 300
