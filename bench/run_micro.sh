#!/usr/bin/env bash
# Builds and runs the micro-benchmarks; arguments go to Google Benchmark
# (e.g. --benchmark_filter=squareg).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/bench/configure.sh" micro >&2
exec "$top/build-bench/bench/micro" "$@"
