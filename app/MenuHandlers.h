// The archive-type menu items and the version menu item.
#pragma once

// 設定 › 圧縮形式: the clicked item alone carries the check mark, the password box is shown for
// ZIP only, and the type is kept in AppState (ArcTypeText, then ArcType from it).
void mnuTev_Click();
void mnuLzh_Click();
void mnuZip_Click();

// ヘルプ › バージョン情報: the version dialog, modal; returns when it has been closed.
void mnuVersion_Click();
