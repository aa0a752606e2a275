/*
 * Lists the pieces a cut makes and names them, from constant tables in TPieceKind order.
 */
#include "SliceParams.h"

namespace vardolin {

namespace {

// The middle piece must stay last: the first PieceCount entries are then the frame alone.
constexpr std::array<TPieceKind, MaxPieceCount> NinePieces = {
    pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom, pkCenter};

}  // namespace

std::span<const TPieceKind> CutPieceKinds(const TSliceParams& params)
{
    // A view into the static table, so it outlives params: 8 entries, or 9 with Center.
    return std::span<const TPieceKind>(NinePieces.data(), params.Center ? MaxPieceCount : PieceCount);
}

const char* PieceName(TPieceKind kind)
{
    // Indexed by kind, so a reordered enum needs this reordered too: pkLeft is 3, "left".
    static const char* const names[MaxPieceCount] = {"topleft", "top", "topright", "left", "right",
                                                     "bottomleft", "bottom", "bottomright", "center"};
    return names[kind];
}

const char* PieceFileName(TPieceKind kind)
{
    static const char* const names[MaxPieceCount] = {"topleft.bmp", "top.bmp", "topright.bmp", "left.bmp",
                                                     "right.bmp", "bottomleft.bmp", "bottom.bmp",
                                                     "bottomright.bmp", "center.bmp"};
    return names[kind];
}

}  // namespace vardolin
