#!/usr/bin/env bash
# The launcher against the local online service: a test authority and a
# service certificate made here, the service on loopback ports of its own,
# the launcher in its demo environment trusting that authority only.
#
#   scripts/launcher_demo.sh <program folder> [game arguments...]
#
# With a display the window opens and waits for you (user player1, password
# secret1). Without one it runs on a virtual screen, signs in by typing into
# the window, presses Play and leaves screenshots (.xwd) in the program
# folder; with QEL_DEMO_FLOW=account it makes a new account through the
# account pages instead and signs in with it. With QEL_DEMO_FLOW=cloud it
# plays twice: the first game saves its world through the launcher ("-tolmsave
# demo1"), the launcher syncs it to the storage; a second launcher with fresh
# home folders syncs it down and its game loads the cloud slot ("-tolmload
# [demo1]").
set -euo pipefail
bin=$(cd "$1" && pwd)
shift
game_args=("$@")

if [ -z "${DISPLAY:-}" ]; then
  QEL_DEMO_HEADLESS=1 exec xvfb-run -a -s "-noreset -screen 0 1280x800x24" "$0" "$bin" "${game_args[@]}"
fi

work=$(mktemp -d)
service_pid=
s3_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$s3_pid" ] && kill "$s3_pid" 2>/dev/null && wait "$s3_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The authority lives for this run only; its key is never kept.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 1 \
  -subj "/CN=Qel demo authority" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/service.key" -out "$work/service.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/service.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/service.pem" -days 1 -extfile "$work/ext.cnf" 2>/dev/null

# The savegames go to an S3-style storage (s3rver, installed by
# scripts/install-s3rver.sh) when it is there, else to the service's own.
storage=()
s3rver="${QEL_S3RVER:-$HOME/.cache/qel/s3rver/node_modules/.bin/s3rver}"
if [ -x "$s3rver" ] && command -v node > /dev/null; then
  s3port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/s3"
  node --insecure-http-parser "$(readlink -f "$s3rver")" -d "$work/s3" -a 127.0.0.1 -p "$s3port" \
    --key "$work/service.key" --cert "$work/service.pem" --configure-bucket saves --silent &
  s3_pid=$!
  storage=(--storage-s3 "127.0.0.1:$s3port/saves")
  echo "Savegame storage: s3rver on 127.0.0.1:$s3port, bucket saves"
fi

"$bin/qel_online_service" --port-file "$work/ports.txt" --data "$(dirname "$0")/../testing/onlineservice/data" \
  --tls-cert "$work/service.pem" --tls-key "$work/service.key" "${storage[@]}" &
service_pid=$!
for _ in $(seq 1 100); do [ -s "$work/ports.txt" ] && break; sleep 0.05; done
port() { sed -n "s/^$1 \([0-9]*\)$/\1/p" "$work/ports.txt"; }
https=$(port https)
satellite=$(port satellite-tls)
[ -n "$https" ] && [ -n "$satellite" ] || { echo "the online service did not start" >&2; exit 1; }
echo "Local online service: https on 127.0.0.1:$https, satellite on 127.0.0.1:$satellite"

b64() { printf '%s' "$1" | base64 -w0; }
args=(-kesto_product_id 30 -kesto_game_version 1 -kesto_cookie 1
      -kesto_exe_path "$(b64 "$bin/QelStandalone")" -kesto_working_directory "$(b64 "$bin")"
      -kesto_arguments "$(b64 "${game_args[*]:-}")"
      -kesto_demo_service "127.0.0.1:$https" -kesto_satellite "127.0.0.1:$satellite"
      -kesto_demo_ca "$work/ca.pem")

log="$bin/logs/launcher_log.txt"
if [ -n "${DISPLAY:-}" ] && [ -z "${QEL_DEMO_HEADLESS:-}" ]; then
  echo "Sign in as player1 with the password secret1."
  "$bin/CorvaneGameLauncher" "${args[@]}"
  echo "Launcher log: $log"
  exit 0
fi

