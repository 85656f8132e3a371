#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in a
# normal build, the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests also under ThreadSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
jobs=$(nproc)
status=0

step() {
  echo "==> $*"
  "$@" || status=1
}

bash scripts/install-deps.sh || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

if bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  step ctest --test-dir build --output-on-failure -j "$jobs"
else
  status=1
fi

if bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=address,undefined \
     -DQUILLON_TEST_LABEL="unit|concurrency" -DQUILLON_BUILD_PROGRAMS=OFF; then
  step ctest --test-dir build-asan -L "unit|concurrency" --output-on-failure -j "$jobs"
else
  status=1
fi

if bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread \
     -DQUILLON_TEST_LABEL=concurrency -DQUILLON_BUILD_PROGRAMS=OFF; then
  # ThreadSanitizer needs the lower address-space randomisation of older kernels.
  # GLib's slice allocator recycles memory between threads in ways that
  # ThreadSanitizer cannot follow; plain malloc lets it see every hand-over.
  step env G_SLICE=always-malloc setarch "$(uname -m)" -R ctest --test-dir build-tsan -L concurrency --output-on-failure -j "$jobs"
else
  status=1
fi

echo "Elapsed: $(( $(date +%s) - start )) s"
exit $status
