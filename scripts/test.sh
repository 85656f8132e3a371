#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in a
# normal build, the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests also under ThreadSanitizer;
# it ends with what failed, if anything did.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
jobs=$(nproc)
status=0

failed_trees=""
problems=""
run_tests() { # build-dir ctest-arguments...: runs the tree's tests and notes a failure
  local dir=$1
  shift
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  echo "==> $*"
  # Its console output is kept: only there does ctest say how a test ended
  # (a crash reads as a plain failure in its log).
  if ! "$@" 2>&1 | tee "$dir/ctest-console.log"; then
    # LeakSanitizer's own tracer now and then crashes as a process exits
    # under load, after its test has passed: those tests run once more.
    if only_tracer_crashes "$dir"; then
      echo "==> once more, the tests whose leak check crashed: $*"
      "$@" --rerun-failed 2>&1 | tee "$dir/ctest-console.log" && return 0
    fi
    status=1
    problems="$problems\n--- the tests of $dir ended with an error"
    [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ] && failed_trees="$failed_trees $dir"
  fi
  return 0
}

only_tracer_crashes() { # build-dir: whether every failed test died in the leak check's own tracer
  local dir=$1 name
  [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ] || return 1
  while read -r name; do
    awk -v start="\"$name\" start time:" -v end="\"$name\" end time:" '
      index($0, start) == 1 { inside = 1; next }
      index($0, end) == 1 { inside = 0 }
      inside && /LeakSanitizer has encountered a fatal error/ { found = 1 }
      END { exit !found }' "$dir/Testing/Temporary/LastTest.log" || return 1
  done < <(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log")
}

build_failed() { # build-dir
  status=1
  problems="$problems\n--- the build of $1 failed (its output is above)"
}

# What failed, at the very end, where a log cut to its last lines still
# shows it: the first five failed tests of each tree, with the end of their
# output (or the start of a sanitizer report) and their time.
report_failures() {
  local dir name how
  [ -n "$problems" ] && echo -e "${problems#\\n}"
  for dir in $failed_trees; do
    echo "--- failed in $dir:"
    sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" | head -n 5 | while read -r name; do
      # "Failed", "Timeout", "Exception: SegFault"...
      how=$(grep -F ": $name " "$dir/ctest-console.log" 2>/dev/null | grep -F '***' | tail -n 1 \
        | sed 's/.*\*\*\*//; s/ *[0-9.]* sec$//')
      echo "  $name${how:+ ($how)}"
      # The test's output up to gtest's closing lines: from a sanitizer's
      # report on, or its last lines; then the time and why it failed.
      awk -v start="\"$name\" start time:" '
        index($0, start) == 1 { found = 1; next }
        !found { next }
        /^<end of output>$/ { done = 1; next }
        done && /^Test (time|Failed)/ { after = after "    " $0 "\n"; if (++tail == 2) exit; next }
        done || !seen || closing || /^$/ { if (/^-+$/) seen = 1; next }
        /^\[----------\] Global test environment tear-down/ { closing = 1; flush(); next }
        { lines[n++] = $0 }
        END { flush(); printf "%s", after }
        function flush(  i, from) {
          if (flushed++) return
          from = n > 10 ? n - 10 : 0
          for (i = 0; i < n; i++)
            if (lines[i] ~ /(ERROR|WARNING): [A-Za-z]*Sanitizer|runtime error:/) { from = i; break }
          for (i = from; i < n && i < from + 10; i++) print "    " lines[i]
        }' "$dir/Testing/Temporary/LastTest.log"
    done
  done
}

bash scripts/install-deps.sh || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

if bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_tests build ctest --test-dir build --output-on-failure -j "$jobs"
else
  build_failed build
fi

if bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=address,undefined \
     -DQUILLON_TEST_LABEL="unit|concurrency" -DQUILLON_BUILD_PROGRAMS=OFF; then
  run_tests build-asan ctest --test-dir build-asan -L "unit|concurrency" --output-on-failure -j "$jobs"
else
  build_failed build-asan
fi

if bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread \
     -DQUILLON_TEST_LABEL=concurrency -DQUILLON_BUILD_PROGRAMS=OFF; then
  # ThreadSanitizer needs the lower address-space randomisation of older kernels.
  # GLib's slice allocator recycles memory between threads in ways that
  # ThreadSanitizer cannot follow; plain malloc lets it see every hand-over.
  run_tests build-tsan env G_SLICE=always-malloc setarch "$(uname -m)" -R ctest --test-dir build-tsan -L concurrency --output-on-failure -j "$jobs"
else
  build_failed build-tsan
fi

report_failures
echo "Elapsed: $(( $(date +%s) - start )) s"
exit $status
