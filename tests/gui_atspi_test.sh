#!/bin/sh
# The real program as a screen reader meets it: on Xvfb, with a private desktop bus and the
# AT-SPI bus it starts on demand, gui_atspi_test.py walks the window's accessibility tree,
# runs a batch through the Convert button's action and quits through the File menu.
set -eu

if [ "${1:-}" != --on-display ]; then
  for tool in Xvfb dbus-run-session sox ffprobe /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
  done
  /usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "pyatspi is missing"; exit 77; }
  work=$(mktemp -d)
  xvfb=
  # The server is gone before this ends, so the next test's may take its display.
  trap '[ -z "$xvfb" ] || { kill "$xvfb"; wait "$xvfb"; } 2>/dev/null; rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME="$work/config" HOME="$work"
  # The X platform talks to the desktop bus, whose library keeps a buffer to the end.
  echo "leak:libdbus-1.so" >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
  # The server picks a free display itself and names it once it takes connections: tests
  # starting side by side cannot take the same one. Without -noreset it resets whenever its
  # last client lets go (the accessibility bus starts clients of its own), and a client
  # connecting meanwhile is turned away.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb=$!
  read -r display <"$work/display" || { cat "$work/xvfb.log"; exit 1; }
  DISPLAY=":$display" dbus-run-session -- "$0" --on-display "$1" "$work"
  exit $?
fi

program=$2
work=$3
mkdir -p "$work/Music" "$work/config/tunevert"
sox -n -r 44100 -c 2 "$work/Music/Low Tide.wav" synth 3 sine 440 sine 660 vol 0.5
cat >"$work/config/tunevert/tunevert.conf" <<CONF
[General]
format=.mp3
bitrate=192
outputFolder=$work/out/
CONF
# The names the test looks for are the English ones.
unset LANGUAGE LC_MESSAGES LANG
export LC_ALL=C.UTF-8
QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$program" "$work/Music/Low Tide.wav" &
pid=$!
if ! /usr/bin/python3 "$(dirname "$0")/gui_atspi_test.py" "$work"; then
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  exit 1
fi
# The script saw the program leave the bus after File > Exit.
wait "$pid" || { echo "the program ended with $?"; exit 1; }
