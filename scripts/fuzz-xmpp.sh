#!/usr/bin/env bash
# fuzz-xmpp.sh [seconds]: builds the XMPP libFuzzer programs with clang
# (tree build-fuzz, every library instrumented) and runs each for a while.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
  -DQUILLON_BUILD_PROGRAMS=OFF -DQUILLON_TEST_LABEL=unit -DQUILLON_FUZZ=ON > build-fuzz.configure.log
cmake --build build-fuzz --parallel 4 --target DispatcherFuzzer ServerListFuzzer SRVDecoderFuzzer
for fuzzer in DispatcherFuzzer ServerListFuzzer SRVDecoderFuzzer; do
  mkdir -p "build-fuzz/corpus/$fuzzer"
  HOME=$(mktemp -d) "build-fuzz/bin/$fuzzer" -max_total_time="$seconds" -max_len=4096 "build-fuzz/corpus/$fuzzer"
done
