#!/usr/bin/env bash
# Compiles, syntax only, every engine, app, command-line and window source that
# includes neither Qt nor cairo/pango, for 64-bit Windows (MinGW-w64), so the
# code paths taken under _WIN32 build as a Windows compiler sees them. Debian has
# no Windows builds of Qt, cairo or pango; those sources are skipped and named.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=x86_64-w64-mingw32-g++-posix
if ! command -v "$CXX" >/dev/null; then
  echo "windows-check: $CXX not found (Debian package g++-mingw-w64-x86-64-posix; scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# Only the two header-only libraries the sources use, not all of /usr/include:
# glibc's headers there would clash with MinGW's own.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
ln -s /usr/include/pugixml.hpp /usr/include/pugiconfig.hpp /usr/include/CLI "$headers/"

INCLUDES=(-Iengine/include -Iengine/src -Iapp -Icli -isystem "$headers")
# The same warnings as the default preset (cmake/warnings.cmake), and the <windows.h>
# definitions the top CMakeLists.txt sets for Windows builds.
FLAGS=(-std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -DWIN32_LEAN_AND_MEAN -DNOMINMAX)

# A source is left out when it, or anything it includes, needs Qt, cairo or pango:
# the host compiler lists its includes (-MG: missing ones by the name written).
needs_unavailable_library() {
  local deps
  deps=$(g++ -std=c++20 -M -MG "${INCLUDES[@]}" "$1" 2>/dev/null | tr ' \\' '\n\n')
  grep -Eq '(^|/)(cairo|pango)[^/]*\.h$|(^|/)Q[A-Za-z]+$|(^|/)qt[^/]*/' <<<"$deps"
}

sources=()
skipped=()
while IFS= read -r f; do
  if needs_unavailable_library "$f"; then skipped+=("$f"); else sources+=("$f"); fi
done < <(find engine/src app cli gui -name '*.cpp' | sort)

failed=0
logs=$(mktemp -d)
trap 'rm -rf "$headers" "$logs"' EXIT
# Two at a time: the machine's cores are shared.
printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c '
  cxx=$0 logs=$1 file=$2; shift 2
  "$cxx" "$file" "$@" 2>"$logs/$(echo "$file" | tr / _).log" || echo "$file" >>"$logs/failed"
' "$CXX" "$logs" {} "${FLAGS[@]}" "${INCLUDES[@]}"

if [ -f "$logs/failed" ]; then
  failed=$(wc -l <"$logs/failed")
  while IFS= read -r f; do
    echo "windows-check: FAILED $f" >&2
    cat "$logs/$(echo "$f" | tr / _).log" >&2
  done < <(sort "$logs/failed")
fi

# System headers belong in the platform files (*_posix.cpp, *_windows.cpp) only.
strays=$(grep -rlE '#include <(sys/|(unistd|fcntl|spawn|signal|windows|shellapi)\.h>)' engine app cli gui |
  grep -vE '_(posix|windows)\.cpp$' || true)
for f in $strays; do
  echo "windows-check: FAILED $f includes a system header outside the platform files" >&2
  failed=$((failed + 1))
done

echo "windows-check: skipped (Qt, cairo or pango): ${skipped[*]:-none}"
echo "windows-check: ${#sources[@]} files compiled, $failed failed"
[ "$failed" -eq 0 ]
