// Window identifiers of the main window's controls and menu items. The window uses them as
// control ids and menu command ids; the end-to-end driver (tests/e2e) uses the same ids to reach
// a control with GetDlgItem or to post a menu command with WM_COMMAND.
#pragma once

enum ControlId : int {
  // controls
  IDC_lblMode = 1001,
  IDC_Frame1 = 1002,
  IDC_optSelectFile = 1003,
  IDC_txtBefFilePath = 1004,
  IDC_cmdBefFilePath = 1005,
  IDC_optSelectFolder = 1006,
  IDC_txtBefFolderPath = 1007,
  IDC_cmdBefFolderPath = 1008,
  IDC_Frame2 = 1009,
  IDC_txtAftFolderPath = 1010,
  IDC_cmdAftFolderPath = 1011,
  IDC_chkAftFolderPath = 1012,
  IDC_chkMakeFolder = 1013,
  IDC_txtAftFilePath = 1014,
  IDC_chkAftFilePath = 1015,
  IDC_chkDouble = 1016,
  IDC_chkZipPassWord = 1017,
  IDC_cmdStart = 1018,
  // menu items (the popups carry ids too, so that their state can be read by id)
  IDM_mnuFile = 2001,
  IDM_mnuEnd = 2002,
  IDM_meusetei = 2003,
  IDM_mnuEType = 2004,
  IDM_mnuTev = 2005,
  IDM_mnuLzh = 2006,
  IDM_mnuZip = 2007,
  IDM_mnuMode = 2008,
  IDM_mnuEmode = 2009,
  IDM_mnuDmode = 2010,
  IDM_mnuHelp = 2011,
  IDM_mnuVersion = 2012,
};

// The main window's class name (its title is "てぶろ～く").
#define TEBROKU_MAIN_CLASS L"TebrokuMainWindow"
