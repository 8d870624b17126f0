#!/usr/bin/env bash
# Installs what the benchmarks need, where it is missing: the compiler and
# CMake, GMP, FFTW (double precision) and Google Benchmark.
set -euo pipefail

needed=(cmake g++ make libgmp-dev libfftw3-dev libbenchmark-dev)
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/setup.sh: installing ${missing[*]}"
  apt-get update
  apt-get install -y "${missing[@]}"
fi
