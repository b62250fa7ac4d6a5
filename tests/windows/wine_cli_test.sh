#!/usr/bin/env bash
# Runs the Windows build's command line under Wine as a user on Windows would, one
# case per call: wine_cli_test.sh CASE. "prefix" makes the fresh Wine prefix the
# other cases run in. CTest passes the paths in the environment:
#   GTS_WINE, GTS_WINESERVER   Wine's loader and server
#   WINEPREFIX                 the prefix, in the build folder
#   GTS_WIN_CLI                gps-track-speed.exe
#   GTS_LINUX_CLI              the Linux build's gps-track-speed, whose outputs are the reference
#   GTS_HOLD_FILE, GTS_RECORD_OPEN   the helper programs (hold_file.exe, record_open.exe)
#   GTS_TEST_DATA, GTS_SAMPLE  tests/data and a sample track; GTS_SCRATCH a folder for the cases
set -uo pipefail

case_name=${1:?usage: wine_cli_test.sh CASE}

# Wine turns the Unix arguments and file names into Windows' UTF-16 by the locale:
# a UTF-8 one, so that Korean names cross intact. No display: the program is a console one.
export LC_ALL=C.UTF-8 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

failures=0
code=0 out="" err="" linux_code=1 linux_out="" linux_err=""
fail() {
  echo "FAILED ($case_name): $*" >&2
  failures=$((failures + 1))
}

# A Unix path as a Windows program sees it: Wine's drive Z: is the Unix root.
windows_path() {
  local p=${1//\//\\}
  printf 'Z:%s' "$p"
}

# run_win DIR ARGS...: the Windows command line in DIR; sets code, out, err (CRs
# dropped: the console's text mode ends lines in CR LF).
run_win() {
  local dir=$1
  shift
  (cd "$dir" && "$GTS_WINE" "$GTS_WIN_CLI" "$@" >"$scratch/.out" 2>"$scratch/.err" </dev/null)
  code=$?
  out=$(tr -d '\r' <"$scratch/.out")
  err=$(tr -d '\r' <"$scratch/.err")
}

# run_linux DIR ARGS...: the same with the Linux build; sets linux_code, linux_out, linux_err.
run_linux() {
  local dir=$1
  shift
  [ -x "$GTS_LINUX_CLI" ] || { fail "the Linux build's command line is missing: $GTS_LINUX_CLI (build the default preset first)"; return; }
  (cd "$dir" && "$GTS_LINUX_CLI" "$@" >"$scratch/.out" 2>"$scratch/.err" </dev/null)
  linux_code=$?
  linux_out=$(cat "$scratch/.out")
  linux_err=$(cat "$scratch/.err")
}

expect_code() {
  [ "$code" -eq "$1" ] || fail "$2: exit code $code, expected $1; stderr: $err"
}
expect_err_has() {
  [[ "$err" == *"$1"* ]] || fail "stderr lacks \"$1\": $err"
}
expect_same_bytes() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}
expect_no_temporaries() {
  local left
  left=$(find "$1" -maxdepth 1 -name '.gts-*')
  [ -z "$left" ] || fail "temporary files left in $1: $left"
}

# A folder as a Windows user names one: Hangul, blanks and '#'.
FOLDER="주행 기록 #1"

# A fresh folder for the case with the sample as "서킷 주행.csv" in $FOLDER, and the
# Linux build's outputs of it as the reference in $ref.
setup_track_folder() {
  work=$scratch/work
  ref=$scratch/reference
  mkdir -p "$work/$FOLDER" "$ref"
  cp "$GTS_SAMPLE" "$work/$FOLDER/서킷 주행.csv"
  cp "$GTS_SAMPLE" "$ref/track.csv"
  run_linux "$ref" --no-png track.csv
  [ "$linux_code" -eq 0 ] || fail "the Linux build failed on the sample: $linux_err"
}

case_prefix() {
  "$GTS_WINESERVER" -k 2>/dev/null
  rm -rf "$WINEPREFIX"
  # Without Mono and Gecko: the prefix needs no .NET and no HTML engine.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$GTS_WINE" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  "$GTS_WINESERVER" -w
  # .html files open in record_open, in place of a browser.
  "$GTS_WINE" reg add 'HKCR\.html' /ve /d gts.testpage /f >/dev/null 2>&1 &&
    "$GTS_WINE" reg add 'HKCR\gts.testpage\shell\open\command' /ve \
      /d "\"$(windows_path "$GTS_RECORD_OPEN")\" \"%1\"" /f >/dev/null 2>&1 ||
    fail "the .html handler could not be registered"
  "$GTS_WINESERVER" -w
}

