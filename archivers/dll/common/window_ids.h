// The windows a job shows and their control ids, apart from the runner that shows them, so that the
// windows' own code and the tests that drive them need nothing else of it.
#pragma once

#include <windows.h>

namespace arc::dll {

// The windows RunJob shows: every one is a dialog of class #32770 with a fixed caption (the progress
// window's is the `title` given to RunJob) and these control ids, so that tests can find and drive them.
// All controls use the dialog's font, "ＭＳ Ｐゴシック" 9 pt (the tool's own face; under Wine the fixed
// face that "MS UI Gothic" maps to loses "_" at this size); no text treats "&" or "_" as markup.
//
// Every one opens centred over the caller's window, inside its monitor's work area (window_place.h).
// Progress window (modeless, owned by the caller's window, shown once a job has run ~500 ms),
// titled "<DLL name> - 圧縮" or "<DLL name> - 解凍":
inline constexpr int kIdProgressName = 1001;   // static: the current entry or file, "\" between parts
inline constexpr int kIdProgressBar = 1002;    // msctls_progress32 by bytes, range 0..1000
inline constexpr int kIdProgressFiles = 1003;  // "3 / 10 ファイル" (files finished / files of the job)
inline constexpr int kIdProgressBytes = 1004;  // "0.50 GB / 1.00 GB  (50%)": both in the total's unit
inline constexpr int kIdProgressElapsed = 1005;  // "経過時間 0:12"
inline constexpr int kIdProgressLeft = 1006;     // "残り時間 0:12" ("--:--" during the first second)
inline constexpr int kIdProgressSpeed = 1007;    // "速度 85.3 MB/s"
inline constexpr int kIdProgressCancel = IDCANCEL;  // 「キャンセル」 (also Esc and the close box): cancels
// Overwrite question (modal):
inline constexpr wchar_t kOverwriteTitle[] = L"上書きの確認";
inline constexpr int kIdOverwriteText = 1010;    // static: the path, CR LF, the question
inline constexpr int kIdOverwriteYes = IDYES;    // 上書き        -> OverwriteAnswer::kYes
inline constexpr int kIdOverwriteNo = IDNO;      // スキップ      -> kNo (the default button)
inline constexpr int kIdOverwriteYesAll = 1011;  // すべて上書き  -> kYesToAll
inline constexpr int kIdOverwriteNoAll = 1012;   // すべてスキップ -> kNoToAll
inline constexpr int kIdOverwriteCancel = IDCANCEL;  // 中止 (also Esc and the close box) -> kCancel
// Two rows under the question, the existing file's and the archive's, each a label, the size
// ("1,234 バイト", right-aligned) and the modification time in local time ("2026/12/24 21:15:42");
// "不明" where it is not known:
inline constexpr int kIdOverwriteExistingLabel = 1013;  // 既存のファイル
inline constexpr int kIdOverwriteExistingSize = 1014;
inline constexpr int kIdOverwriteExistingTime = 1015;
inline constexpr int kIdOverwriteIncomingLabel = 1016;  // 書庫内のファイル
inline constexpr int kIdOverwriteIncomingSize = 1017;
inline constexpr int kIdOverwriteIncomingTime = 1018;
// Password question (modal):
inline constexpr wchar_t kPasswordTitle[] = L"パスワードの入力";
inline constexpr int kIdPasswordEntry = 1020;  // static: the entry that needs it, with backslashes
inline constexpr int kIdPasswordRetry = 1021;  // static: the last password was wrong (visible on a retry)
inline constexpr int kIdPasswordEdit = 1022;   // masked edit
inline constexpr int kIdPasswordOk = IDOK;
inline constexpr int kIdPasswordCancel = IDCANCEL;  // -> nullopt (the job ends cancelled)
}  // namespace arc::dll
