#pragma once
// slices.json: where each piece of a cut came from, for engines and build scripts. One object:
//   "source"   the SOURCE as it was named, "width" and "height" of the picture in pixels,
//   "values"   the eight values of the cut (top_size ... right_len),
//   "margins"  {left, top, right, bottom}: the border sizes, the nine-slice border an engine takes
//              (Godot's patch_margin_*, Unity's spriteBorder as left, bottom, right, top, CSS's
//              border-image-slice as top right bottom left),
//   "pieces"   in the order of the cut: {"name", "file", "rect": {x, y, width, height}}, the
//              rectangle in source pixels (it may reach outside the picture; an empty piece has
//              width or height 0).

#include "Bitmap.h"
#include "SliceParams.h"

#include <string>
#include <string_view>
#include <vector>

namespace vardolin {

struct TSlicedPiece {
    TPieceKind kind;
    TRect rect;
    std::string file;  // the piece's file name, without the directory
};

std::string SliceDataJson(std::string_view source, int width, int height, const TSliceParams& params,
                          const std::vector<TSlicedPiece>& pieces);

// `bytes` as a JSON string with its quotes: '"', '\' and the control characters escaped, UTF-8
// kept as it is, every byte that is not part of valid UTF-8 replaced by U+FFFD (a file name is
// bytes, a JSON text is Unicode)
std::string JsonString(std::string_view bytes);

}  // namespace vardolin
