#!/usr/bin/env bash
# The program on a real X server (its own Xvfb, on a display number the server picks):
#  - the main window's title is the program's caption with its version, and nothing appended;
#  - a second copy's box is titled with the program's title only;
#  - SIGTERM takes the exit path: the process ends with code 0 and the window placement is saved.
# Usage: x11_session_test.sh <vireo binary> <folder holding language/>
# Exits 77 (skipped) where Xvfb or xprop is missing.
set -euo pipefail
vireo=$1
resources=$2
for tool in Xvfb xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do echo "== $log" >&2; tail -20 "$log" >&2; done
  exit 1
}

# Waits (up to 10 s) until the command succeeds.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x720x24 >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export VIREO_HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/home/save" "$work/config/Kelvane" "$work/runtime"
chmod 700 "$work/runtime"
cp -r "$resources/language" "$work/home/"
printf '[General]\nSave Folder=%s\nLanguage=English\nCheckNew=0\n' "$work/home/save" >"$work/home/config.ini"
printf '[General]\nPath=%s/\n' "$work/home" >"$work/config/Kelvane/Vireo Zovira Download.conf"

"$vireo" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
main=""
main_window() {
  main=$(xdotool search --onlyvisible --name '^Vireo Video Download' 2>/dev/null | head -1)
  [[ -n "$main" ]]
}
wait_for main_window || fail "no main window"
wm_name=$(xprop -id "$main" WM_NAME)
net_name=$(xprop -id "$main" _NET_WM_NAME)
echo "$wm_name"
echo "$net_name"
[[ "$net_name" =~ ^_NET_WM_NAME\(UTF8_STRING\)\ =\ \"Vireo\ Video\ Download\ [0-9]+\.[0-9]+\"$ ]] ||
  fail "main window title: $net_name"

# A second copy: a box titled with the program's title only.
"$vireo" >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
box=""
second_box() {
  box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -1)
  [[ -n "$box" ]]
}
wait_for second_box || fail "the second copy shows no box"
box_name=$(xprop -id "$box" _NET_WM_NAME)
echo "$box_name"
[[ "$box_name" == '_NET_WM_NAME(UTF8_STRING) = "Vireo Video Download"' ]] || fail "second copy's title: $box_name"
kill -KILL "$second"

# A termination request ends the program through its exit path.
grep -q '^Width=' "$work/home/config.ini" && fail "placement already saved before the exit"
kill -TERM "$first"
for _ in $(seq 100); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first" 2>/dev/null && fail "still running 10 s after SIGTERM"
code=0
wait "$first" || code=$?
[[ $code -eq 0 ]] || fail "exit code $code after SIGTERM"
grep -q '^Width=' "$work/home/config.ini" || fail "the window placement was not saved at the exit"
echo "ok"
