#!/usr/bin/env bash
# Runs the program on a virtual X display and saves PNG pictures of the opening splash, the
# main window, the help window (first page and the CSV layout page), and, with the sample
# inspections loaded, sorted by common name and filtered by date, the main window, the pest list
# editor and the pest list's print preview, then the entry area with the common name's lookup
# list open, the date dialog of the quick report, the detail and summary report previews (each
# ending with its grand total), the top-five graph over the filtered range (its pest names
# whole under the points), and the main window after them, back on the user's order and filter,
# to look at the layout.
# The program runs from a copy in the output directory, with a pest list of the sample's pests.
#   tools/screenshots.sh [program] [output directory]
# Defaults: build/app/bin/ostrelpeststandard and /tmp/ostrel-screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-${BUILD_DIR:-build}/app/bin/ostrelpeststandard}
OUT=${2:-/tmp/ostrel-screenshots}
[ -x "$PROGRAM" ] || { echo "No program at $PROGRAM; build it first." >&2; exit 1; }
mkdir -p "$OUT"

# The tools: a virtual display, a screen grabber, a keyboard driver, window look-up.
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xauth >/dev/null || need+=(xauth)
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

DISPLAY_NO=${SCREENSHOT_DISPLAY:-97}
Xvfb ":$DISPLAY_NO" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
PROGRAM_PID=""
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NO"
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 2

# The first visible window whose title matches; gives up (and ends the script) after 20 s.
window() {
  for _ in $(seq 40); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  echo "No window \"$1\" appeared" >&2
  return 1
}
shot() { sleep 1; import -window "$1" "$OUT/$2"; echo "$OUT/$2"; }
keys() { xdotool windowfocus --sync "$1"; sleep 0.3; shift; xdotool key --delay 150 "$@"; }

# A program directory of its own: the program, the sample file, a pest list.
RUNDIR="$OUT/program"
rm -rf "$RUNDIR"
mkdir -p "$RUNDIR"
cp "$PROGRAM" "$RUNDIR/ostrelpeststandard"
cp data/ostrelpestdemolist.csv "$RUNDIR/"
python3 tools/makedemodata.py --pestlist "$RUNDIR/ostrelpestlist.csv" >/dev/null

"$RUNDIR/ostrelpeststandard" >/dev/null 2>&1 &
PROGRAM_PID=$!

SPLASH=$(window "DOVORUR Dedi Dazadiravo Standard")
MAIN=$(window "DOVORUR Dizu Rividuri - Pre-Release Version")
shot "$SPLASH" splash.png
import -window root "$OUT/start-screen.png"; echo "$OUT/start-screen.png"
keys "$SPLASH" alt+c
xdotool windowfocus --sync "$MAIN"
shot "$MAIN" main.png

keys "$MAIN" alt+h h
HELP=$(window "Dovorur Pest Standard Help")
shot "$HELP" help.png
keys "$HELP" ctrl+Tab ctrl+Tab ctrl+Tab
shot "$HELP" help-csv.png
keys "$HELP" alt+c

# Window-relative spots of the controls used below (the main window is 782 x 575).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }
# Types a whole date, separators and all, into a date picker; Tab reads it.
pickdate() { click "$1" "$2" "$3"; xdotool key ctrl+a; xdotool type --delay 80 "$4"; xdotool key Tab; sleep 0.3; }

# The sample file through "Utilities" > "Load sample pest file", answered Yes.
keys "$MAIN" alt+u Down Down Down Down Down Return
sleep 1
xdotool key alt+y
sleep 2
click "$MAIN" 542 296          # the COMMON title: sort by common name
pickdate "$MAIN" 680 62 "1/1/2024"
pickdate "$MAIN" 680 92 "1/28/2024"
click "$MAIN" 641 123          # Apply Date Filter
shot "$MAIN" main-sample.png

click "$MAIN" 428 48           # Edit Pest List
EDITOR=$(window "Pest List Editor")
shot "$EDITOR" pestlist.png
click "$EDITOR" 66 466         # Print Pest List
PREVIEW=$(window "^Pest List$")
shot "$PREVIEW" pestlist-preview.png
keys "$PREVIEW" Escape
keys "$EDITOR" alt+c

# Record entry: the common name's lookup list dropped down (the screen holds its pop-up).
xdotool windowfocus --sync "$MAIN"
click "$MAIN" 680 188          # the common name field
xdotool key alt+Down
sleep 1
import -window root "$OUT/entry-lookup.png"; echo "$OUT/entry-lookup.png"
xdotool key Escape
sleep 0.3

# The quick report over the range on view: the detail report (No to the SUMMARY question) with
# its date dialog, then the summary report, then the graph from the "Reports" menu.
keys "$MAIN" alt+r Return     # "Reports" > "Quick Report" (Alt+Q also means "&Quit")
sleep 1
xdotool key alt+n
DATES=$(window "Get START & END Dates")
shot "$DATES" dates.png
keys "$DATES" alt+o
DETAIL=$(window "^Ostrelpests Quick Report$")
shot "$DETAIL" detail-preview.png
keys "$DETAIL" Escape

keys "$MAIN" alt+r Return
sleep 1
xdotool key alt+y
DATES=$(window "Get START & END Dates")
keys "$DATES" alt+o
SUMMARY=$(window "Ostrelpests Quick Report - SUMMARY")
shot "$SUMMARY" summary-preview.png
keys "$SUMMARY" Escape

keys "$MAIN" alt+r Down Return
DATES=$(window "Get START & END Dates")
keys "$DATES" alt+o
GRAPH=$(window "^Dovorur Dizu Rividuri$")
shot "$GRAPH" graph.png
keys "$GRAPH" alt+c
xdotool windowfocus --sync "$MAIN"
shot "$MAIN" main-after-reports.png
