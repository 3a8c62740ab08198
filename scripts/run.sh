#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (its window needs a graphical session).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Vornak opens a window and needs a display: run this inside a desktop session" >&2
  echo "(or set DISPLAY, for example under xvfb-run: xvfb-run -a bash scripts/run.sh)." >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
exec build/bin/vornak "$@"
