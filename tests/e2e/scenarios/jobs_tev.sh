#!/usr/bin/env bash
# TEV from the real window with the start button: a file and a folder compressed, an archive
# double-compressed, the "はTEVファイルです。…"-kind prompt declined and accepted, extraction in
# decompress mode (beside the archive, into a new folder of a new destination, an archive of
# another tool), every archive checked by another tool and every tree compared byte for byte.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin jobs_tev
jobs_run tev
