# A private X display with a window manager, for the window test runners, which source this
# file. Every process started here (and any the runner adds to `x_pids`) is stopped when the
# runner exits; logs go to `x_workdir`.

x_workdir=$(mktemp -d)
x_pids=()
stop_x_display() {
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${x_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$x_workdir"
}
trap stop_x_display EXIT

# start_x_display WIDTHxHEIGHT: Xvfb on a free display; exports DISPLAY.
start_x_display() {
  local display_fd number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "$1x24" -nolisten tcp >"$x_workdir/xvfb.log" 2>&1 &
  x_pids+=($!)
  if ! read -r -t 30 -u "$display_fd" number; then
    echo "x-display: Xvfb did not start" >&2
    cat "$x_workdir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# start_window_manager: openbox, waited for until it manages the screen. On a busy machine it can
# lose the display while it starts; then it is started again, and after three tries the runner
# fails with its log rather than run window tests without a window manager.
start_window_manager() {
  local attempt pid
  for attempt in 1 2 3; do
    openbox --sm-disable >"$x_workdir/openbox.log" 2>&1 &
    pid=$!
    x_pids+=("$pid")
    x_window_manager=$pid
    # The window manager owns its selection once it manages the screen.
    for _ in $(seq 1 300); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    echo "x-display: openbox did not manage the screen (try $attempt of 3):" >&2
    cat "$x_workdir/openbox.log" >&2
    kill "$pid" 2>/dev/null || true
  done
  return 1
}

# report_lost_window_manager: after the command, says so when openbox is no longer running, with
# its log, so that a window test failing for want of a window manager reads as such.
report_lost_window_manager() {
  if ! kill -0 "$x_window_manager" 2>/dev/null; then
    echo "x-display: the window manager exited while the command ran:" >&2
    cat "$x_workdir/openbox.log" >&2
  fi
}
