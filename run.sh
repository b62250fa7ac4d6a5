#!/usr/bin/env bash
# ./run.sh TRACK.csv|TRACK.gpx [options]  writes the map, plot and GPX beside the track.
# ./run.sh                                opens the window.
set -euo pipefail
cd "$(dirname "$0")"
here="$PWD"

scripts/install-deps.sh >&2
scripts/build.sh default >&2

if [ $# -gt 0 ]; then
  cd "$OLDPWD" 2>/dev/null || true
  exec "$here/build/default/cli/gps-track-speed" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; to open the window start a desktop session (or xvfb-run ./run.sh)." >&2
  exit 1
fi
exec "$here/build/default/gui/gps-track-speed-gui"
