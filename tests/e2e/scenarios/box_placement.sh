#!/usr/bin/env bash
# The tool's own boxes over its window, inside the work area; a second instance beside the first
# (box_placement.inc.sh).
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../box_placement.inc.sh"
e2e_begin box_placement
box_placement_run ""
echo "box_placement: ok"
