#!/usr/bin/env bash
# Installs what is missing, builds every target (app, server, tests, benchmarks, tools) in
# the optimised configuration users build, builds again with AddressSanitizer + UBSan,
# fuzzes the parsers of outside input briefly, and runs every test in the sanitizer
# build with ctest; ctest's summary is the last thing printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

echo "== Optimised build of every target (RelWithDebInfo)"
# -Werror here too: some warnings only the optimiser finds.
release="$root/build"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$release" -j"$jobs"

echo "== Sanitizer build of every target (Debug, AddressSanitizer + UBSan)"
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"

echo "== Fuzzing the server's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-fuzz/crashes"
(cd "$root/build-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_FUZZ_SECONDS:-15}" "$root/server/fuzz/run.sh" "$root/build-fuzz")

echo "== Fuzzing the client's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-client-fuzz/crashes"
(cd "$root/build-client-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_CLIENT_FUZZ_SECONDS:-10}" "$root/fuzz/run.sh" "$root/build-client-fuzz")

echo "== Tests (AddressSanitizer and UBSan)"
cd "$build"
exec ctest --output-on-failure -j2
