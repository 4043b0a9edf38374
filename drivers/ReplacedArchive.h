// Replacing an existing archive without risking it: after a Yes to the overwrite question the old
// archive is moved aside to a hidden name right before the archiver runs, removed once the
// archiver succeeded and wrote the new archive, and put back under its name after any failure, a
// success that wrote nothing, or a crash inside the archiver, so the user never ends up with
// neither the old archive nor a new one.
//
// The set-aside copy is never where the archiver reads: it stays in the archive's folder unless
// that folder is one of the job's sources or lies inside one (told by file identity, so short
// names, junctions, subst and mapped drives count as what they are); then it goes to the nearest
// folder above that is outside every source, or to the user's temporary folder, always on the
// archive's volume (the move is a rename) and out of the new archive whichever DLL writes it, ours
// or a user's own. When no such place exists (a whole drive is compressed) or none takes the copy,
// the job is refused before anything changes. Each copy is recorded (SetAsideRecord) so that a crash
// or a kill that leaves it hidden is put right at the next start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The name the old archive takes while its replacement is written: "<folder>\<archive's
// name>.~<n>". The drivers name every archive "<stem>.zip", ".lzh" or ".tev", so this never is an
// archive name of theirs and a copy left over by a crash is never taken for the user's archive.
std::wstring SetAsideName(const std::wstring& folder, const std::wstring& archivePath, int n);

// The folders the set-aside copy may go to, best first: the archive's folder and the folders above
// it, then the user's temporary folder, each on the archive's volume and neither a source
// (`sources`: full paths of the files and folders the archiver reads) nor inside one. Empty when no
// such folder exists (a whole drive is compressed).
std::vector<std::wstring> SetAsidePlaces(const std::wstring& archivePath, const std::vector<std::wstring>& sources);

// The full paths of the items a drop list file names: "<base folder><name>" for a line that
// carries a name alone (TEV, ZIP), "<folder part><name>" for one that carries both (LZH).
std::vector<std::wstring> ListedItems(const std::wstring& listPath, const std::wstring& baseFolder);

enum class CallOutcome {
  NotRun,     // the archive could not be moved aside (nothing changed); the user has been told
  Succeeded,  // the archiver returned 0 (and, replacing, wrote the new archive)
  Failed,     // the caller reports the failure with `result` (0 for a success that wrote nothing)
};

// Runs `call` (the archiver) and gives its result in `result`. With `replace`, the archive at
// archivePath is moved aside first and settled by the outcome: the copy is removed after a
// success that left an archive at archivePath, and put back otherwise (before the caller reports
// the failure), and also when the process crashes inside `call`. A copy that cannot be removed or
// put back is told to the user with the place where it now is.
CallOutcome CallReplacing(bool replace, const std::wstring& archivePath,
                          const std::vector<std::wstring>& sources,
                          const std::function<int32_t()>& call, int32_t& result);
