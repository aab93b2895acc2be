#!/usr/bin/env bash
# Configures and builds into build/ (Ninja). Extra arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build