# A CSV and a GPX in a Korean folder, named by a relative Windows path: both outputs
# land beside the input, the written paths come back on stdout as given, and the
# files equal the Linux build's byte for byte.
case_korean_folder() {
  setup_track_folder
  run_win "$work" "$FOLDER\\서킷 주행.csv"
  expect_code 0 "CSV in $FOLDER"
  [ "$out" == "$FOLDER\\서킷 주행_track.html"$'\n'"$FOLDER\\서킷 주행_track.gpx" ] || fail "stdout: $out"
  for status in "입력 파일을 읽는 중..." "지도를 생성 중..." "GPX 저장 중..." "완료!"; do expect_err_has "$status"; done
  expect_same_bytes "$work/$FOLDER/서킷 주행_track.html" "$ref/track_track.html"
  expect_same_bytes "$work/$FOLDER/서킷 주행_track.gpx" "$ref/track_track.gpx"
  [ ! -e "$work/$FOLDER/서킷 주행_track.png" ] || fail "a PNG was written by a build without the plot"

  cp "$ref/track_track.gpx" "$work/$FOLDER/트랙 #2.gpx"
  cp "$ref/track_track.gpx" "$ref/track2.gpx"
  run_win "$work/$FOLDER" "트랙 #2.gpx"
  expect_code 0 "GPX in $FOLDER"
  [ "$out" == "트랙 #2_track.html"$'\n'"트랙 #2_track.gpx" ] || fail "stdout: $out"
  run_linux "$ref" --no-png track2.gpx
  expect_same_bytes "$work/$FOLDER/트랙 #2_track.html" "$ref/track2_track.html"
  expect_same_bytes "$work/$FOLDER/트랙 #2_track.gpx" "$ref/track2_track.gpx"
  expect_no_temporaries "$work/$FOLDER"
}

# Exit codes and messages, Korean arguments inside them: the same code and the same
# stdout and stderr bytes as the Linux build.
case_exit_codes() {
  setup_track_folder
  local dir=$work/$FOLDER
  printf 'Latitude,Longitude,Speed(km/h)\n37.5,127.0,10\n북위,127.1,20\n' >"$dir/깨진 주행.csv"
  printf '<?xml version="1.0"?><gpx><trk><trkseg></trkseg></trk></gpx>' >"$dir/빈 트랙.gpx"
  local table=(
    "0|서킷 주행.csv|--no-gpx|--html|지도 #1.html"
    "1|없는 주행.csv"
    "1|깨진 주행.csv"
    "1|빈 트랙.gpx"
    "2|--vmax|영|서킷 주행.csv"
    "2|--threshold|1.5|서킷 주행.csv"
    "2|--weight|0|서킷 주행.csv"
    "2|--zoom-start|20|서킷 주행.csv"
    "2|--없는-옵션|서킷 주행.csv"
    "2"
  )
  local row expected args
  for row in "${table[@]}"; do
    IFS='|' read -r -a args <<<"$row"
    expected=${args[0]}
    args=("${args[@]:1}")
    run_win "$dir" "${args[@]}"
    expect_code "$expected" "${args[*]}"
    run_linux "$dir" --no-png "${args[@]}"
    [ "$linux_err" == "$err" ] || fail "${args[*]}: stderr differs from the Linux build's:"$'\n'"$err"$'\n'"---"$'\n'"$linux_err"
    [ "$linux_out" == "$out" ] || fail "${args[*]}: stdout differs from the Linux build's: $out"
  done

  # The plot is not in this build.
  run_win "$dir" --png "그림.png" "서킷 주행.csv"
  expect_code 2 "--png"
  expect_err_has "gps-track-speed: --png: 이 빌드에는 PNG 그림 기능이 없습니다(cairo와 pango 없이 빌드됨)"
  [ ! -e "$dir/그림.png" ] && [ ! -e "$dir/서킷 주행_track.html" ] || fail "--png: files were written"
}

