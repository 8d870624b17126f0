#!/usr/bin/env bash
# Builds bench/compare and runs it; arguments go to compare (see --help).
# Build output goes to stderr so that stdout holds the table or the JSON.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/bench/configure.sh" compare >&2
exec "$top/build-bench/bench/compare" "$@"
