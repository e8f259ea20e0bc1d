#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test through CTest, the benchmarks' tiny runs
# last and with their output; then builds the fuzz
# targets with clang and gives each a short, fixed run (ZTL_TEST_FUZZ=0 leaves them out).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_TEST_BUILD_DIR:-$root/build-asan}"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZTL_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" -LE '^bench$' "$@") || status=$?
# Every benchmark once at a tiny size, its figures shown: one that crashes or measures nothing
# fails the test command; no figure is judged (bench/README.md).
(cd "$build" && ctest --output-on-failure -V -L '^bench$' "$@") || status=$?

if [ "${ZTL_TEST_FUZZ:-1}" != 0 ]; then
    fuzz_build="${ZTL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
    cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER=clang++ -DZTL_FUZZ=ON -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF
    cmake --build "$fuzz_build" --target ztl_fuzz_targets --parallel "$(nproc)"
    (cd "$fuzz_build" && ctest --output-on-failure --parallel "$(nproc)" -L fuzz) || status=$?
fi
exit "$status"
