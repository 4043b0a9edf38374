// Replacing an existing archive without risking it: after a Yes to the overwrite question the old
// archive is moved aside to a hidden name in its folder right before the archiver runs, removed
// once the archiver succeeded, and put back under its name after any failure or cancel, so the
// user never ends up with neither the old archive nor a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The name the old archive takes while its replacement is written: "<archive>.~<n>". The drivers
// name every archive "<stem>.zip", ".lzh" or ".tev", so this never is an archive name of theirs
// and a copy left over by a crash is never taken for the user's archive.
std::wstring SetAsideName(const std::wstring& archivePath, int n);

// Runs `call` (the archiver) and gives its result in `result`. With `replace`, the archive at
// archivePath is moved aside first and settled by the result: 0 removes the moved copy, anything
// else puts it back, before the caller reports the failure. Returns false, without running `call`,
// when the archive cannot be moved aside (it is read-only or held open by another program); the
// user has been told then.
bool CallReplacing(bool replace, const std::wstring& archivePath,
                   const std::function<int32_t()>& call, int32_t& result);
