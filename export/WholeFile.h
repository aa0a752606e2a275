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
// name: "." + the file's name + a unique suffix), which is then renamed over `fileName`.
// - An existing file keeps its permission bits (and its owner, where the process may give it);
//   a new one gets what creating it would have given (0666 less the umask). A name that is a
//   symbolic link stays one: the file it points to is replaced.
// - A name that cannot be written (its directory is missing, it is a directory, an existing file
//   that is read-only) fails as creating it would, with EFCreateError "Cannot create file "%s". %s"
//   (the full path, the system's text), and nothing is touched.
// - When `write` throws, or a write or the rename fails, the temporary file is removed, the old
//   file stays as it was and the error goes on. A failed write is EWriteError "Stream write
//   error" carrying `fileName` and the system's reason (ENOSPC, EFBIG ...).
// - A name that is neither missing nor a regular file (a named pipe, a device) is written
//   directly: it has no content to keep.
// The first call also sees to interruptions: where SIGINT, SIGTERM and SIGHUP still have their
// default action, the temporary files being written are removed before the process ends; a
// SIGXFSZ with its default action is ignored, so that a file-size limit fails the write (EFBIG)
// instead of ending the process. After SIGKILL a temporary file may remain, never a part of a file
// under its own name.
void WriteWholeFile(const std::string& fileName, const std::function<void(TFileStream&)>& write);

// the same for bytes already in memory
void WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes);

}  // namespace vardolin
