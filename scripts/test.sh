#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UBSan), fuzzes the server's parsers briefly, and runs every test with ctest; ctest's summary of
# the plain build is the last thing printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

configure_and_build() { # folder, extra cmake arguments...
  local folder=$1; shift
  cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$folder" -j"$jobs"
}

configure_and_build "$root/build-asan" -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCHMARKS=OFF
configure_and_build "$root/build-tests"

echo "== Fuzzing the server's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-fuzz/crashes"
(cd "$root/build-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_FUZZ_SECONDS:-15}" "$root/server/fuzz/run.sh" "$root/build-fuzz")

echo "== Tests under AddressSanitizer and UBSan"
(cd "$root/build-asan" && ctest --output-on-failure --label-exclude "lint|fuzz" -j2)

echo "== Tests"
cd "$root/build-tests"
exec ctest --output-on-failure -j2
