// The drop list file of one several-items drop, owned by this instance from its writing until it
// is deleted. Explorer starts one instance per item of a right-click or two drops at once, and
// each must hand its DLL its own list: "rp.lst" is taken only while no other live instance holds
// that name in the same folder (a named mutex per folder says who does); else this instance's own
// "rp-<process id>.lst" beside it.
#pragma once

#include <windows.h>

#include <string>

class DropListFile {
 public:
  DropListFile() = default;
  DropListFile(const DropListFile&) = delete;
  DropListFile& operator=(const DropListFile&) = delete;
  // Deletes the file this object wrote and gives its name up.
  ~DropListFile();

  // Writes text anew into this instance's list file in folder (ending in a separator). False,
  // with nothing left behind and no name held, when it cannot be written.
  bool Write(const std::wstring& folder, const std::string& text);
  // The file written; empty before a successful Write.
  const std::wstring& Path() const { return path_; }

 private:
  void Release();

  std::wstring path_;
  HANDLE owner_ = nullptr;  // the mutex that holds the name "rp.lst", when this object has it
};

// The name of the mutex that holds "rp.lst" in folder for one instance: one per folder, however
// its path is written in case.
std::wstring DropListMutexName(const std::wstring& folder);
