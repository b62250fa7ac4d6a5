#!/usr/bin/env bash
# Configures (once) and builds one CMake preset; quick when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
