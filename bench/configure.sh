#!/usr/bin/env bash
# Sets up the benchmark build in build-bench/ (Release, tests left out) and
# builds the targets named on the command line.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/bench/setup.sh"
cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-bench" --parallel --target "$@"
