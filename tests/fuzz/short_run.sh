#!/usr/bin/env bash
# One short fuzz run for the test command: the seed corpus as a regression pass, then a fixed
# number of new inputs. New corpus entries go to a scratch folder (the seeds stay as they are);
# a crashing input is kept in the findings folder and fails the test.
# Usage: short_run.sh <fuzzer> <seed corpus> <dictionary> <findings folder> <runs>
set -euo pipefail
fuzzer="$1" seeds="$2" dict="$3" findings="$4" runs="$5"
name="$(basename "$fuzzer")"
mkdir -p "$findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
exec "$fuzzer" -runs="$runs" -seed=1 -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$scratch" "$seeds"
