#!/usr/bin/env bash
# The archiver DLLs' windows of dll_windows.sh on a 144-DPI screen (the prefix of
# startup_144dpi.sh): the questions and the progress window grow with their font, and every text
# still shows whole. Pictures: build/win/e2e/dll-<what>-144dpi.png.
set -euo pipefail
export TEBROKU_WINEPREFIX=${TEBROKU_BINARY_DIR:?run through ctest}/e2e-wine-144dpi
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../dll_windows.inc.sh"
e2e_begin dll_windows_144dpi
e2e_prefix_144dpi
dll_windows_run -144dpi
echo "dll_windows_144dpi: ok"
