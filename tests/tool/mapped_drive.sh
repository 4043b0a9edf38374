#!/bin/sh
# make DIR LETTER: a drive letter of the Wine prefix that names the folder DIR (a second name for a
# folder of drive Z:, as subst or a mapped drive gives one on Windows). remove DIR LETTER: undone.
set -u
dir=$2
link="$WINEPREFIX/dosdevices/$3:"
case $1 in
  make)
    rm -rf "$dir" && mkdir -p "$dir" || exit 1
    ln -sfn "$dir" "$link"
    ;;
  remove)
    rm -f "$link"
    rm -rf "$dir"
    ;;
esac
exit 0