# An output that is the input, however it is spelled, is refused before anything is read.
case_output_is_input() {
  setup_track_folder
  local dir=$work/$FOLDER
  cp "$dir/서킷 주행.csv" "$scratch/pristine.csv"
  ln "$dir/서킷 주행.csv" "$dir/하드 링크.csv"
  # Wine shows a Unix symbolic link as the file it leads to (it makes no Windows ones).
  ln -s "서킷 주행.csv" "$dir/심볼릭 링크.csv"
  local spellings=(
    "서킷 주행.csv"
    "서킷 주행.CSV"
    ".\\..\\$FOLDER\\서킷 주행.csv"
    "$(windows_path "$dir")/서킷 주행.csv"
    "하드 링크.csv"
    "심볼릭 링크.csv"
  )
  local s
  for s in "${spellings[@]}"; do
    run_win "$dir" --html "$s" "서킷 주행.csv"
    expect_code 2 "--html $s"
    expect_err_has "출력 HTML 경로가 입력 파일과 같은 파일입니다: $s"
  done
  run_win "$dir" --gpx "서킷 주행.CSV" "서킷 주행.csv"
  expect_code 2 "--gpx as the input"
  expect_err_has "출력 GPX 경로가 입력 파일과 같은 파일입니다: 서킷 주행.CSV"
  expect_same_bytes "$dir/서킷 주행.csv" "$scratch/pristine.csv"
  [ ! -e "$dir/서킷 주행_track.html" ] || fail "a map was written although the job was refused"
}

# Existing outputs are replaced whole.
case_replace_existing() {
  setup_track_folder
  local dir=$work/$FOLDER
  echo "old map" >"$dir/서킷 주행_track.html"
  echo "old track" >"$dir/서킷 주행_track.gpx"
  run_win "$dir" "서킷 주행.csv"
  expect_code 0 "replacing outputs"
  expect_same_bytes "$dir/서킷 주행_track.html" "$ref/track_track.html"
  expect_same_bytes "$dir/서킷 주행_track.gpx" "$ref/track_track.gpx"
  expect_no_temporaries "$dir"
}

# hold_until_released PATH: another program keeps PATH open without sharing it, as an
# editor may, so replacing it fails; release_held lets go.
hold_until_released() {
  rm -f "$scratch/held" "$scratch/hold.ctl"
  mkfifo "$scratch/hold.ctl"
  "$GTS_WINE" "$GTS_HOLD_FILE" "$(windows_path "$1")" <"$scratch/hold.ctl" >"$scratch/held" 2>&1 &
  holder=$!
  exec 3>"$scratch/hold.ctl"
  local i
  for i in $(seq 100); do
    grep -q held "$scratch/held" && return
    sleep 0.1
  done
  fail "hold_file did not take $1: $(cat "$scratch/held")"
}
release_held() {
  exec 3>&-
  wait "$holder"
}

# A job that fails half-way keeps every old output as it was: the step that failed
# leaves its target untouched and no temporary behind; the steps before it stay done.
case_failed_step_keeps_old_output() {
  setup_track_folder
  local dir=$work/$FOLDER
  echo "old map" >"$dir/서킷 주행_track.html"
  echo "old track" >"$dir/서킷 주행_track.gpx"
  cp "$dir/서킷 주행_track.html" "$scratch/old.html"
  cp "$dir/서킷 주행_track.gpx" "$scratch/old.gpx"

  hold_until_released "$dir/서킷 주행_track.gpx"
  run_win "$dir" "서킷 주행.csv"
  release_held
  expect_code 1 "GPX target held open"
  expect_err_has "오류 발생"
  expect_err_has "gps-track-speed: 출력 파일을 쓸 수 없습니다: 서킷 주행_track.gpx"
  expect_same_bytes "$dir/서킷 주행_track.html" "$ref/track_track.html"
  expect_same_bytes "$dir/서킷 주행_track.gpx" "$scratch/old.gpx"
  expect_no_temporaries "$dir"

  cp "$scratch/old.html" "$dir/서킷 주행_track.html"
  hold_until_released "$dir/서킷 주행_track.html"
  run_win "$dir" "서킷 주행.csv"
  release_held
  expect_code 1 "HTML target held open"
  expect_err_has "gps-track-speed: 출력 파일을 쓸 수 없습니다: 서킷 주행_track.html"
  expect_same_bytes "$dir/서킷 주행_track.html" "$scratch/old.html"
  expect_same_bytes "$dir/서킷 주행_track.gpx" "$scratch/old.gpx"
  expect_no_temporaries "$dir"
}

