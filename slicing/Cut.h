#pragma once
// The cut: eight rectangles copied out of the source bitmap through one scratch bitmap.

#include "Bitmap.h"
#include "Picture.h"
#include "SliceParams.h"

#include <functional>

namespace vardolin {

// the source rectangle of a piece in a W x H picture; its width and height are the piece's
// (32-bit wrapping arithmetic)
TRect PieceRect(TPieceKind kind, const TSliceParams& params, int W, int H);

// Makes the source bitmap from the picture's graphic (shared for BMP and JPEG), reads W and H once,
// and for each piece in TPieceKind order resizes the scratch bitmap (width first, then height),
// copies the piece's rectangle into it (white where the picture has no pixel) and hands it to
// `receive` as a bitmap of its own. Errors end the cut where they occur: the pieces already handed
// over stay handed over. Pieces are in `pieceFormat` with its default palette.
void CutPieces(const TPicture& picture, const TSliceParams& params, TPixelFormat pieceFormat,
               const std::function<void(TPieceKind, const TBitmap&)>& receive);

}  // namespace vardolin
