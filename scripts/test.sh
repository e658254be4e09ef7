#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer), the same tests optimised, the ThreadSanitizer
# build of the thread-safe libraries and the engine's threaded tests, and a
# short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh
# Includes go only the ways include_rules.txt allows; the checker's own
# tests first.
python3 scripts/tests/check_includes_test.py
python3 scripts/check_includes.py
# The savegame tests' storage server comes from the npm registry.
if [ ! -x "$HOME/.cache/qel/s3rver/node_modules/.bin/s3rver" ]; then
  # A Node of another origin (its own npm inside) is used as it is: Debian's
  # npm package cannot be installed beside it.
  missing=()
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  sh scripts/install-s3rver.sh >/dev/null
fi
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
fuzz_seconds=${QEL_FUZZ_SECONDS:-30}

# The failure messages of the failed tests (each test's first few), so that
# they stand after ctest's summary.
failure_digest() {
  local failed=$1 log=$2 name
  [ -f "$failed" ] || return 0
  echo "== what the failed tests said"
  cut -d: -f2- "$failed" | head -n 5 | while read -r name; do
    echo "-- $name"
    awk -v want="$name" '
      /^[0-9]+\/[0-9]+ Testing: / {inside = ($3 == want)}
      inside && /<end of output>/ {inside = 0}
      inside && (/: Failure$/ || /Failed$/ || /ERROR: AddressSanitizer/ || /runtime error:/) {n = 10}
      inside && n > 0 {print; n--}' "$log" | head -n 40
  done
}

# Runs a build folder's tests with the environment given. LeakSanitizer's
# own stop-the-world tracer now and then crashes at a process's exit
# ("Tracer caught signal 11"), a fault of the sanitizer runtime and not of
# the test: when every failed test failed only so, those run once more.
run_ctest() {
  local dir=$1 rc=0
  shift
  (cd "$dir" && "$@" ctest -j "$jobs" --output-on-failure --timeout 600) || rc=$?
  [ "$rc" -ne 0 ] || return 0
  local failed="$dir/Testing/Temporary/LastTestsFailed.log" log="$dir/Testing/Temporary/LastTest.log"
  [ -f "$failed" ] && [ -f "$log" ] || return "$rc"
  local crashed all
  crashed=$(awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /LeakSanitizer has encountered a fatal error/{if (name!="") print name}' "$log" | sort -u)
  all=$(cut -d: -f2- "$failed" | sort -u)
  # The end of the output is what a CI page keeps: say there what failed.
  if [ -z "$crashed" ] || [ -n "$(comm -23 <(echo "$all") <(echo "$crashed"))" ]; then
    failure_digest "$failed" "$log"
    return "$rc"
  fi
  echo "== the sanitizer's tracer crashed in: $(echo "$crashed" | tr '\n' ' '); running them again"
  rc=0
  (cd "$dir" && "$@" ctest --output-on-failure --timeout 600 -R "^($(echo "$crashed" | paste -sd'|'))\$") || rc=$?
  [ "$rc" -eq 0 ] || failure_digest "$failed" "$log"
  return "$rc"
}

echo "== sanitizer build"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
# GCC 12's runtime takes a dynamic TLS block that happens to start 16 bytes
# into a page for one with an old glibc header and reads the words before
# it: LeakSanitizer's tracer then dies with signal 11 at exit, now and then.
# glibc has had no such header since 2.25; the programs the tests start
# inherit the setting.
run_ctest build/test env ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1

# The programs users run are optimised builds: a fault that the sanitizers'
# memory layout hides (a freed address handed out again, a dead stack slot
# written) shows here.
echo "== optimised build"
cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON >/dev/null
cmake --build build/opt -j "$jobs"
run_ctest build/opt env

echo "== thread sanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_TSAN=ON -DQEL_WERROR=ON >/dev/null
cmake --build build/tsan -j "$jobs"
# The engine's threaded tests must be part of it.
for prefix in engine_core.Allocator engine_render.FrameHandOff engine_kernel.LoadingThread engine_program.BackgroundLoad engine_bigfile.Loader; do
  if ! (cd build/tsan && ctest -N -R "^$prefix" | grep -q 'Total Tests: [1-9]'); then
    echo "the thread sanitizer build has no $prefix tests"
    exit 1
  fi
done
run_ctest build/tsan env TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan.supp"

echo "== fuzzing build"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
# Several fuzzers at a time, each on a core of its own.
fuzz_parallel=$(( jobs / 4 > 0 ? jobs / 4 : 1 ))
fuzz_one() {
  local name=$1 corpus=$2 work
  # Without its folder (a full disk) the fuzzer would run on nothing and pass.
  if ! work=$(mktemp -d); then
    echo "== $name failed: no temporary folder for its corpus" >&2
    touch "build/fuzz/$name.failed"
    return 0
  fi
  cp -r "$root/$corpus/." "$work/" 2>/dev/null || true
  echo "-- fuzzing $name for ${fuzz_seconds}s"
  local rc=0
  # A unit that runs for a minute is a hang, not slow input.
  "build/fuzz/bin/$name" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=2048 \
      -artifact_prefix="build/fuzz/$name-" "$work" >"build/fuzz/$name.log" 2>&1 || rc=$?
  rm -rf "$work"
  if [ "$rc" -ne 0 ]; then
    { echo "== $name failed:"; tail -n 60 "build/fuzz/$name.log"; } >&2
    touch "build/fuzz/$name.failed"
  fi
  return 0
}
rm -f build/fuzz/*.failed
fuzz_run=0
while IFS='=' read -r name corpus; do
  [ -n "$name" ] || continue
  fuzz_run=$((fuzz_run + 1))
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_parallel" ]; do wait -n || true; done
  fuzz_one "$name" "$corpus" &
done < build/fuzz/fuzzers.txt
wait
fuzz_failed=$(find build/fuzz -maxdepth 1 -name '*.failed' | wc -l)
echo "fuzz: $((fuzz_run - fuzz_failed)) passed, $fuzz_failed failed"
[ "$fuzz_failed" -eq 0 ]
