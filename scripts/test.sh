#!/usr/bin/env bash
# Installs what is missing, builds every target in the optimised configuration that
# ./scripts/run.sh builds and runs every test on it, builds the app, the server and the tests
# again with AddressSanitizer + UBSan, fuzzes the parsers of outside input briefly, and runs
# every test on the sanitizer build. Both test runs must pass; ctest's summary of the second
# is the last thing printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Tests spend a third of their time waiting (servers, timers, audio played in real time): one
# more test than cores keeps the cores busy.
test_jobs=$((jobs + 1))
started=$SECONDS
step_started=$SECONDS
step() {
  if ((SECONDS > started)); then echo "   (took $((SECONDS - step_started)) s)"; fi
  step_started=$SECONDS
  echo "== $*"
}

step "Installing what is missing"
"$root/scripts/install-deps.sh"

# The same folder and configuration as ./scripts/run.sh: what users run is what is tested.
step "Optimised build of every target (RelWithDebInfo)"
release="$root/build"
# -Werror here too: some warnings only the optimiser finds.
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$release" -j"$jobs"

step "Tests on the optimised build"
release_failed=0
ctest --test-dir "$release" --output-on-failure -j"$test_jobs" || release_failed=1

# Benchmarks are built once, above: they measure the optimised build only.
step "Sanitizer build of the app, the server and the tests (Debug, AddressSanitizer + UBSan, QML bindings interpreted)"
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON \
  -DOSTREL_BUILD_BENCHMARKS=OFF -DOSTREL_QML_AOT=OFF >/dev/null
cmake --build "$build" -j"$jobs"

step "Fuzzing the server's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-fuzz/crashes"
(cd "$root/build-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_FUZZ_SECONDS:-15}" "$root/server/fuzz/run.sh" "$root/build-fuzz")

step "Fuzzing the client's input parsers (clang, AddressSanitizer)"
mkdir -p "$root/build-client-fuzz/crashes"
(cd "$root/build-client-fuzz/crashes" && OSTREL_FUZZ_SECONDS="${OSTREL_CLIENT_FUZZ_SECONDS:-10}" "$root/fuzz/run.sh" "$root/build-client-fuzz")

step "Tests on the sanitizer build (AddressSanitizer and UBSan)"
if ((release_failed)); then
  echo "The optimised build's tests failed (above); the sanitizer build's run follows."
fi
sanitizer_failed=0
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" || sanitizer_failed=1
if ((release_failed)); then
  echo "FAILED: tests on the optimised build (see the first ctest run)"
fi
exit $((release_failed || sanitizer_failed))
