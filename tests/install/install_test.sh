#!/usr/bin/env bash
# The program installed as a desktop program (`cmake --install` into a temporary DESTDIR, prefix /usr):
#  - the programs, the files read at run time, the desktop entry, the icons and the manual pages lie
#    in their places;
#  - vireo-cli and vireo start from the installed bin folder (--version; a media command reaches its
#    helper program in libexec);
#  - vireo-cli finds site files in the installed data folder and in the per-user folder;
#  - the window (on a private Xvfb; this part is skipped without Xvfb/xdotool/xprop) reads a language
#    file of the per-user folder and one of the installed folder, and writes its settings and task
#    list into the per-user folder, never beside the installed program.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1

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
  for log in "$work"/*.log; do [[ -e "$log" ]] && { echo "== $log" >&2; tail -20 "$log" >&2; }; done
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

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || fail "cmake --install failed"
usr="$root/usr"

# The installed tree.
for f in bin/vireo bin/vireo-cli libexec/vireo/vireo-cli-net libexec/vireo/vireo-cli-media; do
  [[ -x "$usr/$f" ]] || fail "$f is not installed as a program"
done
for f in share/vireo/language/English.ini share/vireo/language/Deutsch.ini \
         share/vireo/language/Chinese-Simplified.ini share/vireo/help.html share/vireo/complete.wav \
         share/applications/vireo.desktop share/man/man1/vireo-cli.1.gz share/man/man1/vireo.1.gz \
         share/icons/hicolor/48x48/apps/vireo.png share/icons/hicolor/128x128/apps/vireo.png; do
  [[ -s "$usr/$f" ]] || fail "$f is not installed"
done
if [[ -e "$build/packaging/icons/scalable/apps/vireo.svg" ]]; then
  grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/vireo.svg" || fail "no scalable icon"
fi
# Each icon is the size its folder says.
for side in 48 128; do
  python3 - "$usr/share/icons/hicolor/${side}x${side}/apps/vireo.png" "$side" <<'PY' || fail "the ${side}x${side} icon"
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', data[16:24])
assert width == height == int(sys.argv[2]), (width, height)
PY
done
# The copyright file and the change log of a Debian package; the log's latest entry is this version.
grep -q '^Files: \*' "$usr/share/doc/vireo/copyright" || fail "no copyright file in share/doc/vireo"
changelog_version=$(gzip -dc "$usr/share/doc/vireo/changelog.gz" | sed -n '1s/^vireo (\([^)]*\)).*/\1/p') ||
  fail "share/doc/vireo/changelog.gz is not a gzip file"
[[ -n "$changelog_version" ]] || fail "the change log does not begin with an entry of vireo"
grep -qx 'Categories=Network;FileTransfer;AudioVideo;' "$usr/share/applications/vireo.desktop" ||
  fail "the desktop entry's categories"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/share/applications/vireo.desktop" >"$work/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
fi
if command -v man >/dev/null; then
  for page in vireo-cli vireo; do
    MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" >"$work/$page.man" 2>"$work/man.log" ||
      fail "man -l $page"
    [[ -s "$work/man.log" ]] && fail "warnings in the manual page of $page"
    grep -q "^NAME" "$work/$page.man" || fail "the manual page of $page has no NAME"
  done
  grep -q "^EXIT STATUS" "$work/vireo-cli.man" || fail "the manual page of vireo-cli has no exit codes"
fi

