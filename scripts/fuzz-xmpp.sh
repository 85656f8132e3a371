#!/usr/bin/env bash
# fuzz-xmpp.sh [seconds]: builds the XMPP libFuzzer programs with clang
# (tree build-fuzz, every library instrumented for coverage) and runs each for a while.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
# The tree of docs/testing.md (Fuzzing), so that both build the same.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILLON_FUZZ=ON \
  -DQUILLON_SANITIZE=address,undefined -DQUILLON_BUILD_PROGRAMS=OFF \
  -DQUILLON_TEST_LABEL=none > build-fuzz.configure.log
cmake --build build-fuzz --parallel 4 --target DispatcherFuzzer ServerListFuzzer SRVDecoderFuzzer
for fuzzer in DispatcherFuzzer ServerListFuzzer SRVDecoderFuzzer; do
  mkdir -p "build-fuzz/corpus/$fuzzer"
  HOME=$(mktemp -d) "build-fuzz/bin/$fuzzer" -max_total_time="$seconds" -max_len=4096 "build-fuzz/corpus/$fuzzer"
done
