/*
 * Maps a result code to a fixed English text with one switch over string literals, so the caller
 * gets a pointer that stays valid for the whole run and must not be freed.
 */
#include "archivers/common/errors.h"

namespace arc {

const char* ErrorName(int code) {
  switch (code) {
    case kOk: return "success";
    case kErrBadCommand: return "the command line cannot be parsed";
    case kErrUnknownSwitch: return "unknown switch or bad switch value";
    case kErrNoFiles: return "nothing to do";
    case kErrNotFound: return "file not found";
    case kErrRead: return "read error";
    case kErrWrite: return "write error";
    case kErrNotArchive: return "not an archive of this kind";
    case kErrDamaged: return "damaged archive";
    case kErrCrc: return "CRC or authentication mismatch";
    case kErrUnsupported: return "unsupported method";
    case kErrUnsafeName: return "unsafe entry name";
    case kErrPassword: return "missing or wrong password";
    case kErrCancelled: return "cancelled";
    case kErrEngineMissing: return "engine DLL missing";
    case kErrLimit: return "limit exceeded";
    case kErrInternal: return "internal error";
    case kErrSkipped: return "existing files were skipped";
    case kErrInUse: return "the archive is being written by another job";
    case kErrNoDialog: return "a question could not be shown";
    // Takes whatever int has no case above, so the answer is never null; a code added to the enum
    // without a case here reads as unknown too.
    default: return "unknown error";
  }
}

}  // namespace arc
