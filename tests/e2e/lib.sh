# Sourced by every scenario: a program folder of the scenario's own, the driver, the checks.
#   e2e_begin NAME              work folder $E2E_WORK (removed at the end unless E2E_KEEP=1),
#                               an Xvfb of the scenario's own (scenarios run in parallel, and
#                               key strokes go to whichever window has the focus on a display)
#   e2e_program DIR DLL...      the real tebroku.exe copied into DIR with the DLLs named, each
#                               the built archiver DLL (the stand-in with E2E_STANDIN_ONLY=1).
#                               "bad:NAME" puts a file that is no DLL there, "partial:NAME" the
#                               stand-in that lacks entries
#   e2e_win PATH                the path as the tool sees it (Z:\...)
#   e2e_drive SCRIPT            runs the driver on a script file; fails the scenario on failure
#   e2e_expect_lines FILE LINE...  the file holds exactly these lines, each ended by CR LF, in
#                               code page 932
#   e2e_fail MESSAGE
#   e2e_prefix_144dpi           after e2e_begin, in a scenario that exported
#                               TEBROKU_WINEPREFIX=$TEBROKU_BINARY_DIR/e2e-wine-144dpi before
#                               sourcing this file: makes that prefix (LogPixels = 144) on the
#                               first run and starts its services, ended with the scenario
set -euo pipefail
E2E_SOURCE=${TEBROKU_SOURCE_DIR:?run through ctest}
# The shared archives of other projects: $TEBROKU_FIXTURES, beside the repository, or beside the folder of the worktrees.
E2E_FIXTURES=${TEBROKU_FIXTURES:-$E2E_SOURCE/../shared/fixtures}
[ -d "$E2E_FIXTURES" ] || E2E_FIXTURES=$E2E_SOURCE/../../shared/fixtures
E2E_BUILD=${TEBROKU_BINARY_DIR:?run through ctest}
E2E_BIN=$E2E_BUILD/tests/e2e/bin
# shellcheck source=../../scripts/wine-env
. "$E2E_SOURCE/scripts/wine-env"

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_cleanup() {
  if [ "${E2E_KEEP:-0}" != 1 ] && [ -n "${E2E_WORK:-}" ]; then rm -rf "$E2E_WORK"; fi
  if [ -n "${E2E_OWN_DISPLAY:-}" ]; then tebroku_stop_display; fi
}

e2e_begin() {
  local name=$1
  # A driver still running this long after the start is stuck (e2e_drive): CTest ends a scenario
  # at 180 s without a word of what it was doing.
  E2E_DEADLINE=$(($(date +%s) + ${E2E_STUCK_SECONDS:-150}))
  mkdir -p "$E2E_BUILD/e2e-work"
  E2E_WORK=$(mktemp -d "$E2E_BUILD/e2e-work/$name.XXXXXX")
  trap e2e_cleanup EXIT
  unset DISPLAY
  tebroku_display
  E2E_OWN_DISPLAY=1
  [ -f "$E2E_BUILD/bin/tebroku.exe" ] || e2e_fail "tebroku.exe is not built"
  [ -f "$E2E_BIN/tebroku_e2e_driver.exe" ] || e2e_fail "the driver is not built"
}

e2e_win() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# The built DLL of that name (any case) in the program folder of the build, if any.
e2e_built_dll() {
  find "$E2E_BUILD/bin" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null
}

e2e_program() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp "$E2E_BUILD/bin/tebroku.exe" "$dir/"
  local item name built
  for item in "$@"; do
    case $item in
      bad:*) printf 'this is no DLL\r\n' >"$dir/${item#bad:}" ;;
      partial:*) cp "$E2E_BIN/standin_partial.dll" "$dir/${item#partial:}" ;;
      *)
        name=$item
        built=$(e2e_built_dll "$name")
        if [ "${E2E_STANDIN_ONLY:-0}" = 1 ]; then
          cp "$E2E_BIN/standin.dll" "$dir/$name"
          echo "$name" >>"$dir/.standins"
        elif [ -n "$built" ]; then
          cp "$built" "$dir/$name"
        else
          e2e_fail "$name is not built (the build makes every archiver DLL)"
        fi
        ;;
    esac
  done
}

# Whether NAME in DIR is the stand-in (its calls are then in DIR/standin.log).
e2e_is_standin() {
  grep -qx "$2" "$1/.standins" 2>/dev/null
}

