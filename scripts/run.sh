#!/usr/bin/env bash
# Installs what is needed, builds and starts the application (under Xvfb when there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/zerurivu "$@"
fi
exec build/bin/zerurivu "$@"
