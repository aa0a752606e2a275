#pragma once
// Saving the eight pieces and the directory-creation rule.

#include "Bitmap.h"
#include "SliceParams.h"

#include <array>
#include <string>

namespace vardolin {

// Creates the directory and its missing parents: "Unable to create directory" (EInOutError) for an
// empty name; one trailing "/" dropped; "/", existing directories and relative names of one or two
// characters (taken as existing without a look) need nothing; otherwise the parent first, then the
// directory itself. A relative name is created against the current directory. A level that cannot
// be created raises EInOutError "Cannot create directory "%s". %s" (the full path, the system's
// text) at once, before any piece is written.
void ForceDirectories(const std::string& directory);

// the file of a piece: directory + "/" + its name, by plain concatenation
std::string PieceFilePath(const std::string& directory, TPieceKind kind);

// Writes each piece in TPieceKind order to its file, created anew or truncated ("Cannot create
// file "%s". %s"); an empty piece leaves its file at 0 bytes; nullptr (a preview without a
// picture) is passed over. Stops at the first error, keeping the files already written and not
// touching the later ones.
void SavePieces(const std::string& directory, const std::array<const TBitmap*, PieceCount>& pieces);

}  // namespace vardolin
