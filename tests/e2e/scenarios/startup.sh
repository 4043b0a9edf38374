#!/usr/bin/env bash
# Start-up with every archiver DLL present: the window as designed (title, client size, places,
# captions, states, menus), then the close box writes the compress-mode settings file.
. "$(dirname "$0")/../lib.sh"
e2e_begin startup
prog=$E2E_WORK/prog
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
shot=$E2E_WORK/start.bmp

cat >"$E2E_WORK/script.txt" <<EOS
start $(e2e_win "$prog/tebroku.exe")
expect-title てぶろ～く
# 5910 x 7050 twips at 96 DPI, 15 twips a pixel
expect-client 394 470
expect-rect lblMode 16 8 209 41
expect-rect Frame1 8 96 377 129
expect-rect optSelectFile 16 120 161 16
expect-rect txtBefFilePath 16 136 281 26
expect-rect cmdBefFilePath 312 136 65 25
expect-rect txtAftFilePath 16 352 185 25
expect-rect chkDouble 224 352 129 17
expect-rect chkZipPassWord 224 384 137 12
expect-rect cmdStart 144 424 105 33
expect-rect optSelectFolder 16 168 169 13
expect-rect txtBefFolderPath 16 184 281 25
expect-rect cmdBefFolderPath 312 184 65 25
expect-rect Frame2 8 264 377 153
expect-rect txtAftFolderPath 16 288 281 25
expect-rect cmdAftFolderPath 312 288 65 25
expect-rect chkAftFolderPath 16 320 185 13
expect-rect chkMakeFolder 224 320 137 12
expect-rect chkAftFilePath 16 384 169 12
# fonts at 96 DPI: 27.75 pt bold, 12 pt, 9.75 pt, 15.75 pt bold; 9 pt where the design sizes none
expect-font lblMode -37 700 128 ＭＳ Ｐゴシック
expect-font Frame1 -16 400 128 ＭＳ Ｐゴシック
expect-font Frame2 -16 400 128 ＭＳ Ｐゴシック
expect-font optSelectFile -13 400 128 ＭＳ Ｐゴシック
expect-font optSelectFolder -13 400 128 ＭＳ Ｐゴシック
expect-font chkAftFolderPath -13 400 128 ＭＳ Ｐゴシック
expect-font cmdStart -21 700 128 ＭＳ Ｐゴシック
expect-font txtBefFilePath -12 400 128 ＭＳ Ｐゴシック
expect-font chkAftFilePath -12 400 128 ＭＳ Ｐゴシック
expect-font chkDouble -12 400 128 ＭＳ Ｐゴシック
expect-font cmdBefFilePath -12 400 128 ＭＳ Ｐゴシック
expect-text lblMode 圧縮モ～ド
expect-text Frame1 圧縮元
expect-text Frame2 圧縮先
expect-text optSelectFile ファイルで圧縮する
expect-text optSelectFolder フォルダで圧縮する
expect-text cmdBefFilePath 参照(&B)
expect-text cmdBefFolderPath 参照(&B)
expect-text cmdAftFolderPath 参照(&B)
expect-text chkAftFolderPath 圧縮元と同じ場所へ圧縮する
expect-text chkMakeFolder フォルダを新たに作成
expect-text chkAftFilePath 圧縮元と同じ名前を使用する
expect-text chkDouble 二重圧縮
expect-text chkZipPassWord パスワードを設定する
expect-text cmdStart 圧縮開始
# the design's texts never reach the user
expect-text txtBefFilePath
expect-text txtBefFolderPath
expect-text txtAftFolderPath
expect-text txtAftFilePath
expect-check optSelectFile 1
expect-check optSelectFolder 0
expect-check chkAftFolderPath 1
expect-check chkAftFilePath 1
expect-check chkDouble 0
expect-check chkZipPassWord 0
expect-enabled txtBefFilePath 1
expect-enabled cmdBefFilePath 1
expect-enabled txtBefFolderPath 0
expect-enabled cmdBefFolderPath 0
expect-enabled txtAftFolderPath 0
expect-enabled cmdAftFolderPath 0
expect-enabled txtAftFilePath 0
expect-visible chkMakeFolder 0
expect-visible chkZipPassWord 0
expect-visible chkDouble 1
expect-menu-text mnuFile ファイル（&F）
expect-menu-text mnuEnd 終了（&X）{TAB}Ctrl+X
expect-menu-text meusetei 設定(&S)
expect-menu-text mnuEType 圧縮形式
expect-menu-text mnuMode モード(&M)
expect-menu-text mnuEmode 圧縮(&E){TAB}Ctrl+E
expect-menu-text mnuDmode 解凍(&D){TAB}Ctrl+D
expect-menu-text mnuHelp ヘルプ(&H)
expect-menu-text mnuVersion バージョン情報(&A)
expect-menu mnuTev 1 1
expect-menu mnuLzh 0 1
expect-menu mnuZip 0 1
expect-menu mnuEmode 1 1
expect-menu mnuDmode 0 1
expect-menu mnuEType 0 1
screenshot $(e2e_win "$shot")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/script.txt"

mkdir -p "$E2E_BUILD/e2e"
convert "$shot" "$E2E_BUILD/e2e/start-window.png"
echo "screenshot: $E2E_BUILD/e2e/start-window.png"

e2e_expect_lines "$prog/TevEmodeInit.ini" \
  "[Type] = 3" "[File folder type] = 0" "[File path] = " "[Folder path] = " \
  "[Folder dialogbox path] = " "[File filter] = 1" "[After folder path] = " \
  "[After folder dialogbox path] = " "[After check box] = 1" "[After file name] = " \
  "[After file name check box] = 1" "[ZIP password check box] = 0" \
  "[Commondialog file path] = $(e2e_win "$prog")" "[Double encode chk box] = 0"

# Each version entry once, in the order ZIP32J, 7-ZIP32, UNLHA32, TEV (as far as stand-ins tell).
want=()
for pair in ZIP32J.DLL:ZipGetVersion 7-ZIP32.DLL:SevenZipGetVersion UNLHA32.DLL:UnlhaGetVersion TEV.DLL:TevGetVersion; do
  if e2e_is_standin "$prog" "${pair%%:*}"; then want+=("${pair%%:*} ${pair#*:} "); fi
done
if [ ${#want[@]} -gt 0 ]; then
  # The log names each DLL as it was loaded, in the case start-up searched it.
  got=$(tr -d '\r' <"$prog/standin.log" | tr '[:lower:]' '[:upper:]')
  [ "$got" = "$(printf "%s\n" "${want[@]}" | tr '[:lower:]' '[:upper:]')" ] || e2e_fail "version calls: $got"
fi
echo "startup: ok"
