#!/bin/sh
# Runs a command under openbox on the X server of $DISPLAY (inside
# xvfb-run): the window manager is started, the command waits until it has
# taken the screen (its check window on the root), and openbox goes when
# the command ends. The command's exit code is the script's.
set -u
command -v openbox >/dev/null 2>&1 || { echo "with_openbox: no openbox" >&2; exit 1; }
config="$(mktemp -d "${TMPDIR:-/tmp}/openbox.XXXXXX")"
# The server answers first (right after the previous test's server went,
# a new one may refuse a first client for a moment); 20 s at most.
tries=0
until xprop -root >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -ge 400 ]; then
    echo "with_openbox: the X server on $DISPLAY does not answer" >&2
    exit 1
  fi
  sleep 0.05
done
# A window manager that took the screen names its check window on the root
# (EWMH); the check window names itself too.
ready() {
  w="$(xprop -root -notype 32x ' $0\n' _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{print $2}')"
  [ -n "$w" ] && xprop -id "$w" -notype 32x ' $0\n' _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$w"
}
# openbox's own settings; the user's are not read. One that ends before it
# took the screen is started again, five times at most, each after the
# server answers again and a pause (a server just started, right after the
# previous test's went, has refused a window manager's first connections).
starts=0
while :; do
  XDG_CONFIG_HOME="$config" openbox --sm-disable >>"$config/log" 2>&1 &
  wm=$!
  starts=$((starts + 1))
  until ready || ! kill -0 "$wm" 2>/dev/null; do
    # Polled: nothing tells a client that a window manager arrived.
    sleep 0.05
  done
  ready && break
  if [ "$starts" -ge 5 ]; then
    echo "with_openbox: openbox ended before it took the screen ($starts starts)" >&2
    cat "$config/log" >&2
    exit 1
  fi
  sleep 0.5
  tries=0
  until xprop -root >/dev/null 2>&1 || [ "$tries" -ge 100 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$config"
exit $status