e2e_drive() {
  local script=$1 out=$E2E_WORK/driver.out
  # The driver writes driver.alive first: without it, the driver never started (tebroku_wine).
  local rc=0 job watch
  rm -f "$E2E_WORK/driver.trace"
  (cd "$E2E_WORK" && TEBROKU_WINE_ALIVE=$E2E_WORK/driver.alive TEBROKU_E2E_TRACE=$(e2e_win "$E2E_WORK/driver.trace") \
    tebroku_wine "$E2E_BIN/tebroku_e2e_driver.exe" "$(e2e_win "$script")") >"$out" 2>"$E2E_WORK/driver.err" &
  job=$!
  e2e_watch "$job" &
  watch=$!
  wait "$job" || rc=$?
  kill "$watch" 2>/dev/null || true
  wait "$watch" 2>/dev/null || true
  if [ $rc -ne 0 ]; then
    cat "$out" >&2
    # Wine's notes are left out, not what it says of a crash or of a start.
    awk '/fixme:/ { next } /^wine: / && !/did not start|[Uu]nhandled|exception|crash/ { next } { print }' "$E2E_WORK/driver.err" >&2
    # The step the driver was at, for a driver that ended without saying why.
    if ! grep -q '^FAIL' "$out" && [ -s "$E2E_WORK/driver.trace" ]; then
      echo "the driver's last steps:" >&2
      tail -n 4 "$E2E_WORK/driver.trace" >&2
    fi
    if [ -f "$E2E_WORK/failure.bmp" ]; then
      mkdir -p "$E2E_BUILD/e2e"
      local shot
      shot="$E2E_BUILD/e2e/$(basename "$E2E_WORK" | sed 's/\.[^.]*$//')-failure.png"
      convert "$E2E_WORK/failure.bmp" "$shot" && echo "the window at the failure: $shot" >&2
    fi
    e2e_fail "driver script $script (exit code $rc)"
  fi
  cat "$out"
}

# e2e_watch JOB: at the scenario's deadline, shows what the stuck tool was doing (its window and
# its threads' stacks) and ends the driver that JOB started, so that the scenario fails with the
# driver's output rather than at CTest's time limit.
e2e_watch() {
  local job=$1 sleeper left
  left=$((E2E_DEADLINE - $(date +%s)))
  [ $left -gt 0 ] || left=1
  sleep "$left" </dev/null >/dev/null 2>&1 &
  sleeper=$!
  trap 'kill $sleeper 2>/dev/null; exit 0' TERM
  wait $sleeper
  trap - TERM
  echo "the driver is still running ${E2E_STUCK_SECONDS:-150} s after the scenario began; its last steps:" >&2
  tail -n 4 "$E2E_WORK/driver.trace" >&2 2>/dev/null || true
  mkdir -p "$E2E_BUILD/e2e"
  local shot
  shot="$E2E_BUILD/e2e/$(basename "$E2E_WORK" | sed 's/\.[^.]*$//')-stuck.png"
  import -display "$DISPLAY" -window root "$shot" </dev/null >/dev/null 2>&1 && echo "the screen: $shot" >&2
  # The processes of the prefix, then the stacks of this driver and of its tools (by the process
  # ids the trace holds, and by the scenario's work folder the tools run from).
  local tag pids dbg=(env WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all timeout 60 "$(tebroku_wine64)" winedbg)
  tag=$(basename "$E2E_WORK")
  pids=$(sed -n 's/^\(driver\|tool\) \([0-9a-f]*\)\r*$/\2/p' "$E2E_WORK/driver.trace" 2>/dev/null | tr '\n' ' ')
  "${dbg[@]}" --command "info process" </dev/null 2>/dev/null | tr -d '\r' >&2 || true
  "${dbg[@]}" --command "bt all" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v tag="$tag" -v pids=" $pids" '/^Backtracing for thread/ {
        split($0, w, " "); keep = index($0, tag) > 0 || index(pids, " " w[7] " ") > 0 } keep' |
    python3 "$E2E_SOURCE/tests/e2e/symbolize.py" "$E2E_WORK" "$E2E_BIN" >&2 || true
  # A tool that winedbg cannot attach: the Linux side of its threads (what each waits in).
  local p t
  for p in $(ps -eo pid=,args= | awk -v tag="$tag" 'index($2, tag) && $2 ~ /tebroku\.exe$/ { print $1 }'); do
    echo "process $p ($(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)):" >&2
    for t in /proc/"$p"/task/*; do
      echo "  thread ${t##*/}: $(cat "$t/wchan" 2>/dev/null)" >&2
    done
    if command -v gdb >/dev/null 2>&1; then
      timeout 60 gdb -p "$p" -batch -ex "thread apply all bt 25" </dev/null 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
    fi
  done
  for p in $(pgrep -P "$job"); do kill -KILL "$p" 2>/dev/null || true; done
}

e2e_expect_lines() {
  local file=$1
  shift
  [ -f "$file" ] || e2e_fail "no file $file"
  python3 - "$file" "$@" <<'PY' || e2e_fail "$file differs"
import sys
path, lines = sys.argv[1], sys.argv[2:]
want = "".join(l + "\r\n" for l in lines).encode("cp932")
got = open(path, "rb").read()
if got != want:
    sys.stderr.write("expected:\n%r\ngot:\n%r\n" % (want, got))
    sys.exit(1)
PY
}

e2e_prefix_144dpi() {
  tebroku_wine_prefix >/dev/null
  if [ ! -f "$WINEPREFIX/.tebroku-144dpi" ]; then
    tebroku_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.tebroku-144dpi"
  fi
  # This prefix's wineserver and services start here (not under CTest's pipe) and end with the scenario.
  tebroku_wine_services
  trap 'wineserver -k 2>/dev/null || true; e2e_cleanup' EXIT
}
