# Sourced by the interop scripts (tests/*/…_interop.sh), after they set `root` and `bindir`:
# interop_begin makes the work folder `work`, removed at the end with whatever read-only files a
# test left in it, and for a run through the DLLs under Wine (`bindir` set) brings in the Wine
# environment and a display of its own when none works.
interop_begin() {
  work=$(mktemp -d)
  interop_started_display=
  trap interop_end EXIT
  if [ -n "$bindir" ]; then
    . "$root/scripts/wine-env"
    if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
      tebroku_display
      interop_started_display=1
    fi
  fi
}

interop_end() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  if [ -n "$interop_started_display" ]; then tebroku_stop_display; fi
}
