#pragma once
// The eight numbers of a cut and the eight pieces, always in this order.

#include <array>
#include <cstddef>

namespace vardolin {

struct TSliceParams {
    int TopSize = 20, BottomSize = 20, LeftSize = 20, RightSize = 20;  // thickness of the bands
    int TopLen = 20, BottomLen = 20, LeftLen = 20, RightLen = 20;      // length of the edge pieces
};

enum TPieceKind {
    pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom
};
constexpr size_t PieceCount = 8;
constexpr std::array<TPieceKind, PieceCount> AllPieces = {
    pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom};

// "topleft.bmp", "top.bmp", "topright.bmp", "left.bmp", "right.bmp", "bottomleft.bmp",
// "bottom.bmp", "bottomright.bmp"
const char* PieceFileName(TPieceKind kind);

}  // namespace vardolin