export QT_QPA_PLATFORM=xcb
# The web pane's engine will not start its sandbox as root (as in a
# container); the demo only shows local pages.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Only this run's lines count.
first=$(( $( (cat "$log" 2>/dev/null || true) | wc -l) + 1 ))
if [ "${QEL_DEMO_FLOW:-}" != cloud ]; then
  "$bin/CorvaneGameLauncher" "${args[@]}" > "$work/launcher.txt" 2>&1 &
  launcher_pid=$!
fi
# Waits for a line of the log: 20 seconds, or as many as the second
# argument says. By the clock: on a busy machine each look at the log
# takes far longer than the pause between them.
wait_for() {
  local until=$((SECONDS + ${2:-20}))
  while [ "$SECONDS" -lt "$until" ]; do
    # Read whole first: "tail | grep -q" fails by pipefail when grep
    # leaves at a match while tail still writes.
    grep -q -- "$1" <<< "$(tail -n +"$first" "$log" 2>/dev/null)" && return 0
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "The launcher did not get to: $1" >&2
  kill -0 "$launcher_pid" 2>/dev/null || { wait "$launcher_pid" || echo "It ended with status $?." >&2; }
  tail -n 20 "$work/launcher.txt" >&2 || true
  return 1
}
# A window mapped or resized while the screen is read fails the read:
# try again.
shot() {
  sleep "${2:-0.5}"
  for _ in 1 2 3 4 5; do
    xwd -root -silent -out "$bin/launcher_demo_$1.xwd" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "No screenshot $1" >&2
}
# Skip on the survey page until the log says it closed: a click before
# the page is up is lost, so it is given again, for at most 30 seconds.
skip_survey() {
  local until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    xdotool mousemove 806 684 click 1
    wait_for "The survey closed with status" 2 2>/dev/null && return 0
  done
  echo "The survey did not close" >&2
  return 1
}
# A new account through the real pages: a taken name and the service's
# suggestions, the form, the terms with the consents the country needs,
# the welcome page, and the sign-in with the new account.
create_account() {
  xdotool mousemove 695 548 click 1
  shot create_account 1
  # A taken name: the check offers free ones.
  xdotool mousemove 450 466 click 1 type --delay 10 player1
  xdotool mousemove 440 447 click 1
  shot name_suggestions 1.5
  xdotool mousemove 640 398 click 1
  xdotool mousemove 450 526 click 1 type --delay 10 newbie@example.org
  xdotool mousemove 655 466 click 1 type --delay 10 abc123x
  xdotool mousemove 655 526 click 1 type --delay 10 abc123x
  for pick in "790 1990" "847 6" "902 15"; do
    set -- $pick
    xdotool mousemove "$1" 526 click 1
    sleep 0.3
    xdotool type --delay 30 "$2"
    xdotool key Return
  done
  shot account_form
  xdotool mousemove 876 560 click 1
  wait_for "The name check of player11 answered 0"
  shot terms 1
  # Germany asks for both consents.
  xdotool mousemove 362 514 click 1
  xdotool mousemove 362 538 click 1
  xdotool mousemove 876 560 click 1
  wait_for "Account creation for player11 answered 13"
  echo "Account player11 created."
  shot welcome 1
  xdotool mousemove 876 558 click 1
  wait_for "Logged in as player11"
  echo "Signed in as player11."
  shot new_account_signed_in 1
}
# One launcher with a home of its own: sign in, Play (the sync runs first),
# the game's run, the sync after it; then the launcher is closed.
play_in_home() {
  local home=$1 run=$2 game_text=$3
  mkdir -p "$home"
  local run_args=("${args[@]}")
  for i in "${!run_args[@]}"; do
    [ "${run_args[$i]}" = -kesto_arguments ] && run_args[$((i + 1))]=$(b64 "$game_text")
  done
  first=$(( $( (cat "$log" 2>/dev/null || true) | wc -l) + 1 ))
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" \
    "$bin/CorvaneGameLauncher" "${run_args[@]}" > "$work/launcher_$run.txt" 2>&1 &
  launcher_pid=$!
  wait_for "Main window shown" 60
  xdotool mousemove 790 429 click 1 type --delay 10 player1
  xdotool mousemove 790 469 click 1 type --delay 10 secret1
  xdotool key Return
  wait_for "Logged in as player1"
  # Play waits for the sign-in's sync, the game page's last step.
  wait_for "Savegames synchronised" 60
  xdotool mousemove 906 672 click 1
  wait_for "Started .* (process " 120
  echo "Run $run: $(tail -n +"$first" "$log" | grep -o 'Started .*' | tail -n 1)"
  shot "cloud_${run}_playing" 2
  wait_for "The game ended" 300
  # The survey (first run only) answers itself; the after-game sync follows.
  if wait_for "Showing the survey" 20; then
    skip_survey || true
  fi
  # The sync starts as the game ends, beside the survey and the report.
  local synced= until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -q "Savegames synchronised" <<< "$(tail -n +"$first" "$log" | sed -n '/The game ended/,$p')" && { synced=1; break; }
    sleep 0.05
  done
  [ -n "$synced" ] || echo "Run $run: no sync after the game" >&2
  kill "$launcher_pid" 2>/dev/null || true
  wait "$launcher_pid" || true
  cp "$work/launcher_$run.txt" "$bin/launcher_demo_cloud_$run.txt"
}
if [ "${QEL_DEMO_FLOW:-}" = cloud ]; then
  play_in_home "$work/home1" 1 "${game_args[*]:-} -tolmsave demo1"
  grep -o 'The game kept savegame .*\|The game unlocked achievement .*' "$log" | tail -n 2 || true
  play_in_home "$work/home2" 2 "${game_args[*]:-} -tolmload [demo1]"
  if grep -q "sample: loaded demo1 from the cloud: result 0" "$bin/launcher_demo_cloud_2.txt"; then
    echo "The second launcher's game loaded the first one's save from the cloud:"
    grep -o 'sample: loaded .*' "$bin/launcher_demo_cloud_2.txt"
  else
    echo "The second game did not load the save from the cloud" >&2
    tail -n 30 "$bin/launcher_demo_cloud_2.txt" >&2
    exit 1
  fi
  exit 0
