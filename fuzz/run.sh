#!/usr/bin/env bash
# Builds the client's libFuzzer targets with clang (AddressSanitizer + UBSan) in a build
# folder of their own and runs each one for a bounded time.
#
#   fuzz/run.sh [BUILD_DIR]
#
# OSTREL_FUZZ_SECONDS (default 10) sets how long each target runs; two run side by side.
# Crashing inputs are written to the current folder as crash-* files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-${OSTREL_FUZZ_BUILD_DIR:-$(dirname "$here")/build-client-fuzz}}"
seconds="${OSTREL_FUZZ_SECONDS:-10}"

cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" -j2 --target ostrel_client_fuzz_targets
ctest --test-dir "$build" -L fuzz -j2 --output-on-failure
