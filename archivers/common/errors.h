// Result codes shared by every archiver DLL of this project. 0 is success; every failure is one of
// these (the DLL entries return them as they are; TEV.DLL's Tevmain maps them to its own 0/non-zero).
// The DLLs' README lists them with their meaning.
#pragma once

namespace arc {

enum Error : int {
  kOk = 0,
  kErrBadCommand = 0x8001,      // the command line cannot be parsed (missing archive, bad quoting)
  kErrUnknownSwitch = 0x8002,   // a switch the DLL does not know, or a bad switch value
  kErrNoFiles = 0x8003,         // nothing to do: no source matched, empty list file
  kErrNotFound = 0x8004,        // a named source file, list file or archive does not exist
  kErrRead = 0x8005,            // a source or the archive could not be read
  kErrWrite = 0x8006,           // the archive or an extracted file could not be created or written
  kErrNotArchive = 0x8007,      // the file is not an archive of this DLL's kind
  kErrDamaged = 0x8008,         // broken structure: bad header, header checksum, truncation, bad sizes
  kErrCrc = 0x8009,             // the data of an entry does not match its CRC or authentication code
  kErrUnsupported = 0x800A,     // a compression or encryption method this DLL does not read
  kErrUnsafeName = 0x800B,      // an entry name that would land outside the destination
  kErrPassword = 0x800C,        // no password, or a wrong one
  kErrCancelled = 0x800D,       // the user cancelled (progress window, overwrite or password prompt)
  kErrEngineMissing = 0x800E,   // ZIP32J.DLL found neither ZIP32.DLL nor IZIP32J.DLL
  kErrLimit = 0x800F,           // a limit was passed (too many entries, a size the format cannot hold)
  kErrInternal = 0x8010,        // anything else (out of memory, a bug)
  kErrSkipped = 0x8011,         // extraction finished but the user skipped existing files (not a failure
                                // of the archive: reported so that the caller knows not all was written)
  kErrInUse = 0x8012,           // another job is writing the same archive; nothing was changed
  kErrNoDialog = 0x8013,        // a question (overwrite, password) could not be shown: the system did not
                                // make its dialog; the job stopped there as at a cancel
};

// A short English description, for logs and the DLLs' README.
const char* ErrorName(int code);

}  // namespace arc
