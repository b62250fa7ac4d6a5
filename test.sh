#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build with
# the browser and window tests, then the engine, app and command-line tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build.sh default
scripts/build.sh sanitize
ctest --preset sanitize
ctest --preset default
