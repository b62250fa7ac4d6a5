#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the Windows syntax
# check (MinGW-w64), the Windows build's command line under Wine, then the engine,
# app and command-line tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzzers for a bounded time each, then the optimised build's whole suite with the
# browser and window tests.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/windows-check.sh
scripts/build.sh default
# The Windows build runs under Wine; its outputs are compared with the default build's.
scripts/build.sh windows-cross
ctest --preset windows-cross
scripts/build.sh sanitize
ctest --preset sanitize
scripts/fuzz.sh 20
ctest --preset default
