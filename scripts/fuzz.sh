#!/usr/bin/env bash
# Runs the fuzz targets for as long as asked (default 60 seconds each), one after another.
#   ./scripts/fuzz.sh [seconds per target] [target...]     targets: ztl_reply modbus_reply
#                      dispatch comport_ini sim_framer firmware_image retro_file config_file
#                      (default: all)
# Builds them with clang into build-fuzz/ (ZTL_FUZZ_BUILD_DIR overrides). Each target's corpus
# grows in build-fuzz/fuzz-corpus/<target>/, started from its seeds in tests/fuzz/corpus/.
# Findings (inputs that crash, leak or hang) go to build-fuzz/fuzz-findings/; replay one with
#   build-fuzz/tests/fuzz/fuzz_<target> <file>
# At the end it prints the runs per target and the findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(ztl_reply modbus_reply dispatch comport_ini sim_framer firmware_image retro_file
             config_file)
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DZTL_FUZZ=ON -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ztl_fuzz_targets --parallel "$(nproc)"

findings="$build/fuzz-findings"
mkdir -p "$findings"
summary=()
status=0
for t in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$t"
    mkdir -p "$corpus"
    log="$build/fuzz-$t.log"
    echo "fuzz: $t for ${seconds}s (log $log)"
    rc=0
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -dict="$root/tests/fuzz/$t.dict" -artifact_prefix="$findings/$t-" \
        "$corpus" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
    if [ "$rc" -ne 0 ]; then
        status=1
        summary+=("$t: FINDING after ${runs:-?} runs, see $log")
    else
        summary+=("$t: ${runs:-?} runs, no finding")
    fi
done
echo
printf '%s\n' "${summary[@]}"
echo "findings: $findings"
ls -1 "$findings" 2>/dev/null | sed 's/^/  /'
exit "$status"
