#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, then
# the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer, then every fuzz target for a bounded
# time (FUZZ_SECONDS each, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Leak suppressions; intercept_tls_get_addr=0: see tests/CMakeLists.txt.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:intercept_tls_get_addr=0"
jobs=$(nproc)
# shellcheck source=scripts/configure.sh
. scripts/configure.sh

build() {  # dir, extra cmake args...
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

build build
ctest --test-dir build --output-on-failure -j "$jobs"

build build-asan -DCONV_SANITIZE=address -DCONV_BUILD_BENCH=OFF
# The end-to-end run of the real workstation is the plain build's alone.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE e2e

# ThreadSanitizer: only the tests labelled tsan (the polling threads).
configure build-tsan -DCONV_SANITIZE=thread -DCONV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target test_acquisition
tsan_run=()
# Kernels with a wide mmap randomisation stop TSan at start: run without it.
if ! ./build-tsan/tests/acquisition/test_acquisition --gtest_filter=DataContainer.* >/dev/null 2>&1; then
  tsan_run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1" "${tsan_run[@]}" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan

bash scripts/fuzz.sh
