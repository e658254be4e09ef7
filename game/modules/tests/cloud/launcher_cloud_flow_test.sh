#!/usr/bin/env bash
# The save's whole road through two launchers: the demo's cloud flow
# (scripts/launcher_demo.sh, on a virtual screen) in a program folder of
# this test's own; then the logs must show the first game saving
# "WORLD_Demo_LEVEL_demo1" through its pipe and unlocking the achievement,
# the sync after it, and the second launcher's game (fresh home folders)
# loading that save from the cloud with the state the first one left.
#
#   launcher_cloud_flow_test.sh <program folder> <work folder>
set -euo pipefail
src=$(cd "$(dirname "$0")/../../../.." && pwd)
bin=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
# The launcher's instance lock and the game's pipes live in the runtime
# folder: one of this run's own, or a launcher of another run on the
# machine would hold them (the second launcher then gives up waiting, or
# the game talks to the other run's launcher).
runtime=$(mktemp -d /tmp/qel-cloud-flow.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# The programs are linked, not copied (they are large and only read); the
# folders the programs write into are the test's own.
for f in "$bin"/*; do
  name=$(basename "$f")
  case "$name" in
    logs | DemoData | cache | *_tests) continue ;;
  esac
  if [ -d "$f" ]; then
    cp -r "$f" "$work/bin/"
  elif [ -x "$f" ]; then
    ln "$f" "$work/bin/$name" 2>/dev/null || ln -s "$f" "$work/bin/$name"
  else
    cp "$f" "$work/bin/"
  fi
done
demo=$("$work/bin/qel_make_demo_data" "$work/bin/DemoData" "$work/bin")
wol=$(sed -n 's/^start world list: wol \(0x[0-9A-Fa-f]*\)$/\1/p' <<< "$demo")
wol=${wol%%$'\n'*}
args=(DemoData -LimitFrame 60)
[ -n "$wol" ] && args+=(-wol "$wol")

status=0
env -u DISPLAY SDL_VIDEODRIVER=offscreen QEL_DEMO_FLOW=cloud ASAN_OPTIONS=detect_leaks=0 \
  timeout 400 bash "$src/scripts/launcher_demo.sh" "$work/bin" "${args[@]}" > "$work/flow.txt" 2>&1 || status=$?
log="$work/bin/logs/launcher_log.txt"
fail() {
  echo "FAILED: $1" >&2
  echo "--- flow (exit $status)" >&2
  tail -n 40 "$work/flow.txt" >&2 || true
  echo "--- launcher log" >&2
  tail -n 40 "$log" >&2 || true
  exit 1
}
[ "$status" = 0 ] || fail "the demo's cloud flow ended with $status"
[ -s "$log" ] || fail "no launcher log"

# The first launcher's lines run up to the second one's start.
second_start=$(grep -n 'Started .*QelStandalone (process ' "$log" | sed -n '2s/:.*//p')
[ -n "$second_start" ] || fail "the second launcher did not start its game"
run1=$(head -n $((second_start - 1)) "$log")
run2=$(tail -n +"$second_start" "$log")
after1=$(sed -n '/The game ended/,$p' <<< "$run1")
# Not "printf ... | grep -q": grep leaves at the first match, and a writer
# still writing then fails the pipe (pipefail), more often on a busy machine.
has() { grep -q -- "$2" <<< "$1"; }
has "$run1" 'Started .*QelStandalone (process ' || fail "the first launcher did not start its game"

has "$run1" 'The game kept savegame [0-9]* "WORLD_Demo_LEVEL_demo1" of product 30' ||
  fail "the first launcher did not keep the game's save"
has "$run1" 'The game unlocked achievement 1 of product 30' ||
  fail "the first launcher did not log the achievement"
has "$after1" 'Savegames synchronised' || fail "no sync after the first game"
has "$run2" 'The game kept savegame' &&
  fail "the second game saved although it was only told to load"

game1="$work/bin/launcher_demo_cloud_1.txt"
game2="$work/bin/launcher_demo_cloud_2.txt"
grep -q 'sample: saved demo1: result 0, save count 1$' "$game1" ||
  fail "the first game's library did not save"
grep -q 'sample: loaded demo1 from the cloud: result 0, save count 1, cube x 1.50' "$game2" ||
  fail "the second game did not load the first one's state from the cloud"
grep -q "sample: the cube's script stands it off by 1.50" "$game2" ||
  fail "the second game's cube script did not get the loaded place"
echo "The save went from the first launcher's game through the storage to the second's."
