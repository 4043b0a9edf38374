#!/usr/bin/env bash
# tebroku_wine against a stand-in launcher that fails the first starts the way Wine does (no sign
# of life, start.exe's error text and exit code 1) and then hands the program to the real loader.
set -euo pipefail
src=${TEBROKU_SOURCE_DIR:?run through ctest}
build=${TEBROKU_BINARY_DIR:?run through ctest}
. "$src/scripts/wine-env"
work=$(mktemp -d "$build/wine-start.XXXXXX")
unset DISPLAY
tebroku_display
trap 'rm -rf "$work"; tebroku_stop_display' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
driver=$build/tests/e2e/bin/tebroku_e2e_driver.exe
[ -f "$driver" ] || fail "the e2e driver is not built"
[ -f "$build/bin/tebroku.exe" ] || fail "the tool is not built"

cat >"$work/standin" <<'SH'
#!/usr/bin/env bash
# Fails the first $STANDIN_FAILS starts as Wine does ($STANDIN_TEXT: 1 start.exe's words on its
# output, 2 the loader's on its errors, 0 none), then runs the program with the real loader.
n=$(($(cat "$STANDIN_CALLS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STANDIN_CALLS"
if [ "$n" -le "$STANDIN_FAILS" ]; then
  case $STANDIN_TEXT in
    1) printf 'アプリケーションを開始できません。\r\nShellExecuteEx が失敗: 内部エラーです。\r\n\r\n' | iconv -f UTF-8 -t CP932 ;;
    2) echo 'err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018' >&2 ;;
  esac
  exit 1
fi
exec "$STANDIN_REAL" "$@"
SH
chmod +x "$work/standin"

# case: name | failed starts | Wine's words | alive marker | program... || exit code | starts | retries
# (cmd's "exit 1" is start.exe's exit code without its words: a program that ran and failed)
cases=(
  "start.exe fails once, then starts|1|1|0|cmd /c echo started||0|2|1"
  "the loader fails once, then starts|1|2|0|cmd /c echo started||0|2|1"
  "fails twice|2|1|0|cmd /c echo started||1|2|1"
  "starts and fails|0|1|0|cmd /c exit 1||1|1|0"
  "the driver: no marker once, then starts and fails|1|0|1|$driver||2|2|1"
  "the driver starts and fails|0|0|1|$driver||2|1|0"
  "exit code 1 without a marker or Wine's words|1|0|0|cmd /c echo started||1|1|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name fails text alive prog _ want_rc want_starts want_retries <<<"$c"
  read -r -a argv <<<"$prog"
  rm -f "$work/calls" "$work/log" "$work/alive"
  rc=0
  (
    export STANDIN_CALLS=$work/calls STANDIN_FAILS=$fails STANDIN_TEXT=$text
    STANDIN_REAL=$(tebroku_wine_loader "${argv[0]}") TEBROKU_WINE=$work/standin TEBROKU_START_LOG=$work/log
    export STANDIN_REAL TEBROKU_WINE TEBROKU_START_LOG TEBROKU_TEST="case $name"
    if [ "$alive" = 1 ]; then export TEBROKU_WINE_ALIVE=$work/alive; fi
    tebroku_wine "${argv[@]}" </dev/null
  ) >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc ($(cat "$work/err"))"
  [ "$(cat "$work/calls")" = "$want_starts" ] || fail "$name: started $(cat "$work/calls") times, expected $want_starts"
  report=$(tebroku_wine_retries_report "$work/log")
  echo "$report" | grep -qx "Wine starts retried: $want_retries" || fail "$name: the report says: $report"
  if [ "$want_retries" -gt 0 ]; then
    case $text in
      1) why="ShellExecuteEx が失敗: 内部エラーです。" ;;
      2) why="err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" ;;
      *) why="no sign of life" ;;
    esac
    echo "$report" | grep -qxF "  case $name: ${argv[0]##*/} ($why)" ||
      fail "$name: the report does not name the test, the program and the error: $report"
  fi
  if [ "$want_starts" = 2 ] && [ "$want_rc" != 0 ] && [ "$alive$fails" != 11 ]; then
    grep -q 'did not start twice' "$work/err" || fail "$name: no message for the second failure"
  fi
  if [ "$want_rc" = 0 ]; then
    # Wine's words of the failed start go to the errors, not into the program's output.
    [ "$(tr -d '\r' <"$work/out")" = started ] || fail "$name: the program's output: $(cat "$work/out")"
  fi
  echo "ok: $name"
done

# The driver's own start of the tool (tests/common/program_start.h, as the gtests' starts of their
# child processes): TEBROKU_FAIL_STARTS=N makes its first N starts fail as Wine's do (error 1359,
# nothing started).
# case: name | failed starts | the tool || exit code | retries | what the driver prints
mkdir -p "$work/prog"
cp "$build/bin/tebroku.exe" "$build"/bin/*.DLL "$work/prog/"
tool=$(tebroku_winpath "$work/prog/tebroku.exe")
cases=(
  "the driver's start of the tool fails once|1|$tool||0|1|started it once more"
  "the driver's start of the tool fails twice|2|$tool||1|1|the tool did not start twice (CreateProcess error 1359)"
  "the tool is not there|0|$tool-missing||1|0|CreateProcess failed: 2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name fails exe _ want_rc want_retries want_text <<<"$c"
  printf 'start %s\r\nexpect-title てぶろ～く\r\n' "$exe" >"$work/script.txt"
  rm -f "$work/log"
  rc=0
  (
    cd "$work"
    export TEBROKU_FAIL_STARTS=$fails TEBROKU_START_LOG=$work/log TEBROKU_TEST="case $name"
    TEBROKU_WINE_ALIVE=$work/alive tebroku_wine "$driver" "$(tebroku_winpath "$work/script.txt")" </dev/null
  ) >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = "$want_rc" ] || fail "$name: exit code $rc, expected $want_rc ($(cat "$work/out" "$work/err"))"
  grep -qF "$want_text" "$work/out" || fail "$name: the driver did not say \"$want_text\": $(cat "$work/out")"
  report=$(tebroku_wine_retries_report "$work/log")
  echo "$report" | grep -qx "Wine starts retried: $want_retries" || fail "$name: the report says: $report"
  if [ "$want_retries" -gt 0 ]; then
    echo "$report" | grep -qxF "  case $name: tebroku.exe (CreateProcess error 1359)" ||
      fail "$name: the report does not name the test, the program and the error: $report"
  fi
  echo "ok: $name"
done
