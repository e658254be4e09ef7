#!/usr/bin/env bash
# Builds the programs (release) and runs the game program over a small
# generated data folder for a few frames.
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
echo "Running QelStandalone ${args[*]} $*"
"$bin/QelStandalone" "${args[@]}" "$@"
