#pragma once
// Saving the eight pieces and the directory-creation rule.

#include "Bitmap.h"
#include "Cut.h"
#include "SliceParams.h"
#include "ExactSamples.h"
#include "system/ThreadBudget.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vardolin {

// Creates the directory and its missing parents: "Unable to create directory" (EInOutError) for an
// empty name; one trailing "/" dropped; "/" and existing directories need nothing; otherwise the
// parent first, then the directory itself. A relative name is created against the current directory. A level that cannot
// be created raises EInOutError "Cannot create directory "%s". %s" (the full path, the system's
// text) at once, before any piece is written.
void ForceDirectories(const std::string& directory);

// the files pieces are written as: the window's BMP files, or the command line's PNG ones
enum TPieceFileFormat { pffBmp, pffPng };

// "topleft.bmp" ... or "topleft.png" ...
std::string PieceFileName(TPieceKind kind, TPieceFileFormat format);
// the file of a piece: directory + "/" + its name, by plain concatenation
std::string PieceFilePath(const std::string& directory, TPieceKind kind, TPieceFileFormat format = pffBmp);

// Writes each piece to its file in TPieceKind order, `pieces` being indexed by TPieceKind (the
// eight, or nine with the middle one), each file replaced whole or not at all (WriteWholeFile:
// "Cannot create file "%s". %s", "Stream write error"); an empty piece leaves its file at 0
// bytes; nullptr (a preview without a picture) is passed over. Stops at the first error, keeping
// the files already written, the failing piece's old file as it was, and not
// touching the later ones. Each file's rows are held under `memory` (the allocator of the load that
// the pieces were cut from).
void SavePieces(const std::string& directory, std::span<const TBitmap* const> pieces,
                const std::shared_ptr<const TPixelAllocator>& memory = TPixelAllocator::Default());

// What EncodePngPieces holds at its peak for these rectangles, in bytes, saturated: every piece
// encoded (PngPieceMemoryBytes), as all may be encoded at once.
uint64_t PngPiecesMemoryBytes(const TSampleFormat& format, const std::vector<TPieceRect>& rects);

// a piece's PNG file (PngWriter.h), empty for an empty rectangle
struct TEncodedPngPiece {
    TPieceKind kind;
    std::vector<uint8_t> bytes;
};

// Encodes each rectangle of `rects` from `samples`, all at once on the threads that `threads`
// gives (none: on the caller's alone), into files in the order of `rects`. Pieces whose
// PngPiecesMemoryBytes `memory` does not admit are refused before any is encoded (EOutOfResources
// "Cannot allocate memory"); a piece that cannot be encoded raises its error, the first in the
// order of `rects`.
std::vector<TEncodedPngPiece> EncodePngPieces(const TExactSamples& samples, const std::vector<TPieceRect>& rects,
                                              TThreadBudget* threads, const TPixelAllocator& memory);

// Writes each piece to its file in their order, each replaced whole or not at all as SavePieces
// replaces them (an empty piece gives a file of 0 bytes), stopping at the first error as
// SavePieces does.
void SavePngPieces(const std::string& directory, const std::vector<TEncodedPngPiece>& pieces);

}  // namespace vardolin
