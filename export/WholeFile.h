#pragma once
// Writing a file whole or not at all. The bytes go to a new temporary file in the file's own
// directory, which is then renamed over the file's name: whoever opens the name finds the old file
// or the new one, never a part of either, also when two programs write the same name at once.

#include "system/FileStream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vardolin {

// Writes `fileName`: `write` is called with a stream on a temporary file beside it (a hidden
// name: "." + the file's name + "." + the process's number + "-" + a serial + ".tmp"; a name that
// exists already is passed over), which is then renamed over `fileName`.
// - An existing file keeps its permission bits and its owner and group (on Windows what
//   ReplaceFile keeps: its security descriptor and attributes). A name that is a symbolic link
//   stays one: the file it points to is replaced.
// - Where renaming would lose what the user had, the complete new content is written into the
//   existing file instead, as editors do: the file has more than one name (a hard link), its
//   owner or group cannot be given to a new file (only root may give a file away), or its
//   directory takes no new file while the file itself may be written (a link to a writable file
//   in a read-only directory: the temporary file is then made in the system's temporary
//   directory). The room is taken before the old content is touched where the file system allows
//   (a full disk then fails first), and no SIGINT, SIGTERM or SIGHUP stops it half-way; a write
//   that fails all the same (an I/O error) leaves the file partly rewritten.
// - A new file gets what creating it would have given (0666 less the umask).
// - A name that cannot be written (its directory is missing, it is a directory, an existing file
//   that is read-only) fails as creating it would, with EFCreateError "Cannot create file "%s". %s"
//   (the full path, the system's text), and nothing is touched.
// - When `write` throws, or a write or the rename fails, the temporary file is removed, the old
//   file stays as it was and the error goes on. A failed write is EWriteError "Stream write
//   error" carrying `fileName` and the system's reason (ENOSPC, EFBIG ...).
// - A name that is neither missing nor a regular file (a named pipe, a device) is written
//   directly: it has no content to keep.
// The first call also sees to interruptions: where SIGINT, SIGTERM and SIGHUP still have their
// default action, the temporary files being written are removed before the process ends, also
// under a storm of them on many threads (no temporary file is created once the first has come);
// a disposition of the caller's own is kept. A SIGXFSZ with its default action is ignored, so
// that a file-size limit fails the write (EFBIG) instead of ending the process. After SIGKILL a
// temporary file may remain, never a part of a file under its own name: SweepStaleTemporaries
// removes it later.
void WriteWholeFile(const std::string& fileName, const std::function<void(TFileStream&)>& write);

// the same for bytes already in memory
void WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes);

// Removes from `directory` the temporary files that WriteWholeFile left when its process ended
// without a chance to (SIGKILL, a crash, a power cut): those of its names whose process no longer
// exists and which no living process holds locked (one in another PID namespace or on another
// machine of a network file system). Errors are passed over: nothing depends on it.
void SweepStaleTemporaries(const std::string& directory);

}  // namespace vardolin
