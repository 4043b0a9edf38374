#!/usr/bin/env bash
# box_placement.sh on a 144-DPI screen (the prefix of startup_144dpi.sh).
set -euo pipefail
export TEBROKU_WINEPREFIX=${TEBROKU_BINARY_DIR:?run through ctest}/e2e-wine-144dpi
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../box_placement.inc.sh"
e2e_begin box_placement_144dpi
e2e_prefix_144dpi
box_placement_run -144dpi
echo "box_placement_144dpi: ok"