fi
wait_for "Serving the game's pipes"
# The start-up window patches the product from the service first.
shot start_up 0.2
wait_for "Product configuration version is"
echo "Start-up done: the product configuration came with the product's patch."
wait_for "Main window shown"
shot sign_in
if [ "${QEL_DEMO_FLOW:-}" = account ]; then
  create_account
  exit 0
fi
xdotool mousemove 790 429 click 1 type --delay 10 player1
xdotool mousemove 790 469 click 1 type --delay 10 secret1
xdotool key Return
wait_for "Logged in as player1"
echo "Signed in as player1."
shot signed_in
# The rewards shop: the get-rewards button under the actions.
xdotool mousemove 309 384 click 1
wait_for "The rewards shop shows"
echo "Rewards shop shown: $(tail -n +"$first" "$log" | grep -o 'The rewards shop shows .*' | tail -n 1)"
shot shop 2
# Redeem the ember badge (the fourth row), then back to the game page.
xdotool mousemove 832 603 click 1
wait_for "Bought reward D4 of QELD"
echo "Reward bought: the ember badge."
shot shop_bought 1
xdotool mousemove 831 676 click 1
sleep 0.5
# Play: the large button in the game page's bottom right corner.
xdotool mousemove 906 672 click 1
wait_for "Started .* (process "
echo "Play pressed: $(tail -n +"$first" "$log" | grep -o 'Started .*' | tail -n 1)"
shot playing 2
# The demo game ends by itself after its frames (a software renderer takes
# a while). Its survey comes first: the demo survey answers itself, but it is
# served over plain http, which gets no script bridge to close the page
# with, so the run skips it.
if wait_for "Showing the survey" 180; then
  shot survey 1.5
  skip_survey &&
    echo "Survey: $(tail -n +"$first" "$log" | grep -o 'The survey closed with status .*' | tail -n 1)"
fi
# Then the report of the run.
if wait_for "Showing the after-game report"; then
  echo "After-game report shown."
  shot after_game 3
fi
kill "$launcher_pid" 2>/dev/null || true
wait "$launcher_pid" || true
echo "Screenshots: $bin/launcher_demo_*.xwd (xwud -in FILE shows one)"
echo "Launcher log: $log"
