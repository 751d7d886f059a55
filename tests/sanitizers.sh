#!/usr/bin/env bash
# Builds the sanitizer tree (AddressSanitizer and UndefinedBehaviorSanitizer) and runs the tests
# under it: every test but the real desktop's, the install's and the package's, which test the
# normal build as users get it, and the macOS compile check, which looks at the sources alone.
# Its own, or after scripts/test's normal run:
#   tests/sanitizers.sh [CTEST_ARGUMENT...]
# TAVLO_SANITIZE_BUILD_DIR names the tree (build-asan beside build by default).
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
SANITIZE_BUILD=${TAVLO_SANITIZE_BUILD_DIR:-$ROOT/build-asan}
say "Building with AddressSanitizer and UndefinedBehaviorSanitizer in $SANITIZE_BUILD"
if [ ! -f "$SANITIZE_BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$SANITIZE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_SANITIZE=ON \
        -DTAVLO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$SANITIZE_BUILD" -- -j"$(nproc)"

# Stop at the first report, with its stack; Qt's and the web engine's own allocations at exit are
# not ours, so no leak report. The one report of the web engine's own is set aside by name where
# it happens (src/sanitizers.cpp), nothing of ours.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
say "Running the tests under the sanitizers"
cd "$SANITIZE_BUILD"
ctest --output-on-failure -j"$(nproc)" -E '^(tst_realdesktop|install|package|maccheck)$' "$@"
