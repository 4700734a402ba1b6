#!/bin/sh
# Stand-in of the board's application tool ("/sbin/app.py"): nothing is
# fetched, installed or started. Runs only in a private root (NRV_ROOT). Each
# call appends its argument vector as one line to calls/app.py.log, every
# argument in brackets ("[choose][--appid][x]"), so that blanks and quotes in
# values stay visible. A test may put its exit status in calls/app.py.status.
ROOT="${NRV_ROOT:-}"
if [ -z "$ROOT" ]; then
  echo "$(basename "$0"): stand-in for tests, runs only in a private root (NRV_ROOT)" >&2
  exit 70
fi
CALLS="$ROOT/calls"
[ -d "$CALLS" ] || mkdir -p "$CALLS"
line=""
for argument in "$@"; do line="$line[$argument]"; done
printf '%s\n' "$line" >>"$CALLS/app.py.log"
if [ -f "$CALLS/app.py.status" ]; then IFS= read -r EXIT_STATUS <"$CALLS/app.py.status"; exit "$EXIT_STATUS"; fi
exit 0
