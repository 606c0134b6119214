#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UBSan,
# fuzzes the server's parsers briefly, and runs every test with ctest; ctest's
# summary is the last thing printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"

echo "== Fuzzing the server's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-fuzz/crashes"
(cd "$root/build-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_FUZZ_SECONDS:-15}" "$root/server/fuzz/run.sh" "$root/build-fuzz")

echo "== Tests (AddressSanitizer and UBSan)"
cd "$build"
exec ctest --output-on-failure -j2
