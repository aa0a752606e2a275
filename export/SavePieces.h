#pragma once
// Saving the eight pieces and the directory-creation rule.

#include "Bitmap.h"
#include "SliceParams.h"

#include <array>
#include <string>

namespace vardolin {

// Creates the directory and its missing parents: "Unable to create directory" for an empty name;
// one trailing "/" dropped; names of fewer than 3 characters, existing directories and "/" need
// nothing; otherwise the parent first, then the directory itself. A relative name is created
// against the current directory. A level that cannot be created raises
// "Cannot create directory "%s". %s" (the full path, the system's text).
void ForceDirectories(const std::string& directory);

// the file of a piece: directory + "/" + its name, by plain concatenation
std::string PieceFilePath(const std::string& directory, TPieceKind kind);

// Writes each piece in TPieceKind order to its file; nullptr (a preview without a picture) is
// passed over. Stops at the first error, keeping the files already written.
void SavePieces(const std::string& directory, const std::array<const TBitmap*, PieceCount>& pieces);

}  // namespace vardolin
