#!/bin/sh
# Runs a command on a private X display (Xvfb) with a window manager
# (openbox) and Qt's xcb platform: for tests whose behaviour depends on a real
# X11 window system (popup lists, focus, window activation, tab placement).
#
# Usage: tools/run-x11.sh COMMAND [ARGS...]
# The display number is free and unused by anyone else (tried from a random
# start above 400); the server and the window manager end with the command.
# XVFB, OPENBOX and XPROP may name other programs.
XVFB=${XVFB:-Xvfb}
OPENBOX=${OPENBOX:-openbox}
XPROP=${XPROP:-xprop}
for p in "$XVFB" "$OPENBOX" "$XPROP"; do
  if ! command -v "$p" >/dev/null 2>&1; then
    echo "run-x11: $p is not installed (run tools/install-deps.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvanta-x11.XXXXXX") || exit 1
xpid=""
wmpid=""
cleanup() {
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  [ -n "$wmpid" ] && wait "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $2 tenths of a second for the shell condition $1.
wait_for() {
  i=0
  while [ "$i" -lt "$2" ]; do
    if eval "$1"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

display=""
start=$(( ($$ % 500) + 400 ))
tries=0
while [ -z "$display" ] && [ "$tries" -lt 20 ]; do
  n=$(( start + tries * 7 ))
  tries=$((tries + 1))
  [ -e "/tmp/.X$n-lock" ] && continue
  : > "$work/display"
  "$XVFB" ":$n" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  xpid=$!
  if wait_for "[ -s '$work/display' ] || ! kill -0 $xpid 2>/dev/null" 100 && [ -s "$work/display" ]; then
    display=":$n"
  else
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid=""
  fi
done
if [ -z "$display" ]; then
  echo "run-x11: no X display could be started" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY="$display"

# The window manager reads no one's settings but its own defaults.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$OPENBOX" --sm-disable \
  >"$work/openbox.log" 2>&1 &
wmpid=$!
if ! wait_for "'$XPROP' -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" 100; then
  echo "run-x11: the window manager did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/run"
# A sanitized build reports what libdbus keeps for the process's life (Qt's
# xcb platform opens a D-Bus connection); that is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/x11-lsan.supp"
"$@"