# The programs, started from the installed folder with a clean environment: no VIREO_HOME, a home
# and data folders of their own.
home="$work/home"
data="$work/data"
mkdir -p "$home" "$data" "$work/config/Kelvane" "$work/runtime"
chmod 700 "$work/runtime"
environment() {
  envs=(PATH="$usr/bin:/usr/bin:/bin" HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$work/config"
        XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)
  for name in DISPLAY ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [[ -n "${!name:-}" ]] && envs+=("$name=${!name}")
  done
  [[ -n "${QPA:-}" ]] && envs+=(QT_QPA_PLATFORM="$QPA")
  return 0
}
run() {
  environment
  env -i "${envs[@]}" "$@"
}
version=$(run vireo-cli --version) || fail "vireo-cli --version"
[[ "$version" =~ ^Vireo\ Video\ Download\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "vireo-cli --version: $version"
[[ "$version" == "Vireo Video Download $changelog_version" ]] ||
  fail "the change log's latest entry is $changelog_version, the program is $version"
gui_version=$(run vireo --version) || fail "vireo --version"
[[ "$gui_version" == "$version" ]] || fail "vireo --version: $gui_version"
# A media command runs in the helper program of libexec: its own error, not the launcher's.
code=0
run vireo-cli probe "$work/missing.flv" >"$work/probe.log" 2>&1 || code=$?
[[ $code -eq 1 ]] || fail "probe of a missing file: exit code $code"
grep -q "cannot run" "$work/probe.log" && fail "vireo-cli did not find its media program"

# Site files: one shipped in the installed data folder, one of the user's own.
site_file() {
  printf '[Site]\nDetect=%s\n[Search]\nPattern=\n[Download]\nPattern=data-src="([^"]+)"\nRule=group\nGroup=1\n' "$1"
}
mkdir -p "$usr/share/vireo/sites" "$data/vireo/sites"
site_file shipped.example >"$usr/share/vireo/sites/Shipped.ini"
site_file mine.example >"$data/vireo/sites/Mine.ini"
run vireo-cli sites >"$work/sites.txt" 2>"$work/sites.log" || fail "vireo-cli sites"
grep -qxF "$(printf 'Shipped\tresolve\t%s' "$usr/share/vireo/sites/Shipped.ini")" "$work/sites.txt" ||
  fail "the installed site file is not in force: $(cat "$work/sites.txt")"
grep -qxF "$(printf 'Mine\tresolve\t%s' "$data/vireo/sites/Mine.ini")" "$work/sites.txt" ||
  fail "the user's site file is not in force: $(cat "$work/sites.txt")"
grep -q "built-in" "$work/sites.txt" || fail "no built-in profile listed"

# The window, on an X server of its own.
for tool in Xvfb xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "no $tool: the window's part is skipped"; exit 77; }
done
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x720x24 >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
QPA=xcb
mkdir -p "$home/save" "$data/vireo/language"
printf '[General]\nPath=%s/\n' "$usr/share/vireo" >"$work/config/Kelvane/Vireo Zovira Download.conf"
# A language of the user's own: English with another title for the new-download dialog, which the
# program opens at start for an address on its command line (a media address, not fetched).
sed 's/^Frm_newdown.caption=.*/Frm_newdown.caption=Eigener Download/' "$usr/share/vireo/language/English.ini" \
  >"$data/vireo/language/Eigen.ini"
address="http://127.0.0.1:9/clip.mp4"

# Starts the window with `language` and the address, waits for the dialog titled `title`, ends the
# program with SIGTERM.
window_run() {
  local language=$1 title=$2
  printf '[General]\nSave Folder=%s/\nLanguage=%s\nCheckNew=0\nGetNews=0\n' "$home/save" "$language" \
    >"$data/vireo/config.ini"
  environment
  env -i "${envs[@]}" vireo "$address" >"$work/window-$language.log" 2>&1 & # $! is the program itself
  local pid=$!
  pids+=("$pid")
  window() { xdotool search --onlyvisible --name "^$title" >/dev/null 2>&1; }
  wait_for window || fail "no dialog titled '$title' with the language $language"
  kill -TERM "$pid"
  running() { kill -0 "$pid" 2>/dev/null; }
  stopped() { ! running; }
  wait_for stopped || fail "still running 10 s after SIGTERM ($language)"
  local code=0
  wait "$pid" || code=$?
  [[ $code -eq 0 ]] || fail "exit code $code after SIGTERM ($language)"
  grep -q '^Width=' "$data/vireo/config.ini" || fail "the settings were not saved in the per-user folder"
  [[ -s "$data/vireo/task.cfg" ]] || fail "the task list was not saved in the per-user folder"
  rm "$data/vireo/task.cfg"
}
window_run Eigen "Eigener Download"          # the per-user folder's language file
window_run Deutsch "Neuer Download"          # the installed one
leftovers=$(find "$usr" -name config.ini -o -name task.cfg -o -name joblist.cfg -o -name KeyWordsList.txt)
[[ -z "$leftovers" ]] || fail "files written beside the installed program: $leftovers"
echo "ok"
