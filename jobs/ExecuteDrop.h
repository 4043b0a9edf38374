// The drop action: files and folders dropped anywhere on the main window start a job at once.
// One item goes to ExecuteJob, after an offer to switch modes when it does not suit the current
// one; several items are compressed together into one archive of the chosen type through the
// drop list file "rp.lst" in the program folder (jobs/DropListFile: each instance its own).
#pragma once

#include <string>
#include <vector>

// The window's drop handler: the dropped paths in the shell's order. An empty list is ignored.
void ExecuteDrop(const std::vector<std::wstring>& items);

// The most items one drop may hold; a bigger drop is refused with a message.
inline constexpr size_t kMaxDropItems = 32766;

// The drop list file's content for these items and archive type (3 TEV, 1 ZIP, 2 LZH): one line
// per item, ended by CR LF, in the system's ANSI code page, or in UTF-8 after a byte-order mark
// when the type's DLL takes UTF-16 (its wide entry reads such a list). A folder line names the
// folder by its whole name. The drop has refused names the DLL cannot be given before it gets here.
std::string DropListText(const std::vector<std::wstring>& items, int arcType);
