#!/usr/bin/env bash
# Draws the program's icon (tebroku.ico, kept in the repository) with ImageMagick: a blue tile
# with a white archive box, and "て" on its front. Run again only to change the icon.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
font=$(fc-list ':lang=ja' file | grep -i 'ipag' | head -1 | cut -d: -f1)
tmp=$(mktemp -d)
convert -size 256x256 xc:none \
  -fill '#1f6fb2' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill '#ffffff' -draw 'polygon 40,88 128,48 216,88 216,200 128,240 40,200' \
  -fill '#cfe1f3' -draw 'polygon 128,128 216,88 216,200 128,240' \
  -fill '#e8f1fa' -draw 'polygon 40,88 128,48 216,88 128,128' \
  -fill '#f2a33a' -draw 'polygon 84,68 172,108 172,132 84,92' \
  -fill '#1f6fb2' -stroke '#1f6fb2' -strokewidth 6 -font "$font" -pointsize 110 \
  -gravity northwest -annotate +34+112 'て' \
  "$tmp/icon256.png"
for s in 16 24 32 48 64; do convert "$tmp/icon256.png" -resize ${s}x${s} "$tmp/icon$s.png"; done
convert "$tmp"/icon16.png "$tmp"/icon24.png "$tmp"/icon32.png "$tmp"/icon48.png "$tmp"/icon64.png "$tmp"/icon256.png tebroku.ico
rm -rf "$tmp"
