#pragma once
// The eight numbers of a cut and its pieces, always in this order.

#include <array>
#include <cstddef>
#include <span>

namespace vardolin {

struct TSliceParams {
    int TopSize = 20, BottomSize = 20, LeftSize = 20, RightSize = 20;  // thickness of the bands
    int TopLen = 20, BottomLen = 20, LeftLen = 20, RightLen = 20;      // length of the edge pieces
    // the cut also makes the middle piece, pkCenter (the command line's --center); the window
    // never asks for it
    bool Center = false;
};

// the frame's eight pieces in the window's order, then the middle one that only the command line
// cuts
enum TPieceKind {
    pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom, pkCenter
};
constexpr size_t PieceCount = 8;      // the frame: what the window cuts, shows and saves
constexpr size_t MaxPieceCount = 9;   // with the middle piece
constexpr std::array<TPieceKind, PieceCount> AllPieces = {
    pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom};

// The pieces a cut with these values makes, in the order it makes them: the eight, then the
// middle one when asked for. Every count of a cut's pieces (the memory it needs, the rows it reads,
// the files it writes) goes by this list.
std::span<const TPieceKind> CutPieceKinds(const TSliceParams& params);

// "topleft", "top", "topright", "left", "right", "bottomleft", "bottom", "bottomright", "center"
const char* PieceName(TPieceKind kind);
// the name with ".bmp": "topleft.bmp" ... "bottomright.bmp", "center.bmp"
const char* PieceFileName(TPieceKind kind);

}  // namespace vardolin
