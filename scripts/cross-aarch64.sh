#!/usr/bin/env bash
# Cross-compiles tarvo for aarch64, where only the plain engine is built, and
# runs the whole test suite under qemu-user. Run as root: it installs what is
# missing with apt-get (the cross compiler, qemu-user, and the arm64 packages
# of GoogleTest, GMP and zlib beside the host's). Builds in build-aarch64/;
# arguments go to ctest (e.g. -LE slow). JOBS sets the parallel jobs (6).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-6}

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  apt-get update
fi
# GNU parallel, tmux and sshd are host programs that some tests drive.
needed=(cmake make g++-aarch64-linux-gnu qemu-user qemu-user-binfmt parallel tmux
        openssh-server libgtest-dev:arm64 libgmp-dev:arm64 zlib1g-dev:arm64)
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests start the aarch64 tarvo command, and two death tests their own
# program again, with execv: the kernel must hand aarch64 programs to qemu.
# Without systemd nothing registers qemu-user-binfmt's entry, so do it here;
# it stays registered, as on a machine where the package's service runs.
binfmt=/proc/sys/fs/binfmt_misc
mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt" || true
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf > "$binfmt/register" || true
fi
if [ "$(head -n 1 "$binfmt/qemu-aarch64" 2>/dev/null)" != enabled ]; then
  echo "cross-aarch64: qemu-aarch64 is not registered with binfmt_misc here, so the" \
       "tests that start a program would fail" >&2
  exit 1
fi

cmake -S . -B build-aarch64 -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DCMAKE_TOOLCHAIN_FILE=scripts/aarch64-toolchain.cmake
cmake --build build-aarch64 --parallel "$jobs"
ctest --test-dir build-aarch64 --output-on-failure --timeout 1500 -j "$jobs" "$@"
