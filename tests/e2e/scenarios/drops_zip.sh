#!/usr/bin/env bash
# Drops of one file, one folder and several items onto the real window, in both modes, with
# ZIP chosen; the archives checked by another tool (tests/e2e/drops.inc.sh).
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
. "$(dirname "$0")/../drops.inc.sh"
e2e_begin drops_zip
drops_run zip
