#!/usr/bin/env bash
# Start-up on a 144-DPI screen: the window keeps its size in twips, so the client area, every place
# and every font grow by half against 96 DPI (10 twips a pixel; MulDiv rounds a half up).
# The DPI is a setting of the Wine prefix, so this scenario runs in a prefix of its own in the build
# folder (LogPixels = 144), made on the first run (about 15 s, 700 MB) and kept for the next ones;
# the shared prefix stays at 96 DPI.
set -euo pipefail
export TEBROKU_WINEPREFIX=${TEBROKU_BINARY_DIR:?run through ctest}/e2e-wine-144dpi
. "$(dirname "$0")/../lib.sh"
e2e_begin startup_144dpi

e2e_prefix_144dpi

prog=$E2E_WORK/prog
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
shot=$E2E_WORK/start.bmp

cat >"$E2E_WORK/script.txt" <<EOS
start $(e2e_win "$prog/tebroku.exe")
# 5910 x 7050 twips
expect-client 591 705
expect-rect lblMode 24 12 314 62
expect-rect Frame1 12 144 566 194
expect-rect optSelectFile 24 180 242 24
expect-rect txtBefFilePath 24 204 422 39
expect-rect cmdBefFilePath 468 204 98 38
expect-rect optSelectFolder 24 252 254 20
expect-rect Frame2 12 396 566 230
expect-rect txtAftFolderPath 24 432 422 38
expect-rect chkAftFolderPath 24 480 278 20
expect-rect txtAftFilePath 24 528 278 38
expect-rect chkDouble 336 528 194 26
expect-rect chkZipPassWord 336 576 206 18
expect-rect chkAftFilePath 24 576 254 18
expect-rect cmdStart 216 636 158 50
# 27.75 pt bold, 12 pt, 9.75 pt, 15.75 pt bold, 9 pt
expect-font lblMode -56 700 128 ＭＳ Ｐゴシック
expect-font Frame1 -24 400 128 ＭＳ Ｐゴシック
expect-font optSelectFile -20 400 128 ＭＳ Ｐゴシック
expect-font cmdStart -32 700 128 ＭＳ Ｐゴシック
expect-font txtBefFilePath -18 400 128 ＭＳ Ｐゴシック
screenshot $(e2e_win "$shot")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/script.txt"

mkdir -p "$E2E_BUILD/e2e"
convert "$shot" "$E2E_BUILD/e2e/start-window-144dpi.png"
echo "screenshot: $E2E_BUILD/e2e/start-window-144dpi.png"
echo "startup_144dpi: ok"
