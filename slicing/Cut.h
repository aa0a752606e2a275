#pragma once
// The cut: eight rectangles copied out of the source bitmap through one scratch bitmap.

#include "Bitmap.h"
#include "HeaderPeek.h"
#include "Picture.h"
#include "SliceParams.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vardolin {

// the source rectangle of a piece in a W x H picture; its width and height are the piece's
// (32-bit wrapping arithmetic). The middle piece runs from the left size to W minus the right size
// and from the top size to H minus the bottom size; where that leaves nothing or less, its width
// or height is 0 and it is an empty piece.
TRect PieceRect(TPieceKind kind, const TSliceParams& params, int W, int H);

struct TPieceRect {
    TPieceKind kind;
    TRect rect;
};
// every rectangle that a cut with these values copies, in the order of the cut (CutPieceKinds)
std::vector<TPieceRect> CutRects(const TSliceParams& params, int W, int H);
// The rows of a W x H picture that those rectangles read, as ranges [first, last): what a load
// for this cut alone needs (TCutOptions::Rows). A piece of no or negative size reads none.
std::vector<std::pair<int64_t, int64_t>> CutRows(const TSliceParams& params, int W, int H);

// The options of a load for this cut alone of a picture whose header reads as `peek`: `options`
// with the cut's rows those of CutRows for the size that the header states (the command line's
// load; the window loads every row, which it shows). A header that states no size leaves every
// row to be read, as does a picture that turns out another size than its header said.
TLoadOptions CutLoadOptions(const TLoadOptions& options, const TSliceParams& params, const THeaderPeek& peek);

// Loads the file into `picture` for this cut alone: its header peeked, then the file read under
// CutLoadOptions, as TPicture::LoadFromFile reads it otherwise (the same messages).
void LoadForCut(TPicture& picture, const std::string& fileName, const TSliceParams& params,
                const TLoadOptions& options);

// What a cut with these values of a W x H picture holds at its peak beside the picture, in
// bytes, saturated: every piece in `pieceFormat` (the window's previews and the command line hold
// them all), the scratch bitmap's intermediate sizes (width first) and the file buffer of the
// largest piece while it is saved. The source bitmap is the picture's own (shared) and not
// counted. A piece of negative size counts nothing: it is refused on its own.
uint64_t CutMemoryBytes(const TSliceParams& params, int W, int H, TPixelFormat pieceFormat);

// What encoding one piece of `width` x `height` exact samples of `sampleBits` a pixel (PNG's
// packing) holds at its peak, in bytes: the filtered rows (a filter byte each), the compressed
// data, which a zlib stream's bound holds (libdeflate's and zlib's own lie below it: the data
// plus 1/64 and 1 KiB), and the file (no more than the compressed data and its chunks);
// saturated, 0 for a piece of no pixels.
uint64_t ExactPieceBytes(int sampleBits, int64_t width, int64_t height);

// What a source whose header reads as `peek` holds at its peak while it is loaded under `load`
// (CutLoadOptions of the same peek) and cut with these values: what its load holds and CutMemoryBytes for the
// size the header states, saturated (under Cut.ExactSamples, in place of CutMemoryBytes, what
// encoding all the pieces as exact crops of the header's samples holds: ExactPieceBytes of each,
// 64 bits a pixel where the header does not tell). A graphic that the cut refuses (an icon) holds no pieces:
// its cut counts only where it could never be held, which refuses it first.
uint64_t SourceMemoryBytes(const THeaderPeek& peek, const TSliceParams& params, const TLoadOptions& load);

// The scratch bitmap's sizes of a cut of a W x H picture, set in CutPieces' order at 1 bit a
// pixel: raises EOutOfResources "Invalid argument" where the cut would for a negative size beside
// a non-zero one, and holds no more than the largest piece's bits. For pieces made otherwise
// (the command line's PNG pieces) that must refuse the values a cut refuses.
void CheckCutSizes(const TSliceParams& params, int W, int H, const std::shared_ptr<const TPixelAllocator>& memory);

// Makes the source bitmap from the picture's graphic (shared for BMP and JPEG), reads W and H once,
// and for each piece of CutRects in its order resizes the scratch bitmap (width first, then height),
// copies the piece's rectangle into it (white where the picture has no pixel) and hands it to
// `receive` as a bitmap of its own: it may be kept (copies share), and no later piece changes it.
// A cut whose CutMemoryBytes exceed the options' ceiling is refused before anything is made, with
// EOutOfResources "Cannot allocate memory": one mistyped value cannot take the machine.
// Errors end the cut where they occur: the pieces already handed over stay handed over; a size
// that cannot be held is EOutOfResources ("Cannot allocate memory", or "Invalid argument" for a
// negative one beside a non-zero one), the ceiling being the options'. Pieces are in the options'
// PieceFormat with its default palette,
// rows top-down (32 bits: blue, green, red, 0xFF, as QImage's RGB32); an empty piece reports the
// requested width and the absolute requested height. A picture without a graphic cuts as 0 x 0:
// every piece white.
void CutPieces(const TPicture& picture, const TSliceParams& params, const TLoadOptions& options,
               const std::function<void(TPieceKind, const TBitmap&)>& receive);

}  // namespace vardolin
