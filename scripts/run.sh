#!/usr/bin/env bash
# Builds the programs (release) and runs the game program over a small
# generated data folder for a few frames; "run.sh launcher" runs the
# launcher against the local online service instead, its Play button
# starting the game over the same data (the game saves "demo1" through the
# launcher); "run.sh launcher-account" makes a new account through the
# launcher's account pages; "run.sh launcher-cloud" plays twice, the second
# launcher with fresh home folders loading the first one's save from the
# storage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
bin=build/release/bin
demo=$("$bin/qel_make_demo_data" "$bin/DemoData" "$bin")
echo "$demo"
# The tool names the start world list it wrote ("start world list: wol 0x...").
wol=$(printf '%s\n' "$demo" | sed -n 's/^start world list: wol \(0x[0-9A-Fa-f]*\)$/\1/p' | head -n 1)
if [ -z "${DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
frames=${QEL_FRAMES:-90}
args=(DemoData -LimitFrame "$frames")
[ -n "$wol" ] && args+=(-wol "$wol")
if [ "${1:-}" = launcher-account ]; then
  export QEL_DEMO_FLOW=account
  set -- launcher "${@:2}"
fi
if [ "${1:-}" = launcher-cloud ]; then
  export QEL_DEMO_FLOW=cloud
  set -- launcher "${@:2}"
elif [ "${1:-}" = launcher ]; then
  args+=(-tolmsave demo1)
fi
if [ "${1:-}" = launcher ]; then
  shift
  exec bash scripts/launcher_demo.sh "$bin" "${args[@]}" "$@"
fi
echo "Running QelStandalone ${args[*]} $*"
"$bin/QelStandalone" "${args[@]}" "$@"
