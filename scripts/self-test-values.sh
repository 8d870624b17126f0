#!/bin/sh
# Writes the self-test's shipped values (src/driver/self_test_values.cpp)
# from the plain engine, after a change to the self-test's cases or steps,
# the sample words or the tables. It builds in BUILD (default build/, which
# must be configured) and takes a few minutes: the plain engine runs every
# trace, the long ones at 2^23 words too.
#   scripts/self-test-values.sh [BUILD]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target write_self_test_values --parallel 4
out="$root/src/driver/self_test_values.cpp"
"$build/write_self_test_values" > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