# A job killed while it writes leaves the folder as it was: the system removes the
# temporary (it was opened delete-on-close) and the old output stays.
case_killed_job_leaves_folder() {
  local dir=$scratch/work/$FOLDER
  mkdir -p "$dir"
  # Long enough that the map's temporary is there for a good part of a second.
  awk 'BEGIN {
    print "Time,Latitude,Longitude,Altitude,Speed(km/h)"
    for (i = 0; i < 300000; i++)
      printf "2024-05-01 %02d:%02d:%02d,%.7f,%.7f,%d,%.1f\n", int(i / 3600) % 24, int(i / 60) % 60, i % 60,
             37.5 + i * 1e-5, 127 + sin(i / 1000) * 0.01, i % 50, (i % 3000) / 10
  }' >"$dir/긴 주행.csv"
  echo "old map" >"$dir/긴 주행_track.html"
  local attempt caught="" pid i
  for attempt in 1 2 3; do
    (cd "$dir" && exec "$GTS_WINE" "$GTS_WIN_CLI" --no-gpx "긴 주행.csv" >/dev/null 2>&1) &
    pid=$!
    for i in $(seq 3000); do
      if [ -n "$(find "$dir" -maxdepth 1 -name '.gts-*')" ]; then
        kill -STOP "$pid"
        caught=$(find "$dir" -maxdepth 1 -name '.gts-*')
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.01
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$caught" ] && break
    echo "old map" >"$dir/긴 주행_track.html"
  done
  [ -n "$caught" ] || { fail "the job's temporary was never seen while it ran"; return; }
  # The server closes the killed process's handles, and with the last one the file goes.
  for i in $(seq 100); do
    [ -z "$(find "$dir" -maxdepth 1 -name '.gts-*')" ] && break
    sleep 0.1
  done
  expect_no_temporaries "$dir"
  [ "$(cat "$dir/긴 주행_track.html")" == "old map" ] || fail "the old map was changed by a killed job"
}

# Device files with --auto-speed: the same speeds note and the same outputs as on Linux.
case_auto_speed() {
  local dir=$scratch/work/$FOLDER
  ref=$scratch/reference
  mkdir -p "$dir" "$ref"
  local name
  for name in garmin-g1000.csv nmea-logger.gpx; do
    cp "$GTS_TEST_DATA/devices/$name" "$dir/기기 $name"
    cp "$GTS_TEST_DATA/devices/$name" "$ref/기기 $name"
    run_win "$dir" --auto-speed "기기 $name"
    expect_code 0 "--auto-speed $name"
    run_linux "$ref" --auto-speed --no-png "기기 $name"
    [ "$err" == "$linux_err" ] || fail "$name: stderr differs from the Linux build's:"$'\n'"$err"$'\n'"---"$'\n'"$linux_err"
    [ "$out" == "$linux_out" ] || fail "$name: stdout differs from the Linux build's: $out"
    expect_err_has "speed: 기록된"
    local stem=${name%.*}
    expect_same_bytes "$dir/기기 ${stem}_track.html" "$ref/기기 ${stem}_track.html"
    expect_same_bytes "$dir/기기 ${stem}_track.gpx" "$ref/기기 ${stem}_track.gpx"
  done
}

# --open hands the shell a file URL of the written map, which the shell turns back into
# the page's path for the .html handler (record_open here, in place of a browser).
case_open_map() {
  setup_track_folder
  local dir=$work/$FOLDER
  export GTS_OPENED_RECORD
  GTS_OPENED_RECORD=$(windows_path "$scratch/opened.txt")
  run_win "$dir" --open --no-gpx "서킷 주행.csv"
  expect_code 0 "--open"
  [[ "$err" != *"브라우저를 열 수 없습니다"* ]] || fail "the shell did not open the map: $err"
  local i
  for i in $(seq 100); do
    [ -s "$scratch/opened.txt" ] && break
    sleep 0.1
  done
  local opened
  opened=$(tr -d '\r\n' <"$scratch/opened.txt" 2>/dev/null)
  [ "$opened" == "$(windows_path "$dir/서킷 주행_track.html")" ] || fail "the handler was given \"$opened\""
}

scratch=$GTS_SCRATCH/$case_name
rm -rf "$scratch"
mkdir -p "$scratch"
fn=case_$case_name
declare -F "$fn" >/dev/null || { echo "wine_cli_test.sh: no case $case_name" >&2; exit 2; }
"$fn"
[ "$failures" -eq 0 ] && echo "$case_name: passed"
[ "$failures" -eq 0 ]
