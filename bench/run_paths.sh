#!/usr/bin/env bash
# Builds bench/paths and runs it; arguments go to paths
# ([lo [hi]] [--rounds R] [--squareg]). Build output goes to stderr.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/bench/configure.sh" paths >&2
exec "$top/build-bench/bench/paths" "$@"
